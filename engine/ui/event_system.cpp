#include "engine/core/engine_state.h"
#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/core/gameobject.h"
#include "engine/core/input.h"
#include "engine/core/transform.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"

namespace kelvo {
namespace {
struct EventSystems {
  std::vector<EventSystem*> list;
};
std::vector<EventSystem*>& Systems() { return EngineState<EventSystems>().list; }

bool Live(Component* c) {
  auto* b = dynamic_cast<Behaviour*>(c);
  return b ? b->isActiveAndEnabled() : c->gameObject().activeInHierarchy();
}

// The first object from `go` up through its parents with a live component handling T.
template <class T>
GameObject* GetEventHandler(GameObject* go) {
  for (Transform* t = go ? &go->transform() : nullptr; t; t = t->parent())
    for (const auto& c : t->gameObject().components())
      if (dynamic_cast<T*>(c.get()) && Live(c.get())) return &t->gameObject();
  return nullptr;
}

// Calls `fn` on every live T of `go`. Handlers may destroy or disable things: the list is
// taken first.
template <class T, class Fn>
bool Execute(GameObject* go, Fn&& fn) {
  if (!go) return false;
  std::vector<Ref<Component>> targets;
  for (const auto& c : go->components())
    if (dynamic_cast<T*>(c.get()) && Live(c.get())) targets.emplace_back(c.get());
  for (auto& ref : targets)
    if (Component* c = ref.get()) fn(*dynamic_cast<T*>(c));
  return !targets.empty();
}

template <class T, class Fn>
GameObject* ExecuteHierarchy(GameObject* go, Fn&& fn) {
  GameObject* target = GetEventHandler<T>(go);
  Execute<T>(target, fn);
  return target;
}

void Collect(Transform& t, Vector2 screen, std::vector<RaycastResult>& out) {
  GameObject& go = t.gameObject();
  if (!go.activeInHierarchy()) return;
  if (auto* g = go.GetComponent<CanvasGroup>(); g && g->enabled() && !g->blocksRaycasts) return;
  auto* rt = go.GetComponent<RectTransform>();
  if (auto* m = go.GetComponent<RectMask>(); m && m->enabled() && rt && !rt->ContainsScreenPoint(screen)) return;
  if (rt)
    for (auto* gr : go.GetComponents<Graphic>())
      if (gr->isActiveAndEnabled() && gr->raycastTarget && rt->ContainsScreenPoint(screen)) {
        out.push_back({&go, gr});
        break;
      }
  for (int i = 0; i < t.childCount(); ++i) Collect(*t.GetChild(i), screen, out);
}
}  // namespace

EventSystem* EventSystem::current() { return Systems().empty() ? nullptr : Systems().front(); }

void EventSystem::OnEnable() {
  if (std::find(Systems().begin(), Systems().end(), this) == Systems().end()) Systems().push_back(this);
  pointer_ = {};
  pointer_.position = Input::mousePosition();
}

void EventSystem::OnDisable() { Systems().erase(std::remove(Systems().begin(), Systems().end(), this), Systems().end()); }

std::vector<RaycastResult> EventSystem::RaycastAll(Vector2 screen) const {
  std::vector<RaycastResult> hits;
  for (Canvas* c : Canvas::allCanvases())
    if (c->isActiveAndEnabled()) Collect(c->transform(), screen, hits);
  std::reverse(hits.begin(), hits.end());  // drawn last = on top
  return hits;
}

bool EventSystem::IsPointerOverGameObject() const { return !RaycastAll(Input::mousePosition()).empty(); }

void EventSystem::SetSelectedGameObject(GameObject* go) {
  GameObject* old = selected_.get();
  if (old == go) return;
  selected_ = go;
  Execute<IDeselectHandler>(old, [](IDeselectHandler& h) { h.OnDeselect(); });
  Execute<ISelectHandler>(go, [](ISelectHandler& h) { h.OnSelect(); });
}

void EventSystem::Update() {
  // A second event system in the scene stays idle rather than deliver every event twice.
  if (current() == this) Process();
}

void EventSystem::Process() {
  detail::UpdateAllCanvasLayouts();
  PointerEventData& e = pointer_;
  const Vector2 pos = Input::mousePosition();
  const bool pressed = Input::GetMouseButtonDown(0);
  const bool released = Input::GetMouseButtonUp(0);
  const bool held = Input::GetMouseButton(0);
  e.delta = pos - e.position;
  e.position = pos;
  e.scrollDelta = Input::mouseScrollDelta();
  // Only a press, a release, a drag or a scroll reads what is under the pointer; the walk
  // over every element is skipped in the other frames (most of a race's: a held touch).
  GameObject* hit = nullptr;
  if (pressed || released || e.scrollDelta.sqrMagnitude() > 0.0f || ((held || released) && e.pointerDrag)) {
    auto hits = RaycastAll(pos);
    hit = hits.empty() ? nullptr : hits.front().gameObject;
  }
  e.pointerCurrentRaycast = hit;

  if (pressed) {
    e.pressPosition = pos;
    e.delta = {};
    e.eligibleForClick = true;
    e.dragging = false;
    SetSelectedGameObject(GetEventHandler<ISelectHandler>(hit));
    GameObject* press = ExecuteHierarchy<IPointerDownHandler>(hit, [&](IPointerDownHandler& h) { h.OnPointerDown(e); });
    if (!press) press = GetEventHandler<IPointerClickHandler>(hit);
    e.pointerPress = press;
    GameObject* drag = GetEventHandler<IDragHandler>(hit);
    e.pointerDrag = drag;
    Execute<IInitializePotentialDragHandler>(drag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(e); });
  }

  if ((held || released) && e.pointerDrag) {
    if (!e.dragging && (pos - e.pressPosition).magnitude() >= pixelDragThreshold) {
      Execute<IBeginDragHandler>(e.pointerDrag.get(), [&](IBeginDragHandler& h) { h.OnBeginDrag(e); });
      e.dragging = true;
      // A drag that another object takes cancels the press (no click on release).
      if (e.pointerPress && e.pointerPress.get() != e.pointerDrag.get()) {
        Execute<IPointerUpHandler>(e.pointerPress.get(), [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
        e.eligibleForClick = false;
        e.pointerPress = nullptr;
      }
    }
    if (e.dragging && e.delta.sqrMagnitude() > 0.0f)
      Execute<IDragHandler>(e.pointerDrag.get(), [&](IDragHandler& h) { h.OnDrag(e); });
  }

  if (released) {
    GameObject* press = e.pointerPress.get();
    Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
    GameObject* clickHandler = GetEventHandler<IPointerClickHandler>(hit);
    if (press && press == clickHandler && e.eligibleForClick) {
      ++e.clickCount;
      Execute<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(e); });
    }
    if (e.dragging) Execute<IEndDragHandler>(e.pointerDrag.get(), [&](IEndDragHandler& h) { h.OnEndDrag(e); });
    e.pointerPress = nullptr;
    e.pointerDrag = nullptr;
    e.dragging = false;
    e.eligibleForClick = false;
  }

  if (e.scrollDelta.sqrMagnitude() > 0.0f)
    ExecuteHierarchy<IScrollHandler>(hit, [&](IScrollHandler& h) { h.OnScroll(e); });
}

}  // namespace kelvo
