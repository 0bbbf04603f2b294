// [Content][Cars] the garage's prices against what races pay, and the cars' character bars.
#include <gtest/gtest.h>

#include <algorithm>

#include "content/cars/cars.h"
#include "content/cars/character.h"

namespace {

using content::CarDesigns;

// What the game pays in coin2: a level's first three-star finish 3, an online race 1.
constexpr int kDiamondsPerLevel = 3;
constexpr int kDiamondsPerOnlineRace = 1;
constexpr int kLevels = 30;

bool ForSale(int car) { return car != content::kPrizeCarA && car != content::kPrizeCarB; }

// A car with its four other colours: the price, and half of it per colour.
int FullCarCost(int price) { return price + 4 * (price / 2); }

TEST(GarageEconomy, EveryCarTheSpinCanDrawPaysSomethingAsADuplicate) {
  const auto& cars = CarDesigns();
  for (int i = 0; i < int(cars.size()); ++i) {
    if (ForSale(i)) {
      EXPECT_GE(cars[size_t(i)].price / 10, 1) << cars[size_t(i)].name << ": a spin must never pay +0";
    }
  }
}

TEST(GarageEconomy, AFirstCarAfterAFewLevelsAndMostOfTheGarageOverTheCareer) {
  const auto& cars = CarDesigns();
  int cheapest = 1 << 30, garage = 0;
  for (int i = 1; i < int(cars.size()); ++i)
    if (ForSale(i)) cheapest = std::min(cheapest, cars[size_t(i)].price);
  for (int i = 0; i < int(cars.size()); ++i)
    if (ForSale(i)) garage += i == 0 ? 4 * (cars[0].price / 2) : FullCarCost(cars[size_t(i)].price);
  EXPECT_LE(cheapest, 4 * kDiamondsPerLevel) << "a first car after at most four three-star levels";
  const int levelsOnly = kLevels * kDiamondsPerLevel;
  const int career = levelsOnly + kLevels * kDiamondsPerOnlineRace;  // one online race per level
  EXPECT_GT(garage, levelsOnly) << "the garage keeps something to race online for";
  // The spins (about fifteen over the career from the levels' coins) win most cars on top.
  EXPECT_GE(2 * career, garage) << "diamonds alone buy at least half of the garage";
}

TEST(GarageEconomy, CharacterBarsFollowTheTuning) {
  std::vector<content::CarDesign> designs(3);
  designs[1].tuning.mass = content::CarTuning{}.mass + 300;  // heavier: slower, floats longer
  designs[2].tuning.sidewaysStiffness = 4;  // grippier
  const auto bars = content::CarCharacters(designs);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_FLOAT_EQ(bars[1].speed, 0.3f);
  EXPECT_FLOAT_EQ(bars[0].speed, 1.0f);
  EXPECT_FLOAT_EQ(bars[2].grip, 1.0f);
  EXPECT_FLOAT_EQ(bars[0].grip, 0.3f);
  EXPECT_GT(bars[1].air, bars[0].air);
  EXPECT_FLOAT_EQ(content::CarCharacters(std::vector<content::CarDesign>(2))[0].grip, 0.65f) << "all equal";
  for (const auto& c : content::CarCharacters(CarDesigns()))
    for (float v : {c.speed, c.grip, c.air}) {
      EXPECT_GE(v, 0.3f);
      EXPECT_LE(v, 1.0f);
    }
}

}  // namespace
