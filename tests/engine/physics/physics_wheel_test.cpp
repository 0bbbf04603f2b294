// [Physics][WheelCollider] the 1,500 kg test car: suspension, traction, brakes, steering, slip.
#include <algorithm>
#include <cmath>

#include "tests/engine/physics/physics_fixture.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

// Adds the two things most of these tests start with: a large plane to drive on and a way to bring
// the car up to speed.
class WheelTest : public PhysicsTest {
 protected:
  // The height grows with z, so a positive angle makes +z uphill. The plane is 200 m square and
  // passes through the origin.
  void Flat(float slopeDeg = 0) {
    float k = std::tan(slopeDeg * Mathf::Deg2Rad);
    GridMesh("flat", 20, 10.0f, [k](float, float z) { return z * k; }, "track");
  }
  // Rear torque inside the grip limit until the car rolls at `speed`.
  void DriveTo(Car& car, float speed) {
    // 1200 N·m on a 0.4 m wheel pushes with 3,000 N, below the roughly 3,680 N that a quarter of
    // the car's weight puts on each wheel.
    car.Motor(1200);
    // The cap of 2000 steps, 40 s, ends the loop if the speed is never reached, so callers that
    // depend on the speed should check it.
    for (int i = 0; i < 2000 && car.forwardSpeed() < speed; ++i) Steps(1);
    car.Motor(0);
  }
};

TEST_F(WheelTest, CarSettlesAtTheSpringsTargetWithEachWheelCarryingAQuarter) {
  Flat();
  Car car = MakeCar({0, kRideHeight + 0.1f, 0});
  Steps(150);
  EXPECT_NEAR(car.root->transform().position().y, kRideHeight, 0.02f);
  EXPECT_LT(car.speed(), 0.02f);
  for (WheelCollider* w : car.wheels) {
    WheelHit hit;
    ASSERT_TRUE(w->GetGroundHit(hit));
    EXPECT_TRUE(w->isGrounded());
    EXPECT_NEAR(w->sprungMass(), kCarMass / 4, 1.0f);
    // A quarter of the car is 375 kg, so each spring should carry about 3,679 N, within 3%.
    EXPECT_NEAR(hit.force, kCarMass / 4 * 9.81f, 0.03f * kCarMass / 4 * 9.81f);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
    ASSERT_NE(hit.collider, nullptr);
    EXPECT_EQ(hit.collider->tag(), "track");
    Vector3 pos;
    Quaternion rot;
    w->GetWorldPose(pos, rot);
    EXPECT_NEAR(pos.y, kWheelRadius, 0.02f) << "the visual wheel stands on the ground";
  }
}

// 2000 N·m gives 5,000 N at each rear tyre, more than its load of about 3,680 N, so the wheels
// break loose and grip, not torque, sets the acceleration.
TEST_F(WheelTest, FullThrottleSpinsTheRearWheelsAndAcceleratesAtTheTractionLimit) {
  Flat();
  Car car = MakeCar({0, kRideHeight, 0});
  Steps(50);
  car.Motor(2000);
  float last = car.forwardSpeed();
  float speedAtHalf = 0, slipAtHalf = 0;
  bool monotonic = true;
  for (int i = 1; i <= 150; ++i) {
    Steps(1);
    float v = car.forwardSpeed();
    monotonic &= v >= last - 1e-4f;
    last = v;
    // Measuring starts after 0.5 s, which keeps the first moments of the launch out of the
    // average.
    if (i == 25) {
      speedAtHalf = v;
      WheelHit hit;
      ASSERT_TRUE(car.wheels[2]->GetGroundHit(hit));
      slipAtHalf = hit.forwardSlip;
    }
  }
  EXPECT_TRUE(monotonic);
  EXPECT_GT(slipAtHalf, 0.8f) << "wheelspin from rest";
  // Spinning tyres pull with the curve's asymptote (0.5) on the rear axle's load, which
  // grows by the weight transferred from the front: a = mu g (b/L) / (1 - mu h/L).
  const float mu = 0.5f, h = kRideHeight;
  // With h = 0.55 this is 2.4525 / (1 - 0.1058), about 2.74 m/s².
  const float expected = mu * 9.81f * 0.5f / (1.0f - mu * h / kWheelbase);
  const float measured = (last - speedAtHalf) / (125 * kStep);
  EXPECT_NEAR(measured, expected, 0.1f * expected);
  EXPECT_LT(measured, 2 * 2000 / kWheelRadius / kCarMass) << "below what the torque alone would give";
  // Twice the rpm that plain rolling would need at this speed, so the wheels must still be
  // spinning at the end.
  EXPECT_GT(car.wheels[2]->rpm(), car.forwardSpeed() / (2 * Mathf::PI * kWheelRadius) * 60 * 2);
}

