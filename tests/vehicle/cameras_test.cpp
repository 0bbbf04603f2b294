// [vehicle][cameras] follow, zoom reset, look-ahead, shake intervals, noise.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/physics.h"
#include "engine/render/components.h"
#include "tests/engine/engine_fixture.h"
#include "vehicle/cameras.h"
#include "vehicle/noise.h"
#include "vehicle/stuck.h"

using namespace kelvo;

namespace {

// Checks the vehicle code's camera helpers: direction-and-length interpolation, the follow
// cameras, the object pin, the shaker and the noise. The fixture adds physics to the engine world;
// the plain tests of interpolation and noise call functions without it. Engine tests build their
// objects by hand, set a state and run frames with `Frames(n)`. Several components take their
// start values in the first frame or in `setTarget`, so the order of placing, attaching and
// running frames matters.
class CameraTest : public kelvo::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine->AddSystem(std::make_unique<PhysicsSystem>());
  }
};

TEST(SlerpPosition, TurnsTheDirectionAndMovesTheLengthLinearly) {
  // The directions are 90 degrees apart and the lengths are 10 and 20, so halfway means 45 degrees
  // and length 15. A straight blend would give (5, 0, 10), only about 11.2 long.
  Vector3 from(10, 0, 0), to(0, 0, 20);
  Vector3 half = SlerpPosition(from, to, 0.5f);
  EXPECT_NEAR(half.magnitude(), 15.0f, 1e-4f);
  EXPECT_NEAR(Vector3::Angle(half, from), 45.0f, 1e-3f);
  EXPECT_NEAR(Vector3::Angle(half, to), 45.0f, 1e-3f);
  // Parameters outside 0..1 are clamped.
  EXPECT_NEAR(Vector3::Distance(SlerpPosition(from, to, 3.0f), to), 0.0f, 1e-4f);
  EXPECT_NEAR(Vector3::Distance(SlerpPosition(from, to, -1.0f), from), 0.0f, 1e-4f);
  // Opposite directions still turn (no division by zero).
  Vector3 flipped = SlerpPosition(Vector3(1, 0, 0), Vector3(-1, 0, 0), 0.5f);
  // Between opposite directions no turning plane is given, so only the length and the 90 degrees
  // to the start are checked, not which side the vector swings to.
  EXPECT_NEAR(flipped.magnitude(), 1.0f, 1e-4f);
  EXPECT_NEAR(Vector3::Angle(flipped, Vector3(1, 0, 0)), 90.0f, 1e-2f);
}

TEST_F(CameraTest, LookAheadIsClampedTo15Metres) {
  GameObject* car = GameObject::Create("car");
  car->AddComponent<BoxCollider>();
  auto* rb = car->AddComponent<Rigidbody>();
  rb->SetUseGravity(false);
  Frames(2);  // the body joins the world at the next physics step
  // Fast enough to push the look-ahead into its cap. With gravity off the velocity has no vertical
  // part, so the whole 15 m must lie along z.
  rb->SetVelocity({0, 0, 80});
  GameObject* camObj = GameObject::Create("cam");
  camObj->transform().SetPosition({0, 20, -30});
  auto* follow = camObj->AddComponent<cameraFolllow>();
  // The offset is the camera's position relative to the car at this call, so the camera has to be
  // placed before it.
  follow->setTarget(car);
  EXPECT_EQ(follow->offset, Vector3(0, 20, -30));
  Frames(1);
  // Taking away the car's position and the fixed offset leaves just the look-ahead in the follow
  // target.
  Vector3 lookAhead = follow->newPosition - car->transform().position() - follow->offset;
  EXPECT_NEAR(lookAhead.magnitude(), 15.0f, 1e-3f);
  EXPECT_NEAR(lookAhead.z, 15.0f, 1e-3f);
}

