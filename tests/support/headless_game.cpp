#include "tests/support/headless_game.h"

#include <unistd.h>

#include <atomic>

#include "content/scenes.h"
#include "data/data_manager.h"
#include "engine/physics/physics.h"
#include "engine/standard_systems.h"
#include "hud/ui_manager.h"
#include "tools/autopilot/ui_tap.h"
#include "race/race.h"
#include "vehicle/driver.h"

namespace test_support {

using namespace kelvo;

TempDataDir::TempDataDir(std::string_view tag) {
  static std::atomic<int> counter{0};
  // One counter serves all tags, so the first two games of process 812, both tagged "run", get
  // kelvo-run-812-0 and kelvo-run-812-1.
  path_ = std::filesystem::temp_directory_path() /
          ("kelvo-" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);  // a leftover of an earlier process with this pid
  // Removal errors are swallowed through ec, but a directory that can't be created throws here.
  std::filesystem::create_directories(path_);
}

TempDataDir::~TempDataDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

HeadlessGame::HeadlessGame(std::string_view tag, HeadlessGameOptions options) : dir(tag), options_(options) {
  SetLogLevel(options.logLevel);
  Driver::SeedRandom(options.randomSeed);
  EngineConfig config;
  config.dataDir = dir.string();
  config.recordAudio = options.recordAudio;
  engine = std::make_unique<Engine>(config);
  if (options.scenes) content::RegisterScenes();
  switch (options.systems) {
    case Systems::None:
      break;
    case Systems::Physics:
      engine->AddSystem(std::make_unique<PhysicsSystem>());
      break;
    case Systems::Standard:
      AddStandardSystems(*engine);
      break;
  }
  if (options.autopilot) {
    autopilot::AutopilotSystem::Options pilotOptions;
    pilotOptions.quitWhenDone = false;
    pilotOptions.settleFrames = options.pilotSettleFrames;
    pilotOptions.skill = options.pilotSkill;
    pilotOptions.seed = options.pilotSeed;
    // The engine owns the autopilot; this pointer is only good while the engine lives.
    pilot = static_cast<autopilot::AutopilotSystem*>(
        &engine->AddSystem(std::make_unique<autopilot::AutopilotSystem>(pilotOptions)));
  }
}

HeadlessGame::~HeadlessGame() {
  // Reset by hand so the engine is gone before the time scale is set; dir, declared first, is
  // destroyed last.
  engine.reset();
  Time::SetTimeScale(1);
  SetLogLevel(LogLevel::Info);
}

bool HeadlessGame::Boot(std::string_view scene) { return engine->Boot(scene); }

void HeadlessGame::Frames(int n, float dt) {
  for (int i = 0; i < n; ++i) engine->Frame(dt);
}

bool HeadlessGame::StartRace(int maxFrames, float dt) {
  autopilot::UiTapper tap;
  for (int i = 0; i < maxFrames; ++i) {
    UiManager* ui = UiManager::current();
    if (!ui && i >= 2) return true;  // the race controller makes its interface on its first frame
    if (!ui) {
      engine->Frame(dt);
      continue;
    }
    GameObject* objectives = ui->menuObjectives.get();
    const bool shown = objectives && objectives->activeInHierarchy();
    GameObject* controls = ui->menuGame.get();
    if (!shown && controls && controls->activeInHierarchy() && kelvo::Time::timeScale() > 0) return true;
    // Fails (and retries) while the cover fades; never once the world runs (the objectives
    // still closing after PLAY), where a second tap would be the race's first touch.
    if (shown && !tap.busy() && kelvo::Time::timeScale() == 0) tap.Tap("PlayButton");
    engine->Frame(dt);
    tap.Step();
  }
  return false;
}

bool HeadlessGame::RunUntilReported(int maxFrames, float dt) {
  // Without an autopilot this runs no frames and returns false.
  for (int i = 0; i < maxFrames && pilot && !pilot->reported(); ++i) engine->Frame(dt);
  return pilot && pilot->reported();
}

DataManager* HeadlessGame::data() { return DataManager::instance.get(); }
::GameManager* HeadlessGame::race() { return GameManager::instance.get(); }

}  // namespace test_support
