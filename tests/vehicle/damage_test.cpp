// [vehicle][Driver] damage and smoke, the explosion, respawns, laps, Reset, the shadow hook.
#include <gtest/gtest.h>

#include "engine/render/effects.h"
#include "tests/vehicle/vehicle_fixture.h"
#include "vehicle/shadow.h"

using namespace kelvo;

namespace {

class DamageTest : public vehicle_testing::RaceWorldTest {
 protected:
  // The car settled on a track surface, the race not started.
  void Settle(const std::string& tag = "track") {
    Surface(tag);
    SpawnCar();
    Steps(30);
  }
  // One step of the health check without healing (the car has crossed the line: healing
  // stops there, the smoke and the explosion do not).
  void StepWithoutHealing() {
    race->started = race->finished = true;
    Steps(1);
    race->started = race->finished = false;
  }
  ParticleSystem& smoke() { return *driver->smokeParticles; }
};

// One damage value with the smoke's state before and after a single frozen frame.
struct SmokeCase {
  float damage;
  bool smokingBefore;
  bool smokingAfter;
};
class SmokeLimitTest : public DamageTest, public ::testing::WithParamInterface<SmokeCase> {};

TEST_P(SmokeLimitTest, SmokeStartsAboveTheLimitStopsBelowAndEqualChangesNothing) {
  Settle();
  if (GetParam().smokingBefore) smoke().Play();
  driver->damage = GetParam().damage;
  StepWithoutHealing();
  EXPECT_EQ(smoke().isPlaying(), GetParam().smokingAfter);
  EXPECT_FALSE(race->gameOver);
}

// At exactly 50 the smoke keeps the state it had, on or off, so both starting states are tried.
// Just above and just below, the start is the opposite of the expected result, so the frame has to
// switch it.
INSTANTIATE_TEST_SUITE_P(Limit50, SmokeLimitTest,
                         ::testing::Values(SmokeCase{50, false, false}, SmokeCase{50, true, true},
                                           SmokeCase{50.5f, false, true}, SmokeCase{49.5f, true, false}));

TEST_F(DamageTest, DamageOfExactlyOneHundredDoesNotExplodeAnyMoreDoes) {
  Settle();
  driver->damage = 100;
  StepWithoutHealing();
  EXPECT_FALSE(race->gameOver);
  EXPECT_FALSE(driver->explosionParticles->isPlaying());
  driver->damage = 100.01f;
  StepWithoutHealing();
  EXPECT_TRUE(race->gameOver);
  EXPECT_TRUE(driver->explosionParticles->isPlaying());
  EXPECT_EQ(smoke().startLifetime, 2.0f) << "wreck smoke";
  EXPECT_EQ(shaker->shakeRange, Vector3(2, 2, 0));
  // Over: no more healing, and the physics step holds the car.
  float left = driver->damage;
  Steps(5);
  EXPECT_EQ(driver->damage, left);
  EXPECT_EQ(driver->wheelColliders[2]->brakeTorque, 200000.0f);
}

TEST_F(DamageTest, DamageHealsOnePointPerSecond) {
  Settle();
  driver->damage = 10;
  Steps(50);
  EXPECT_NEAR(driver->damage, 9.0f, 1e-3f);
  // Less than the 0.02 points one step heals: the result must stop at 0 and not go to -0.01.
  driver->damage = 0.01f;
  Steps(1);
  EXPECT_EQ(driver->damage, 0.0f);
}

TEST_F(DamageTest, LandingOnGroundHurtsLandingOnTrackDoesNot) {
  for (const char* tag : {"track", "ground"}) {
    SCOPED_TRACE(tag);
    // Each surface needs a world of its own, so the fixture is torn down and built again by hand.
    // The framework's own set-up and tear-down still pair up around the loop.
    TearDown();
    SetUp();
    Surface(tag);
    SpawnCar();
    driver->transform().SetPosition({0, 8, 0});
    // Stops at the first damage, before healing can wear it down. On the track there should be
    // none, so all 200 steps (4 s) run, long enough for the fall and the landing.
    for (int i = 0; i < 200 && driver->damage == 0; ++i) Steps(1);
    if (std::string(tag) == "track") {
      EXPECT_EQ(driver->damage, 0.0f);
    } else {
      EXPECT_GT(driver->damage, 1.0f) << "the impact speed in m/s";
      EXPECT_LT(driver->damage, 20.0f);
      EXPECT_GT(shaker->shakeRange.magnitude(), 0.0f);
    }
  }
}

TEST_F(DamageTest, NoDamageAfterTheFinish) {
  Surface("ground");
  SpawnCar();
  // Set before the drop, which is the same 8 m fall onto ground that hurts the car in a running
  // race.
  race->finished = true;
  driver->transform().SetPosition({0, 8, 0});
  Steps(150);
  EXPECT_EQ(driver->damage, 0.0f);
}

TEST_F(DamageTest, HeldAgainstAWallBelowTenMetresASecondTheCarRespawnsAfterTwoSeconds) {
  Settle();
  GameObject* wall = GameObject::Create("wall");
  wall->tag = "track";
  // The wall is 1 m thick, so its near face is 2.7 m ahead of the car's centre.
  wall->transform().SetPosition(carPosition() + Vector3(0, 1, 3.2f));
  wall->AddComponent<BoxCollider>(Vector3(10, 4, 1));
  GameObject* checkpoint = GameObject::Create("cp");
  checkpoint->transform().SetPosition({0, 0, 100});
  // A checkpoint's own axes are not the car's: with this rotation a respawned car stands upright
  // and faces along +z.
  checkpoint->transform().SetRotation(Quaternion::Euler(-90, -90, 0));
  driver->lastCheckpoint = checkpoint;
  driver->damage = 30;
  race->started = true;
  Hold(true);
  Steps(100);  // 2.0 s: not yet
  EXPECT_LT(carPosition().z, 5.0f);
  EXPECT_GT(driver->stuckTimer, 1.5f);
  // 2.2 s in all, just past the limit.
  Steps(10);
  EXPECT_NEAR(carPosition().z, 100.0f, 1.0f);
  // The 110 steps heal about 2.2 points, leaving about 27.8 of the 30.
  EXPECT_GT(driver->damage, 27.0f) << "a respawn keeps the damage";
  // The respawn fell within the last ten steps, so the restarted timer can hold less than 0.2 s.
  EXPECT_LT(driver->stuckTimer, 0.2f);
}

TEST_F(DamageTest, TwoSecondsOffRoadRespawnsAtTheLastCheckpoint) {
  Surface("ground");
  SpawnCar();
  Steps(30);
  GameObject* checkpoint = GameObject::Create("cp");
  checkpoint->transform().SetPosition({0, 0, 150});
  checkpoint->transform().SetRotation(Quaternion::Euler(-90, -90, 0));
  driver->lastCheckpoint = checkpoint;
  race->started = true;  // released input: braking, never stuck
  // 1.9 s after the start, still in place. The 30 settling steps before it also stood on ground;
  // had they counted, the car would have been past two seconds by now.
  Steps(95);
  EXPECT_LT(carPosition().z, 10.0f);
  Steps(20);
  EXPECT_NEAR(carPosition().z, 150.0f, 1.0f);
  EXPECT_GT(driver->transform().up().y, 0.99f) << "upright";
  EXPECT_GT(driver->transform().forward().z, 0.99f) << "facing along the checkpoint's direction";
}

TEST_F(DamageTest, FallingBelowMinusTenRespawnsBeforeTheStartAndAfterTheFinish) {
  for (bool finished : {false, true}) {
    SCOPED_TRACE(finished ? "after the finish" : "before the start");
    TearDown();
    SetUp();
    Surface("track");
    SpawnCar();
    Steps(1);
    // A finished race has also been started, so both flags go up together; before the start both
    // are down.
    race->started = finished;
    race->finished = finished;
    // Half a metre below the limit and 40 m along, so that the return to the start at z 0 shows in
    // both coordinates.
    driver->transform().SetPosition({0, -10.5f, 40});
    Steps(1);
    EXPECT_NEAR(carPosition().y, 0.95f, 0.1f);
    EXPECT_NEAR(carPosition().z, 0.0f, 0.1f);
  }
}

TEST_F(DamageTest, RespawnPicksTheNearestNodeAndResetTargetsNodeOne) {
  Settle();
  GameObject* checkpoint = GameObject::Create("cp");
  checkpoint->transform().SetPosition({0, 0, 71});
  checkpoint->transform().SetRotation(Quaternion::Euler(-90, -90, 0));
  driver->lastCheckpoint = checkpoint;
  driver->Respawn();
  // Node 7 is the one nearest to z 71, where the respawn puts the car.
  EXPECT_EQ(driver->currentNode, 7);
  EXPECT_EQ(body().velocity(), Vector3::zero());
  EXPECT_EQ(driver->wheelColliders[0]->brakeTorque, 200000.0f);

  // Everything Reset has to clear is first given another value, and the car is moved well away
  // from the start.
  driver->transform().SetPosition({0, 0.95f, 72});
  driver->damage = 40;
  driver->boostTime = 2;
  driver->trackLaps = 1;
  driver->lapEnd = true;
  driver->Reset();
  EXPECT_EQ(driver->lastCheckpoint.get(), start);
  EXPECT_EQ(driver->currentNode, 1) << "Reset overrides the nearest node of its respawn";
  EXPECT_EQ(driver->damage, 0.0f);
  EXPECT_EQ(driver->boostTime, 0.0f);
  EXPECT_EQ(driver->trackLaps, 0);
  EXPECT_FALSE(driver->lapEnd);
  EXPECT_NEAR(carPosition().z, 0.0f, 1e-3f);
  // No frame has run since Reset, so an easing camera would still be far behind.
  EXPECT_NEAR(Vector3::Distance(camera->transform().position(), carPosition() + follow->offset), 0.0f, 1e-3f)
      << "the camera snaps onto the car";
  EXPECT_EQ(camera->orthographicSize, 10.0f);
}

TEST_F(DamageTest, RespawnTiesKeepTheEarlierNode) {
  Settle();
  GameObject* checkpoint = GameObject::Create("cp");
  checkpoint->transform().SetPosition({0, -0.95f, 45});  // the car lands at z 45: nodes 4 and 5 tie
  driver->lastCheckpoint = checkpoint;
  // Starts on neither of the tied nodes, so a 4 can come only from the search. Both nodes are 5 m
  // away, and a later node must be strictly nearer to replace an earlier one.
  driver->currentNode = 0;
  path->nodes[4]->transform().SetPosition({0, 0, 40});
  path->nodes[5]->transform().SetPosition({0, 0, 50});
  driver->Respawn();
  EXPECT_EQ(driver->currentNode, 4);
}

// A circuit of two laps with a start, a middle and a final checkpoint. The final checkpoint arms
// `lapEnd`; the start then counts a lap and disarms it.
class LapTest : public DamageTest {
 protected:
  GameObject* Trigger(const char* name) {
    GameObject* o = GameObject::Create(name);
    o->tag = "checkpoint";
    auto* box = o->AddComponent<BoxCollider>(Vector3(10, 4, 1));
    box->SetIsTrigger(true);
    return o;
  }
  // Calls the handler without moving the car, so the order of checkpoints is exact. The object
  // must have a collider, as it is dereferenced unchecked.
  void Pass(GameObject* trigger) { driver->OnTriggerEnter(*trigger->GetComponent<Collider>()); }
  void SetUp() override {
    DamageTest::SetUp();
    Settle();
    race->InitialCheckpoint = start;
    // The start has no trigger from `Trigger`, so it gets its collider here for `Pass`.
    start->AddComponent<BoxCollider>()->SetIsTrigger(true);
    final_ = Trigger("final");
    middle_ = Trigger("middle");
    race->finalCheckpoint = final_;
    race->laps = 2;
  }
  GameObject* final_ = nullptr;
  GameObject* middle_ = nullptr;
};

TEST_F(LapTest, LapsCountOnlyInTheCircuit) {
  // The game mode is left as the fixture sets it; the next test sets 1 for the circuit.
  race->started = true;
  Pass(final_);
  Pass(start);
  EXPECT_EQ(driver->trackLaps, 0);
  EXPECT_FALSE(driver->lapEnd);
  EXPECT_EQ(driver->lastCheckpoint.get(), start) << "but the checkpoint is remembered";
}

TEST_F(LapTest, ALapIsTheFinalCheckpointThenTheStartAndTwoFinishOnlyOnceStarted) {
  data->gameMode = 1;
  Pass(start);
  EXPECT_EQ(driver->trackLaps, 0) << "the start without the final checkpoint is no lap";
  Pass(middle_);
  Pass(final_);
  EXPECT_TRUE(driver->lapEnd);
  Pass(start);
  EXPECT_EQ(driver->trackLaps, 1);
  EXPECT_FALSE(driver->lapEnd);
  Pass(final_);
  Pass(start);
  EXPECT_EQ(driver->trackLaps, 2);
  EXPECT_FALSE(race->finished) << "not started";
  race->started = true;
  // Both laps are already complete, but setting `started` alone finishes nothing: the finish is
  // decided when a checkpoint is passed, and the middle one will do.
  Pass(middle_);
  EXPECT_TRUE(race->finished);
}

TEST_F(DamageTest, TheShadowFollowsTheAirborneCarAndIsPutAwayOnLanding) {
  Surface("track");
  GameObject* shadowObject = CreateShadowObject();
  race->shadow = shadowObject->GetComponent<ShadowCaster>();
  SpawnCar();
  driver->transform().SetPosition({0, 6, 0});
  Steps(3);
  ASSERT_TRUE(driver->airTime);
  EXPECT_TRUE(shadowObject->activeSelf());
  EXPECT_NEAR(Vector3::Distance(shadowObject->transform().position(), carPosition() + Vector3(0, 1, 0)), 0.0f, 1e-3f);
  EXPECT_NEAR(shadowObject->transform().forward().y, -1.0f, 1e-3f) << "keeps its own downward tilt";
  Steps(1);
  GameObject* track = GameObject::FindWithTag("track");
  // While the car is in the air the surface below it is moved to the layer that receives the
  // shadow.
  EXPECT_EQ(track->layer, ShadowCaster::kReceiverLayer);
  // Ends on the very step in which the car lands, so the checks below see that frame; further
  // steps would hide a late release.
  for (int i = 0; i < 200 && driver->airTime; ++i) Steps(1);
  EXPECT_FALSE(shadowObject->activeSelf());
  EXPECT_EQ(track->layer, ShadowCaster::kDefaultLayer) << "released in the landing frame";
}

}  // namespace
