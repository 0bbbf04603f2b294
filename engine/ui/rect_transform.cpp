#include "engine/core/engine_state.h"
#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cmath>

#include "engine/core/gameobject.h"
#include "engine/core/input.h"
#include "engine/core/transform.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_draw.h"

namespace kelvo {

// [SECTION] RectTransform

RectTransform* RectTransform::parentRect() const {
  Transform* p = transform().parent();
  return p ? p->gameObject().GetComponent<RectTransform>() : nullptr;
}

Rect RectTransform::rect() const {
  Vector2 parentSize{};
  if (RectTransform* p = parentRect()) parentSize = p->size();
  return RectIn(parentSize);
}

Rect RectTransform::RectIn(Vector2 parentSize) const {
  // The anchors take a share of the parent and sizeDelta_ is added to it. With a parent 200 wide,
  // anchors 0 to 1 and a delta of -20 the width is 180, and a pivot of 0.5 puts x at -90.
  Vector2 size(parentSize.x * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x,
               parentSize.y * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y);
  return {-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

Vector2 RectTransform::AnchorOffset() const {
  RectTransform* p = parentRect();
  if (!p) return {};
  Rect pr = p->rect();
  return AnchorOffsetIn(&pr);
}

// Finds the point, in the parent's own space, that anchoredPosition is measured from: the box
// between the anchors, sampled at this rectangle's pivot. For a parent of 200x100 with a centred
// pivot and both anchors at (0, 1) it is (-100, 50).
Vector2 RectTransform::AnchorOffsetIn(const Rect* parent) const {
  if (!parent) return {};
  const Rect& pr = *parent;
  Vector2 refMin(pr.x + anchorMin_.x * pr.width, pr.y + anchorMin_.y * pr.height);
  Vector2 refMax(pr.x + anchorMax_.x * pr.width, pr.y + anchorMax_.y * pr.height);
  return {refMin.x + (refMax.x - refMin.x) * pivot_.x, refMin.y + (refMax.y - refMin.y) * pivot_.y};
}

void RectTransform::Resync() { MoveToOffset(AnchorOffset()); }

// Adds the change of the reference point to the local position, so what anchoredPosition() returns
// is unaffected. lastOffset_ starts at zero, so the first call adds the whole offset.
void RectTransform::MoveToOffset(Vector2 offset) {
  if (offset == lastOffset_) return;
  Vector3 p = transform().localPosition();
  transform().SetLocalPosition({p.x + offset.x - lastOffset_.x, p.y + offset.y - lastOffset_.y, p.z});
  lastOffset_ = offset;
}

Vector2 RectTransform::anchoredPosition() const {
  Vector3 p = transform().localPosition();
  return {p.x - lastOffset_.x, p.y - lastOffset_.y};
}

void RectTransform::SetAnchoredPosition(Vector2 a) {
  // lastOffset_ may date from an older parent size; without this the new position would be stored
  // against a stale reference point, wrong until the next pass.
  Resync();
  Vector3 p = transform().localPosition();
  transform().SetLocalPosition({a.x + lastOffset_.x, a.y + lastOffset_.y, p.z});
}

void RectTransform::SetAnchorMin(Vector2 v) {
  anchorMin_ = v;
  Resync();
}
void RectTransform::SetAnchorMax(Vector2 v) {
  anchorMax_ = v;
  Resync();
}
void RectTransform::SetAnchors(Vector2 min, Vector2 max) {
  anchorMin_ = min;
  anchorMax_ = max;
  Resync();
}
void RectTransform::SetPivot(Vector2 v) {
  pivot_ = v;
  Resync();
}
// Needs no Resync(): the reference point depends on the anchors, the pivot and the parent, not on
// this size.
void RectTransform::SetSizeDelta(Vector2 v) { sizeDelta_ = v; }

void RectTransform::SetSizeWithCurrentAnchors(RectAxis axis, float size) {
  Vector2 parentSize{};
  if (RectTransform* p = parentRect()) parentSize = p->size();
  if (axis == RectAxis::Horizontal)
    sizeDelta_.x = size - parentSize.x * (anchorMax_.x - anchorMin_.x);
  else
    sizeDelta_.y = size - parentSize.y * (anchorMax_.y - anchorMin_.y);
}

void RectTransform::Stretch(float left, float bottom, float right, float top) {
  anchorMin_ = {0, 0};
  anchorMax_ = {1, 1};
  // With insets of 10 left and 30 right in a parent 200 wide, the delta is -40 and the width 160;
  // a centred pivot then gets an anchored x of -10.
  sizeDelta_ = {-(left + right), -(bottom + top)};
  Resync();
  // Places the rectangle's edges at the insets, whatever the pivot.
  SetAnchoredPosition({left * (1.0f - pivot_.x) - right * pivot_.x, bottom * (1.0f - pivot_.y) - top * pivot_.y});
}

void RectTransform::GetWorldCorners(Vector3 (&corners)[4]) const {
  Rect r = rect();
  const Transform& t = transform();
  corners[0] = t.TransformPoint({r.x, r.y, 0});
  corners[1] = t.TransformPoint({r.x, r.y + r.height, 0});
  corners[2] = t.TransformPoint({r.x + r.width, r.y + r.height, 0});
  corners[3] = t.TransformPoint({r.x + r.width, r.y, 0});
}

Vector2 RectTransform::ScreenToLocal(Vector2 screen) const {
  Vector3 l = transform().InverseTransformPoint({screen.x, screen.y, 0});
  return {l.x, l.y};
}

GameObject* CreateUIObject(std::string name, Transform* parent) {
  GameObject* go = GameObject::Create(std::move(name));
  go->AddComponent<RectTransform>();
  if (parent) go->transform().SetParent(parent, false);
  return go;
}

RectTransform* MakeRect(Transform* parent, const char* name, Vector2 anchor, Vector2 pivot, Vector2 size, Vector2 pos) {
  auto* rt = CreateUIObject(name, parent)->GetComponent<RectTransform>();
  rt->SetAnchors(anchor, anchor);
  rt->SetPivot(pivot);
  rt->SetSizeDelta(size);
  rt->SetAnchoredPosition(pos);
  return rt;
}

// [SECTION] Canvas

namespace {
struct CanvasList {
  std::vector<Canvas*> list;
};
std::vector<Canvas*>& Canvases() { return EngineState<CanvasList>().list; }

// Top down: each rectangle is placed in its parent's rectangle, which the pass has just
// finished (its own place, then its layout groups), so nothing is computed twice. `parent`
// is the parent's rectangle, or null when the parent has no RectTransform.
void LayoutTree(Transform& t, const Rect* parent) {
  GameObject& go = t.gameObject();
  RectTransform* rt = go.GetComponent<RectTransform>();
  if (rt) rt->MoveToOffset(rt->AnchorOffsetIn(parent));
  // A group's Apply() uses this rectangle and sets the children's anchors and sizes, so it runs
  // after the move above and before the children are visited.
  if (LayoutGroup::liveCount() > 0 && go.activeInHierarchy())
    for (const auto& c : go.components())
      if (auto* group = dynamic_cast<LayoutGroup*>(c.get()); group && group->enabled()) group->Apply();
  if (t.childCount() == 0) return;
  Rect own{};
  // Computed after the groups, since fitContent may have just resized this rectangle.
  if (rt) own = rt->RectIn(parent ? parent->size() : Vector2{});
  for (int i = 0; i < t.childCount(); ++i) LayoutTree(*t.GetChild(i), rt ? &own : nullptr);
}

void LayoutTree(Transform& t) {
  RectTransform* p = nullptr;
  if (Transform* up = t.parent()) p = up->gameObject().GetComponent<RectTransform>();
  if (!p) return LayoutTree(t, nullptr);
  const Rect pr = p->rect();
  LayoutTree(t, &pr);
}
}  // namespace

std::vector<Canvas*> Canvas::allCanvases() {
  // Sorts a copy; the stable sort keeps canvases of equal order in the order they were enabled.
  std::vector<Canvas*> list = Canvases();
  std::stable_sort(list.begin(), list.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  return list;
}

void Canvas::Awake() {
  if (!GetComponent<RectTransform>()) gameObject().AddComponent<RectTransform>();
}

void Canvas::OnEnable() {
  if (std::find(Canvases().begin(), Canvases().end(), this) == Canvases().end()) Canvases().push_back(this);
  detail::InstallUIOverlay();
  // Widgets need an event system; make one if there is none. It outlives scene loads, so a
  // canvas kept across loads (notifications) still gets the pointer in scenes without one.
  if (!EventSystem::current()) {
    GameObject* es = GameObject::Create("EventSystem");
    es->AddComponent<EventSystem>();
    DontDestroyOnLoad(*es);
  }
  UpdateLayout(Input::screenWidth(), Input::screenHeight());
}

void Canvas::OnDisable() { Canvases().erase(std::remove(Canvases().begin(), Canvases().end(), this), Canvases().end()); }

void Canvas::UpdateLayout(int screenWidth, int screenHeight) {
  const float w = static_cast<float>(std::max(screenWidth, 1)), h = static_cast<float>(std::max(screenHeight, 1));
  const float logW = std::log2(w / std::max(referenceResolution.x, 1.0f));
  const float logH = std::log2(h / std::max(referenceResolution.y, 1.0f));
  scale_ = fitReference ? std::exp2(std::min(logW, logH))
                        : std::exp2(Mathf::LerpUnclamped(logW, logH, Mathf::Clamp01(matchWidthOrHeight)));
  auto* rt = GetComponent<RectTransform>();
  if (!rt) rt = gameObject().AddComponent<RectTransform>();
  rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
  rt->SetPivot({0.5f, 0.5f});
  rt->SetSizeDelta({w / scale_, h / scale_});
  transform().SetPosition({w * 0.5f, h * 0.5f, 0});
  transform().SetRotation(Quaternion::identity());
  transform().SetLocalScale({scale_, scale_, 1});
  LayoutTree(transform());
}

namespace detail {
void UpdateAllCanvasLayouts() {
  for (Canvas* c : Canvas::allCanvases()) c->UpdateLayout(Input::screenWidth(), Input::screenHeight());
}
}  // namespace detail

// Under a canvas the whole canvas is laid out, not just `rect`.
void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform& rect) {
  if (auto* canvas = rect.gameObject().GetComponentInParent<Canvas>())
    canvas->UpdateLayout(Input::screenWidth(), Input::screenHeight());
  else
    LayoutTree(rect.transform());
}

// [SECTION] Layout groups

namespace {
// Counts disabled groups too: the constructor and destructor change it, not enabling.
int liveLayoutGroups = 0;
}  // namespace

LayoutGroup::LayoutGroup(bool vertical) : vertical_(vertical) { ++liveLayoutGroups; }
LayoutGroup::~LayoutGroup() { --liveLayoutGroups; }
int LayoutGroup::liveCount() { return liveLayoutGroups; }

namespace {
float PreferredAlong(RectTransform& child, bool vertical) {
  if (auto* le = child.GetComponent<LayoutElement>()) {
    float p = vertical ? le->preferredHeight : le->preferredWidth;
    if (p >= 0) return p;
  }
  return vertical ? child.size().y : child.size().x;
}
bool Laid(Transform& t) {
  if (!t.gameObject().activeSelf() || !t.gameObject().GetComponent<RectTransform>()) return false;
  auto* le = t.gameObject().GetComponent<LayoutElement>();
  return !(le && le->enabled() && le->ignoreLayout);
}
}  // namespace

float LayoutGroup::preferredLength() const {
  float total = vertical_ ? padding.top + padding.bottom : padding.left + padding.right;
  int n = 0;
  for (int i = 0; i < transform().childCount(); ++i) {
    Transform& c = *transform().GetChild(i);
    if (!Laid(c)) continue;
    total += PreferredAlong(*c.gameObject().GetComponent<RectTransform>(), vertical_);
    ++n;
  }
  // Three children of 40 with spacing 10 and padding 5 at both ends give 150; with no children
  // just the padding is left.
  return total + spacing * static_cast<float>(std::max(n - 1, 0));
}

void LayoutGroup::Apply() {
  auto* self = GetComponent<RectTransform>();
  if (!self) return;
  // Fits first, so that the rectangle read below has the new size.
  if (fitContent) self->SetSizeWithCurrentAnchors(vertical_ ? RectAxis::Vertical : RectAxis::Horizontal, preferredLength());
  const Rect r = self->rect();
  const int align = static_cast<int>(childAlignment);
  // Reads TextAnchor as rows of three, so its order matters: MiddleRight is 5, giving column 2 and
  // row 1, hence cross 1 and main 0.5 in a vertical group.
  const float crossAlign = vertical_ ? (align % 3) * 0.5f : 1.0f - (align / 3) * 0.5f;   // 0 left/bottom .. 1 right/top
  const float mainAlign = vertical_ ? (align / 3) * 0.5f : (align % 3) * 0.5f;         // 0 start .. 1 end
  const float length = preferredLength();
  const float avail = vertical_ ? r.height : r.width;
  // The alignment shares out the spare room; children too long for the rectangle start at the
  // leading padding. `length` already contains the padding.
  float cursor = std::max(0.0f, avail - length) * mainAlign + (vertical_ ? padding.top : padding.left);
  for (int i = 0; i < transform().childCount(); ++i) {
    Transform& c = *transform().GetChild(i);
    if (!Laid(c)) continue;
    auto* rt = c.gameObject().GetComponent<RectTransform>();
    // Sizes are read before the anchors are pinned, since a stretched child's size depends on
    // them.
    const float along = PreferredAlong(*rt, vertical_);
    const float crossAvail = vertical_ ? r.width - padding.left - padding.right : r.height - padding.top - padding.bottom;
    const bool controlCross = vertical_ ? childControlWidth : childControlHeight;
    const bool expandCross = vertical_ ? childForceExpandWidth : childForceExpandHeight;
    float cross = vertical_ ? rt->size().x : rt->size().y;
    if (controlCross && expandCross) cross = crossAvail;
    // Children are pinned to the top-left corner and placed by their pivots.
    rt->SetAnchors({0, 1}, {0, 1});
    Vector2 pv = rt->pivot();
    if (vertical_) {
      rt->SetSizeDelta({cross, childControlHeight ? along : rt->sizeDelta().y});
      float x = padding.left + (crossAvail - cross) * crossAlign + cross * pv.x;
      // y points up from the top edge: a cursor of 10, a length of 40 and a centred pivot give
      // -30.
      float y = -(cursor + along * (1.0f - pv.y));
      rt->SetAnchoredPosition({x, y});
    } else {
      rt->SetSizeDelta({childControlWidth ? along : rt->sizeDelta().x, cross});
      float x = cursor + along * pv.x;
      float y = -(padding.top + (crossAvail - cross) * (1.0f - crossAlign) + cross * (1.0f - pv.y));
      rt->SetAnchoredPosition({x, y});
    }
    cursor += along + spacing;
  }
}

}  // namespace kelvo
