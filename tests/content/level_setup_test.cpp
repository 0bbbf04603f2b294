// The practice course: a level index past the table selects the "test" row, whose scene
// "LevelSetup" loads through the level loader like any level and races that row.
#include <gtest/gtest.h>

#include "data/data_manager.h"
#include "engine/core/core.h"
#include "flow/flow.h"
#include "race/race.h"
#include "tests/support/headless_game.h"

using namespace kelvo;

namespace {

// Selects the index just past the table's last level, 29, and follows that choice from the main
// menu through the loader into a running race. The row is selected before the scene loads, and the
// same row must still be current once the race runs. The loader is fetched only when the menu is
// up.
TEST(LevelSetup, SelectLevel30LoadsThePracticeCourseWithItsOwnRow) {
  test_support::HeadlessGame game("setup");
  ASSERT_TRUE(game.Boot("Boot"));
  for (int i = 0; i < 600 && SceneManager::GetActiveScene().name() != "Levels/MainMenu"; ++i) game.Frames(1);
  ASSERT_EQ(SceneManager::GetActiveScene().name(), "Levels/MainMenu");
  DataManager* data = test_support::HeadlessGame::data();
  ASSERT_TRUE(data);

  data->SelectLevel(30);
  data->gameMode = 0;
  const auto row = data->currentLevel;
  ASSERT_TRUE(row);
  EXPECT_EQ(row->levelScene, "LevelSetup");
  EXPECT_EQ(row->levelName, "test");
  EXPECT_EQ(row->time, 25.0f);
  EXPECT_EQ(row->damage, 30.0f);
  EXPECT_EQ(row->levelIndex, 0);
  // Going through the whole table shows that the index did not wrap round to a regular level.
  for (const auto& level : data->levelDatas) EXPECT_NE(level, row) << "a stand-alone row, not one of the table";

  LevelLoader* loader = LevelLoader::instance.get();
  ASSERT_TRUE(loader);
  loader->LoadLevel("Levels/" + row->levelScene);
  loader->StartLevel();
  // Starting the level does not put the race in place at once, so frames run until it appears, 600
  // at most.
  for (int i = 0; i < 600 && !test_support::HeadlessGame::race(); ++i) game.Frames(1);
  game.Frames(2);
  ASSERT_EQ(SceneManager::GetActiveScene().name(), "Levels/LevelSetup");
  GameManager* gm = test_support::HeadlessGame::race();
  ASSERT_TRUE(gm && gm->driver) << "a race with its car";
  EXPECT_GT(gm->trackChepoints.size(), 2u);
  EXPECT_EQ(data->currentLevel, row) << "the scene races the row that selected it";
  EXPECT_EQ(data->gameMode, 0);
  EXPECT_EQ(SceneManager::GetBuildIndexByName("Levels/LevelSetup"), SceneManager::sceneCountInBuildSettings() - 1)
      << "last in the build list";
}

}  // namespace