TEST_F(CameraTest, PausedFollowUsesUnscaledTimeAndResetSnapsWithZoom) {
  GameObject* car = GameObject::Create("car");
  GameObject* camObj = GameObject::Create("cam");
  camObj->transform().SetPosition({0, 10, -10});
  auto* cam = camObj->AddComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 15;
  auto* follow = camObj->AddComponent<cameraFolllow>();
  follow->setTarget(car);
  // The car jumps after the offset (0, 10, -10) was taken, so the camera's goal is z 40 while it
  // still stands at z -10. One paused frame must land strictly between the two.
  car->transform().SetPosition({0, 0, 50});
  Time::SetTimeScale(0);
  Frames(1);
  Vector3 moved = camObj->transform().position();
  EXPECT_GT(moved.z, -10.0f) << "the follow camera moves while paused";
  EXPECT_LT(moved.z, 40.0f) << "but eases, it does not snap";
  Time::SetTimeScale(1);
  // No frame runs between Reset and the checks: it must place the camera and bring the zoom from
  // 15 to 10 by itself.
  follow->Reset();
  EXPECT_EQ(camObj->transform().position(), Vector3(0, 10, 40));
  EXPECT_EQ(cam->orthographicSize, 10.0f);
}

TEST_F(CameraTest, ThirdPersonRigEasesBackToItsStartOffset) {
  GameObject* car = GameObject::Create("car");
  GameObject* rig = GameObject::Create("rig", &car->transform());
  rig->transform().SetLocalPosition({0, 2, -6});
  auto* f = rig->AddComponent<cameraFolllow3rd>();
  // The first frame records the rig's local position as its offset. Moving the rig before it would
  // make the displaced place the one it returns to.
  Frames(1);
  EXPECT_EQ(f->offset, Vector3(0, 2, -6));
  rig->transform().SetLocalPosition({3, 2, -6});
  // One second of frames to ease a 3 m sideways displacement down to 5 cm or less.
  Frames(60);
  EXPECT_NEAR(Vector3::Distance(rig->transform().localPosition(), f->offset), 0.0f, 0.05f);
}

TEST_F(CameraTest, Stuck2ObjectPinsAtItsOffset) {
  GameObject* target = GameObject::Create("target");
  GameObject* pinned = GameObject::Create("pinned");
  auto* s = pinned->AddComponent<Stuck2Object>();
  s->target = target;
  s->offset = {1, 2, 3};
  target->transform().SetPosition({10, 0, 0});
  // A single frame must give the exact sum (10, 0, 0) + (1, 2, 3), so the pin may not ease.
  Frames(1);
  EXPECT_EQ(pinned->transform().position(), Vector3(11, 2, 3));
}

// How long a shake runs and which amplitudes it goes through, at 60 frames a second.
struct ShakeCase {
  // `range` is the first amplitude and `falloff` what each interval takes off it. `frequency` is,
  // despite its name, the length of one interval in seconds.
  float range, falloff, frequency;
  std::vector<float> amplitudes;  // at the start of each interval
};

class ShakeDurationTest : public CameraTest, public ::testing::WithParamInterface<ShakeCase> {};

TEST_P(ShakeDurationTest, AmplitudeDropsEveryIntervalUntilZero) {
  const ShakeCase& c = GetParam();
  GameObject* camObj = GameObject::Create("cam");
  auto* shaker = camObj->AddComponent<CameraShaker>();
  Frames(1);  // Start resets the amplitude
  shaker->Shake(c.range, c.falloff, c.frequency);
  std::vector<float> seen;
  float elapsed = 0;
  int frames = 0;
  float last = -1;
  // The frame limit ends the loop if a shake never dies out; the checks below then fail instead of
  // the test hanging.
  while (shaker->shakeRange.magnitude() > 0 && frames < 10000) {
    // Records an amplitude only when it changes, giving one entry per interval. `last` starts at
    // -1, which no amplitude here equals, so the first one is recorded too.
    if (shaker->shakeRange.x != last) {
      last = shaker->shakeRange.x;
      seen.push_back(last);
    }
    Frames(1);
    elapsed += 1.0f / 60.0f;
    ++frames;
  }
  ASSERT_EQ(seen.size(), c.amplitudes.size());
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], c.amplitudes[i], 1e-4f);
  // Four amplitudes at 0.5 s each make 2.0 s; the single one of the impact makes 0.2 s.
  const float expected = c.frequency * static_cast<float>(c.amplitudes.size());
  // A shake can end only on a whole frame, hence the tolerance of one and a half frames.
  EXPECT_NEAR(elapsed, expected, 1.5f / 60.0f);
  EXPECT_EQ(shaker->shakeRange.z, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Callers, ShakeDurationTest,
                         ::testing::Values(ShakeCase{0.5f, 0.5f, 0.2f, {0.5f}},                       // impact
                                           ShakeCase{2.0f, 0.5f, 0.5f, {2.0f, 1.5f, 1.0f, 0.5f}}));  // explosion