TEST_F(WheelTest, RollingWheelsTurnAtSpeedOverCircumference) {
  Flat();
  Car car = MakeCar({0, kRideHeight, 0});
  Steps(20);
  DriveTo(car, 12);
  // The motor is off by now, and the pause lets the slip from driving fade before wheel speed is
  // compared with road speed.
  Steps(50);  // coast
  const float v = car.forwardSpeed();
  ASSERT_GT(v, 11);
  // At 12 m/s the 2.51 m circumference gives about 286 rpm.
  const float expected = v / (2 * Mathf::PI * kWheelRadius) * 60;
  for (WheelCollider* w : car.wheels) EXPECT_NEAR(w->rpm(), expected, 0.05f * expected);
  WheelHit hit;
  ASSERT_TRUE(car.wheels[2]->GetGroundHit(hit));
  EXPECT_LT(std::fabs(hit.forwardSlip), 0.05f);
  EXPECT_LT(std::fabs(hit.sidewaysSlip), 0.02f);
}

TEST_F(WheelTest, BrakesStopTheCarAndHugeBrakeTorqueHoldsItStillOnFlatAndSlope) {
  struct Case {
    float slopeDeg;
  };
  for (Case c : {Case{0}, Case{10}}) {
    SCOPED_TRACE(c.slopeDeg);
    Flat(c.slopeDeg);
    float k = std::tan(c.slopeDeg * Mathf::Deg2Rad);
    Car car = MakeCar({0, kRideHeight + 0.05f, -40});
    // At z = -40 the slope lies 40 * k below the origin, about 7 m for 10 degrees, so the start
    // height is lowered to match.
    car.root->transform().SetPosition({0, kRideHeight + 0.05f - 40 * k, -40});
    car.root->transform().SetRotation(Quaternion::Euler(-c.slopeDeg, 0, 0));  // nose up the slope
    Steps(30);
    DriveTo(car, 15);
    // Locked wheels slide between the curve's asymptote and extremum: 0.5 g .. 1 g.
    const float v0 = car.forwardSpeed();
    // With true the torque goes to all four wheels, not just the front pair. It amounts to 5,000 N
    // per tyre, enough to lock them.
    car.Brake(2000, true);
    int steps = 0;
    while (car.speed() > 0.05f && steps < 1000) {
      Steps(1);
      ++steps;
    }
    const float t = steps * kStep;
    const float g = 9.81f * std::cos(c.slopeDeg * Mathf::Deg2Rad), down = 9.81f * std::sin(c.slopeDeg * Mathf::Deg2Rad);
    // The car is driving uphill, so gravity's share along the slope helps it stop and is added to
    // the grip. From 15 m/s on the flat the limits are about 1.2 s and 4 s.
    EXPECT_GT(t, 0.8f * v0 / (1.0f * g + down));
    EXPECT_LT(t, 1.3f * v0 / (0.5f * g + down));

    // 200,000 N·m on the rear wheels only: still, no creep, no jitter.
    car.Brake(0, true);
    // The call before this one clears all four wheels, and this one sets just the rear pair. In
    // the reverse order the rear brakes would be released again.
    car.Brake(200000, false);
    Steps(50);
    Vector3 start = car.root->transform().position();
    float maxSpeed = 0, maxSpin = 0;
    for (int i = 0; i < 250; ++i) {
      Steps(1);
      ASSERT_TRUE(Finite(car.root->transform().position()));
      maxSpeed = std::max(maxSpeed, car.speed());
      maxSpin = std::max(maxSpin, car.rb->angularVelocity().magnitude());
    }
    EXPECT_LT(Vector3::Distance(car.root->transform().position(), start), 0.01f);
    EXPECT_LT(maxSpeed, 0.02f);
    EXPECT_LT(maxSpin, 0.02f);
    Destroy(car.root);
    // The next case makes another mesh called "flat", so the old one has to go first or the car
    // would meet both surfaces.
    Destroy(GameObject::Find("flat"));
    Steps(1);
  }
}

TEST_F(WheelTest, FifteenDegreesOfSteerTurnsRightOnACircleOfPlausibleRadius) {
  Flat();
  Car car = MakeCar({0, kRideHeight, 0});
  Steps(20);
  car.Steer(15);
  // Hold about 6 m/s with a little throttle.
  float yawRate = 0, speed = 0;
  for (int i = 0; i < 600; ++i) {
    // The throttle follows the missing speed: at 5 m/s it is 600 N·m, and from about 4.7 m/s down
    // it stays at 800. It never goes negative.
    car.Motor(Mathf::Clamp(600 * (6.0f - car.forwardSpeed()), 0, 800));
    Steps(1);
    // Only the last 200 of the 600 steps are averaged, each adding 1/200, so the turn-in does not
    // affect the radius.
    if (i >= 400) {
      yawRate += car.rb->angularVelocity().y / 200;
      speed += car.speed() / 200;
    }
  }
  ASSERT_GT(speed, 5.0f);
  EXPECT_GT(yawRate, 0.0f) << "a positive steer angle turns right (clockwise seen from above)";
  // On a steady circle the radius is speed divided by yaw rate. Tyres need some sideways slip to
  // turn the car, so the upper limit is wider than the lower one.
  const float radius = speed / yawRate;
  const float geometric = kWheelbase / std::tan(15 * Mathf::Deg2Rad);  // 9.7 m
  EXPECT_GT(radius, 0.9f * geometric);
  EXPECT_LT(radius, 1.4f * geometric);
}

