// [Content][Garage] the career runner's garage part through the real screen: buying, the
// choice of car, the prize spins, and the race that follows driven in the chosen car.
#include <gtest/gtest.h>

#include <optional>

#include "data/data_manager.h"
#include "data/save_files.h"
#include "tests/support/headless_game.h"
#include "tools/autopilot/career.h"

namespace {

using namespace kelvo;

// Each career test starts from prepared save files, lets the career system work the garage and one
// race through the real screens, and compares the saves read back afterwards with the line the run
// wrote. Career does all of this and hands back a CareerRun, so the tests themselves only hold a
// plan and its expected balance. The saves and the career system must both be in place before the
// boot scene starts. The last test calls the parser of buy pairs alone, without a game.
struct CareerRun {
  bool failed = false;
  std::string failure;
  std::string line;
  SafeData safe;
  PlayerData player;
  int raceCoins = 0, raceDiamonds = 0;  // what the level 1 race credited
};

// One career race from the boot scene, starting from saves with these currencies.
CareerRun Career(float coin1, float coin2, autopilot::GaragePlan plan) {
  test_support::HeadlessGame game("garage", {.autopilot = true});
  SaveSettings settings;
  settings.dataDir = game.dir.string();
  SaveFiles files(settings);
  SafeData safe(8);
  safe.coin1 = coin1;
  safe.coin2 = coin2;
  EXPECT_TRUE(files.saveSafe(safe));
  EXPECT_TRUE(files.savePlayer(PlayerData(DataManager::LevelCount())));
  EXPECT_TRUE(files.saveVersion());

  autopilot::CareerSystem::Options options;
  options.races = 1;
  options.garage = std::move(plan);
  auto& career = static_cast<autopilot::CareerSystem&>(
      game.engine->AddSystem(std::make_unique<autopilot::CareerSystem>(options, *game.pilot)));
  CareerRun run;
  career.onLine = [&run](const std::string& line) { run.line = line; };
  EXPECT_TRUE(game.Boot("Boot"));
  for (int i = 0; i < 60 * 300 && !career.finished(); ++i) game.Frames(1);
  EXPECT_TRUE(career.finished()) << "the career did not end";
  run.failed = career.failed();
  run.failure = career.failure();
  if (auto s = files.readSafe()) run.safe = *s;
  if (auto p = files.readPlayer()) run.player = *p;
  run.raceCoins = game.pilot->report().coins;
  run.raceDiamonds = game.pilot->report().diamonds;
  return run;
}

TEST(GarageCareer, BuysACarAndItsColourThroughTheButtonsAndRacesLevelOneInIt) {
  CareerRun run = Career(0, 40, {.buys = {{1, 2}}, .spins = 0, .seed = std::nullopt});
  ASSERT_FALSE(run.failed) << run.failure;
  EXPECT_TRUE(run.safe.ownsCar(1));
  EXPECT_TRUE(run.safe.ownedColors.get(1, 0)) << "the car comes in colour 0";
  EXPECT_TRUE(run.safe.ownedColors.get(1, 2));
  EXPECT_EQ(run.player.selectedCar, 1);
  EXPECT_EQ(run.player.selectedColor, 2);
  EXPECT_EQ(run.raceDiamonds, 3) << "level 1's first three stars";
  // 40 less 10 for the car and 5 for colour 2, plus the race's 3, leaves 28. Colour 0 comes with
  // the car and is not charged.
  EXPECT_FLOAT_EQ(run.safe.coin2, 40 - 10 - 5 + 3) << "the car's price and half of it for the colour";
  // The line names the car twice, as selected and as raced. Checking both catches a choice that is
  // saved but does not reach the race.
  EXPECT_NE(run.line.find("\"selectedCar\":1,\"selectedColor\":2"), std::string::npos) << run.line;
  EXPECT_NE(run.line.find("\"racedCar\":1,\"racedColor\":2"), std::string::npos) << "seen in the race scene: " << run.line;
}

TEST(GarageCareer, SpinsWhileTheCoinsAllowAndTheSameSeedDrawsTheSameCars) {
  // Five spins are asked for, but at 100 coins each the balance goes 250, 150, 50 and the third no
  // longer fits.
  const autopilot::GaragePlan plan{.buys = {}, .spins = 5, .seed = 11};
  CareerRun first = Career(250, 0, plan);
  ASSERT_FALSE(first.failed) << first.failure;
  EXPECT_GT(first.raceCoins, 0);
  EXPECT_FLOAT_EQ(first.safe.coin1, 250 - 200 + float(first.raceCoins)) << "two spins paid, the third not affordable";
  CareerRun again = Career(250, 0, plan);
  ASSERT_FALSE(again.failed) << again.failure;
  EXPECT_EQ(again.safe.ownedCars, first.safe.ownedCars);
  EXPECT_FLOAT_EQ(again.safe.coin2, first.safe.coin2);
  EXPECT_FALSE(first.safe.ownsCar(5));
  EXPECT_FALSE(first.safe.ownsCar(7));
  // Winning cars does not change the choice: the race is still driven in car 0 with colour 0.
  EXPECT_NE(first.line.find("\"racedCar\":0,\"racedColor\":0"), std::string::npos) << first.line;
}

TEST(GarageCareer, ABuyWithoutEnoughDiamondsOrOfAPrizeCarEndsTheRunNamingIt) {
  struct Case {
    float coin2;
    std::pair<int, int> buy;
    const char* says;
  } cases[] = {{9, {1, 0}, "not enough diamonds to buy car 1 (BOLT)"},
               {500, {7, 0}, "car 7 (PHANTOM) is a prize car"},
               {500, {2, 5}, "car 2 (DUNE HOPPER) has no colour 5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    CareerRun run = Career(0, c.coin2, {.buys = {c.buy}, .spins = 0, .seed = std::nullopt});
    EXPECT_TRUE(run.failed);
    EXPECT_NE(run.failure.find(c.says), std::string::npos) << run.failure;
    // An unchanged balance also shows that no three-star race followed, which would have added 3.
    EXPECT_FLOAT_EQ(run.safe.coin2, c.coin2) << "nothing bought";
  }
}

TEST(GarageCareer, BuyPairsAreTwoZeroBasedIndexes) {
  struct Case {
    const char* text;
    bool ok;
    int car, colour;
  } cases[] = {{"1:2", true, 1, 2}, {"0:0", true, 0, 0}, {"12:4", true, 12, 4}, {"1", false, 0, 0},
               {"1:", false, 0, 0}, {":2", false, 0, 0}, {"-1:0", false, 0, 0}, {"1:2:3", false, 0, 0},
               {"a:b", false, 0, 0}, {"1 :2", false, 0, 0}};
  for (const Case& c : cases) {
    // No accepted case expects -9, so a parser that returns true without writing the pair fails
    // the comparison.
    std::pair<int, int> pair{-9, -9};
    std::string error;
    EXPECT_EQ(autopilot::ParseBuy(c.text, pair, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(pair, std::make_pair(c.car, c.colour)) << c.text;
    } else {
      EXPECT_NE(error.find(c.text), std::string::npos) << "the message quotes the bad value: " << error;
    }
  }
}

}  // namespace
