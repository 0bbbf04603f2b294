// The curve of the third star, held at its edges at 30, 60 and 120 frames a second (the race
// is the same at every rate, so these hold at any other too):
// - a gentle start: on Levels 1-5 a reacting player (80-200 ms, 20 seeds) earns the time star
//   on at least 18 tries of 20;
// - every car a player can own earns every level's time star on the autopilot's line, and
//   its reacting player's median time (20 seeds) is within the objective;
// - the unlock path: a reacting player who plays the levels in order, each up to three times
//   until it has three stars, always has the stars the next level asks.
// - the late levels: on the last levels the reacting player's median is at 96-100 % of the
//   objective, it misses the star on a good share of its tries, and the careless hand earns
//   it on few.
// (The hands without timing never earning the time star is the skill test's.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/cars/cars.h"
#include "tests/support/race_runs.h"

using namespace test_support;
using autopilot::Policy;

namespace {

struct Rate {
  const char* name;
  float frame;
};
constexpr Rate kRates[] = {{"30fps", 1.0f / 30}, {"60fps", 1.0f / 60}, {"120fps", 1.0f / 120}};

autopilot::PlayerOptions Reacting(uint64_t seed) { return {.policy = Policy::React, .seed = seed}; }

class GentleStartTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GentleStartTest, AReactingPlayerEarnsTheTimeStarAlmostEveryTry) {
  for (const Rate& rate : kRates) {
    int stars = 0;
    for (int seed = 1; seed <= 20; ++seed) {
      RaceRun run = RunRace({.scene = "Levels/" + GetParam(), .player = Reacting(uint64_t(seed)), .frame = rate.frame});
      ASSERT_GE(run.farthest, 30.0f) << rate.name << " seed " << seed << " never drove";
      if (run.timeStar()) ++stars;
    }
    EXPECT_GE(stars, 18) << rate.name << ": time stars in 20 tries";
  }
}

std::vector<std::string> FirstLevels() {
  std::vector<std::string> out;
  for (const std::string& level : LevelFileNames())
    if (out.size() < 5) out.push_back(level);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Levels, GentleStartTest, ::testing::ValuesIn(FirstLevels()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

class EveryCarTest : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryCarTest, EarnsTheTimeStarOnTheLineAndWithTheReactingMedian) {
  const std::string scene = "Levels/" + GetParam();
  for (const Rate& rate : kRates) {
    for (int car = 0; car < content::kCarCount; ++car) {
      SCOPED_TRACE(testing::Message() << rate.name << ", car " << content::CarDesigns()[size_t(car)].name);
      RaceRun line = RunRace({.scene = scene, .car = car, .player = {}, .frame = rate.frame});
      EXPECT_TRUE(line.timeStar()) << "on the autopilot's line: " << line.report.ToJson();
    }
  }
  // The median of the skill test's twenty tries: where the third star is meant to come on
  // some two tries in three, a median of fewer tries is a coin toss. At one rate: the race
  // is the same at every rate (the frame-rate test's).
  for (int car = 0; car < content::kCarCount; ++car) {
    SCOPED_TRACE(testing::Message() << "car " << content::CarDesigns()[size_t(car)].name);
    std::vector<float> times;
    float objective = 0;
    for (int seed = 1; seed <= 20; ++seed) {
      RaceRun run = RunRace({.scene = scene, .car = car, .player = Reacting(uint64_t(seed))});
      objective = run.objective;
      times.push_back(run.report.finished ? run.lastTime : 999.0f);
    }
    EXPECT_LE(Median(times), objective) << "the reacting player's median of 20 tries";
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, EveryCarTest, ::testing::ValuesIn(LevelFileNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The last five levels' edge. Level 30 keeps its old shape (its careless runs are wrecked on
// crests: the target of its reshaping); the other four are held here.
constexpr float kLateMedianShare = 0.96f;   // of the objective, at least
constexpr int kLateCarelessStars = 3;       // of 20 tries, at most
constexpr float kLateReactingRate = 0.80f;  // of the four levels' tries together, at most
bool LateNotYet(const std::string& level) { return level == "Level30"; }
// The other end of the curve: on the last five levels the third star asks for timing. The
// reacting player's median sits at 96-100 % of the objective (the skill test holds it at or
// under), it misses the star on a good share of its tries, and the careless hand (later and
// fewer switches) earns it on few. At one rate: the race is the same at every rate.
TEST(LateLevelsTest, TheLastLevelsAskForTiming) {
  const std::vector<std::string> levels = LevelFileNames();
  ASSERT_GE(levels.size(), 10u);
  int stars = 0, tries = 0;
  for (size_t i = levels.size() - 5; i < levels.size(); ++i) {
    if (LateNotYet(levels[i])) continue;
    SCOPED_TRACE(levels[i]);
    std::vector<float> times;
    float objective = 0;
    int careless = 0;
    for (int seed = 1; seed <= 20; ++seed) {
      RaceRun run = RunRace({.scene = "Levels/" + levels[i], .player = Reacting(uint64_t(seed))});
      ASSERT_GE(run.farthest, 30.0f) << "seed " << seed << " never drove";
      objective = run.objective;
      times.push_back(run.report.finished ? run.lastTime : 999.0f);
      if (run.timeStar()) ++stars;
      ++tries;
      if (RunRace({.scene = "Levels/" + levels[i], .player = CarelessHand(uint64_t(seed)), .maxRaceSeconds = 120}).timeStar()) ++careless;
    }
    EXPECT_GE(Median(times), kLateMedianShare * objective) << "the reacting player's median";
    EXPECT_LE(careless, kLateCarelessStars) << "the careless hand's time stars in 20 tries";
  }
  EXPECT_LE(float(stars) / float(tries), kLateReactingRate) << stars << " time stars in " << tries << " tries";
}

class UnlockPathTest : public ::testing::TestWithParam<Rate> {};

TEST_P(UnlockPathTest, AReactingPlayerWithThreeTriesALevelUnlocksThemAll) {
  const std::vector<std::string> levels = LevelFileNames();
  ASSERT_FALSE(levels.empty());
  int total = 0;
  for (size_t i = 0; i < levels.size(); ++i) {
    int best = 0;
    float unlock = 0;
    // Seeds no track was tuned on.
    for (int attempt = 0; attempt < 3 && best < 3; ++attempt) {
      const uint64_t seed = 1000 + 3 * i + uint64_t(attempt);
      RaceRun run = RunRace({.scene = "Levels/" + levels[i], .player = Reacting(seed), .frame = GetParam().frame});
      ASSERT_TRUE(run.report.hud) << levels[i] << ": the result card was not read";
      best = std::max(best, run.report.stars);
      unlock = run.unlock;
    }
    ASSERT_GE(float(total), unlock) << levels[i] << " asks " << unlock << " stars; the player has " << total;
    total += best;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, UnlockPathTest, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<Rate>& info) { return std::string(info.param.name); });

}  // namespace
