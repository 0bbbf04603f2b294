// The ground shadow of the airborne car.
//
// The shadow object carries `ShadowCaster`; the car places it every frame
// (Driver::RenderShadow) and keeps it active only while airborne. Once per physics step
// the caster relabels the surfaces its rays hit as shadow receivers (render layer 9) and
// restores the previous ones to layer 0. `ShadowDecal`, the visual, draws the shadow only
// on receivers.
//
// Layers: 0 default (restored on release), 8 ignored by the rays (the car), 9 receivers,
// 11 never marked.
#pragma once

#include <memory>

#include "engine/core/core.h"

class ShadowCaster : public kelvo::Behaviour {
 public:
  static constexpr int kDefaultLayer = 0;
  static constexpr int kIgnoredLayer = 8;
  static constexpr int kReceiverLayer = 9;
  static constexpr int kNeverMarkedLayer = 11;

  kelvo::Ref<kelvo::GameObject> lasthitFrontR, lasthitFrontL, lasthitBackR, lasthitBackL;
  // Ray pattern (fixed; at offsetW 0 only the first and third rays are cast).
  const float offsetW = 0.0f;
  const float offsetL = 2.0f;
  const float offsetHBot = 1.0f;
  const float offsetHTop = 1.0f;

  // Every remembered object that still exists returns to layer 0.
  void clear();
  // The marking step; runs once per physics step while active.
  void FixedUpdate() override;
};

// The shadow's visual: a soft dark patch the size of the car, laid on the receiver straight
// below the shadow object and turned with the car, shown only when that surface is a
// receiver (layer 9), so the shadow never lands on unmarked objects. It shrinks and fades
// with height.
class ShadowDecal : public kelvo::Behaviour {
 public:
  float width = 2.3f, length = 4.3f;  // m: the car's footprint, at zero height
  float maxHeight = 40.0f;      // m above the receiver at which the shadow is faintest
  float surfaceOffset = 0.04f;  // m above the surface, against depth fighting
  kelvo::Ref<kelvo::Transform> source;  // where the shadow is cast from (the shadow object)

  void LateUpdate() override;
};

// Builds a shadow object: ShadowCaster, rotated so that its forward axis points down (the
// rays look along it), with a ShadowDecal child. Inactive until the car is airborne.
kelvo::GameObject* CreateShadowObject(kelvo::Transform* parent = nullptr);