TEST_F(WheelTest, HardSlideShowsSidewaysSlip) {
  Flat();
  Car car = MakeCar({0, kRideHeight, 0});
  Steps(20);
  DriveTo(car, 15);
  // Throw the car sideways: the tyres slide across the road.
  car.rb->SetVelocity(car.root->transform().right() * 10 + car.root->transform().forward() * 8);
  // Slip is worked out during a step, so one must run before the hits reflect the new velocity.
  Steps(1);
  for (int i = 0; i < 4; ++i) {
    WheelHit hit;
    ASSERT_TRUE(car.wheels[i]->GetGroundHit(hit));
    EXPECT_GT(hit.sidewaysSlip, 0.2f) << "wheel " << i << " slides to its right";
  }
  Steps(200);
  EXPECT_LT(Vector3::Dot(car.rb->velocity(), car.root->transform().right()), 0.5f) << "grip killed the slide";
}

TEST_F(WheelTest, GroundHitReportsTheTaggedColliderUnderEachWheel) {
  // Off-road grass on the left (x < 0), road on the right.
  GridMesh("grass", 4, 5.0f, [](float, float) { return 0.0f; }, "ground", {-10, 0, 0});
  // Each patch is 20 m square, so they meet at x = 0, and the wheels at x = -0.8 and 0.8 stand
  // clearly on one side each.
  GridMesh("road", 4, 5.0f, [](float, float) { return 0.0f; }, "track", {10, 0, 0});
  Car car = MakeCar({0, kRideHeight, 0});
  Steps(30);
  const char* expected[4] = {"ground", "track", "ground", "track"};
  for (int i = 0; i < 4; ++i) {
    WheelHit hit;
    ASSERT_TRUE(car.wheels[i]->GetGroundHit(hit));
    EXPECT_EQ(hit.collider->tag(), expected[i]) << "wheel " << i;
  }
  // Lifted off the ground the wheels report no hit and hang at full travel.
  car.rb->SetPosition({0, 5, 0});
  // Without gravity and with zero velocity the car stays at y = 5 during the step, so the wheel
  // height can be checked to a millimetre.
  car.rb->SetUseGravity(false);
  car.rb->SetVelocity({});
  Steps(1);
  WheelHit hit;
  EXPECT_FALSE(car.wheels[0]->GetGroundHit(hit));
  Vector3 pos;
  Quaternion rot;
  car.wheels[0]->GetWorldPose(pos, rot);
  EXPECT_NEAR(pos.y, 5 - 0.3f, 1e-3f);
}

TEST_F(WheelTest, SleepingCarWakesUnderThrottle) {
  Flat();
  Car car = MakeCar({0, kRideHeight, 0});
  Steps(300);
  ASSERT_TRUE(car.rb->IsSleeping());
  // The torque is a plain field that is just assigned, so the step itself has to notice it and
  // wake the body.
  car.Motor(1000);
  Steps(10);
  EXPECT_FALSE(car.rb->IsSleeping());
  // 5,000 N on 1,500 kg is 3.3 m/s², or about 0.67 m/s after 0.2 s.
  EXPECT_GT(car.forwardSpeed(), 0.5f);
}

TEST_F(WheelTest, FrictionCurveRisesToTheExtremumAndSettlesOnTheAsymptote) {
  WheelFrictionCurve c{0.4f, 1.0f, 0.8f, 0.5f, 1.0f};
  EXPECT_FLOAT_EQ(c.Evaluate(0), 0);
  EXPECT_FLOAT_EQ(c.Evaluate(0.4f), 1.0f);
  // Slip in either direction gives the same positive value, so the caller has to supply the sign
  // of the force.
  EXPECT_FLOAT_EQ(c.Evaluate(-0.4f), 1.0f);
  EXPECT_FLOAT_EQ(c.Evaluate(0.8f), 0.5f);
  EXPECT_FLOAT_EQ(c.Evaluate(5.0f), 0.5f);
  float prev = 0;
  // Up to the peak each slip has its own value, so InverseRising can recover it. Beyond the peak
  // values repeat, and the round trip is not tested there.
  for (float s = 0.01f; s <= 0.4f; s += 0.01f) {
    EXPECT_GT(c.Evaluate(s), prev);
    prev = c.Evaluate(s);
    EXPECT_NEAR(c.InverseRising(prev), s, 1e-3f);
  }
}

}  // namespace
