// The level's time star rewards timing, judged by the result screen's own rule in the
// starter car: no hand without timing earns it (held throughout; held on the ground and
// released in the air; held everywhere once settled), and a reacting player (the
// autopilot's plan with a random 80-200 ms delay on every switch, 20 seeded tries) finishes
// every try with a median time at or under the objective. One case per level file and hand,
// so that new levels are covered and ctest runs them in parallel. The hand that touches once
// the car has settled is tried at every physics step phase of that first touch (60 Hz frames
// over 50 Hz steps give six), since a player cannot choose it; the others touch from the
// first frame, where the game alone sets the phase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/race_runs.h"

using namespace test_support;
using autopilot::Policy;

namespace {

struct LevelHand {
  std::string level;
  Policy policy;
};

std::vector<LevelHand> Cases() {
  std::vector<LevelHand> out;
  for (const std::string& level : LevelFileNames())
    for (Policy p : {Policy::Hold, Policy::AirRelease, Policy::GroundHold, Policy::React}) out.push_back({level, p});
  return out;
}

class SkillTest : public ::testing::TestWithParam<LevelHand> {};

TEST_P(SkillTest, TheTimeStarWantsTiming) {
  const LevelHand& c = GetParam();
  const std::string scene = "Levels/" + c.level;
  if (c.policy != Policy::React) {
    const int phases = c.policy == Policy::GroundHold ? 6 : 1;
    for (int phase = 0; phase < phases; ++phase) {
      RaceRun run = RunRace({.scene = scene, .player = {.policy = c.policy}, .settleFrames = 10 + phase});
      SCOPED_TRACE(run.report.ToJson());
      EXPECT_FALSE(run.timeStar()) << autopilot::PolicyName(c.policy) << " earns the time star without any timing: "
                                   << run.lastTime << " of " << run.objective << " s (first touch "
                                   << 10 + phase << " frames after the car settled)";
    }
    return;
  }
  constexpr int kTries = 20;
  std::vector<float> times;
  float objective = 0;
  for (int seed = 1; seed <= kTries; ++seed) {
    RaceRun run = RunRace({.scene = scene, .player = {.policy = Policy::React, .seed = uint64_t(seed)}});
    objective = run.objective;
    EXPECT_TRUE(run.report.finished) << "seed " << seed << ": " << run.report.ToJson();
    times.push_back(run.report.finished ? run.lastTime : 999.0f);
  }
  EXPECT_LE(Median(times), objective) << "a reacting player's median time";
}

std::string Name(const ::testing::TestParamInfo<LevelHand>& info) {
  std::string hand = autopilot::PolicyName(info.param.policy);
  for (char& ch : hand)
    if (ch == '-') ch = '_';
  return info.param.level + "_" + hand;
}

INSTANTIATE_TEST_SUITE_P(Levels, SkillTest, ::testing::ValuesIn(Cases()), Name);

}  // namespace
