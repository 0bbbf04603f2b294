// WheelCollider: a ray-cast suspension and a slip-based tyre acting on the Rigidbody above it.
//
// The wheel hangs from its object's position (+ `center`) along the object's down axis, at
// most `suspensionDistance` below it, and touches the ground at `radius` below its centre.
// Every fixed step, before the world integrates, each wheel
//   1. casts a ray for the ground (its own body, triggers and ignored layers excluded),
//   2. pushes the body up with spring + damper (the sprung mass's weight is carried at
//      `suspensionSpring.targetPosition`, so the car rests there whatever the stiffness),
//   3. solves the tyre: the rolling contact sticks while the demanded force stays under the
//      forward/sideways friction curves' extremum (this is what lets 200,000 N·m of brake
//      hold a car still); beyond it the tyre slides with the curve's force at its slip.
//      The wheel's spin, motor torque and brake torque are part of that solve.
// All wheels of one body are solved together against one prediction of the body's motion.
//
// Slip conventions: forwardSlip > 0 when the tyre spins faster than the ground passes
// (traction), < 0 when it is braked; (ωr − v) / max(|v|, |ωr|). sidewaysSlip is the slip
// angle in radians, > 0 when the contact slides towards the wheel's right. While the tyre
// sticks both report the slip on the curve's rising part that matches the force it carries.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/physics/collider.h"

namespace kelvo {

namespace detail {
class PhysicsRegistry;
class WheelSolver;
}  // namespace detail

// Friction coefficient as a function of slip: rises to (extremumSlip, extremumValue), falls
// to (asymptoteSlip, asymptoteValue) and stays there. Force = curve(slip) * stiffness * load.
struct WheelFrictionCurve {
  float extremumSlip = 0.4f;
  float extremumValue = 1.0f;
  float asymptoteSlip = 0.8f;
  float asymptoteValue = 0.5f;
  float stiffness = 1.0f;
  // The coefficient at `slip` (the sign of the slip is ignored).
  float Evaluate(float slip) const;
  // The slip on the rising part where the coefficient is `value` (clamped to the extremum).
  float InverseRising(float value) const;
};

struct JointSpring {
  float spring = 35000.0f;     // N/m
  float damper = 4500.0f;      // N·s/m
  float targetPosition = 0.5f; // rest point: 0 = fully extended, 1 = fully compressed
};

struct WheelHit {
  Collider* collider = nullptr;  // valid until objects are next destroyed
  Vector3 point;                 // contact point on the ground, world space
  Vector3 normal;                // ground normal
  Vector3 forwardDir;            // rolling direction on the ground (steer included)
  Vector3 sidewaysDir;           // the wheel's right on the ground
  float force = 0;               // suspension force, N
  float forwardSlip = 0;
  float sidewaysSlip = 0;
};

class WheelCollider final : public Collider {
 public:
  // Inputs, read every fixed step.
  float motorTorque = 0;  // N·m, > 0 drives forward
  float brakeTorque = 0;  // N·m, >= 0
  float steerAngle = 0;   // degrees about the wheel's up axis, > 0 turns right

  // Set-up (scene data).
  float radius = 0.5f;               // m
  float mass = 20.0f;                // kg (spin inertia = mass * radius² / 2)
  float wheelDampingRate = 0.25f;    // N·m·s of spin damping
  float suspensionDistance = 0.3f;   // m of travel
  float forceAppPointDistance = 0;   // m above the contact where the tyre forces act
  JointSpring suspensionSpring;
  WheelFrictionCurve forwardFriction{0.4f, 1.0f, 0.8f, 0.5f, 1.0f};
  WheelFrictionCurve sidewaysFriction{0.2f, 1.0f, 0.5f, 0.75f, 1.0f};

  // State after the last step.
  bool isGrounded() const { return grounded_; }
  float rpm() const { return spin_ * 60.0f / (2.0f * Mathf::PI); }
  float angularVelocity() const { return spin_; }  // rad/s
  float sprungMass() const { return sprungMass_; }  // kg carried by this wheel
  // The ground contact of the last step; false (hit left as is) while in the air.
  bool GetGroundHit(WheelHit& hit) const;
  // Pose of the visual wheel: suspension travel, steer and spin applied.
  void GetWorldPose(Vector3& position, Quaternion& rotation) const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class detail::PhysicsRegistry;
  friend class detail::WheelSolver;
  detail::ShapeDesc Describe() const override { return {}; }
  bool grounded_ = false;
  float spin_ = 0;          // rad/s, > 0 rolling forward
  float spinAngleDeg_ = 0;  // visual rotation
  float suspensionLength_ = 0;  // m from the hanging point to the wheel centre
  float sprungMass_ = 0;
  WheelHit hit_;
  Ref<Collider> hitCollider_;
};

}  // namespace kelvo
