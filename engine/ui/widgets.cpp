#include "engine/ui/widgets.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/core/gameobject.h"
#include "engine/core/input.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/platform/compat.h"

namespace kelvo {

// [SECTION] Selectable and Button

bool Selectable::IsInteractable() const {
  if (!interactable) return false;
  // Starts at the widget's own object, so a group there counts too; a group that ignores its
  // parents is itself checked before the walk stops.
  for (const Transform* t = &transform(); t; t = t->parent()) {
    auto* g = t->gameObject().GetComponent<CanvasGroup>();
    if (g && g->enabled()) {
      if (!g->interactable) return false;
      if (g->ignoreParentGroups) break;
    }
  }
  return true;
}

void Selectable::Awake() {
  if (!targetGraphic) targetGraphic = GetComponent<Graphic>();
  shown_ = fadeFrom_ = fadeTo_ = IsInteractable() ? colors.normalColor : colors.disabledColor;
  if (Graphic* g = targetGraphic.get()) g->transitionTint = shown_;
}

void Selectable::OnDisable() {
  // A widget disabled while held must not keep its pressed scale; restScale_ holds the original.
  if (scaled_) transform().SetLocalScale(restScale_);
  scaled_ = false;
  pressed_ = false;
}

void Selectable::Update() {
  const Color target = !IsInteractable() ? colors.disabledColor : (pressed_ ? colors.pressedColor : colors.normalColor);
  if (!(target == fadeTo_)) {
    // A change in mid-fade starts from the colour on show, so there is no jump.
    fadeFrom_ = shown_;
    fadeTo_ = target;
    fadeTime_ = 0.0f;
  }
  fadeTime_ += Time::unscaledDeltaTime();
  shown_ = colors.fadeDuration > 0.0f ? Color::Lerp(fadeFrom_, fadeTo_, fadeTime_ / colors.fadeDuration) : fadeTo_;
  if (Graphic* g = targetGraphic.get()) g->transitionTint = shown_;
}

void Selectable::OnPointerDown(PointerEventData&) {
  if (!IsInteractable()) return;
  pressed_ = true;
  // scaled_ guards restScale_: a second press before the release would record the pressed scale as
  // the one to restore.
  if (pressedScale != 1.0f && !scaled_) {
    restScale_ = transform().localScale();
    transform().SetLocalScale(restScale_ * pressedScale);
    scaled_ = true;
  }
}

void Selectable::OnPointerUp(PointerEventData&) {
  // Not checked for interactability: a widget switched off while held must still be released.
  pressed_ = false;
  if (scaled_) transform().SetLocalScale(restScale_);
  scaled_ = false;
}

void Button::OnPointerClick(PointerEventData&) {
  if (!IsInteractable()) return;
  onClick.Invoke();
}

// [SECTION] Slider

void Slider::Start() {
  SetValueWithoutNotify(value_);
}

float Slider::normalizedValue() const {
  return maxValue > minValue ? (value_ - minValue) / (maxValue - minValue) : 0.0f;
}

void Slider::SetNormalizedValue(float t) { SetValue(Mathf::LerpUnclamped(minValue, maxValue, Mathf::Clamp01(t))); }

void Slider::SetValueWithoutNotify(float v) {
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = Mathf::Clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  value_ = v;
  UpdateVisuals();
}

void Slider::SetValue(float v) {
  const float before = value_;
  SetValueWithoutNotify(v);
  // Compares the stored values, after clamping and rounding: with whole numbers, going from 3 to
  // 3.2 stores 3 and stays silent.
  if (value_ != before) onValueChanged.Invoke(value_);
}

void Slider::UpdateVisuals() {
  float t = Mathf::Clamp01(normalizedValue());
  const bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  const bool vertical = direction == Direction::BottomToTop || direction == Direction::TopToBottom;
  if (RectTransform* fill = fillRect.get()) {
    Vector2 lo{0, 0}, hi{1, 1};
    // Picks the one anchor edge that moves: at t = 0.3 a left-to-right fill covers 0 to 0.3, a
    // right-to-left one 0.7 to 1.
    float& end = vertical ? (reverse ? lo.y : hi.y) : (reverse ? lo.x : hi.x);
    end = reverse ? 1.0f - t : t;
    fill->SetAnchors(lo, hi);
  }
  if (RectTransform* handle = handleRect.get()) {
    float p = reverse ? 1.0f - t : t;
    if (vertical)
      handle->SetAnchors({0, p}, {1, p});
    else
      handle->SetAnchors({p, 0}, {p, 1});
  }
}

void Slider::SetFromPointer(Vector2 screen) {
  auto* rt = GetComponent<RectTransform>();
  if (!rt) return;
  // Measure along the handle's travel when there is a handle area, else the whole slider.
  RectTransform* area = handleRect ? handleRect->parentRect() : (fillRect ? fillRect->parentRect() : rt);
  if (!area) area = rt;
  Rect r = area->rect();
  Vector2 local = area->ScreenToLocal(screen);
  const bool vertical = direction == Direction::BottomToTop || direction == Direction::TopToBottom;
  // Both values are in the area's own space: with x = -100 and width 200, a pointer at 50 gives
  // 0.75, or 0.25 when reversed. An empty area gives 0 before reversing.
  float t = vertical ? (r.height > 0 ? (local.y - r.y) / r.height : 0) : (r.width > 0 ? (local.x - r.x) / r.width : 0);
  if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) t = 1.0f - t;
  SetNormalizedValue(t);
}

