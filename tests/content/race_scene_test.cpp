// A built level scene with the real car: a restart mid-race, and a car dropped into a gap
// coming back upright at its checkpoint, facing down the road.
#include <gtest/gtest.h>

#include <memory>

#include "data/data_manager.h"
#include "engine/physics/physics.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "vehicle/driver.h"

using namespace kelvo;

namespace {

// Upsets a race on Level1 in two ways, by a restart and by a fall into the gap, and checks where
// the car stands afterwards. SetUp boots the scene with the autopilot and keeps plain pointers
// into it, which hold only while that scene lives; TearDown destroys the game. The report test at
// the end needs no game and checks the text of the JSON line.
class RaceSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = std::make_unique<test_support::HeadlessGame>("scene", test_support::HeadlessGameOptions{.autopilot = true});
    engine = game->engine.get();
    pilot = game->pilot;
    ASSERT_TRUE(game->Boot("Levels/Level1"));
    Frames(1);
    gm = GameManager::instance.get();
    // A failed assertion in SetUp skips the test's body, so the tests use gm and car without
    // checking them again.
    ASSERT_TRUE(gm && gm->driver);
    car = Driver::current();
  }
  void TearDown() override { game.reset(); }
  // Stops early once the pilot has reported, so a count such as 60 * 30 is an upper limit and not
  // a fixed length.
  void Frames(int n) {
    for (int i = 0; i < n && !pilot->reported(); ++i) engine->Frame(1.0f / 60.0f);
  }
  std::unique_ptr<test_support::HeadlessGame> game;
  Engine* engine = nullptr;
  autopilot::AutopilotSystem* pilot = nullptr;
  GameManager* gm = nullptr;
  Driver* car = nullptr;
};

TEST_F(RaceSceneTest, ARestartMidRacePutsTheCarBackAtTheStartAndTheRaceCanBeWonAgain) {
  for (int i = 0; i < 600 && !gm->started; ++i) Frames(1);  // the autopilot taps PLAY first
  Frames(170);
  ASSERT_TRUE(gm->started);
  // The car must have left the start, or the position checks after the reset would prove nothing.
  ASSERT_GT(car->transform().position().z, 20.0f);
  gm->Reset();
  EXPECT_FALSE(gm->started);
  EXPECT_EQ(gm->time, 0.0f);
  EXPECT_EQ(car->currentNode, 1) << "node 1 although the respawn picked the nearest";
  // No frame runs between Reset and these checks, so the reset itself has to move the car.
  Vector3 p = car->transform().position();
  EXPECT_NEAR(p.z, 0.0f, 0.05f);
  EXPECT_NEAR(p.y, 0.95f, 0.05f);
  Frames(60 * 30);
  ASSERT_TRUE(pilot->reported());
  EXPECT_TRUE(pilot->report().finished);
  EXPECT_EQ(pilot->report().checkpoints, pilot->report().checkpointsTotal);
}

TEST_F(RaceSceneTest, ACarFallingIntoTheGapRespawnsUprightAtItsCheckpointFacingTheRoad) {
  Frames(60);
  ASSERT_TRUE(gm->started);
  // Level 1's gap starts 70 m after the start line; drop the car into it from above.
  Rigidbody* body = car->rb.get();
  ASSERT_TRUE(body);
  // 7 m past the gap's near edge. With the velocity set to zero the car drops instead of flying
  // across.
  body->SetPosition({0, 3, 77});
  body->SetVelocity({0, 0, 0});
  bool respawned = false;
  for (int i = 0; i < 120 && !respawned; ++i) {
    engine->Frame(1.0f / 60.0f);
    // From z = 77 the car could not drive back below 5 within these two seconds, so a small z
    // means a respawn.
    respawned = car->transform().position().z < 5.0f;
  }
  ASSERT_TRUE(respawned) << "below -10 m the car goes back to its last checkpoint (the start)";
  // A component over 0.99 allows a tilt of about 8 degrees.
  EXPECT_GT(car->transform().up().y, 0.99f) << "upright";
  EXPECT_GT(car->transform().forward().z, 0.99f) << "facing down the road";
}

}  // namespace

namespace {

TEST(AutopilotReport, OneLineOfJsonWithShortestNumbers) {
  autopilot::RaceReport r;
  r.scene = "Levels/Level3";
  r.finished = true;
  r.time = 8.1f;
  r.checkpoints = r.checkpointsTotal = 4;
  r.damage = 12.5f;
  EXPECT_EQ(r.ToJson(),
            "{\"scene\":\"Levels/Level3\",\"policy\":\"autopilot\",\"finished\":true,\"gameOver\":false,\"time\":8.1,\"checkpoints\":4,"
            "\"checkpointsTotal\":4,\"damage\":12.5}");
  r.scene = "a\"b";
  r.damage = 0;
  EXPECT_NE(r.ToJson().find("\"scene\":\"a\\\"b\""), std::string::npos);
  EXPECT_NE(r.ToJson().find("\"damage\":0}"), std::string::npos);
  r.frames = 1234;
  EXPECT_NE(r.ToJson().find(",\"frames\":1234}"), std::string::npos) << "the frames drawn, last";
}

}  // namespace
