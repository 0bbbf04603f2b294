// The race cameras: the follow camera with look-ahead (`cameraFolllow`), the shake
// (`CameraShaker`), both on the main camera of a race scene, and the easing rig of the car's
// extra camera (`cameraFolllow3rd`). The car drives zoom and smoothness every frame
// (Driver::UpdateCamera) and asks for shakes on impacts.
//
// Frame order: CameraShaker pushes the camera in Update; cameraFolllow pulls it towards its
// goal in LateUpdate, after the car has moved and set `smooth`.
#pragma once

#include "engine/core/core.h"

// Follows `target` at the offset it had at setTarget, looking ahead along the target's
// velocity. Runs on unscaled time while the game is paused.
class cameraFolllow : public kelvo::Behaviour {
 public:
  static constexpr float kMaxLookAhead = 15.0f;  // m
  static constexpr float kDefaultOrthographicSize = 10.0f;

  kelvo::Ref<kelvo::GameObject> target;
  float smooth = 10.0f;
  kelvo::Vector3 offset;       // camera position - target position at setTarget
  kelvo::Vector3 newPosition;  // last computed goal
  kelvo::Vector3 currentVelocity;  // kept for scene data; unused
  // Metres the view's centre eases down below the car (along the camera's own up), so that
  // a car at rest after a level's finish stands above the results card instead of under it.
  float lowerView = 0;
  float lowerViewGoal = 0;
  static constexpr float kResultsLowerView = 3.0f;  // m: the car stays clear of the top edge too
  static constexpr float kLowerViewRate = 4.0f;     // 1/s: most of the way in about half a second

  // Called by the car at set-up.
  void setTarget(kelvo::GameObject* newTarget);
  // Snaps onto the target without easing and resets the zoom (the car's Reset).
  void Reset();

  void LateUpdate() override;
};

// Eases its object's local position back to the local offset it had when the scene started.
class cameraFolllow3rd : public kelvo::Behaviour {
 public:
  kelvo::Ref<kelvo::GameObject> target;
  float smooth = 10.0f;
  kelvo::Vector3 offset;
  kelvo::Vector3 newPosition;
  kelvo::Vector3 currentVelocity;  // unused

  void setTarget(kelvo::GameObject* newTarget);

  void Start() override;
  void Update() override;
};

// Alternating noise offsets whose amplitude drops by `falloff` every `frequency` seconds.
class CameraShaker : public kelvo::Behaviour {
 public:
  float lastShake = 0;          // s left in the current interval
  kelvo::Vector3 shakeRange;    // current amplitude
  kelvo::Vector3 shakeFalloff;  // subtracted from the amplitude per interval
  float shakeFrequency = 0.5f;  // s per interval
  int shakeDirection = 1;       // +1 or -1, flips on every offset

  // Replaces any running shake.
  void Shake(float range, float falloff, float frequency);
  // Moves `target` by one noise offset of at most `range` per axis.
  void ShakeThis(kelvo::Transform& target, float shakeSpeed, kelvo::Vector3 range);

  void Start() override;
  void Update() override;
};

// Spherical interpolation of positions seen from the origin: the direction turns by the
// fraction `t` (0..1) of the angle between them, the length moves linearly.
kelvo::Vector3 SlerpPosition(kelvo::Vector3 from, kelvo::Vector3 to, float t);
