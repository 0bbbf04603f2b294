// Every car on every level, as a player meets them: each earns the level's time star on the
// autopilot's line, clears everything ahead from rest at every checkpoint (a respawn never
// traps it), comes to rest on the road after the finish, and a boosted car cannot fly over
// the finish; no car for sale is slower than the free starter car and the prize cars are
// faster than both. And the figures the track builder's drive rules assume hold for every car.
// One case per level and car, so that ctest runs them in parallel and a new level file is
// covered at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "content/cars/cars.h"
#include "tests/support/race_runs.h"
#include "track/track_rules.h"
#include "vehicle/driver.h"

using namespace test_support;

namespace {

struct LevelCar {
  std::string level;
  int car;
};

std::vector<LevelCar> AllLevelsAndCars() {
  std::vector<LevelCar> out;
  for (const std::string& level : LevelFileNames())
    for (int car = 0; car < content::kCarCount; ++car) out.push_back({level, car});
  return out;
}

class CarOnLevelTest : public ::testing::TestWithParam<LevelCar> {};

TEST_P(CarOnLevelTest, EarnsTheTimeStarAndNoCheckpointTrapsIt) {
  const LevelCar& p = GetParam();
  const std::string scene = "Levels/" + p.level;
  RaceRun run = RunRace({.scene = scene, .car = p.car, .player = {}});
  SCOPED_TRACE(run.report.ToJson());
  EXPECT_TRUE(run.timeStar()) << "time " << run.lastTime << " of " << run.objective << " s";
  EXPECT_EQ(run.respawns, 0);
  EXPECT_TRUE(run.cameToRest) << "stopped after the finish";
  EXPECT_TRUE(run.restOnRoad) << "on the road, " << run.restDistance << " m past the finish";

  for (int cp = 0; cp < run.report.checkpointsTotal; ++cp) {
    SCOPED_TRACE("from rest at checkpoint " + std::to_string(cp + 1));
    RaceRun from = RunRace({.scene = scene, .car = p.car, .player = {}, .fromCheckpoint = cp});
    EXPECT_TRUE(from.report.finished) << from.report.ToJson();
    EXPECT_EQ(from.respawns, 0) << "it clears every jump ahead at the first try";
  }
}

std::string Name(const ::testing::TestParamInfo<LevelCar>& info) {
  return info.param.level + "_Car" + std::to_string(info.param.car);
}

INSTANTIATE_TEST_SUITE_P(Levels, CarOnLevelTest, ::testing::ValuesIn(AllLevelsAndCars()), Name);

// The garage's promise on the autopilot's line: what a player buys is never a step back
// from the starter car, and a prize car is a little quicker than anything in the shop.
class CarRankingTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CarRankingTest, NoCarForSaleIsSlowerThanTheStarterAndThePrizeCarsAreFaster) {
  const std::string scene = "Levels/" + GetParam();
  std::vector<float> times;
  // Each car's time is the median of three starts (the clean ones; the first must be):
  // at the millisecond one landing's luck (some 80 ms on a long flight) would otherwise
  // decide the order.
  for (int car = 0; car < content::kCarCount; ++car) {
    std::vector<float> starts;
    for (int settle : {10, 11, 12}) {
      RaceRun run = RunRace({.scene = scene, .car = car, .player = {}, .settleFrames = settle});
      const bool clean = run.report.finished && run.respawns == 0;
      if (settle == 10) ASSERT_TRUE(clean) << content::CarDesigns()[size_t(car)].name << " " << run.report.ToJson();
      if (clean) starts.push_back(run.report.time);
    }
    times.push_back(Median(starts));
  }
  const float starter = times[0];
  float bestForSale = starter;
  for (int car = 1; car < content::kCarCount; ++car) {
    if (car == content::kPrizeCarA || car == content::kPrizeCarB) continue;
    EXPECT_LE(times[size_t(car)], starter) << content::CarDesigns()[size_t(car)].name << " against the starter car";
    bestForSale = std::min(bestForSale, times[size_t(car)]);
  }
  for (int car : {content::kPrizeCarA, content::kPrizeCarB}) {
    SCOPED_TRACE(content::CarDesigns()[size_t(car)].name);
    // Half a per cent: a few frames on the shortest level, a clear gap on the longest.
    EXPECT_LE(times[size_t(car)], starter * 0.995f) << "starter " << starter << " s";
    EXPECT_LT(times[size_t(car)], bestForSale) << "the quickest car for sale";
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, CarRankingTest, ::testing::ValuesIn(LevelFileNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

class CarRunUpTest : public ::testing::TestWithParam<int> {};

TEST_P(CarRunUpTest, TheDriveRulesFiguresHoldForTheCar) {
  const track::DriveRules& rules = track::kDriveRules;
  std::vector<float> speeds;
  for (const auto& point : rules.runUp)
    if (point.kmh > 0) speeds.push_back(point.kmh);
  RunUpProfile profile = MeasureRunUp(GetParam(), speeds);
  size_t k = 0;
  for (const auto& point : rules.runUp) {
    if (point.kmh <= 0) continue;
    SCOPED_TRACE(std::to_string(int(point.kmh)) + " km/h");
    EXPECT_GE(profile.distances[k], 0.0f) << "reached at all";
    EXPECT_LE(profile.distances[k], point.metres) << "no later than the rules assume";
    ++k;
  }
  EXPECT_GE(profile.topSpeedKmh * (1 / 3.6f), rules.topSpeed);
  // In the air: gravity plus the air down force and air control's pull, both fixed forces.
  const float fall = rules.gravity + Driver::kDrive.airDownForce * (1 + Driver::kDrive.airPullForceFactor) / profile.mass;
  EXPECT_LE(fall, rules.airGravity) << "falls no faster than the run-up rule assumes";
  EXPECT_GE(fall, rules.floatGravity) << "floats no longer than the finish rule assumes";
}

INSTANTIATE_TEST_SUITE_P(Cars, CarRunUpTest, ::testing::Range(0, content::kCarCount));

}  // namespace
