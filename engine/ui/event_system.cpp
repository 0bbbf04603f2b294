#include "engine/core/engine_state.h"
#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/core/gameobject.h"
#include "engine/core/input.h"
#include "engine/core/transform.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

#include <cmath>

namespace kelvo {
namespace {
struct EventSystems {
  std::vector<EventSystem*> list;
};
std::vector<EventSystem*>& Systems() { return EngineState<EventSystems>().list; }

// Behaviours must be enabled as well as active; other components have no such switch here and
// count as live while their object is active.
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
  // A component destroyed by an earlier handler gives a null reference and is skipped. Liveness
  // was tested while collecting, so one merely disabled since then is still called.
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
void CollectSelectables(Transform& t, std::vector<Selectable*>& out) {
  GameObject& go = t.gameObject();
  if (!go.activeInHierarchy()) return;
  if (auto* g = go.GetComponent<CanvasGroup>(); g && g->enabled() && (!g->blocksRaycasts || !g->interactable)) return;
  for (auto* s : go.GetComponents<Selectable>())
    if (s->isActiveAndEnabled() && s->IsInteractable()) {
      out.push_back(s);
      break;
    }
  for (int i = 0; i < t.childCount(); ++i) CollectSelectables(*t.GetChild(i), out);
}

// The centre of `go`'s rectangle in screen pixels (the canvases lay out in pixels).
Vector2 ScreenCentre(GameObject& go) {
  auto* rt = go.GetComponent<RectTransform>();
  if (!rt) return {};
  Rect r = rt->rect();
  Vector3 c = go.transform().TransformPoint({r.center().x, r.center().y, 0});
  return {c.x, c.y};
}
}  // namespace

EventSystem* EventSystem::current() { return Systems().empty() ? nullptr : Systems().front(); }

void EventSystem::OnEnable() {
  if (std::find(Systems().begin(), Systems().end(), this) == Systems().end()) Systems().push_back(this);
  pointer_ = {};
  // Starting from the present position keeps the first delta from being a jump from the origin.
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
  // Stored before the callbacks, so a handler that asks for the selection already sees the new
  // object. A null `go` just deselects the old one.
  selected_ = go;
  Execute<IDeselectHandler>(old, [](IDeselectHandler& h) { h.OnDeselect(); });
  Execute<ISelectHandler>(go, [](ISelectHandler& h) { h.OnSelect(); });
}

void EventSystem::Update() {
  // A second event system in the scene stays idle rather than deliver every event twice.
  if (current() == this) Process();
}

std::vector<GameObject*> EventSystem::NavigationTargets() const {
  std::vector<Selectable*> all;
  for (Canvas* c : Canvas::allCanvases())
    if (c->isActiveAndEnabled()) CollectSelectables(c->transform(), all);
  std::vector<std::pair<Vector2, GameObject*>> reachable;
  for (Selectable* s : all) {
    GameObject* go = &s->gameObject();
    const Vector2 centre = ScreenCentre(*go);
    auto hits = RaycastAll(centre);
    // Reachable: what a tap at its centre would press is this element (or a part of it).
    GameObject* top = hits.empty() ? nullptr : hits.front().gameObject;
    bool mine = false;
    for (Transform* t = top ? &top->transform() : nullptr; t && !mine; t = t->parent()) mine = &t->gameObject() == go;
    if (mine) reachable.push_back({centre, go});
  }
  // Reading order: rows from the top (a row is a band of 24 pixels), then from the left.
  std::stable_sort(reachable.begin(), reachable.end(), [](const auto& a, const auto& b) {
    const float ra = std::round(-a.first.y / 24.0f), rb = std::round(-b.first.y / 24.0f);
    return ra != rb ? ra < rb : a.first.x < b.first.x;
  });
  std::vector<GameObject*> out;
  for (auto& [c, go] : reachable) out.push_back(go);
  return out;
}

void EventSystem::ShowRing(GameObject* go) {
  if (Graphic* old = ringOn_.get()) {
    if (auto* img = dynamic_cast<Image*>(old)) {
      img->outlineColor = ringSavedColor_;
      img->outlineWidth = ringSavedWidth_;
    }
  }
  ringOn_ = nullptr;
  if (!go) return;
  auto* img = go->GetComponent<Image>();
  if (!img) img = go->GetComponentInChildren<Image>();
  if (!img) return;
  ringSavedColor_ = img->outlineColor;
  ringSavedWidth_ = img->outlineWidth;
  img->outlineColor = focusRingColor;
  img->outlineWidth = focusRingWidth;
  ringOn_ = Ref<Graphic>(img);
}

void EventSystem::SetKeyboardFocus(GameObject* go) {
  focus_ = go;
  ShowRing(go);
  // A field takes the keyboard as soon as it has the focus.
  if (go && go->GetComponent<InputField>()) SetSelectedGameObject(go);
  else if (selected_ && selected_->GetComponent<InputField>()) SetSelectedGameObject(nullptr);
}

void EventSystem::Navigate() {
  GameObject* focus = focus_.get();
  if (focus && !focus->activeInHierarchy()) {
    SetKeyboardFocus(nullptr);
    focus = nullptr;
  }
  const bool shift = Input::GetKey(KeyCode::LeftShift) || Input::GetKey(KeyCode::RightShift);
  InputField* typing = nullptr;
  if (GameObject* sel = selected_.get())
    if (auto* f = sel->GetComponent<InputField>(); f && f->isFocused()) typing = f;
  int step = 0;  // +1 next, -1 previous in reading order
  Vector2 dir{};  // an arrow: the nearest element that way
  if (Input::GetKeyDown(KeyCode::Tab)) step = shift ? -1 : 1;
  if (!typing) {
    if (Input::GetKeyDown(KeyCode::Right)) dir = {1, 0};
    if (Input::GetKeyDown(KeyCode::Left)) dir = {-1, 0};
    if (Input::GetKeyDown(KeyCode::Up)) dir = {0, 1};
    if (Input::GetKeyDown(KeyCode::Down)) dir = {0, -1};
  }
  const bool press = !typing && focus && Input::GetKeyDown(KeyCode::Return);
  if (step == 0 && dir.sqrMagnitude() == 0 && !press) {
    if (focus && ringOn_.get() == nullptr) ShowRing(focus);
    return;
  }
  std::vector<GameObject*> targets = NavigationTargets();
  auto it = std::find(targets.begin(), targets.end(), focus);
  if (press) {
    if (it == targets.end()) return;  // covered or no longer interactable
    PointerEventData e = pointer_;
    Execute<IPointerClickHandler>(focus, [&](IPointerClickHandler& h) { h.OnPointerClick(e); });
    return;
  }
  if (targets.empty()) return;
  if (it == targets.end()) {
    SetKeyboardFocus(step < 0 ? targets.back() : targets.front());
    return;
  }
  if (step != 0) {
    const long n = long(targets.size());
    const long i = (long(it - targets.begin()) + step + n) % n;
    SetKeyboardFocus(targets[size_t(i)]);
    return;
  }
  // The nearest element whose centre lies that way (less than 45 degrees off the arrow), the
  // distance across the arrow counting double.
  const Vector2 from = ScreenCentre(*focus);
  GameObject* best = nullptr;
  float bestScore = 0;
  for (GameObject* go : targets) {
    if (go == focus) continue;
    const Vector2 d = ScreenCentre(*go) - from;
    const float along = d.x * dir.x + d.y * dir.y;
    const float across = std::fabs(d.x * dir.y - d.y * dir.x);
    if (along <= 0 || across >= along) continue;
    const float score = along + 2 * across;
    if (!best || score < bestScore) {
      best = go;
      bestScore = score;
    }
  }
  if (best) SetKeyboardFocus(best);
}

void EventSystem::Process() {
  detail::UpdateAllCanvasLayouts();
  Navigate();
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
    if (focus_) {  // the pointer takes over from the keyboard
      focus_ = nullptr;
      ShowRing(nullptr);
    }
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
