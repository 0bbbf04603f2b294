// [vehicle][Driver] respawns that never trap the player: a respawned car stands still and
// upright whatever it was doing before, and a car that no wheel holds on the ground is put
// back once it has been slow for the stuck time.
#include <gtest/gtest.h>

#include "tests/vehicle/vehicle_fixture.h"

using namespace kelvo;

namespace {

class RespawnTest : public vehicle_testing::RaceWorldTest {
 protected:
  GameObject* Checkpoint(float z) {
    GameObject* cp = GameObject::Create("cp");
    cp->transform().SetPosition({0, 0, z});
    cp->transform().SetRotation(Quaternion::Euler(-90, -90, 0));  // upright, facing +z
    return cp;
  }
};

struct SpinCase {
  const char* name;
  bool held;               // the input during and after the respawn
  float flipForce;         // the flip rate left from the air
  Vector3 angular;         // rad/s of spin left on the body
};
class RespawnSpinTest : public RespawnTest, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(RespawnSpinTest, ARespawnedCarStandsStillAndUprightAndDoesNotSpinOnItsDrop) {
  const SpinCase& c = GetParam();
  Surface("track");
  SpawnCar();
  Steps(30);
  race->started = true;
  driver->lastCheckpoint = Checkpoint(100);
  // Mid-air with a flip going, as after a missed jump.
  driver->transform().SetPosition({0, 6, 40});
  body().SetPosition({0, 6, 40});
  driver->currentFlipForce = c.flipForce;
  driver->airFlipTimer = 0.5f;
  body().SetAngularVelocity(c.angular);
  Hold(c.held);
  Steps(1);
  driver->Respawn();
  EXPECT_EQ(body().angularVelocity(), Vector3::zero());
  EXPECT_EQ(driver->currentFlipForce, 0.0f);
  EXPECT_EQ(driver->airFlipTimer, 0.0f);
  // It drops onto the road and stays upright, facing the road, through the drop and after.
  float worstUp = 1, worstSpin = 0;
  for (int i = 0; i < 40; ++i) {
    Steps(1);
    if (driver->airTime) worstSpin = std::max(worstSpin, body().angularVelocity().magnitude());
    worstUp = std::min(worstUp, driver->transform().up().y);
  }
  EXPECT_FALSE(driver->airTime) << "on its wheels";
  EXPECT_LT(worstSpin, 1.0f) << "no air control turns the car on its drop (it would spin at up to 10 rad/s)";
  EXPECT_GT(worstUp, 0.995f);
  EXPECT_GT(driver->transform().forward().z, 0.99f);
  EXPECT_NEAR(carPosition().z, 100.0f, c.held ? 3.0f : 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, RespawnSpinTest,
                         ::testing::Values(SpinCase{"HeldAfterAHeldFlip", true, -10, {8, 0, 0}},
                                           SpinCase{"HeldAfterAReleasedFlip", true, 10, {-8, 0, 0}},
                                           SpinCase{"ReleasedAfterAHeldFlip", false, -10, {8, 0, 3}},
                                           SpinCase{"ReleasedAfterATumble", false, 4, {3, 5, 6}}),
                         [](const ::testing::TestParamInfo<SpinCase>& info) { return info.param.name; });

struct StuckCase {
  const char* name;
  bool onRoof;  // else balanced on its chassis on a ridge, wheels hanging
  bool held;
};
class AirborneStuckTest : public RespawnTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(AirborneStuckTest, ACarThatNoWheelHoldsRespawnsAfterTheStuckTime) {
  const StuckCase& c = GetParam();
  Surface("track");
  if (c.onRoof) {
    SpawnCar();
    Quaternion roof = Quaternion::Euler(0, 0, 180);
    driver->transform().SetPosition({0, 1.6f, 20});
    driver->transform().SetRotation(roof);
    body().SetPosition({0, 1.6f, 20});
    body().SetRotation(roof);
  } else {
    // A ridge across the road, too high for the wheels to reach the road on either side.
    GameObject* ridge = GameObject::Create("lip");
    ridge->tag = "track";
    ridge->transform().SetPosition({0, 1.0f, 20});
    ridge->AddComponent<BoxCollider>(Vector3(6, 2.0f, 1.0f));
    SpawnCar();
    driver->transform().SetPosition({0, 2.2f, 20});
    body().SetPosition({0, 2.2f, 20});
  }
  Steps(1);  // set-up: the car takes the start line as its checkpoint
  driver->lastCheckpoint = Checkpoint(150);
  race->started = true;
  Hold(c.held);
  Steps(60);
  ASSERT_TRUE(driver->airTime) << "no wheel on the ground";
  ASSERT_LT(carPosition().z, 40.0f) << "still where it stuck";
  Steps(75);  // 2.7 s in all
  EXPECT_NEAR(carPosition().z, 150.0f, 3.0f) << "put back at its checkpoint";
  EXPECT_EQ(driver->respawns, 1);
}

// (A car on its roof is the overturned rule's, below: it goes back sooner.)
INSTANTIATE_TEST_SUITE_P(Cases, AirborneStuckTest, ::testing::Values(StuckCase{"OnARidgeReleased", false, false}),
                         [](const ::testing::TestParamInfo<StuckCase>& info) { return info.param.name; });

struct OverturnedCase {
  const char* name;
  Vector3 euler;     // degrees
  float height;      // m of the car's origin over the road
  float slideSpeed;  // m/s along the road
  bool held;
};
class OverturnedTest : public RespawnTest, public ::testing::WithParamInterface<OverturnedCase> {};

TEST_P(OverturnedTest, ACarOnItsRoofOrSideIsPutBackAfterASecondOnItAndASlideCostsDamage) {
  const OverturnedCase& c = GetParam();
  Surface("track");
  SpawnCar();
  const Quaternion over = Quaternion::Euler(c.euler.x, c.euler.y, c.euler.z);
  driver->transform().SetPosition({0, c.height, 20});
  driver->transform().SetRotation(over);
  body().SetPosition({0, c.height, 20});
  body().SetRotation(over);
  Steps(1);  // set-up: the car takes the start line as its checkpoint
  driver->lastCheckpoint = Checkpoint(150);
  body().SetVelocity({0, 0, c.slideSpeed});
  race->started = true;
  Hold(c.held);
  Steps(45);  // 0.9 s
  ASSERT_TRUE(driver->airTime) << "no wheel on the ground";
  EXPECT_EQ(driver->respawns, 0) << "a moment to right itself";
  const float scraped = driver->damage;
  if (c.slideSpeed > 0)
    EXPECT_GT(scraped, 3.0f) << "a slide on the body costs damage";
  else
    EXPECT_LT(scraped, 1.0f) << "lying still scrapes nothing";
  Steps(30);  // 1.5 s: the second on the body, after the drop onto it
  EXPECT_EQ(driver->respawns, 1);
  EXPECT_NEAR(carPosition().z, 150.0f, 3.0f) << "put back at its checkpoint";
  EXPECT_GE(driver->damage, scraped - 0.05f) << "the respawn keeps the damage";
}

INSTANTIATE_TEST_SUITE_P(Cases, OverturnedTest,
                         ::testing::Values(OverturnedCase{"OnItsRoofStill", {0, 0, 180}, 1.6f, 0, false},
                                           OverturnedCase{"OnItsRoofHeld", {0, 0, 180}, 1.6f, 0, true},
                                           OverturnedCase{"SlidingOnItsRoof", {0, 0, 180}, 1.6f, 15, true},
                                           OverturnedCase{"SlidingOnItsSide", {0, 0, 90}, 1.4f, 12, false}),
                         [](const ::testing::TestParamInfo<OverturnedCase>& info) { return info.param.name; });

TEST_F(RespawnTest, AJumpIsNotAStuckCarAndTheWaitBeforeTheStartIsNeither) {
  Surface("track");
  SpawnCar();
  Steps(1);
  driver->lastCheckpoint = Checkpoint(150);
  // Airborne but fast: a long flight is not stuck.
  driver->transform().SetPosition({0, 60, 20});
  body().SetPosition({0, 60, 20});
  body().SetVelocity({0, 0, 25});
  race->started = true;
  Steps(100);
  EXPECT_EQ(driver->respawns, 0);
  // Standing still on its wheels, released, while the race waits: never stuck.
  race->started = false;
  Steps(200);
  EXPECT_EQ(driver->respawns, 0);
}

}  // namespace
