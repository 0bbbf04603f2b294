/*
 * Finds a UI button by object name, checks that a pointer at its centre would reach it, and plays
 * a click there through injected input. LocateButton does the lookup and the checks on the button,
 * so Tap injects nothing when one of them fails. Tap sends the press and leaves the release to
 * Step; until Step has run, busy() stays true and another Tap is refused.
 */
#include "tools/autopilot/ui_tap.h"

#include "engine/core/core.h"
#include "engine/ui/ui.h"

using namespace kelvo;

namespace autopilot {

namespace {
// Climbs the parent chain, so a hit on a label inside the button counts as the button; a null hit
// gives false.
bool IsSelfOrBelow(const GameObject* hit, const GameObject* target) {
  for (const Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent())
    if (&t->gameObject() == target) return true;
  return false;
}
}  // namespace

bool IsShown(std::string_view name) { return GameObject::Find(name) != nullptr; }

TapTarget LocateButton(std::string_view name) {
  TapTarget r;
  const std::string quoted = "\"" + std::string(name) + "\"";
  GameObject* go = GameObject::Find(name);
  if (!go) {
    r.error = "button " + quoted + " is not on screen";
    return r;
  }
  auto* rt = go->GetComponent<RectTransform>();
  if (!rt) {
    r.error = quoted + " is not a UI element";
    return r;
  }
  if (auto* s = go->GetComponent<Selectable>(); s && !s->IsInteractable()) {
    r.error = "button " + quoted + " is not interactable";
    return r;
  }
  Vector3 corners[4];
  rt->GetWorldCorners(corners);
  // Corners 0 and 2 lie on a diagonal, so their mean is the centre: (100, 40) and (300, 100) give
  // (200, 70).
  Vector2 centre((corners[0].x + corners[2].x) * 0.5f, (corners[0].y + corners[2].y) * 0.5f);
  if (centre.x < 0 || centre.y < 0 || centre.x > float(Input::screenWidth()) || centre.y > float(Input::screenHeight())) {
    r.error = "button " + quoted + " is off screen";
    return r;
  }
  EventSystem* events = EventSystem::current();
  if (!events) {
    r.error = "no event system to tap " + quoted;
    return r;
  }
  auto hits = events->RaycastAll(centre);
  if (hits.empty() || !IsSelfOrBelow(hits.front().gameObject, go)) {
    r.error = "button " + quoted + " is covered by " +
              (hits.empty() ? std::string("nothing that takes the pointer") : "\"" + hits.front().gameObject->name + "\"");
    return r;
  }
  r.ok = true;
  r.screen = centre;
  r.object = go;
  return r;
}

bool UiTapper::Tap(std::string_view name) {
  if (busy()) {
    error_ = "a tap of \"" + name_ + "\" is still running";
    return false;
  }
  TapTarget t = LocateButton(name);
  if (!t.ok) {
    error_ = t.error;
    return false;
  }
  error_.clear();
  name_ = std::string(name);
  at_ = t.screen;
  Input::InjectMousePosition(at_);
  Input::InjectMouseButton(0, true);
  phase_ = Phase::Release;
  return true;
}

void UiTapper::Step() {
  if (phase_ == Phase::Release) {
    // Repeats the stored point so the release lands where the press did.
    Input::InjectMousePosition(at_);
    Input::InjectMouseButton(0, false);
    phase_ = Phase::Idle;
  }
}

}  // namespace autopilot
