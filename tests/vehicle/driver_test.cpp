// [vehicle][Driver] torques, boost, air control, steering along the path, the finish.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/effects.h"
#include "engine/ui/ui.h"
#include "tests/vehicle/vehicle_fixture.h"

using namespace kelvo;
using vehicle_testing::kStep;

namespace {

// Checks the car either by running whole physics steps with injected input, or by writing Driver's
// state by hand and calling one of its methods directly. A test on a car first calls SpawnCar and
// then Steps, because the first step runs the set-up, which overwrites values such as damage.
// Tests of driving on the ground lay a Surface first, while several tests of a single method
// switch gravity off so that the car floats where it is. Results are read from the wheel
// colliders, the node index, the camera and the race flags.
class DriverTest : public vehicle_testing::RaceWorldTest {
 protected:
  // Wheels 0 and 1 are the steered front pair and 2 and 3 the driven rear pair, so wheel 2 speaks
  // for the rear axle here.
  float rearMotor() { return driver->wheelColliders[2]->motorTorque; }
  float rearBrake() { return driver->wheelColliders[2]->brakeTorque; }
  // An interface image over the bottom-left corner of the screen (pixels 0..300 at 1280x720).
  void AddCornerButton() {
    auto* canvas = GameObject::Create("Canvas")->AddComponent<Canvas>();
    GameObject* button = CreateUIObject("pause", &canvas->transform());
    auto* rect = button->GetComponent<RectTransform>();
    // Anchors and pivot all at the corner make the size grow up and right from it: a press at (20,
    // 20) is inside, one at mid-screen (640, 360) is outside.
    rect->SetAnchors({0, 0}, {0, 0});
    rect->SetPivot({0, 0});
    rect->SetSizeDelta({300, 300});
    rect->SetAnchoredPosition({0, 0});
    button->AddComponent<Image>();
  }
};

TEST_F(DriverTest, SetUpTakesTheRaceObjectsAndMakesTwoSkidTrails) {
  Surface("track");
  SpawnCar();
  // A leftover value written before the first step: it has to be gone afterwards, which shows that
  // the set-up runs inside that step.
  driver->damage = 12;
  Steps(1);
  EXPECT_EQ(driver->damage, 0.0f);
  EXPECT_EQ(driver->path.get(), path);
  EXPECT_EQ(driver->lastCheckpoint.get(), start);
  // 50 is the damage that the fixture gives the current level.
  EXPECT_EQ(driver->damageObjective, 50.0f);
  EXPECT_EQ(driver->mainCamera.get(), camera);
  EXPECT_EQ(follow->target.get(), &driver->gameObject());
  ASSERT_EQ(driver->wheelSkidmarks.size(), 4u);
  // The list keeps one slot per wheel so that it can be indexed like wheelColliders; the front
  // slots stay empty.
  EXPECT_FALSE(driver->wheelSkidmarks[0]);
  EXPECT_FALSE(driver->wheelSkidmarks[1]);
  EXPECT_TRUE(driver->wheelSkidmarks[2]);
  EXPECT_TRUE(driver->wheelSkidmarks[3]);
  EXPECT_NE(driver->wheelSkidmarks[2].get(), driver->wheelSkidmarks[3].get());
  EXPECT_LE(std::fabs(driver->finalSteer), driver->maxSteerAngle);
  EXPECT_EQ(body().centerOfMass(), Vector3::zero());
  EXPECT_FALSE(driver->stcamera->activeSelf()) << "the chase camera waits for the special mode";
}

TEST_F(DriverTest, TheSelectedColourGoesOnTheCarMaterial) {
  // Chosen before the car exists, so the selection is in place by the time the set-up reads it.
  data->playerData.selectedCar = 0;
  data->playerData.selectedColor = 3;
  SpawnCar();
  Steps(1);
  EXPECT_EQ(data->carDatas[0].carMat->mainTexture, data->carDatas[0].textures[3]);
}

TEST_F(DriverTest, TheSpecialCameraModeSwitchesOnTheChaseCamera) {
  data->st = true;
  SpawnCar();
  Steps(1);
  EXPECT_TRUE(driver->stcamera->activeInHierarchy());
}

// Motor and brake exclude each other: up to and including 30 km/h the motor pushes with 400, and
// at 30.5 it is cut and the brake takes 10000.
struct OffRoadCase {
  float speedKmh;
  float motor, brake;
};
class OffRoadTorqueTest : public DriverTest, public ::testing::WithParamInterface<OffRoadCase> {};

TEST_P(OffRoadTorqueTest, OffRoadTorquesFollowTheThirtyKmhLimit) {
  SpawnCar();
  Steps(1);
  driver->offroad = true;
  driver->boostTime = 3;
  // Accelerate is called with no step in between, so the speed written here is the one it judges
  // by.
  driver->currentSpeed = GetParam().speedKmh;
  driver->Accelerate();
  EXPECT_EQ(rearMotor(), GetParam().motor);
  EXPECT_EQ(rearBrake(), GetParam().brake);
  EXPECT_EQ(driver->wheelColliders[3]->motorTorque, GetParam().motor);
  EXPECT_EQ(driver->boostTime, 3.0f) << "boost is neither used nor spent off-road";
  // No input was held, so it is Accelerate itself that marks the race as started.
  EXPECT_TRUE(race->started);
}

INSTANTIATE_TEST_SUITE_P(Speeds, OffRoadTorqueTest,
                         ::testing::Values(OffRoadCase{10, 400, 0}, OffRoadCase{30, 400, 0},
                                           OffRoadCase{30.5f, 0, 10000}, OffRoadCase{120, 0, 10000}));

// Boost changes both the torque and the speed at which it is cut. At 150 km/h the plain car
// already gets 0 while the boosted one gets 3000; at 300 the boosted one gets 0 too, yet its boost
// is still spent.
struct BoostCase {
  float boost, speedKmh;
  float motor;
};
class BoostTorqueTest : public DriverTest, public ::testing::WithParamInterface<BoostCase> {};

TEST_P(BoostTorqueTest, BoostRaisesTorqueAndLimitOnTheTrack) {
  SpawnCar();
  Steps(1);
  driver->offroad = false;
  driver->boostTime = GetParam().boost;
  driver->currentSpeed = GetParam().speedKmh;
  driver->Accelerate();
  EXPECT_EQ(rearMotor(), GetParam().motor);
  // Over the limit on the track the car only loses its motor and coasts; off-road it is braked as
  // well.
  EXPECT_EQ(rearBrake(), 0.0f);
  if (GetParam().boost > 0) {
    // One call costs one frame of boost: 1 s becomes 0.98 s at the 0.02 s step.
    EXPECT_NEAR(driver->boostTime, GetParam().boost - Time::deltaTime(), 1e-6f);
    EXPECT_TRUE(driver->boostParticles->isPlaying());
  } else {
    EXPECT_FALSE(driver->boostParticles->isPlaying());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoostTorqueTest,
                         ::testing::Values(BoostCase{0, 100, 2000}, BoostCase{0, 150, 0}, BoostCase{1, 150, 3000},
                                           BoostCase{1, 299, 3000}, BoostCase{1, 300, 0}));

TEST_F(DriverTest, BrakeAndMaxBrakeLeaveTheFrontWheelsAlone) {
  SpawnCar();
  Steps(1);
  // A marker value that neither brake method writes, so any touch of the front wheel would show.
  driver->wheelColliders[0]->brakeTorque = 7;
  driver->Brake();
  EXPECT_EQ(rearBrake(), 2000.0f);
  EXPECT_EQ(rearMotor(), 0.0f);
  driver->MaxBrake();
  EXPECT_EQ(rearBrake(), 200000.0f);
  EXPECT_EQ(driver->wheelColliders[0]->brakeTorque, 7.0f);
}

TEST_F(DriverTest, BoostIsSpentOnlyWhileAcceleratingUntilItRunsOut) {
  Surface("track");
  SpawnCar();
  Steps(30);  // settle on the wheels
  ASSERT_FALSE(driver->airTime);
  // Started by hand so that the released steps really brake; before the start they would do
  // nothing, and the first held step would be used up on starting the race.
  race->started = true;
  driver->boostTime = 0.1f;
  Steps(3);
  EXPECT_NEAR(driver->boostTime, 0.1f, 1e-6f) << "not spent while released (braking)";
  Hold(true);
  Steps(3);
  // 0.1 - 3 x 0.02 = 0.04 s is left. Five held steps use up the whole 0.1 s, so the sixth already
  // runs on the plain 2000 torque.
  EXPECT_NEAR(driver->boostTime, 0.04f, 1e-4f);
  EXPECT_EQ(rearMotor(), 3000.0f);
  Steps(3);
  EXPECT_LE(driver->boostTime, 0.0f);
  EXPECT_EQ(rearMotor(), 2000.0f);
  EXPECT_FALSE(driver->boostParticles->isPlaying());
}

// Airborne, far above everything: how many seconds of boost the held or released input
// earns in `steps` physics steps.
struct FlipCase {
  bool held;
  int steps;
  float boost;
};
class FlipRewardTest : public DriverTest, public ::testing::WithParamInterface<FlipCase> {};

TEST_P(FlipRewardTest, EveryPointSevenSecondsOfAirControlEarnsOneSecond) {
  SpawnCar();
  // Without gravity or a surface the car floats, so it stays airborne however many steps the case
  // asks for.
  body().SetUseGravity(false);
  Steps(1);
  race->started = true;
  Hold(GetParam().held);
  Steps(GetParam().steps);
  EXPECT_TRUE(driver->airTime);
  // The comparison can be exact because airborne steps earn boost but spend none, even with the
  // input held. The timer starts afresh after a reward, so 73 steps hold two rounds of 36.
  EXPECT_EQ(driver->boostTime, GetParam().boost);
}

// 0.7 s is 35 steps; the reward comes once the timer is beyond it (the 36th step).
INSTANTIATE_TEST_SUITE_P(Cases, FlipRewardTest,
                         ::testing::Values(FlipCase{true, 35, 0}, FlipCase{true, 37, 1}, FlipCase{true, 73, 2},
                                           FlipCase{false, 35, 0}, FlipCase{false, 37, 1},
                                           FlipCase{false, 73, 2}));

TEST_F(DriverTest, HoldingInTheAirTurnsTheNoseUpReleasingTurnsItDown) {
  SpawnCar();
  body().SetUseGravity(false);
  Steps(1);
  race->started = true;
  Hold(true);
  Steps(10);
  EXPECT_LT(driver->currentFlipForce, 0.0f);
  EXPECT_GT(driver->transform().forward().y, 0.05f) << "nose up";
  EXPECT_EQ(rearBrake(), 2000.0f) << "the air brake holds the wheels";
  Hold(false);
  // The flip rate must cross from negative (nose up) to positive (nose down), so the release gets
  // 60 steps against 10 for the hold.
  Steps(60);
  EXPECT_GT(driver->currentFlipForce, 0.0f);
}

TEST_F(DriverTest, LandingClearsTheAirTimerAndTheFlipRate) {
  Surface("track");
  SpawnCar();
  driver->transform().SetPosition({0, 4, 0});
  Steps(1);
  race->started = true;
  Hold(true);
  Steps(10);
  ASSERT_TRUE(driver->airTime);
  ASSERT_NE(driver->currentFlipForce, 0.0f);
  Hold(false);
  // Levelled and stopped by hand so that the car comes down on its wheels; the flip rate is left
  // alone, since clearing it is the landing's job.
  driver->transform().SetRotation(Quaternion::identity());
  body().SetAngularVelocity(Vector3::zero());
  // Stops at the first grounded step, or after 100 steps (2 s) if the car never lands. The extra
  // step lets one full grounded step run before the checks.
  for (int i = 0; i < 100 && driver->airTime; ++i) Steps(1);
  Steps(1);
  EXPECT_FALSE(driver->airTime);
  EXPECT_EQ(driver->airFlipTimer, 0.0f);
  EXPECT_EQ(driver->currentFlipForce, 0.0f);
}

TEST_F(DriverTest, BeforeTheStartOnlyAHeldInputDoesAnythingAndItStartsTheRace) {
  Surface("track");
  SpawnCar();
  Steps(20);
  EXPECT_FALSE(race->started);
  EXPECT_EQ(rearMotor(), 0.0f);
  Hold(true);
  Steps(1);
  EXPECT_TRUE(race->started);
  EXPECT_EQ(rearMotor(), 0.0f) << "the starting step does nothing else";
  Steps(1);
  EXPECT_EQ(rearMotor(), 2000.0f);
}

TEST_F(DriverTest, APressOnTheInterfaceDoesNotStartTheRaceThePressElsewhereDoes) {
  Surface("track");
  SpawnCar();
  AddCornerButton();
  Steps(5);
  Input::InjectMousePosition({20, 20});
  Input::InjectMouseButton(0, true);
  Steps(5);
  EXPECT_TRUE(driver->IsPointerOverUIObject());
  EXPECT_FALSE(race->started);
  // The release gets a step of its own, so the next press counts as a new one begun off the button
  // and not as a drag from it.
  Input::InjectMouseButton(0, false);
  Steps(1);
  Input::InjectMousePosition({Input::screenWidth() * 0.5f, Input::screenHeight() * 0.5f});
  Input::InjectMouseButton(0, true);
  Steps(1);
  EXPECT_FALSE(driver->IsPointerOverUIObject());
  EXPECT_TRUE(race->started);
  Input::InjectMouseButton(0, false);
}

TEST_F(DriverTest, SpaceStartsTheRaceWhereverThePointerRests) {
  // The pointer left on a button (PLAY, as its panel closes): Space is not at the pointer.
  Surface("track");
  SpawnCar();
  AddCornerButton();
  Steps(5);
  Input::InjectMousePosition({20, 20});
  Steps(1);
  ASSERT_TRUE(driver->IsPointerOverUIObject());
  Hold(true);
  Steps(1);
  EXPECT_TRUE(race->started);
  Hold(false);
}

TEST_F(DriverTest, AFingerOnTheInterfaceDoesNotStartTheRace) {
  Surface("track");
  SpawnCar();
  AddCornerButton();
  // The mouse is parked off the button on purpose: a check that looked at the mouse instead of the
  // finger would start the race.
  Input::InjectMousePosition({Input::screenWidth() * 0.5f, Input::screenHeight() * 0.5f});
  Steps(5);
  Input::InjectTouch(0, {20, 20}, true);
  Steps(5);
  EXPECT_FALSE(race->started) << "the finger is on the button, wherever the mouse was left";
  Input::InjectTouch(0, {20, 20}, false);
  Steps(1);
  Input::InjectTouch(1, {Input::screenWidth() * 0.5f, Input::screenHeight() * 0.5f}, true);
  Steps(1);
  EXPECT_TRUE(race->started);
  Input::InjectTouch(1, {0, 0}, false);
}

TEST_F(DriverTest, TheCarDrivesTheStraightAndFollowsTheNodes) {
  Surface("track");
  SpawnCar();
  Steps(20);
  Hold(true);
  Steps(150);  // 3 s
  EXPECT_GT(driver->currentSpeed, 60.0f);
  // The motor is cut at 150 km/h without boost; the margin allows for a slight overshoot.
  EXPECT_LE(driver->currentSpeed, 155.0f);
  EXPECT_GE(driver->currentNode, 4);
  // Nodes stand at z = 10 x index. At z = 30 the sum is int(3.6) + 1 = 4, and at z = 34 it becomes
  // 5, because node 4 at z = 40 is then 6 m away.
  EXPECT_EQ(driver->currentNode, static_cast<int>((carPosition().z + 6.0f) / 10.0f) + 1)
      << "each node counts as reached 6 m before it";
  EXPECT_LT(std::fabs(carPosition().x), 1.0f) << "steered along the line";
  EXPECT_GT(driver->transform().up().y, 0.95f) << "upright";
  EXPECT_GT(driver->currentRpm, 100.0f);
}

TEST_F(DriverTest, SteeringPointsAtTheNodeAndIsLimitedToFifteenDegrees) {
  SpawnCar();
  body().SetUseGravity(false);
  Steps(1);
  path->nodes[1]->transform().SetPosition(carPosition() + Vector3(10, 0, 10));
  driver->TurnSteer();
  // The steer angle is 15 times the sideways part of the unit direction to the node: 10 /
  // sqrt(200) = 0.707 gives 10.6 degrees. A node straight to the left gives -1, the full -15.
  EXPECT_NEAR(driver->wheelColliders[0]->steerAngle, 15.0f * std::sqrt(0.5f), 1e-3f);
  EXPECT_EQ(driver->wheelColliders[1]->steerAngle, driver->wheelColliders[0]->steerAngle);
  path->nodes[1]->transform().SetPosition(carPosition() + Vector3(-10, 0, 0));
  driver->TurnSteer();
  EXPECT_NEAR(driver->wheelColliders[0]->steerAngle, -15.0f, 1e-3f);
  race->finished = true;
  driver->TurnSteer();
  EXPECT_EQ(driver->wheelColliders[0]->steerAngle, driver->finalSteer);
}

TEST_F(DriverTest, TheTargetStaysOnTheLastNodeInALevelAndWrapsInTheCircuit) {
  SpawnCar();
  body().SetUseGravity(false);
  Steps(1);
  driver->currentNode = kNodes - 1;
  // Puts the last node within reach, so both calls find it reached and only the game mode decides
  // between staying and wrapping to 0.
  path->nodes[kNodes - 1]->transform().SetPosition(carPosition());
  driver->UpdateTarget();
  EXPECT_EQ(driver->currentNode, kNodes - 1);
  data->gameMode = 1;
  driver->UpdateTarget();
  EXPECT_EQ(driver->currentNode, 0);
}

TEST_F(DriverTest, InTheAirTheTargetDistanceIgnoresHeight) {
  SpawnCar();
  body().SetUseGravity(false);
  Steps(1);
  driver->currentNode = 3;
  // The node is 3 m ahead but 20 m below. Level distance 3 is inside the 6 m reach, while the full
  // distance, about 20.2, is not.
  path->nodes[3]->transform().SetPosition(carPosition() + Vector3(0, -20, 3));
  driver->airTime = true;
  driver->UpdateTarget();
  EXPECT_EQ(driver->currentNode, 4);
  driver->airTime = false;
  path->nodes[4]->transform().SetPosition(carPosition() + Vector3(0, -20, 3));
  driver->UpdateTarget();
  EXPECT_EQ(driver->currentNode, 4) << "on the ground the full distance counts";
}

TEST(ClosestPoints, CrossingLinesAndParallelLines) {
  Vector3 c1, c2;
  // The first line drops through (2, 10, 5) and the second is the z axis. They pass 2 apart
  // without meeting, so each result lies on its own line.
  ASSERT_TRUE(Driver::ClosestPointsOnTwoLines(c1, c2, {2, 10, 5}, {0, -1, 0}, {0, 0, 0}, {0, 0, 1}));
  EXPECT_NEAR(Vector3::Distance(c1, {2, 0, 5}), 0.0f, 1e-5f);
  EXPECT_NEAR(Vector3::Distance(c2, {0, 0, 5}), 0.0f, 1e-5f);
  // Filled with nines to show that the parallel case writes zeros and does not leave the old
  // values. The second direction is opposite and four times as long, so neither sign nor length
  // may hide the parallel.
  c1 = c2 = {9, 9, 9};
  EXPECT_FALSE(Driver::ClosestPointsOnTwoLines(c1, c2, {2, 10, 5}, {0, -1, 0}, {0, 0, 0}, {0, 4, 0}));
  EXPECT_EQ(c1, Vector3::zero());
  EXPECT_EQ(c2, Vector3::zero());
}

TEST_F(DriverTest, AirControlPullsTowardsThePathOnlyPastNodeFourAndNotOnAVerticalSegment) {
  SpawnCar();
  body().SetUseGravity(false);
  Steps(1);
  driver->transform().SetPosition({5, 10, 55});
  // This step runs before the race starts, so the car is moved without any air control acting on
  // it yet.
  Steps(1);
  race->started = true;

  driver->currentNode = 4;
  driver->AirControl(true);
  EXPECT_NEAR(body().position().x, 5.0f, 1e-4f) << "no pull before node 5";

  driver->currentNode = 6;  // the A-B line is x = 0
  const float height = body().position().y;
  driver->AirControl(true);
  // One call closes 0.02 x 3 = 6% of the sideways gap, taking x from 5 to 4.7.
  EXPECT_NEAR(body().position().x, 5.0f * (1.0f - Time::deltaTime() * 3.0f), 1e-3f);
  EXPECT_EQ(body().position().y, height) << "height is kept";

  // A vertical segment: the pull would aim at the origin; the car keeps its place.
  path->nodes[2]->transform().SetPosition({0, 0, 60});
  // With node 6 as the target, nodes 2 and 6 bound the segment; placing one above the other makes
  // it vertical, the parallel case for which ClosestPointsOnTwoLines returns zeros.
  path->nodes[6]->transform().SetPosition({0, 30, 60});
  Vector3 before = body().position();
  driver->AirControl(true);
  EXPECT_NEAR(Vector3::Distance(body().position(), before), 0.0f, 1e-4f);
}

TEST_F(DriverTest, AWheelOnTheFinishEndsTheRaceOnlyAfterTheStart) {
  Surface("Finish");
  SpawnCar();
  // The car stands on the finish surface for all these steps, and the race must still not end,
  // because it has not started.
  Steps(20);
  ASSERT_FALSE(driver->airTime);
  EXPECT_FALSE(race->finished);
  race->started = true;
  Steps(1);
  EXPECT_TRUE(race->finished);
  // The finish is noticed in one step and the holding brake is checked after the next.
  Steps(1);
  EXPECT_EQ(rearBrake(), 200000.0f) << "after the finish the car holds with MaxBrake";
  EXPECT_EQ(driver->wheelColliders[0]->steerAngle, driver->finalSteer);
}

TEST_F(DriverTest, OffRoadIsToldByTheGroundTag) {
  // The box is the same as for a "track" surface; only the tag differs.
  Surface("ground");
  SpawnCar();
  Steps(20);
  EXPECT_FALSE(driver->airTime);
  EXPECT_TRUE(driver->offroad);
}

TEST_F(DriverTest, CameraZoomsOutInTheAirAndWithSpeed) {
  SpawnCar();
  body().SetUseGravity(false);
  Steps(1);
  driver->airTime = true;
  driver->UpdateCamera();
  EXPECT_EQ(follow->smooth, 3.0f);
  EXPECT_GT(camera->orthographicSize, 10.0f);
  driver->airTime = false;
  driver->currentSpeed = 120;
  // Put back to 10 because the call before has widened the view; otherwise the check would pass on
  // leftover zoom.
  camera->orthographicSize = 10;
  driver->UpdateCamera();
  EXPECT_EQ(follow->smooth, 5.0f);
  EXPECT_GT(camera->orthographicSize, 10.0f);
  driver->currentSpeed = 99;
  camera->orthographicSize = 10;
  driver->UpdateCamera();
  EXPECT_EQ(camera->orthographicSize, 10.0f);
}

}  // namespace
