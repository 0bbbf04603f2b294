// Interactive widgets: buttons, sliders (also two-position switches), scroll views and
// text input fields.
#pragma once

#include <string>

#include "engine/core/object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"

namespace kelvo {

// Base of widgets with interactable/pressed/disabled states shown as tints on a graphic.
class Selectable : public Behaviour, public IPointerDownHandler, public IPointerUpHandler {
 public:
  struct ColorBlock {
    Color normalColor = Color::white();
    Color pressedColor = Color(0.78f, 0.78f, 0.78f, 1);
    Color disabledColor = Color(0.62f, 0.62f, 0.62f, 0.6f);
    float fadeDuration = 0.08f;  // seconds of unscaled time
  };
  bool interactable = true;
  ColorBlock colors;
  Ref<Graphic> targetGraphic;  // default: the Graphic on the same object
  // Scales the object while pressed (1: no change), a tactile touch on phones.
  float pressedScale = 1.0f;

  // `interactable` and every canvas group above allows interaction.
  bool IsInteractable() const;
  bool isPressed() const { return pressed_; }

  void Awake() override;
  void OnDisable() override;
  void Update() override;
  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;

 private:
  bool pressed_ = false;
  Color shown_ = Color::white();
  Color fadeFrom_ = Color::white(), fadeTo_ = Color::white();
  float fadeTime_ = 0.0f;
  bool scaled_ = false;
  Vector3 restScale_{1, 1, 1};
};

class Button : public Selectable, public IPointerClickHandler {
 public:
  UIEvent<> onClick;
  void OnPointerClick(PointerEventData& e) override;
};

class Slider : public Selectable, public IInitializePotentialDragHandler, public IDragHandler {
 public:
  enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
  Ref<RectTransform> fillRect;    // stretched from the start to the value
  Ref<RectTransform> handleRect;  // placed at the value
  Direction direction = Direction::LeftToRight;
  float minValue = 0.0f, maxValue = 1.0f;
  bool wholeNumbers = false;
  UIEvent<float> onValueChanged;

  float value() const { return value_; }
  // Clamps (and rounds for whole numbers); notifies when the value changed.
  void SetValue(float v);
  void SetValueWithoutNotify(float v);
  float normalizedValue() const;
  void SetNormalizedValue(float t);

  void Start() override;
  void OnPointerDown(PointerEventData& e) override;
  void OnInitializePotentialDrag(PointerEventData& e) override { (void)e; }
  void OnDrag(PointerEventData& e) override;
  void UpdateVisuals();

 private:
  void SetFromPointer(Vector2 screen);
  float value_ = 0.0f;
};

// A view over a larger content rectangle: drag to move it, with inertia after release and
// an elastic or hard stop at the content's edges.
class ScrollRect : public Behaviour,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
 public:
  enum class MovementType { Unrestricted, Elastic, Clamped };
  Ref<RectTransform> content;
  Ref<RectTransform> viewport;  // null: this object's rectangle
  bool horizontal = true, vertical = true;
  MovementType movementType = MovementType::Elastic;
  float elasticity = 0.1f;  // seconds to settle back inside
  bool inertia = true;
  float decelerationRate = 0.135f;  // velocity kept after one second
  float scrollSensitivity = 30.0f;  // canvas units per wheel step
  UIEvent<Vector2> onValueChanged;  // normalized position

  Vector2 velocity() const { return velocity_; }
  void SetVelocity(Vector2 v) { velocity_ = v; }
  bool dragging() const { return dragging_; }
  // 0..1 per axis: (0, 0) left and bottom of the content in view, (1, 1) right and top.
  Vector2 normalizedPosition();
  void SetNormalizedPosition(Vector2 p);
  void StopMovement() { velocity_ = {}; }

  void OnInitializePotentialDrag(PointerEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData& e) override;
  void OnScroll(PointerEventData& e) override;
  void LateUpdate() override;
  // Moves the content by `dt` seconds of inertia and elastic return (LateUpdate's work).
  void Step(float dt);

 private:
  RectTransform& view() const;
  // Content bounds in the view's space, and how far it must move to be back in bounds.
  Rect ContentBounds() const;
  Vector2 CalculateOffset(Vector2 delta) const;
  void SetContentPosition(Vector2 anchored);
  Vector2 pointerStartLocal_, contentStart_;
  Vector2 velocity_, prevPosition_;
  Vector2 elasticVelocity_;
  bool dragging_ = false;
};

// A one-line (or multi-line) text box: tap to type with the system's text input, Return to
// finish, Escape to cancel the edit. Left/Right/Home/End move the caret; Backspace and
// Delete remove the character before or after it.
class InputField : public Selectable, public IPointerClickHandler, public ISelectHandler, public IDeselectHandler {
 public:
  Ref<Text> textComponent;
  Ref<Graphic> placeholder;  // shown while the text is empty and not being edited
  int characterLimit = 0;    // code points; 0: no limit
  bool multiLine = false;    // Return inserts a line break instead of finishing
  UIEvent<const std::string&> onValueChanged;
  UIEvent<const std::string&> onEndEdit;
  // Return finished the editing (not a click elsewhere, not Escape): the form's OK.
  UIEvent<const std::string&> onSubmit;

  const std::string& text() const { return text_; }
  // Sets the text (cut to the limit) and notifies onValueChanged when it changed.
  void SetText(const std::string& text);
  bool isFocused() const { return focused_; }
  // The caret, in code points from the start (0..length).
  int caretPosition() const { return caret_; }
  void SetCaretPosition(int position);
  void ActivateInputField();
  void DeactivateInputField();

  void Start() override;
  void Update() override;
  void OnDisable() override;
  void OnPointerClick(PointerEventData& e) override;
  void OnSelect() override { ActivateInputField(); }
  void OnDeselect() override { DeactivateInputField(); }

 private:
  void Refresh();
  void Finish(bool cancelled);
  std::string text_;
  std::string original_;
  bool focused_ = false;
  int caret_ = 0;
};

}  // namespace kelvo
