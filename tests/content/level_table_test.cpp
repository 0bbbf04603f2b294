// The level table is built from the level files (each file's objective, unlock and coins):
// the built scene must lay exactly the row's count of coins on the road and race its own row.
#include <gtest/gtest.h>

#include <string>

#include "content/tracks/track.h"
#include "data/data_manager.h"
#include "engine/core/core.h"
#include "race/race.h"
#include "tests/support/headless_game.h"

using namespace kelvo;

namespace {

class LevelTableTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LevelTableTest, TheSceneLaysTheTablesCoins) {
  const int number = std::atoi(GetParam().c_str() + 5);
  ASSERT_GE(number, 1);
  ASSERT_LE(number, DataManager::LevelCount()) << "a level file without a row in the level table";
  const auto row = DataManager::LevelTable()[size_t(number - 1)];
  ASSERT_EQ(row->levelScene, GetParam());
  std::string error;
  auto spec = content::LoadTrack(GetParam(), error);
  ASSERT_TRUE(spec) << error;
  EXPECT_EQ(spec->coins, row->coins) << "the row's coins are the file's coins statement";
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
  EXPECT_EQ(data->currentLevel->levelScene, GetParam()) << "the scene races its own row";
}

INSTANTIATE_TEST_SUITE_P(Files, LevelTableTest, ::testing::ValuesIn(content::LevelFileNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(BuildList, TheThirtyLevelsFollowTheMenusInTableOrderAndThePracticeCourseComesLast) {
  test_support::HeadlessGame game("build-list");  // registers the game's scenes
  const auto table = DataManager::LevelTable();
  ASSERT_EQ(table.size(), 30u);
  ASSERT_GE(SceneManager::sceneCountInBuildSettings(), 2 + int(table.size()) + 1);
  for (int i = 0; i < int(table.size()); ++i) {
    SCOPED_TRACE(table[size_t(i)]->levelScene);
    EXPECT_EQ(SceneManager::GetSceneNameByBuildIndex(2 + i), "Levels/" + table[size_t(i)]->levelScene);
  }
  EXPECT_EQ(SceneManager::GetSceneNameByBuildIndex(SceneManager::sceneCountInBuildSettings() - 1), "Levels/LevelSetup");
}

}  // namespace