void Slider::OnPointerDown(PointerEventData& e) {
  Selectable::OnPointerDown(e);
  if (IsInteractable()) SetFromPointer(e.position);
}

void Slider::OnDrag(PointerEventData& e) {
  if (IsInteractable()) SetFromPointer(e.position);
}

// [SECTION] ScrollRect

namespace {
float RubberDelta(float overStretching, float viewSize) {
  if (viewSize <= 0) return 0;
  // Grows ever more slowly and stays below viewSize: 100 past the edge of a view of 100 shows as
  // about 35.5.
  return (1.0f - 1.0f / (std::fabs(overStretching) * 0.55f / viewSize + 1.0f)) * viewSize * Mathf::Sign(overStretching);
}
// Critically damped approach to `target` (the elastic return).
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2.0f / smoothTime;
  float x = omega * dt;
  // A rational approximation of exp(-x), which stays between 0 and 1 for a positive x, so a long
  // frame cannot blow up.
  float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * e;
  float out = target + (change + temp) * e;
  // True when the step passed the target from either side; it then lands there and stops instead
  // of swinging.
  if ((target - current > 0.0f) == (out > target)) {
    out = target;
    velocity = 0;
  }
  return out;
}
}  // namespace

RectTransform& ScrollRect::view() const {
  if (RectTransform* v = viewport.get()) return *v;
  auto* own = GetComponent<RectTransform>();
  if (!own) own = gameObject().AddComponent<RectTransform>();
  return *own;
}

