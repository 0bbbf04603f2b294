// [Physics][Stability] a minute of random driving over bumps and ramps.
#include <cmath>
#include <random>

#include "tests/engine/physics/physics_fixture.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {
using StabilityTest = PhysicsTest;

// The two waves add up to at most 0.4 m above or below zero. The same function builds the mesh and
// gives the height for the fall-through check.
float Terrain(float x, float z) { return 0.25f * std::sin(x * 0.9f) * std::cos(z * 0.7f) + 0.15f * std::sin(z * 2.1f + x); }

TEST_F(StabilityTest, SixtySecondsOfRandomThrottleAndBrakeOverBumpsAndRampsStayFiniteBoundedAndAboveGround) {
  GridMesh("terrain", 100, 2.0f, Terrain, "ground");  // 200 m square, 20,000 triangles
  // Ramps: wedges 1.5 m high over 8 m, scattered around the middle.
  std::mt19937 rng(2024);
  // The fixed seed makes a run repeatable. Ramps and driving share one generator, so adding or
  // removing a draw changes everything after it.
  std::uniform_real_distribution<float> u(0, 1);
  for (int i = 0; i < 8; ++i) {
    GameObject* ramp = GameObject::Create("ramp");
    ramp->tag = "track";
    ramp->transform().SetPosition({-40 + 80 * u(rng), 0.0f, -40 + 80 * u(rng)});
    ramp->transform().SetRotation(Quaternion::Euler(0, 360 * u(rng), 0));
    // The lower edge lies at -0.5, beneath the terrain's lowest possible -0.4, so no gap opens
    // under a ramp.
    std::vector<Vector3> v = {{-2, -0.5f, 0}, {2, -0.5f, 0}, {-2, 1.5f, 8}, {2, 1.5f, 8}, {-2, -0.5f, 8}, {2, -0.5f, 8}};
    std::vector<int32_t> idx = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5, 0, 4, 2, 1, 3, 5};
    ramp->AddComponent<MeshCollider>()->SetMesh(v, idx);
  }
  Car car = MakeCar({0, kRideHeight + 0.5f, 0});
  const float g = 9.81f;
  // Kinetic, rotational and potential energy of the body. The inertia is given per body axis, so
  // the angular velocity is first turned into the car's local space.
  auto energy = [&] {
    Vector3 v = car.rb->velocity(), w = car.rb->angularVelocity(), I = car.rb->inertiaTensor();
    Vector3 wl = car.root->transform().InverseTransformDirection(w);
    return 0.5f * kCarMass * v.sqrMagnitude() + 0.5f * (I.x * wl.x * wl.x + I.y * wl.y * wl.y + I.z * wl.z * wl.z) +
           kCarMass * g * car.root->transform().position().y;
  };
  Steps(25);
  const float e0 = energy();
  double motorWork = 0;
  int airborneSteps = 0;
  for (int i = 0; i < 3000; ++i) {
    // New inputs once a second, as 50 steps last 1 s.
    if (i % 50 == 0) {
      bool throttle = u(rng) < 0.6f;
      car.Motor(throttle ? 2000 * u(rng) : 0);
      car.Brake(throttle ? 0 : 3000 * u(rng), true);
      Vector3 p = car.root->transform().position();
      // Keep to the middle of the terrain: steer back when far out.
      float steer = 30 * u(rng) - 15;
      if (Vector3(p.x, 0, p.z).magnitude() > 50) {
        // The origin seen from the car: a positive local x means it lies to the right, so the car
        // steers right.
        Vector3 local = car.root->transform().InverseTransformPoint({0, p.y, 0});
        steer = local.x > 0 ? 15.0f : -15.0f;
      }
      car.Steer(steer);
    }
    Steps(1);
    Vector3 p = car.root->transform().position();
    ASSERT_TRUE(Finite(p) && Finite(car.rb->velocity()) && Finite(car.rb->angularVelocity())) << "step " << i;
    ASSERT_GT(p.y, Terrain(p.x, p.z) - 0.3f) << "fell through the ground at step " << i;
    // Work is torque times wheel speed times the step. Negative work is left out, so the energy
    // bound never shrinks.
    for (int w = 2; w < 4; ++w) motorWork += std::max(0.0f, car.wheels[w]->motorTorque * car.wheels[w]->angularVelocity()) * kStep;
    // The slack is 5% of the motor work plus the energy of lifting the car by 1 m, about 14,700 J.
    ASSERT_LT(energy(), e0 + motorWork * 1.05 + kCarMass * g * 1.0f) << "energy from nowhere at step " << i;
    bool grounded = false;
    for (WheelCollider* w : car.wheels) grounded |= w->isGrounded();
    airborneSteps += !grounded;
    ASSERT_LT(car.speed(), 70.0f);
  }
  // A car that never moved would pass all the checks above, so it must have got somewhere.
  EXPECT_GT(Vector3::Distance(car.root->transform().position(), {0, 0, 0}), 1.0f);
  (void)airborneSteps;
}

}  // namespace
