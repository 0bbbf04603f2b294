// The air game as a player meets it, in the starter car: on a jump long enough, keeping the
// touch down over the lip turns the car back over, and letting go as it comes round puts it
// down on its wheels with a second of boost. A person's timing does it (a reaction time of
// 80 to 200 ms after the cue), while letting go far too soon or too late does not: the
// touch decides the landing, not a frame-exact stutter. The autopilot takes the boost too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/race_runs.h"

using namespace test_support;
using autopilot::Policy;

namespace {

// The levels whose big jump leaves room for a backflip (playtest_table --jumps lists them).
const std::vector<std::string>& FlipLevels() {
  static const std::vector<std::string> levels = {"Level5", "Level10", "Level15", "Level25", "Level30"};
  return levels;
}

// Whether some flight of the race earned boost and came down on its wheels.
bool LandedABoost(const RaceRun& run) {
  for (size_t f = 0; f < run.flights.size(); ++f)
    if (run.flightBoosts[f] > 0 && run.flightLanded[f]) return true;
  return false;
}

// The race's flights, for messages: seconds, boost, landed and the pitch at touch-down.
std::string Flights(const RaceRun& run) {
  std::string out;
  for (size_t f = 0; f < run.flights.size(); ++f)
    out += " [" + std::to_string(run.flights[f]) + " s, boost " + std::to_string(run.flightBoosts[f]) +
           (run.flightLanded[f] ? ", landed" : ", crashed") + ", pitch " + std::to_string(run.flightMissDeg[f]) + "]";
  return out;
}

struct ReleaseCase {
  const char* what;
  float cueDeg;      // let go this far short of the landing's slope ...
  int reactionMs;    // ... and this much later
  bool lands;
};

class FlipTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FlipTest, LettingGoAsTheCarComesRoundLandsItWithTheBoost) {
  const std::string scene = "Levels/" + GetParam();
  const ReleaseCase cases[] = {
      {"quick hand", 120, 80, true},
      {"average hand", 120, 140, true},
      {"slow hand", 120, 200, true},
      {"let go with half a turn still to go", 240, 140, false},
      {"let go only once it is round", 0, 140, false},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.what);
    RaceRun run = RunRace({.scene = scene,
                           .player = {.policy = Policy::Flip, .reactionMin = c.reactionMs / 1000.0f,
                                      .reactionMax = c.reactionMs / 1000.0f, .flipCueDeg = c.cueDeg}});
    SCOPED_TRACE(run.report.ToJson() + Flights(run));
    EXPECT_EQ(LandedABoost(run), c.lands) << "a flip that earns the boost and lands on the wheels";
    if (c.lands) {
      EXPECT_TRUE(run.report.finished);
      EXPECT_EQ(run.respawns, 0);
      EXPECT_TRUE(run.timeStar()) << run.lastTime << " of " << run.objective << " s";
    }
  }
}

TEST_P(FlipTest, AReactingPlayerLandsTheFlipEveryTime) {
  // The default hand: 80-200 ms, a different delay on every switch, 20 seeded tries.
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    RaceRun run = RunRace({.scene = "Levels/" + GetParam(), .player = {.policy = Policy::Flip, .seed = seed}});
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + run.report.ToJson() + Flights(run));
    // (Its other jumps are the reacting hand's, judged by the skill test.)
    EXPECT_TRUE(LandedABoost(run));
  }
}

TEST_P(FlipTest, TheAutopilotTakesTheBoost) {
  RaceRun run = RunRace({.scene = "Levels/" + GetParam()});
  SCOPED_TRACE(run.report.ToJson() + Flights(run));
  EXPECT_TRUE(LandedABoost(run));
  for (size_t f = 0; f < run.flights.size(); ++f) EXPECT_TRUE(run.flightLanded[f]) << "flight " << f + 1;
}

INSTANTIATE_TEST_SUITE_P(Levels, FlipTest, ::testing::ValuesIn(FlipLevels()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Where a flight is too short for a whole turn the flip hand does not try one: it lands its
// jumps as the reacting hand does, and no boost comes of them.
TEST(FlipHand, DoesNotTryAFlipOnAShortJump) {
  for (const char* level : {"Level1", "Level3"}) {
    SCOPED_TRACE(level);
    RaceRun run = RunRace({.scene = std::string("Levels/") + level,
                           .player = {.policy = Policy::Flip, .reactionMin = 0.14f, .reactionMax = 0.14f}});
    ASSERT_TRUE(run.report.finished) << run.report.ToJson();
    EXPECT_EQ(run.boostEarned, 0.0f);
    for (size_t f = 0; f < run.flights.size(); ++f) EXPECT_TRUE(run.flightLanded[f]) << "flight " << f + 1;
  }
}

}  // namespace