Rect ScrollRect::ContentBounds() const {
  RectTransform* c = content.get();
  if (!c) return {};
  Vector3 corners[4];
  c->GetWorldCorners(corners);
  const Transform& vt = view().transform();
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (const auto& w : corners) {
    Vector3 l = vt.InverseTransformPoint(w);
    x0 = std::min(x0, l.x);
    y0 = std::min(y0, l.y);
    x1 = std::max(x1, l.x);
    y1 = std::max(y1, l.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// Returns the correction that brings the content back to its limits after a move by `delta`; zero
// means the move is allowed. With a view 100 wide starting at x = -50 and content 300 wide whose
// left edge is there too, a delta of 20 returns -20.
Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
  Vector2 offset{};
  if (movementType == MovementType::Unrestricted || !content) return offset;
  const Rect v = view().rect();
  Rect b = ContentBounds();
  b.x += delta.x;
  b.y += delta.y;
  if (horizontal) {
    // Content narrower than the view rests against the left edge.
    if (b.width <= v.width || b.x > v.x)
      offset.x = v.x - b.x;
    else if (b.x + b.width < v.x + v.width)
      offset.x = v.x + v.width - (b.x + b.width);
  }
  if (vertical) {
    // Content shorter than the view rests against the top edge.
    if (b.height <= v.height || b.y + b.height < v.y + v.height)
      offset.y = v.y + v.height - (b.y + b.height);
    else if (b.y > v.y)
      offset.y = v.y - b.y;
  }
  return offset;
}

void ScrollRect::SetContentPosition(Vector2 anchored) {
  RectTransform* c = content.get();
  if (!c) return;
  Vector2 cur = c->anchoredPosition();
  // A locked axis keeps its present value, and a move that changes nothing fires no event.
  if (!horizontal) anchored.x = cur.x;
  if (!vertical) anchored.y = cur.y;
  if (anchored == cur) return;
  c->SetAnchoredPosition(anchored);
  onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData&) { velocity_ = {}; }

void ScrollRect::OnBeginDrag(PointerEventData& e) {
  if (!content) return;
  pointerStartLocal_ = view().ScreenToLocal(e.position);
  contentStart_ = content->anchoredPosition();
  prevPosition_ = contentStart_;
  dragging_ = true;
}

void ScrollRect::OnDrag(PointerEventData& e) {
  if (!dragging_ || !content) return;
  Vector2 local = view().ScreenToLocal(e.position);
  // Measured from the start of the drag, not from the last event, so errors do not add up and the
  // content follows the grabbed point.
  Vector2 pos = contentStart_ + (local - pointerStartLocal_);
  Vector2 cur = content->anchoredPosition();
  if (!horizontal) pos.x = cur.x;
  if (!vertical) pos.y = cur.y;
  Vector2 offset = CalculateOffset(pos - cur);
  // Goes back to the limit first; elastic movement then gives part of the overshoot back. Dragged
  // 100 beyond the left limit of a view 100 wide, offset.x is -100 and the content sits about 35.5
  // beyond.
  pos += offset;
  if (movementType == MovementType::Elastic) {
    const Rect v = view().rect();
    if (offset.x != 0) pos.x -= RubberDelta(offset.x, v.width);
    if (offset.y != 0) pos.y -= RubberDelta(offset.y, v.height);
  }
  SetContentPosition(pos);
}

// velocity_ is kept, so that Step() can let the content glide on.
void ScrollRect::OnEndDrag(PointerEventData&) { dragging_ = false; }

void ScrollRect::OnScroll(PointerEventData& e) {
  if (!content) return;
  Vector2 d = e.scrollDelta;
  d.y = -d.y;  // wheel up shows what is above
  // A view that scrolls along one axis also takes the wheel's other axis when that is the
  // stronger.
  if (vertical && !horizontal && std::fabs(d.x) > std::fabs(d.y)) d.y = d.x;
  if (horizontal && !vertical && std::fabs(d.y) > std::fabs(d.x)) d.x = d.y;
  Vector2 pos = content->anchoredPosition() + Vector2(d.x, d.y) * scrollSensitivity;
  if (movementType == MovementType::Clamped) pos += CalculateOffset(pos - content->anchoredPosition());
  SetContentPosition(pos);
}

void ScrollRect::LateUpdate() { Step(Time::unscaledDeltaTime()); }

void ScrollRect::Step(float dt) {
  RectTransform* c = content.get();
  // dt is a divisor below, so a frame of no length is skipped.
  if (!c || dt <= 0.0f) return;
  Vector2 offset = CalculateOffset({});
  Vector2 pos = c->anchoredPosition();
  if (!dragging_ && (offset != Vector2{} || velocity_ != Vector2{})) {
    for (int axis = 0; axis < 2; ++axis) {
      float& p = axis == 0 ? pos.x : pos.y;
      float& v = axis == 0 ? velocity_.x : velocity_.y;
      float& ev = axis == 0 ? elasticVelocity_.x : elasticVelocity_.y;
      float off = axis == 0 ? offset.x : offset.y;
      if (movementType == MovementType::Elastic && off != 0.0f) {
        // Remaining inertia becomes the starting speed of the return and is then cleared, so the
        // content does not glide on afterwards.
        ev = v != 0.0f ? v : ev;
        p = SmoothDamp(p, p + off, ev, elasticity, dt);
        v = 0.0f;
        if (std::fabs(ev) < 1.0f) ev = 0.0f;
      } else if (inertia) {
        // The rate is the share of speed left after one second, whatever the frame rate: 0.25
        // leaves half after 0.5 s.
        v *= std::pow(decelerationRate, dt);
        if (std::fabs(v) < 1.0f) v = 0.0f;
        p += v * dt;
      } else {
        v = 0.0f;
      }
    }
    if (movementType == MovementType::Clamped) {
      Vector2 fix = CalculateOffset(pos - c->anchoredPosition());
      pos += fix;
      if (fix.x != 0) velocity_.x = 0;
      if (fix.y != 0) velocity_.y = 0;
    }
    SetContentPosition(pos);
  }
  if (dragging_ && inertia) {
    // Tracks the drag's speed for the glide after release, smoothed: a frame of 0.02 s moves it
    // 20% towards the latest speed.
    Vector2 newVelocity = (c->anchoredPosition() - prevPosition_) / dt;
    velocity_ = velocity_ + (newVelocity - velocity_) * Mathf::Clamp01(dt * 10.0f);
  }
  prevPosition_ = c->anchoredPosition();
}

Vector2 ScrollRect::normalizedPosition() {
  const Rect v = view().rect();
  const Rect b = ContentBounds();
  Vector2 n;
  // 0 shows the left or bottom end, 1 the right or top. Content that fits reports x = 0 and y = 1,
  // matching where CalculateOffset() rests it.
  n.x = b.width > v.width ? Mathf::Clamp01((v.x - b.x) / (b.width - v.width)) : 0.0f;
  n.y = b.height > v.height ? Mathf::Clamp01((v.y - b.y) / (b.height - v.height)) : 1.0f;
  return n;
}

void ScrollRect::SetNormalizedPosition(Vector2 target) {
  RectTransform* c = content.get();
  if (!c) return;
  const Rect v = view().rect();
  const Rect b = ContentBounds();
  Vector2 pos = c->anchoredPosition();
  if (b.width > v.width) pos.x += b.x - (v.x - Mathf::Clamp01(target.x) * (b.width - v.width));
  if (b.height > v.height) pos.y += b.y - (v.y - Mathf::Clamp01(target.y) * (b.height - v.height));
  velocity_ = {};
  SetContentPosition(pos);
}

// [SECTION] InputField

void InputField::Start() { Refresh(); }

void InputField::SetText(const std::string& value) {
  // The limit counts code points, so a multi-byte character is never cut in half.
  std::vector<uint32_t> cps = DecodeUtf8(value);
  if (characterLimit > 0 && static_cast<int>(cps.size()) > characterLimit) cps.resize(static_cast<size_t>(characterLimit));
  std::string cut = EncodeUtf8(cps);
  if (cut == text_) {
    Refresh();
    return;
  }
  text_ = std::move(cut);
  caret_ = static_cast<int>(cps.size());
  Refresh();
  onValueChanged.Invoke(text_);
}

void InputField::SetCaretPosition(int position) {
  caret_ = std::clamp(position, 0, static_cast<int>(DecodeUtf8(text_).size()));
  Refresh();
}

void InputField::ActivateInputField() {
  if (focused_ || !IsInteractable() || !isActiveAndEnabled()) return;
  focused_ = true;
  original_ = text_;
  caret_ = static_cast<int>(DecodeUtf8(text_).size());
  SetTextInput(true);
  Refresh();
}

void InputField::DeactivateInputField() {
  if (focused_) Finish(false);
}

void InputField::Finish(bool cancelled) {
  if (!focused_) return;
  focused_ = false;
  SetTextInput(false);
  if (cancelled && text_ != original_) {
    text_ = original_;
    caret_ = static_cast<int>(DecodeUtf8(text_).size());
    onValueChanged.Invoke(text_);
  }
  Refresh();
  if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() == &gameObject())
    es->SetSelectedGameObject(nullptr);
  onEndEdit.Invoke(text_);
}

void InputField::OnDisable() {
  Finish(false);
  Selectable::OnDisable();
}

void InputField::OnPointerClick(PointerEventData&) {
  if (!IsInteractable()) return;
  if (EventSystem* es = EventSystem::current()) es->SetSelectedGameObject(&gameObject());
  ActivateInputField();
}

void InputField::Update() {
  Selectable::Update();
  if (!focused_) return;
  if (!IsInteractable()) {
    Finish(false);
    return;
  }
  std::vector<uint32_t> cps = DecodeUtf8(text_);
  caret_ = std::clamp(caret_, 0, static_cast<int>(cps.size()));
  bool changed = false;
  auto insert = [&](uint32_t cp) {
    if (characterLimit > 0 && static_cast<int>(cps.size()) >= characterLimit) return;
    cps.insert(cps.begin() + caret_, cp);
    ++caret_;
    changed = true;
  };
  // Typing and backspaces in the order they came (the text carries each backspace).
  for (uint32_t cp : DecodeUtf8(Input::inputString())) {
    if (cp == '\b') {
      if (caret_ > 0) {
        cps.erase(cps.begin() + --caret_);
        changed = true;
      }
    } else if (cp >= 0x20 && cp != 0x7f) {
      insert(cp);  // other control characters are keys, not text
    }
  }
  if (Input::GetKeyDown(KeyCode::Delete) && caret_ < static_cast<int>(cps.size())) {
    cps.erase(cps.begin() + caret_);
    changed = true;
  }
  const int before = caret_;
  if (Input::GetKeyDown(KeyCode::Left)) caret_ = std::max(caret_ - 1, 0);
  if (Input::GetKeyDown(KeyCode::Right)) caret_ = std::min(caret_ + 1, static_cast<int>(cps.size()));
  if (Input::GetKeyDown(KeyCode::Home)) caret_ = 0;
  if (Input::GetKeyDown(KeyCode::End)) caret_ = static_cast<int>(cps.size());
  bool finish = false;
  if (Input::GetKeyDown(KeyCode::Return)) {
    if (multiLine)
      insert('\n');
    else
      finish = true;
  }
  if (changed) {
    text_ = EncodeUtf8(cps);
    Refresh();
    onValueChanged.Invoke(text_);
  } else if (caret_ != before) {
    Refresh();
  }
  if (Input::GetKeyDown(KeyCode::Escape)) {
    Finish(true);
  } else if (finish) {
    Finish(false);
    onSubmit.Invoke(text_);
  }
}

void InputField::Refresh() {
  if (Text* t = textComponent.get()) {
    t->text = text_;
    t->caretIndex = focused_ ? caret_ : -1;
  }
  // The placeholder gives way as soon as the field has focus, even while it is empty.
  if (Graphic* p = placeholder.get()) p->SetEnabled(text_.empty() && !focused_);
}

}  // namespace kelvo

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>

// Asked by the page inside a touch's own handler (kelvo-page.js): does the touch at this point
// (0..1 of the canvas, from its top left) land on a text field the player can edit? iOS
// opens its keyboard only for a text box focused inside that handler, a frame before the
// game would see the tap. Reads the interface as the last frame left it.
extern "C" EMSCRIPTEN_KEEPALIVE int kelvo_page_text_field_at(float x, float y) {
  kelvo::EventSystem* events = kelvo::EventSystem::current();
  if (!events) return 0;
  const kelvo::Vector2 pixels(x * float(kelvo::Input::screenWidth()), (1.0f - y) * float(kelvo::Input::screenHeight()));
  const std::vector<kelvo::RaycastResult> hits = events->RaycastAll(pixels);
  if (hits.empty()) return 0;  // the tap goes to the top-most hit (or its nearest handler up)
  for (kelvo::Transform* t = &hits.front().gameObject->transform(); t; t = t->parent()) {
    if (auto* field = t->gameObject().GetComponent<kelvo::InputField>()) return field->IsInteractable() ? 1 : 0;
    if (t->gameObject().GetComponent<kelvo::Selectable>()) return 0;  // another control takes the tap
  }
  return 0;
}
#endif
