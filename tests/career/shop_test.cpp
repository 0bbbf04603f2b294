// [Career][Shop] The garage's prices and what buying, spinning and the ad reward change.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "career/shop.h"
#include "tests/career/world_fixture.h"

namespace kelvo::career {
namespace {

using testing::WorldFixture;
using Kind = Offer::Kind;

// Cars 0..7 cost {0, 400, 600, 800, 1000, 0, 1200, 0}; cars 7 and 5 are the prize cars.
TEST(Shop, OffersFollowOwnershipAndThePrizeCars) {
  struct Case {
    const char* what;
    int car, colour;
    Kind kind;
    int price;
  } const cases[] = {
      {"car 0 in colour 0, owned from the start", 0, 0, Kind::Owned, 0},
      {"another colour of an owned car at half the price", 1, 3, Kind::Colour, 200},
      {"a car not owned at its price", 3, 2, Kind::Car, 800},
      {"an odd price halves down", 6, 1, Kind::Colour, 600},
      {"a prize car is not for sale", 5, 0, Kind::PrizeCar, 0},
      {"a won prize car's other colour is", 7, 3, Kind::Colour, 0},
      {"and its colour won is owned", 7, 2, Kind::Owned, 0},
      {"a car past the table", 8, 0, Kind::PrizeCar, 0},
      {"a car before it", -1, 0, Kind::PrizeCar, 0},
  };
  WorldFixture f({0, 400, 600, 800, 1000, 0, 1201, 0});
  f.safe.ownedCars[1] = f.safe.ownedCars[7] = f.safe.ownedCars[6] = true;
  f.safe.ownedColors.set(1, 0, true);
  f.safe.ownedColors.set(7, 2, true);
  World world = f.world();
  for (const Case& c : cases) {
    const Offer o = OfferFor(world, c.car, c.colour);
    EXPECT_EQ(o.kind, c.kind) << c.what;
    EXPECT_EQ(o.price, c.price) << c.what;
  }
}

TEST(Shop, BuyingTakesThePriceOnceAndOwnsTheCarInItsColour) {
  WorldFixture f;
  f.safe.coin2 = 1000;
  World world = f.world();
  ASSERT_TRUE(Buy(world, 3, 2));
  EXPECT_EQ(f.safe.coin2, 200.0f);
  EXPECT_TRUE(f.safe.ownsCar(3));
  EXPECT_TRUE(f.safe.ownedColors.get(3, 2));
  EXPECT_FALSE(f.safe.ownedColors.get(3, 0)) << "only the colour bought";
  EXPECT_EQ(f.saves.safe, 1);
  EXPECT_FALSE(Buy(world, 3, 2)) << "an owned pair is not sold again";
  EXPECT_FALSE(Buy(world, 3, 0)) << "400 for the colour, 200 held";
  EXPECT_FALSE(Buy(world, 7, 0)) << "a prize car";
  EXPECT_EQ(f.safe.coin2, 200.0f);
  EXPECT_EQ(f.saves.safe, 1) << "nothing bought, nothing saved";
  f.safe.coin2 = 400;
  EXPECT_TRUE(Buy(world, 3, 0));
  EXPECT_EQ(f.safe.coin2, 0.0f);
}

TEST(Shop, ExactPriceBuys) {
  WorldFixture f;
  f.safe.coin2 = 1000;
  World world = f.world();
  EXPECT_TRUE(Buy(world, 4, 0));
  EXPECT_EQ(f.safe.coin2, 0.0f);
}

TEST(Shop, TheSpinDrawsEveryCarButThePrizeCarsEvenly) {
  WorldFixture f;
  World world = f.world();
  std::mt19937 random(3);
  std::map<int, int> seen;
  const int draws = 6000;
  for (int i = 0; i < draws; ++i) ++seen[DrawPrizeCar(world, [&] { return uint32_t(random()); })];
  EXPECT_EQ(seen.count(5) + seen.count(7), 0u);
  ASSERT_EQ(seen.size(), 6u);
  for (auto [car, n] : seen) EXPECT_NEAR(n, draws / 6, draws / 6 / 5) << "car " << car;
  WorldFixture onlyPrizeCars({0, 0, 0, 0, 0, 0, 0, 0});
  onlyPrizeCars.cars.resize(1);  // one car, car 0, is not a prize car
  World one = onlyPrizeCars.world();
  EXPECT_EQ(DrawPrizeCar(one, [&] { return uint32_t(random()); }), 0);
}

TEST(Shop, AValueAboveTheLastWholeRangeIsDrawnAgain) {
  WorldFixture f;  // 8 cars: 2^32 is a multiple of 8, so use 6 of them
  f.cars.resize(6);
  World world = f.world();
  // 4294967292..4294967295 lie past the last whole range of 6; 4294967291 % 6 == 5 (a prize
  // car), 13 % 6 == 1.
  std::vector<uint32_t> values = {4294967295u, 4294967292u, 4294967291u, 13u};
  size_t next = 0;
  EXPECT_EQ(DrawPrizeCar(world, [&] { return values[next++]; }), 1);
  EXPECT_EQ(next, values.size());
}

TEST(Shop, ASpinGivesANewCarOrPaysATenthOfAnOwnedOne) {
  WorldFixture f;
  f.safe.coin1 = 250;
  f.safe.ownedCars[4] = true;
  World world = f.world();
  SpinResult r = Spin(world, 3);
  EXPECT_TRUE(r.spun);
  EXPECT_TRUE(r.newCar);
  EXPECT_TRUE(f.safe.ownsCar(3));
  EXPECT_TRUE(f.safe.ownedColors.get(3, 0));
  EXPECT_EQ(f.safe.coin1, 150.0f);
  r = Spin(world, 4);
  EXPECT_FALSE(r.newCar);
  EXPECT_EQ(r.payout, 100);
  EXPECT_EQ(f.safe.coin2, 100.0f);
  EXPECT_EQ(f.safe.coin1, 50.0f);
  EXPECT_EQ(f.saves.safe, 2);
  r = Spin(world, 1);
  EXPECT_FALSE(r.spun) << "50 coins do not pay a spin";
  EXPECT_FALSE(f.safe.ownsCar(1));
  EXPECT_EQ(f.saves.safe, 2);
}

TEST(Shop, TheAdRewardWaitsTenMinutes) {
  WorldFixture f;
  f.player.lastAdTime.ticks = 1'000'000'000'000LL;
  const DateTime last = f.player.lastAdTime;
  World world = f.world();
  auto after = [&](int64_t seconds) {
    DateTime t = last;
    t.ticks += seconds * DateTime::kTicksPerSecond;
    return t;
  };
  EXPECT_FALSE(AdRewardDue(f.player, after(600))) << "ten minutes exactly is not more than ten";
  EXPECT_FALSE(CreditAdReward(world, after(599)));
  EXPECT_EQ(f.safe.coin1, 0.0f);
  EXPECT_TRUE(CreditAdReward(world, after(601)));
  EXPECT_EQ(f.safe.coin1, 100.0f);
  EXPECT_EQ(f.player.lastAdTime.ticks, after(601).ticks);
  EXPECT_EQ(f.saves.player, 1);
  EXPECT_EQ(f.saves.safe, 1);
  EXPECT_FALSE(CreditAdReward(world, after(900))) << "the pause starts again";
  EXPECT_TRUE(AdRewardDue(f.player, after(1202)));
}

}  // namespace
}  // namespace kelvo::career
