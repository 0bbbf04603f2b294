// The level table is the one source of each level's objective, damage limit, unlock and
// coins; a level file says the course. Where a file also states the coins, the built scene
// must lay exactly the table's count on the road.
#include <gtest/gtest.h>

#include <string>

#include "content/tracks/track.h"
#include "data/data_manager.h"
#include "engine/core/core.h"
#include "race/race.h"
#include "tests/support/headless_game.h"

using namespace kelvo;

namespace {

// Holds three statements of the same levels against each other: the level files, the level table
// and the build list. The file names feed a parameterised test in which the number in a name picks
// the table row, and that row's coins must match both the file and the coins counted in the booted
// scene. The build list test only constructs the game and boots nothing.
std::vector<std::string> LevelFiles() {
  std::vector<std::string> levels;
  for (const std::string& name : content::TrackFileNames())
    if (name.rfind("Level", 0) == 0 && name != "LevelSetup") levels.push_back(name);
  return levels;
}

class LevelTableTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LevelTableTest, TheSceneLaysTheTablesCoins) {
  // Skips the five letters of "Level": "Level12" gives 12 and so row 11. atoi returns 0 where no
  // digits follow, and the check below stops that before number - 1 could wrap to a huge index.
  const int number = std::atoi(GetParam().c_str() + 5);
  ASSERT_GE(number, 1);
  ASSERT_LE(number, DataManager::kLevelCount) << "a level file without a row in the level table";
  const auto row = DataManager::LevelTable()[size_t(number - 1)];
  ASSERT_EQ(row->levelScene, GetParam());
  std::string error;
  auto spec = content::LoadTrack(GetParam(), error);
  ASSERT_TRUE(spec) << error;
  EXPECT_EQ(spec->coins, row->coins) << "the file's coins statement disagrees with the level table";
  EXPECT_EQ(spec->coins % spec->coinCluster, 0) << "only whole clusters are laid";

  test_support::HeadlessGame game("table-" + GetParam());
  ASSERT_TRUE(game.Boot("Levels/" + GetParam()));
  game.Frames(1);
  GameObject* coins = GameObject::Find("Coins");
  ASSERT_TRUE(coins);
  int laid = 0;
  for (int i = 0; i < coins->transform().childCount(); ++i)
    if (coins->transform().GetChild(i)->gameObject().GetComponent<Coin>()) ++laid;
  EXPECT_EQ(laid, row->coins);
  DataManager* data = test_support::HeadlessGame::data();
  ASSERT_TRUE(data);
  // The scene was booted directly, without a SelectLevel in this test.
  EXPECT_EQ(data->currentLevel->levelScene, GetParam()) << "the scene races its own row";
}

INSTANTIATE_TEST_SUITE_P(Files, LevelTableTest, ::testing::ValuesIn(LevelFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(BuildList, TheThirtyLevelsFollowTheMenusInTableOrderAndThePracticeCourseComesLast) {
  test_support::HeadlessGame game("build-list");  // registers the game's scenes
  // Two menus, the levels and the practice course are the minimum. Level i of the table sits at
  // build index 2 + i, and further scenes can only come between the last level and the practice
  // course.
  ASSERT_GE(SceneManager::sceneCountInBuildSettings(), 2 + DataManager::kLevelCount + 1);
  const auto table = DataManager::LevelTable();
  for (int i = 0; i < DataManager::kLevelCount; ++i) {
    SCOPED_TRACE(table[size_t(i)]->levelScene);
    EXPECT_EQ(SceneManager::GetSceneNameByBuildIndex(2 + i), "Levels/" + table[size_t(i)]->levelScene);
  }
  EXPECT_EQ(SceneManager::GetSceneNameByBuildIndex(SceneManager::sceneCountInBuildSettings() - 1), "Levels/LevelSetup");
}

}  // namespace
