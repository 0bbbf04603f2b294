// Every level file present is finished by the autopilot, headless, with every checkpoint,
// damage within the level's limit and a time between 80 % and 97 % of its objective (a star
// that a good player earns, not a gift). Circuits are driven for their laps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "content/tracks/track.h"
#include "data/data_manager.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "vehicle/driver.h"

using namespace kelvo;

namespace {

class LevelAcceptanceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LevelAcceptanceTest, TheAutopilotFinishesIt) {
  autopilot::RaceReport report;
  float objective = 0, damageLimit = 0;
  int gameMode = -1, laps = 0, lapTarget = 0;
  {
    test_support::HeadlessGame game("levels", {.autopilot = true});
    ASSERT_TRUE(game.Boot("Levels/" + GetParam()));
    ASSERT_TRUE(game.RunUntilReported()) << "the race never ended";
    report = game.pilot->report();
    DataManager* data = game.data();
    ASSERT_TRUE(data);
    objective = data->currentLevel->time;
    damageLimit = data->currentLevel->damage;
    gameMode = data->gameMode;
    GameManager* gm = game.race();
    ASSERT_TRUE(gm && gm->driver);
    laps = Driver::current()->trackLaps;
    lapTarget = gm->laps;
  }
  SCOPED_TRACE(report.ToJson());
  RecordProperty("report", report.ToJson());
  EXPECT_TRUE(report.finished);
  EXPECT_FALSE(report.gameOver);
  EXPECT_EQ(report.checkpoints, report.checkpointsTotal);
  EXPECT_GT(report.checkpointsTotal, 0);
  if (GetParam().rfind("Circuit", 0) == 0) {
    EXPECT_EQ(gameMode, 1) << "a circuit started on its own races as an online circuit";
    EXPECT_EQ(laps, lapTarget) << "a circuit ends on its laps";
    return;
  }
  EXPECT_EQ(gameMode, 0);
  EXPECT_EQ(laps, 0) << "laps count only in the circuit";
  EXPECT_LE(report.damage, damageLimit);
  EXPECT_GE(report.time, 0.80f * objective);
  EXPECT_LE(report.time, 0.97f * objective);
}

// A fixed step of 0.02 s under 60 Hz frames: when the first touch lands decides where every
// later step falls on the road. No phase may turn a clean run into a stop or a respawn (a lip
// once stopped the car dead in two phases of six).
TEST_P(LevelAcceptanceTest, TheStepPhaseOfTheFirstTouchDoesNotDecideIt) {
  float fastest = 1e9f, slowest = 0;
  for (int settle = 10; settle < 16; ++settle) {
    test_support::HeadlessGame game("phase", {.autopilot = true, .pilotSettleFrames = settle});
    ASSERT_TRUE(game.Boot("Levels/" + GetParam()));
    ASSERT_TRUE(game.RunUntilReported()) << "the race never ended";
    const autopilot::RaceReport& report = game.pilot->report();
    SCOPED_TRACE("first touch after " + std::to_string(settle) + " settled frames: " + report.ToJson());
    EXPECT_TRUE(report.finished);
    EXPECT_EQ(report.checkpoints, report.checkpointsTotal);
    fastest = std::min(fastest, report.time);
    slowest = std::max(slowest, report.time);
  }
  EXPECT_LT(slowest - fastest, 0.25f) << "the start's step phase changed the race";
}

INSTANTIATE_TEST_SUITE_P(Files, LevelAcceptanceTest, ::testing::ValuesIn(content::TrackFileNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
