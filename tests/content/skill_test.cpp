// The level's time star rewards timing, judged by the result screen's own rule in the
// starter car: no hand without timing earns it at 30, 60 or 120 frames a second (held
// throughout; held on the ground and released in the air; held everywhere once settled),
// and a reacting player (the autopilot's plan with a random 80-200 ms delay on every switch,
// 20 seeded tries) finishes every try with a median time at or under the objective. One case per level file and hand,
// so that new levels are covered and ctest runs them in parallel. The hand that touches once
// the car has settled is tried at every physics step phase of that first touch (60 Hz frames
// over 50 Hz steps give six), since a player cannot choose it; the others touch from the
// first frame, where the game alone sets the phase.
//
// A circuit has no star but a board that ranks the time: every hand without timing is at
// least 10 % slower than the reacting player's median (or does not finish), and no hand that
// finishes meets the same mistake again straight after a respawn.
//
// A run that earned nothing proves it drove first: a hand that never moved would pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/tracks/track.h"
#include "tests/support/race_runs.h"

using namespace test_support;
using autopilot::Policy;

namespace {

constexpr int kTries = 20;
constexpr float kDrove = 30.0f;  // m from the start line at least, before judging a run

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
    for (int fps : {30, 60, 120}) {
      for (int phase = 0; phase < phases; ++phase) {
        RaceRun run = RunRace({.scene = scene, .player = {.policy = c.policy}, .settleFrames = 10 + phase, .frame = 1.0f / float(fps)});
        SCOPED_TRACE(run.report.ToJson());
        ASSERT_GE(run.farthest, kDrove) << autopilot::PolicyName(c.policy) << " never drove";
        EXPECT_FALSE(run.timeStar()) << autopilot::PolicyName(c.policy) << " earns the time star without any timing at "
                                     << fps << " fps: " << run.lastTime << " of " << run.objective << " s (first touch "
                                     << 10 + phase << " frames after the car settled)";
      }
    }
    return;
  }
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

std::vector<std::string> Circuits() {
  std::vector<std::string> out;
  for (const std::string& name : content::TrackFileNames())
    if (name.rfind("Circuit", 0) == 0) out.push_back(name);
  return out;
}

class CircuitSkillTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CircuitSkillTest, TheBoardRanksTimingWithoutRespawnLoops) {
  const std::string scene = "Levels/" + GetParam();
  constexpr float kLaps = 150;  // s, room for two laps with a respawn or two
  auto noLoop = [](const RaceRun& run, const std::string& who) {
    if (run.report.finished) {
      EXPECT_LT(run.respawnsInARow, 2) << who << " met the same mistake " << run.respawnsInARow
                                       << " times in a row after respawns: " << run.report.ToJson();
    }
  };
  std::vector<float> times;
  for (int seed = 1; seed <= kTries; ++seed) {
    RaceRun run = RunRace({.scene = scene, .player = {.policy = Policy::React, .seed = uint64_t(seed)}, .maxRaceSeconds = kLaps});
    EXPECT_TRUE(run.report.finished) << "react seed " << seed << ": " << run.report.ToJson();
    noLoop(run, "react seed " + std::to_string(seed));
    times.push_back(run.report.finished ? run.report.time : 999.0f);
    noLoop(RunRace({.scene = scene, .player = CarelessHand(uint64_t(seed)), .maxRaceSeconds = kLaps}),
           "careless seed " + std::to_string(seed));
  }
  const float react = Median(times);
  for (Policy p : {Policy::Hold, Policy::AirRelease, Policy::GroundHold}) {
    RaceRun run = RunRace({.scene = scene, .player = {.policy = p}, .maxRaceSeconds = kLaps});
    SCOPED_TRACE(run.report.ToJson());
    ASSERT_GE(run.farthest, kDrove) << autopilot::PolicyName(p) << " never drove";
    noLoop(run, autopilot::PolicyName(p));
    if (run.report.finished) {
      EXPECT_GE(run.report.time, 1.1f * react) << autopilot::PolicyName(p) << " without any timing is within 10 % of "
                                               << "the reacting player's median " << react << " s";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Circuits, CircuitSkillTest, ::testing::ValuesIn(Circuits()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
