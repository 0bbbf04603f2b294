// [Career][Finish] What a finished race earns, judged by the rules alone: the level table's
// objectives, the stars and their pay, the best time, the level opened next, the practice
// course that stores nothing; and the circuit's pay.
#include <gtest/gtest.h>

#include "career/race_finish.h"
#include "tests/career/world_fixture.h"

namespace kelvo::career {
namespace {

using testing::WorldFixture;

struct FinishCase {
  const char* name;
  int level;          // table row; -1: a practice course outside the table
  int storedStars;    // on that row before the race
  float storedBest;   // 0 none
  int otherStars;     // stored on the other rows together (opens the next level)
  LevelOutcome outcome;
  // expected
  bool met[3];
  int stars, coins, diamonds;
  bool newBest;
  float bestTime;
  int storedAfter;
  int nextLevel;
};

// Row 0 asks 10 s and 50 %; row i opens at 2 * i stars; track coins 4 in every race.
const FinishCase kFinishes[] = {
    {"FirstThreeStars", 0, 0, 0, 0, {9.5f, 3, 3, 20.7f, 4}, {1, 1, 1}, 3, 4 + 15 + 10, 3, true, 9.5f, 3, 1},
    {"TimeOnTheObjectiveCounts", 0, 0, 0, 0, {10.0f, 3, 3, 0, 4}, {1, 1, 1}, 3, 29, 3, true, 10.0f, 3, 1},
    {"TimeATenthOver", 0, 0, 0, 0, {10.1f, 3, 3, 0, 4}, {0, 1, 1}, 2, 4 + 10, 0, true, 10.1f, 2, 1},
    {"DamageInWholePercent", 0, 0, 0, 0, {9, 3, 3, 50.9f, 4}, {1, 1, 1}, 3, 29, 3, true, 9, 3, 1},
    {"DamageOver", 0, 0, 0, 0, {9, 3, 3, 51.0f, 4}, {1, 1, 0}, 2, 14, 0, true, 9, 2, 1},
    {"ACheckpointMissed", 0, 0, 0, 0, {9, 2, 3, 0, 4}, {1, 0, 1}, 2, 14, 0, true, 9, 2, 1},
    {"NothingMet", 0, 0, 0, 0, {12, 1, 3, 80, 4}, {0, 0, 0}, 0, 4, 0, true, 12, 0, -1},
    {"NoBetterThanStored", 0, 3, 9.0f, 0, {9.5f, 3, 3, 0, 4}, {1, 1, 1}, 3, 4, 0, false, 9.0f, 3, 1},
    {"FasterWithFewerStars", 0, 3, 9.0f, 0, {8.0f, 2, 3, 0, 4}, {1, 0, 1}, 2, 4, 0, true, 8.0f, 3, 1},
    {"OneStarMore", 0, 1, 9.0f, 0, {9.5f, 2, 3, 0, 4}, {1, 0, 1}, 2, 4 + 5, 0, false, 9.0f, 2, 1},
    {"SlowerToTheThirdStar", 0, 1, 8.0f, 0, {9.9f, 3, 3, 0, 4}, {1, 1, 1}, 3, 4 + 10 + 10, 3, false, 8.0f, 3, 1},
    {"NextStillClosed", 1, 0, 0, 0, {9, 3, 3, 0, 0}, {1, 1, 1}, 3, 25, 3, true, 9, 3, -1},
    {"NextOpenedByOtherLevels", 1, 0, 0, 1, {9, 3, 3, 0, 0}, {1, 1, 1}, 3, 25, 3, true, 9, 3, 2},
    {"LastLevelOpensNothing", 3, 0, 0, 9, {9, 3, 3, 0, 0}, {1, 1, 1}, 3, 25, 3, true, 9, 3, -1},
    {"PracticeStoresNothing", -1, 2, 7.0f, 0, {9, 3, 3, 0, 4}, {1, 1, 1}, 3, 4, 0, false, 9, 2, -1},
};

void PrintTo(const FinishCase& c, std::ostream* os) { *os << c.name; }

class FinishLevelTest : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FinishLevelTest, JudgesPaysStoresAndOpens) {
  const FinishCase& c = GetParam();
  WorldFixture f;
  const int row = c.level < 0 ? 0 : c.level;
  f.player.stars[size_t(row)] = c.storedStars;
  f.player.times[size_t(row)] = c.storedBest;
  // Stars of the other rows, on the row after `row` unless that is the one judged next.
  f.player.stars[size_t(row == 0 ? 3 : 0)] += c.otherStars;
  f.safe.coin1 = 100;
  f.safe.coin2 = 7;
  // A practice course shares row 0's index but is not the table's row.
  LevelData practice(0, "test", "LevelSetup", 10, 50, 0, 0);
  const LevelData& level = c.level < 0 ? practice : *f.table[size_t(c.level)];
  World world = f.world();

