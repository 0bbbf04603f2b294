// Every level file present is finished by the autopilot, headless, with every checkpoint,
// damage within the level's limit and a time between 80 % and 97 % of its objective (a star
// that a good player earns, not a gift). Circuits are driven for their laps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "content/scenes.h"
#include "content/tracks/track.h"
#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/standard_systems.h"
#include "race/race.h"
#include "tools/autopilot/autopilot.h"
#include "vehicle/driver.h"

using namespace kelvo;

namespace {

class LevelAcceptanceTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    SetLogLevel(LogLevel::Warning);
    dir_ = std::filesystem::temp_directory_path() / ("kelvo-levels-" + std::to_string(::getpid()) + "-" + GetParam());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    SetLogLevel(LogLevel::Info);
  }
  std::filesystem::path dir_;
};

TEST_P(LevelAcceptanceTest, TheAutopilotFinishesIt) {
  const std::string scene = "Levels/" + GetParam();
  SceneManager::ClearRegistry();
  content::RegisterScenes();
  EngineConfig config;
  config.dataDir = dir_.string();
  autopilot::RaceReport report;
  float objective = 0, damageLimit = 0;
  int gameMode = -1, laps = 0, lapTarget = 0;
  {
    Engine engine(config);
    AddStandardSystems(engine);
    autopilot::AutopilotSystem::Options options;
    options.quitWhenDone = false;
    auto& pilot = static_cast<autopilot::AutopilotSystem&>(
        engine.AddSystem(std::make_unique<autopilot::AutopilotSystem>(options)));
    ASSERT_TRUE(engine.Boot(scene));
    for (int frame = 0; frame < 60 * 150 && !pilot.reported(); ++frame) engine.Frame(1.0f / 60.0f);
    ASSERT_TRUE(pilot.reported()) << "the race never ended";
    report = pilot.report();
    DataManager* data = DataManager::instance.get();
    ASSERT_TRUE(data);
    objective = data->currentLevel->time;
    damageLimit = data->currentLevel->damage;
    gameMode = data->gameMode;
    GameManager* gm = GameManager::instance.get();
    ASSERT_TRUE(gm && gm->driver);
    laps = Driver::current()->trackLaps;
    lapTarget = gm->laps;
  }
  SceneManager::ClearRegistry();
  SCOPED_TRACE(report.ToJson());
  RecordProperty("report", report.ToJson());
  EXPECT_TRUE(report.finished);
  EXPECT_FALSE(report.gameOver);
  EXPECT_EQ(report.checkpoints, report.checkpointsTotal);
  EXPECT_GT(report.checkpointsTotal, 0);
  if (GetParam().rfind("Circuit", 0) == 0) {
    EXPECT_EQ(gameMode, 1) << "a circuit started on its own races as an online circuit";
    EXPECT_EQ(laps, lapTarget) << "a circuit ends on its laps";
    return;
  }
  EXPECT_EQ(gameMode, 0);
  EXPECT_EQ(laps, 0) << "laps count only in the circuit";
  EXPECT_LE(report.damage, damageLimit);
  EXPECT_GE(report.time, 0.80f * objective);
  EXPECT_LE(report.time, 0.97f * objective);
}

INSTANTIATE_TEST_SUITE_P(Files, LevelAcceptanceTest, ::testing::ValuesIn(content::TrackFileNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
