// ScrollRectSnap: turns a horizontal scroll view of the menus into an endless carousel.
//
// The item nearest the centre marker grows to `centerScale` (the others shrink to
// `nonCenterScale`) and the list glides until that item stands on the marker; an item that
// drifts more than `maxDistReposition` to one side jumps to the other end, so the list wraps
// around. Two arrow buttons call moveTo(-1) / moveTo(1) to step one item. While the player
// drags (StartDrag/StopDrag, bound to the scroll view's begin-drag and end-drag events) only
// the wrap-around and the scaling run.
//
// Scene set-up: `scrollable` is the moving container, whose anchor point the layout puts
// under `center`; the `content` items (at least two) sit at equal spacing inside it. The
// scroll view carrying it should have no inertia of its own (the snap does the gliding).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/core.h"

namespace kelvo {
class RectTransform;
}

class ScrollRectSnap : public kelvo::Behaviour {
 public:
  kelvo::Ref<kelvo::RectTransform> scrollable;
  kelvo::Ref<kelvo::RectTransform> center;
  std::vector<kelvo::Ref<kelvo::RectTransform>> content;
  float maxDistReposition = 100;  // world units; replaced when the list starts
  kelvo::Vector3 centerScale{1, 1, 1};
  kelvo::Vector3 nonCenterScale{0.7f, 0.7f, 0.7f};

  float contentTotalDist = 0;         // world distance between neighbouring items
  std::vector<float> dist;            // per item: |centre x - item x| (world)
  std::vector<float> distReposition;  // per item: centre x - item x (world, signed)
  bool dragging = false;
  int32_t contentDist = 0;    // item spacing in the container's units, whole part
  int32_t minContentNum = 0;  // index of the centre item
  bool move = false;          // a step towards `clicked` is running
  kelvo::Vector2 clicked{0, 0};
  kelvo::Vector2 currentCenter{0, 0};

  void Start() override;
  void Update() override;

  void StartDrag() { dragging = true; }
  void StopDrag() { dragging = false; }
  // -1 steps to the neighbour one spacing smaller, 1 to the one greater; other values
  // glide again to the last step target.
  void moveTo(int dir);
  void LerpToContent(float position);
  bool started() const { return started_; }

 private:
  bool started_ = false;
};