  const LevelResult r = FinishLevel(world, level, c.outcome);

  EXPECT_EQ(r.timeMet, c.met[0]);
  EXPECT_EQ(r.checkpointsMet, c.met[1]);
  EXPECT_EQ(r.damageMet, c.met[2]);
  EXPECT_EQ(r.stars, c.stars);
  EXPECT_EQ(r.starsBefore, c.level < 0 ? 0 : c.storedStars);
  EXPECT_EQ(r.coins, c.coins);
  EXPECT_EQ(r.diamonds, c.diamonds);
  EXPECT_EQ(f.safe.coin1, 100.0f + float(c.coins)) << "coin1 credited as shown";
  EXPECT_EQ(f.safe.coin2, 7.0f + float(c.diamonds)) << "coin2 credited as shown";
  EXPECT_EQ(r.newBest, c.newBest);
  EXPECT_EQ(r.bestTime, c.bestTime);
  EXPECT_EQ(f.player.stars[size_t(row)], c.storedAfter);
  EXPECT_EQ(f.player.times[size_t(row)], c.level < 0 ? c.storedBest : c.bestTime);
  EXPECT_EQ(r.practice, c.level < 0);
  EXPECT_EQ(r.nextLevel, c.nextLevel);
  EXPECT_EQ(f.saves.player, 1);
  EXPECT_EQ(f.saves.safe, 1);
  EXPECT_TRUE(r.saved);
}

INSTANTIATE_TEST_SUITE_P(Cases, FinishLevelTest, ::testing::ValuesIn(kFinishes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FinishLevel, AFailedSaveIsReportedAndTheCreditStays) {
  WorldFixture f;
  f.saves.fail = true;
  World world = f.world();
  const LevelResult r = FinishLevel(world, *f.table[0], {9, 3, 3, 0, 4});
  EXPECT_FALSE(r.saved);
  EXPECT_EQ(f.safe.coin1, 29.0f) << "the progress stays in memory for the next save";
  EXPECT_EQ(f.saves.player, 1);
  EXPECT_EQ(f.saves.safe, 1) << "the second file is still tried";
}

TEST(FinishCircuit, PaysTheTimeRewardAndADiamond) {
  struct Case {
    float time, opponent, best;
    int trackCoins;
    bool won, post;
    int coins;
  };
  const Case cases[] = {
      {44.0f, 50.0f, 0, 3, true, true, 3 + 5 + 18},   // 36 s under 80: half of it
      {50.0f, 44.0f, 48.0f, 0, false, false, 5 + 15},  // lost, slower than the best
      {44.0f, 0, 45.0f, 0, true, true, 5 + 18},        // no opponent: won
      {79.9f, 90.0f, 0, 0, true, true, 5},             // 1 s under 80 pays nothing more
      {78.0f, 90.0f, 0, 0, true, true, 6},
      {120.0f, 90.0f, 0, 0, false, true, 5},
      {44.0f, 44.0f, 44.0f, 0, false, false, 23},      // a tie neither wins nor posts
  };
  for (const Case& c : cases) {
    WorldFixture f;
    World world = f.world();
    const CircuitResult r = FinishCircuit(world, c.time, c.opponent, c.best, c.trackCoins);
    EXPECT_EQ(r.won, c.won) << c.time << " against " << c.opponent;
    EXPECT_EQ(r.post, c.post) << c.time << " against the best " << c.best;
    EXPECT_EQ(r.coins, c.coins) << c.time;
    EXPECT_EQ(r.diamonds, 1);
    EXPECT_EQ(f.safe.coin1, float(c.coins));
    EXPECT_EQ(f.safe.coin2, 1.0f);
    EXPECT_EQ(f.saves.safe, 1);
    EXPECT_EQ(f.saves.player, 0);
  }
}

}  // namespace
}  // namespace kelvo::career
