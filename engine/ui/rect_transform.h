// Layout of the UI: rectangles anchored in their parent's rectangle, canvases that map a
// reference resolution onto the screen, canvas groups, clipping masks and layout groups.
//
// A UI object has the usual Transform plus a RectTransform. The Transform's local position
// is where the pivot sits relative to the parent's pivot (so Transform::position() reads
// in screen pixels under a canvas, and the Animator's position tracks move panels);
// `anchoredPosition` is that position measured from the anchors' reference point instead,
// and stays put when the parent is resized.
#pragma once

#include <vector>

#include "engine/core/animator.h"
#include "engine/core/component.h"
#include "engine/core/math.h"

namespace kelvo {

class GameObject;
class Transform;

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;  // x, y: the minimum corner
  Vector2 min() const { return {x, y}; }
  Vector2 max() const { return {x + width, y + height}; }
  Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  Vector2 size() const { return {width, height}; }
  bool Contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height; }
  bool operator==(const Rect&) const = default;
};

enum class RectAxis { Horizontal, Vertical };

class RectTransform final : public Component {
 public:
  Vector2 anchorMin() const { return anchorMin_; }
  Vector2 anchorMax() const { return anchorMax_; }
  Vector2 pivot() const { return pivot_; }
  Vector2 sizeDelta() const { return sizeDelta_; }
  Vector2 anchoredPosition() const;
  void SetAnchorMin(Vector2 v);
  void SetAnchorMax(Vector2 v);
  void SetAnchors(Vector2 min, Vector2 max);
  void SetPivot(Vector2 v);
  void SetSizeDelta(Vector2 v);
  void SetAnchoredPosition(Vector2 p);
  // Makes the rectangle's size `size` along `axis` whatever the anchors.
  void SetSizeWithCurrentAnchors(RectAxis axis, float size);
  // Anchors stretched over the parent with the given insets (left, bottom, right, top).
  void Stretch(float left = 0, float bottom = 0, float right = 0, float top = 0);

  // The rectangle in the object's own space: its pivot at the origin.
  Rect rect() const;
  Vector2 size() const { return rect().size(); }
  RectTransform* parentRect() const;
  // Corners in world space (screen pixels under a canvas): bottom-left, top-left, top-right,
  // bottom-right. Valid after the frame's layout pass (or ForceRebuildLayoutImmediate).
  void GetWorldCorners(Vector3 (&corners)[4]) const;
  // Screen pixel -> the object's local space, and whether it falls inside rect().
  Vector2 ScreenToLocal(Vector2 screen) const;
  bool ContainsScreenPoint(Vector2 screen) const { return rect().Contains(ScreenToLocal(screen)); }

  // Moves the Transform so that anchoredPosition stays put after the parent's size,
  // the anchors or the pivot changed (the layout pass calls this).
  void Resync();
  // The same, for the layout pass that already knows the parent's rectangle (null: no
  // parent rectangle): rect() and Resync() with the parent's rectangle given.
  Rect RectIn(Vector2 parentSize) const;
  Vector2 AnchorOffsetIn(const Rect* parent) const;
  void MoveToOffset(Vector2 offset);

 private:
  Vector2 AnchorOffset() const;
  Vector2 anchorMin_{0.5f, 0.5f}, anchorMax_{0.5f, 0.5f}, pivot_{0.5f, 0.5f}, sizeDelta_{100, 100};
  Vector2 lastOffset_{};
};

// Root of a UI hierarchy drawn over the 3D scene. It scales its reference resolution to the
// screen keeping the height (phones in landscape): a 1920x1080 layout fills a 1280x720
// window at scale 2/3, and a wider screen gets more room at the sides. The first canvas
// enabled without an event system makes one that lives across scene loads.
class Canvas : public Behaviour {
 public:
  Vector2 referenceResolution{1920, 1080};
  float matchWidthOrHeight = 1.0f;  // 0 keep the width, 1 keep the height
  // Instead: the whole reference rectangle stays on screen whatever the window's shape (the
  // smaller of the two scales); the canvas grows past it on the longer side. Layouts anchored
  // to the edges then spread out on a wide screen and nothing is cut on a narrow one.
  bool fitReference = false;
  int sortingOrder = 0;             // higher draws later and gets the pointer first
  float scaleFactor() const { return scale_; }
  // Sets the canvas rectangle from the screen size and lays out every rectangle below.
  void UpdateLayout(int screenWidth, int screenHeight);
  static std::vector<Canvas*> allCanvases();  // in drawing order
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  float scale_ = 1.0f;
};

// Opacity and input for a whole subtree; nested groups multiply.
class CanvasGroup final : public Behaviour, public AlphaTarget {
 public:
  float alpha = 1.0f;
  bool interactable = true;    // false: widgets below ignore the pointer
  bool blocksRaycasts = true;  // false: the pointer passes through this subtree
  bool ignoreParentGroups = false;
  void SetAnimatedAlpha(float a) override { alpha = a; }
};

// Clips the drawing and the pointer of everything below to this rectangle (scroll views).
class RectMask : public Behaviour {};

// Overrides of what a layout group reads from a child.
class LayoutElement : public Behaviour {
 public:
  bool ignoreLayout = false;
  float preferredWidth = -1, preferredHeight = -1;  // < 0: the child's current size
  float flexibleWidth = -1, flexibleHeight = -1;
};

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

// Stacks the active children one after the other (top to bottom, or left to right), with
// padding and spacing, in the layout pass.
class LayoutGroup : public Behaviour {
 public:
  struct Padding {
    float left = 0, right = 0, top = 0, bottom = 0;
  };
  Padding padding;
  float spacing = 0;
  TextAnchor childAlignment = TextAnchor::UpperLeft;
  bool childControlWidth = false, childControlHeight = false;
  bool childForceExpandWidth = true, childForceExpandHeight = true;
  // Resizes this rectangle along the stacking axis to fit the children (a scroll list's
  // content).
  bool fitContent = false;
  float preferredLength() const;  // along the stacking axis, with padding
  void Apply();
  // How many exist: the layout pass looks for groups only while there are any.
  static int liveCount();
  ~LayoutGroup() override;

 protected:
  explicit LayoutGroup(bool vertical);

 private:
  bool vertical_;
};
class VerticalLayoutGroup : public LayoutGroup {
 public:
  VerticalLayoutGroup() : LayoutGroup(true) {}
};
class HorizontalLayoutGroup : public LayoutGroup {
 public:
  HorizontalLayoutGroup() : LayoutGroup(false) {}
};

struct LayoutRebuilder {
  // Runs the layout pass of `rect`'s canvas now, so that positions and sizes read right
  // in the same frame as a change (the frame's pass runs before input and drawing).
  static void ForceRebuildLayoutImmediate(RectTransform& rect);
};

// Creates an object with a RectTransform under `parent` (keeping local values).
GameObject* CreateUIObject(std::string name, Transform* parent);
// A UI object under `parent` anchored at one point: `size` around `pivot`, at `pos` from the anchor.
RectTransform* MakeRect(Transform* parent, const char* name, Vector2 anchor, Vector2 pivot, Vector2 size, Vector2 pos);

namespace detail {
// Every live canvas is laid out for the current screen (the event system and the overlay
// call this once a frame).
void UpdateAllCanvasLayouts();
}  // namespace detail

}  // namespace kelvo