TEST_F(CameraTest, ShakeReplacesARunningShakeAndPausesAtTimeScaleZero) {
  GameObject* camObj = GameObject::Create("cam");
  auto* shaker = camObj->AddComponent<CameraShaker>();
  Frames(1);
  shaker->Shake(2, 0.5f, 0.5f);
  Frames(3);
  shaker->Shake(0.5f, 0.5f, 0.2f);
  // The new range stands alone: neither the larger 2 of the running shake nor a sum of both
  // survives.
  EXPECT_EQ(shaker->shakeRange, Vector3(0.5f, 0.5f, 0));
  EXPECT_EQ(shaker->shakeFalloff, Vector3(0.5f, 0.5f, 0));
  EXPECT_EQ(shaker->lastShake, 0.2f);

  Time::SetTimeScale(0);
  Vector3 before = camObj->transform().position();
  // Each shake step flips the direction, so an unchanged sign shows that no step ran, which the
  // position alone might not.
  int direction = shaker->shakeDirection;
  Frames(10);
  EXPECT_EQ(camObj->transform().position(), before) << "no shake while paused";
  EXPECT_EQ(shaker->shakeDirection, direction);
  EXPECT_EQ(shaker->lastShake, 0.2f);
  Time::SetTimeScale(1);
}

TEST_F(CameraTest, ShakeThisAlternatesSidesAndStaysInRange) {
  GameObject* camObj = GameObject::Create("cam");
  auto* shaker = camObj->AddComponent<CameraShaker>();
  // The starting side is read, not assumed; two steps must bring it back.
  int d0 = shaker->shakeDirection;
  shaker->ShakeThis(camObj->transform(), 50, {1, 1, 0});
  EXPECT_EQ(shaker->shakeDirection, -d0);
  shaker->ShakeThis(camObj->transform(), 50, {1, 1, 0});
  EXPECT_EQ(shaker->shakeDirection, d0);
  EXPECT_EQ(camObj->transform().position().z, 0.0f) << "the z range is 0";
}

TEST(ShakeNoise, PerlinIsZeroOnLatticePointsAndSmoothBetween) {
  vehicle::PerlinNoise2D n(1234);
  // Gradient noise vanishes where both coordinates are whole numbers; -3 covers the rounding of
  // negative ones.
  for (float x : {0.0f, 1.0f, 7.0f, -3.0f}) EXPECT_NEAR(n.Noise(x, 2.0f), 0.0f, 1e-6f);
  float a = n.Noise(0.5f, 0.25f), b = n.Noise(0.5001f, 0.25f);
  EXPECT_NEAR(a, b, 1e-3f);
  float maxAbs = 0;
  // The uneven steps spread the samples within the lattice cells, so a field that is zero
  // everywhere would fail the lower bound.
  for (int i = 0; i < 2000; ++i) maxAbs = std::max(maxAbs, std::fabs(n.Noise(i * 0.137f, i * 0.071f)));
  EXPECT_GT(maxAbs, 0.1f);
  EXPECT_LT(maxAbs, 1.0f);
}

TEST(ShakeNoise, SameSeedSameFieldAndMultifractalIsFinite) {
  vehicle::HybridMultifractal f1(99), f2(99), f3(100);
  EXPECT_EQ(f1.Evaluate(0.3f, 15.73f), f2.Evaluate(0.3f, 15.73f));
  bool differs = false;
  // Two seeds may agree at a single point, so one difference among twenty is enough.
  for (int i = 0; i < 20; ++i) differs |= f1.Evaluate(i * 0.31f, 0.2f) != f3.Evaluate(i * 0.31f, 0.2f);
  EXPECT_TRUE(differs);
  for (int i = 0; i < 500; ++i) {
    Vector3 v = vehicle::SmoothRandomVector(f1, i * 0.1f, (i % 2) ? 50.0f : -50.0f);
    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_LT(std::fabs(v.x), 5.0f);
  }
}

}  // namespace
