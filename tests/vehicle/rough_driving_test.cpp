// [vehicle][levels] random one-touch input on every level file present: the car never
// leaves the world for good and its state stays finite (respawns, flips and crashes included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "content/tracks/track.h"
#include "engine/physics/physics.h"
#include "race/path.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "tools/autopilot/autopilot.h"
#include "vehicle/driver.h"

using namespace kelvo;

namespace {

bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class RoughDrivingTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RoughDrivingTest, RandomInputNeverLosesTheCar) {
  {
    test_support::HeadlessGame game("rough");
    Engine& engine = *game.engine;
    ASSERT_TRUE(game.Boot("Levels/" + GetParam()));
    ASSERT_TRUE(game.StartRace());
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> hold(0.1f, 0.8f);
    bool down = false;
    float until = 0, t = 0;
    float farthest = 0;  // from the start, so the test is known to have driven
    // A circuit waits behind the duel's objectives: its play button lets the world run.
    for (int frame = 0; frame < 120 && (frame < 10 || Time::timeScale() == 0); ++frame) {
      if (frame % 20 == 5) autopilot::TapButton(autopilot::kPlayButton);
      if (frame % 20 == 6) Input::InjectMouseButton(0, false);
      engine.Frame(1.0f / 60.0f);
    }
    for (int frame = 0; frame < 60 * 40; ++frame) {
      if (t >= until) {
        down = !down;
        until = t + hold(rng);
        Input::InjectKey(KeyCode::Space, down);
      }
      engine.Frame(1.0f / 60.0f);
      t += 1.0f / 60.0f;
      GameManager* gm = GameManager::instance.get();
      ASSERT_TRUE(gm && gm->driver);
      Driver& d = *Driver::current();
      // A reset after the race ended keeps the test driving.
      if (gm->finished || gm->gameOver) gm->Reset();
      Vector3 p = d.transform().position();
      ASSERT_TRUE(Finite(p)) << "frame " << frame;
      ASSERT_TRUE(Finite(d.GetComponent<Rigidbody>()->velocity())) << "frame " << frame;
      // The out-of-bounds check runs on every step, before the step moves the car: the car is
      // below the floor for one step's fall at most.
      const float fall = std::max(0.0f, -d.GetComponent<Rigidbody>()->velocity().y) * Time::fixedDeltaTime();
      ASSERT_GE(p.y, -10.0f - fall - 0.01f) << "below the world after the step's out-of-bounds check, frame " << frame;
      ASSERT_TRUE(std::isfinite(d.damage) && d.damage >= 0) << "frame " << frame;
      ASSERT_GE(d.currentNode, 0);
      ASSERT_LT(d.currentNode, std::max(1, gm->path->nodeCount()));
      farthest = std::max(farthest, Vector3::Distance(p, gm->InitialCheckpoint->transform().position()));
    }
    EXPECT_GT(farthest, 30.0f);
    Input::InjectKey(KeyCode::Space, false);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, RoughDrivingTest, ::testing::ValuesIn(content::TrackFileNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
