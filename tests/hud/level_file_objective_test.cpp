// A level's objective lives in its file: a Level 1 whose file asks for other figures shows
// them on the objectives card and judges the finish by them, reached through the menus and
// driven by the autopilot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "hud/ui_manager.h"
#include "tests/support/headless_game.h"
#include "tools/autopilot/ui_tap.h"

namespace {

using namespace kelvo;

class LevelFileObjectiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Level 1's own file with its objective line changed: 40 s, 90 % damage.
    std::ifstream in(std::string(KELVO_SOURCE_DIR) + "/content/levels/Level1.track");
    std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::regex objective("^objective .*$", std::regex::multiline);
    ASSERT_TRUE(std::regex_search(text, objective)) << "Level1.track states its objective";
    text = std::regex_replace(text, objective, "objective 40 90 0");
    std::filesystem::create_directories(levels_.path());
    std::ofstream(levels_.path() / "Level1.track") << text;
    ::setenv("KELVO_LEVELS_DIR", levels_.string().c_str(), 1);
    game = std::make_unique<test_support::HeadlessGame>("objective-file", test_support::HeadlessGameOptions{.autopilot = true});
  }
  void TearDown() override {
    game.reset();
    ::unsetenv("KELVO_LEVELS_DIR");
  }
  bool Tap(const char* name) {
    autopilot::UiTapper tap;
    if (!tap.Tap(name)) {
      ADD_FAILURE() << tap.error();
      return false;
    }
    game->Frames(1);
    tap.Step();
    game->Frames(30);
    return true;
  }
  static std::string TextOf(const Ref<Text>& t) { return t ? t->text : "<none>"; }

  test_support::TempDataDir levels_{"objective-levels"};
  std::unique_ptr<test_support::HeadlessGame> game;
};

TEST_F(LevelFileObjectiveTest, TheFilesObjectiveReachesTheCardAndTheResult) {
  ASSERT_TRUE(game->Boot("Boot"));
  for (int i = 0; i < 600 && SceneManager::GetActiveScene().name() != "Levels/MainMenu"; ++i) game->Frames(1);
  ASSERT_EQ(SceneManager::GetActiveScene().name(), "Levels/MainMenu");
  game->Frames(40);  // the cover has opened
  DataManager* data = test_support::HeadlessGame::data();
  ASSERT_TRUE(data);
  EXPECT_EQ(*data->levelDatas[0], LevelData(0, "1", "Level1", 40, 90, 0, 5));
  ASSERT_TRUE(Tap("PlayButton"));
  ASSERT_TRUE(Tap("LevelButton1"));

  UiManager* ui = nullptr;
  for (int i = 0; i < 900 && !(ui && ui->menuObjectives && ui->menuObjectives->activeInHierarchy()); ++i) {
    game->Frames(1);
    ui = UiManager::current();
  }
  ASSERT_TRUE(ui && ui->menuObjectives && ui->menuObjectives->activeInHierarchy()) << "the objectives card";
  ASSERT_EQ(ui->menuStartObjectives.size(), 3u);
  EXPECT_EQ(TextOf(ui->menuStartObjectives[0]), "<40s");
  EXPECT_EQ(TextOf(ui->menuStartObjectives[2]), "<90%");

  // The autopilot taps PLAY and drives to the finish.
  ASSERT_TRUE(game->RunUntilReported());
  ASSERT_TRUE(game->pilot->report().finished);
  ui = UiManager::current();
  ASSERT_TRUE(ui && ui->result().shown);
  ASSERT_EQ(ui->menuVictoryValues.size(), 3u);
  const std::string time = TextOf(ui->menuVictoryValues[0]), damage = TextOf(ui->menuVictoryValues[2]);
  EXPECT_TRUE(time.size() > 5 && time.compare(time.size() - 5, 5, "/40 s") == 0) << time;
  EXPECT_TRUE(damage.size() > 4 && damage.compare(damage.size() - 4, 4, "/90%") == 0) << damage;
  EXPECT_TRUE(ui->levelResult().timeMet) << "a finish within 40 s meets the file's time";
}

}  // namespace
