// Pointer events for the UI: the event system ray casts the pointer against the UI
// elements of every canvas and delivers presses, clicks and drags to the handler
// interfaces below.
//
// Keyboard and pad: Tab and Shift+Tab, the arrows (or a pad's stick and cross) move a focus
// over the buttons, switches and fields the pointer could reach now (the topmost element at
// their centre is theirs, so a dialog's dim keeps the focus inside the dialog); the focused
// one wears a ring, and Return (or the pad's confirm button) presses it. A field that has the
// keyboard keeps the arrows for its caret. The first arrow or Tab after a pointer press
// starts the focus on the element nearest the screen's top left.
//
// Routing: an event goes to the first object, from the element hit up through its
// parents, that has a component handling it; every such component of that object gets it.
// A click reaches the object that took the press only if the pointer is released over it
// and no drag began elsewhere in between. A drag begins once the pointer moved
// `pixelDragThreshold` pixels from the press.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/ui_event.h"

namespace kelvo {

class GameObject;
class Graphic;

struct PointerEventData {
  Vector2 position;       // screen pixels, origin bottom left
  Vector2 delta;          // since the last frame
  Vector2 pressPosition;
  Vector2 scrollDelta;
  Ref<GameObject> pointerPress;  // the object that took the press
  Ref<GameObject> pointerDrag;   // the object being dragged
  Ref<GameObject> pointerCurrentRaycast;
  bool dragging = false;
  bool eligibleForClick = false;
  int clickCount = 0;
};

class IPointerDownHandler { public: virtual ~IPointerDownHandler() = default; virtual void OnPointerDown(PointerEventData&) = 0; };
class IPointerUpHandler { public: virtual ~IPointerUpHandler() = default; virtual void OnPointerUp(PointerEventData&) = 0; };
class IPointerClickHandler { public: virtual ~IPointerClickHandler() = default; virtual void OnPointerClick(PointerEventData&) = 0; };
class IInitializePotentialDragHandler { public: virtual ~IInitializePotentialDragHandler() = default; virtual void OnInitializePotentialDrag(PointerEventData&) = 0; };
class IBeginDragHandler { public: virtual ~IBeginDragHandler() = default; virtual void OnBeginDrag(PointerEventData&) = 0; };
class IDragHandler { public: virtual ~IDragHandler() = default; virtual void OnDrag(PointerEventData&) = 0; };
class IEndDragHandler { public: virtual ~IEndDragHandler() = default; virtual void OnEndDrag(PointerEventData&) = 0; };
class IScrollHandler { public: virtual ~IScrollHandler() = default; virtual void OnScroll(PointerEventData&) = 0; };
class ISelectHandler { public: virtual ~ISelectHandler() = default; virtual void OnSelect() = 0; };
class IDeselectHandler { public: virtual ~IDeselectHandler() = default; virtual void OnDeselect() = 0; };

struct RaycastResult {
  GameObject* gameObject;
  Graphic* graphic;
};

// One per scene is enough; a canvas makes one when none exists. Processes the pointer in
// its Update.
class EventSystem : public Behaviour {
 public:
  // The enabled event system, or null.
  static EventSystem* current();
  float pixelDragThreshold = 10.0f;

  // UI elements under `screen` that take the pointer, topmost first.
  std::vector<RaycastResult> RaycastAll(Vector2 screen) const;
  // Whether the pointer is over any UI element.
  bool IsPointerOverGameObject() const;
  GameObject* currentSelectedGameObject() const { return selected_.get(); }
  // Moves the selection (input fields take the keyboard while selected).
  void SetSelectedGameObject(GameObject* go);

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  // Runs the pointer and keyboard processing now (tests; Update does this once a frame).
  void Process();

  // What keyboard navigation moves over now: the live, interactable, reachable selectables,
  // in reading order (top to bottom, then left to right).
  std::vector<GameObject*> NavigationTargets() const;
  // The element the keyboard focus is on (null: none yet).
  GameObject* keyboardFocus() const { return focus_.get(); }
  void SetKeyboardFocus(GameObject* go);
  // The ring drawn around the focused element's image.
  Color focusRingColor = Color::Hex(0xffd23f);
  float focusRingWidth = 7.0f;

 private:
  void Navigate();
  void ShowRing(GameObject* go);
  PointerEventData pointer_;
  Ref<GameObject> selected_;
  Ref<GameObject> focus_;
  // The focused image's own outline, put back when the focus moves on.
  Ref<Graphic> ringOn_;
  Color ringSavedColor_;
  float ringSavedWidth_ = 0;
};

// Callbacks for pointer events on its object, set in code (scene bindings such as a scroll
// list's begin-drag and end-drag).
class EventTrigger : public Behaviour,
                     public IPointerDownHandler,
                     public IPointerUpHandler,
                     public IPointerClickHandler,
                     public IBeginDragHandler,
                     public IDragHandler,
                     public IEndDragHandler {
 public:
  UIEvent<PointerEventData&> onPointerDown, onPointerUp, onPointerClick, onBeginDrag, onDrag, onEndDrag;
  void OnPointerDown(PointerEventData& e) override { onPointerDown.Invoke(e); }
  void OnPointerUp(PointerEventData& e) override { onPointerUp.Invoke(e); }
  void OnPointerClick(PointerEventData& e) override { onPointerClick.Invoke(e); }
  void OnBeginDrag(PointerEventData& e) override { onBeginDrag.Invoke(e); }
  void OnDrag(PointerEventData& e) override { onDrag.Invoke(e); }
  void OnEndDrag(PointerEventData& e) override { onEndDrag.Invoke(e); }
};

}  // namespace kelvo
