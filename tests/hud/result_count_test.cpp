// The result count on its own: whatever the frame times, it ends exactly on the payout,
// never above it on the way, with one star sound per star; a skip lands at once.
#include <gtest/gtest.h>

#include <vector>

#include "hud/result_count.h"

namespace {

ResultCount Count(int stars, int coins, int diamonds, int coinsBefore = 0, int diamondsBefore = 0) {
  ResultCount c;
  c.stars = stars;
  c.coins = coins;
  c.diamonds = diamonds;
  c.coinsBefore = coinsBefore;
  c.diamondsBefore = diamondsBefore;
  return c;
}

TEST(ResultCount, EndsExactlyOnThePayoutWhateverTheFrames) {
  struct Case {
    const char* what;
    std::vector<float> frames;  // repeated until done
  } cases[] = {
      {"60 frames a second", {1 / 60.0f}},
      {"a slow phone", {1 / 20.0f}},
      {"uneven frames", {0.004f, 0.05f, 0.017f, 0.2f, 0.001f}},
      {"one long stall", {10.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int coins : {0, 1, 7, 25, 999}) {
      ResultCount count = Count(3, coins, 3, 1250, 36);
      int chimes = 0, lastCoins = 0;
      for (size_t i = 0; !count.done() && i < 10000; ++i) {
        chimes += count.Step(c.frames[i % c.frames.size()]);
        EXPECT_GE(count.coinsShown(), lastCoins);
        EXPECT_LE(count.coinsShown(), coins);
        EXPECT_LE(count.diamondsShown(), 3);
        lastCoins = count.coinsShown();
      }
      EXPECT_TRUE(count.done());
      EXPECT_EQ(chimes, 3) << "one sound per star";
      EXPECT_EQ(count.coinsShown(), coins);
      EXPECT_EQ(count.diamondsShown(), 3);
      EXPECT_EQ(count.coinTotalShown(), 1250 + coins);
      EXPECT_EQ(count.diamondTotalShown(), 39);
    }
  }
}

TEST(ResultCount, StarsComeFirstThenTheCoinsAndASkipLandsAtOnce) {
  ResultCount count = Count(2, 40, 0);
  count.Step(ResultCount::kStarStep * 1.5f);
  EXPECT_EQ(count.starsShown(), 1);
  EXPECT_EQ(count.coinsShown(), 0) << "the coins wait for the stars";
  count.Skip();
  EXPECT_TRUE(count.done());
  EXPECT_EQ(count.starsShown(), 2);
  EXPECT_EQ(count.coinsShown(), 40);
  EXPECT_EQ(count.Step(1), 0) << "nothing more after the end";
}

}  // namespace
