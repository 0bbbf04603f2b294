#include "hud/hud_clearance.h"

#include <algorithm>

#include "engine/render/render.h"

using namespace kelvo;

void HudClearance::Start() {
  for (GameObject* g : GameObject::FindGameObjectsWithTag(kKeepInView)) kept_.emplace_back(g);
  fade_.assign(parts.size(), 1.0f);
}

void HudClearance::LateUpdate() {
  covering = 0;
  Camera* cam = Camera::main();
  if (!cam || kept_.empty()) return;
  // The points of a kept object: its middle and the top of it (a hat's tip).
  std::vector<Vector2> points;
  for (const Ref<GameObject>& g : kept_) {
    GameObject* o = g.get();
    if (!o || !o->activeInHierarchy()) continue;
    const Vector3 at = o->transform().position();
    for (const Vector3& p : {at, at + o->transform().up() * (0.5f * o->transform().lossyScale().y)}) {
      const Vector3 s = cam->WorldToScreenPoint(p);
      if (s.z > 0) points.push_back({s.x, s.y});
    }
  }
  const float step = fadeSeconds > 0 ? Time::unscaledDeltaTime() / fadeSeconds : 1.0f;
  for (size_t i = 0; i < parts.size(); ++i) {
    RectTransform* part = parts[i].get();
    if (!part) continue;
    bool over = false;
    if (part->gameObject().activeInHierarchy()) {
      const Rect r = part->rect();
      for (const Vector2& p : points) {
        const Vector2 l = part->ScreenToLocal(p);
        over = over || (l.x >= r.x - margin && l.x <= r.x + r.width + margin && l.y >= r.y - margin &&
                        l.y <= r.y + r.height + margin);
      }
    }
    covering += over ? 1 : 0;
    const float before = fade_[i];
    fade_[i] = std::clamp(fade_[i] + (over ? -step : step), 0.0f, 1.0f);
    if (before == 1.0f && fade_[i] == 1.0f) continue;  // clear: the part's own alpha stands
    auto* group = part->GetComponent<CanvasGroup>();
    if (!group) group = part->gameObject().AddComponent<CanvasGroup>();
    group->alpha = fadedAlpha + (1.0f - fadedAlpha) * fade_[i];
  }
}
