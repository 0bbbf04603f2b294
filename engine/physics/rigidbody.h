// Rigidbody: makes its object (and the colliders on it and below it) a simulated body.
//
// Pose ownership: a dynamic body owns its transform; after every physics step its pose is
// written to the transform. Teleports: `SetPosition`/`SetRotation` move the body at once
// (velocities kept), and a transform that game code moved between steps is picked up before
// the next step the same way. A kinematic body follows its transform (or `MovePosition` /
// `MoveRotation`), pushes dynamic bodies and gets a velocity from its motion.
//
// Units: SI throughout (kg, m, s, N, rad/s). Velocities are world space.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace kelvo {

namespace detail {
struct BodyRecord;
class PhysicsRegistry;
class Interpolation;
}  // namespace detail

enum class ForceMode {
  Force,           // N, continuous: scaled by the step
  Acceleration,    // m/s², continuous, mass ignored
  Impulse,         // N·s, instant
  VelocityChange,  // m/s, instant, mass ignored
};

class Rigidbody final : public Behaviour {
 public:
  float mass() const { return mass_; }
  void SetMass(float kg);
  // Unity-style linear drag (1/s): each step velocity *= 1 / (1 + step * drag).
  float drag() const { return drag_; }
  void SetDrag(float d);
  float angularDrag() const { return angularDrag_; }
  void SetAngularDrag(float d);
  bool useGravity() const { return useGravity_; }
  void SetUseGravity(bool g);
  bool isKinematic() const { return isKinematic_; }
  void SetKinematic(bool k);
  // Continuous collision for fast bodies (on by default: the car must not tunnel at speed):
  // when the centre of its shape would pass through a surface in one step, it stops there.
  bool continuousCollision() const { return continuous_; }
  void SetContinuousCollision(bool on);
  // Render interpolation: between two fixed steps the transform shows the pose
  // Time::fixedStepFraction of the way from the step before to the last one, so that motion
  // stays smooth at any frame rate; fixed-step code always sees the physics pose (a moving
  // car, not a resting prop: the shown pose trails the simulation by up to one step).
  bool interpolate() const { return interpolate_; }
  void SetInterpolate(bool on);

  Vector3 velocity() const;
  void SetVelocity(Vector3 v);
  Vector3 angularVelocity() const;  // rad/s, world space
  void SetAngularVelocity(Vector3 w);

  // Centre of mass in the object's local space. Until set it is the volume-weighted centre
  // of the body's colliders; ResetCenterOfMass returns to that.
  Vector3 centerOfMass() const;
  void SetCenterOfMass(Vector3 local);
  void ResetCenterOfMass();
  Vector3 worldCenterOfMass() const;
  // Diagonal of the inertia tensor in the body's local axes (kg·m²), from its shape.
  Vector3 inertiaTensor() const;

  // Pose of the body (the physics pose also while an interpolated body is drawn elsewhere);
  // the setters teleport (velocities kept).
  Vector3 position() const;
  void SetPosition(Vector3 p);
  Quaternion rotation() const;
  void SetRotation(Quaternion q);
  // For kinematic bodies: the target of the next step (the body sweeps there and gets the
  // matching velocity). On a dynamic body these teleport.
  void MovePosition(Vector3 p);
  void MoveRotation(Quaternion q);

  void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
  void AddRelativeForce(Vector3 localForce, ForceMode mode = ForceMode::Force);
  void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
  void AddRelativeTorque(Vector3 localTorque, ForceMode mode = ForceMode::Force);
  void AddForceAtPosition(Vector3 force, Vector3 worldPoint, ForceMode mode = ForceMode::Force);
  // Velocity of the body at a world point.
  Vector3 GetPointVelocity(Vector3 worldPoint) const;

  // A resting body falls asleep after 2 s below the sleep velocities and costs nothing until
  // something touches it, a force or velocity is applied, or a wheel under it gets torque.
  bool IsSleeping() const;
  void Sleep();
  void WakeUp();

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class detail::PhysicsRegistry;
  friend class detail::Interpolation;
  detail::BodyRecord* Live() const;  // the world object, created on demand; null when disabled
  float mass_ = 1.0f;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  bool useGravity_ = true;
  bool isKinematic_ = false;
  bool continuous_ = true;
  bool interpolate_ = false;
  bool drawnElsewhere_ = false;  // interpolation shows another pose: the physics one is below
  Vector3 physicsPosition_;
  Quaternion physicsRotation_;
  bool comSet_ = false;
  Vector3 com_;
  detail::BodyRecord* record_ = nullptr;  // world-owned; cleared by the world when it goes
};

}  // namespace kelvo
