// kelvo-screens OUT_DIR [--data-dir DIR] [--size WxH, default 1280x720]: walks the game headless from the boot scene and
// writes one PNG per screen into OUT_DIR: the main menu and its screens, the level list,
// a level's objectives, the race HUD, pause, the results, game over and the house ads.
// Screens are reached through their buttons (the autopilot's UI taps); the game over and
// the ads are brought on by setting the race's flag and the ad cool-down, since a picture
// is the point. A sample progress (stars on the first levels, coins) is put into the data
// directory's game state first so that the screens show what a player sees mid-game.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "ads/ad_manager.h"
#include "content/scenes.h"
#include "data/data_manager.h"
#include "data/run_codec.h"
#include "engine/core/core.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/render_system.h"
#include "engine/standard_systems.h"
#include "hud/ui_manager.h"
#include "vehicle/driver.h"
#include "hud/race_coach.h"
#include "race/race.h"
#include "tools/autopilot/autopilot.h"
#include "tools/autopilot/ui_tap.h"

using namespace kelvo;

namespace {

struct Walk {
  Engine& engine;
  RenderSystem& render;
  std::string out;
  autopilot::UiTapper tap;
  int shots = 0;
  bool ok = true;

  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      engine.Frame(1.0f / 60.0f);
      tap.Step();
    }
  }
  bool Until(const std::function<bool()>& done, int maxFrames, const char* what) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Frames(1);
    }
    std::fprintf(stderr, "kelvo-screens: %s never happened\n", what);
    ok = false;
    return false;
  }
  // Taps a button by name, retrying while it is covered or animating in.
  bool Tap(const char* name) {
    if (Until([&] { return !tap.busy() && tap.Tap(name); }, 300, name)) {
      Frames(40);
      return true;
    }
    std::fprintf(stderr, "kelvo-screens: %s\n", tap.error().c_str());
    return false;
  }
  void Shot(const char* name) {
    const std::string path = out + "/" + name + ".png";
    render.RenderFrame();
    if (!render.Screenshot(path)) {
      ok = false;
      return;
    }
    ++shots;
    std::printf("%s\n", path.c_str());
  }
};

// Level 20's hidden keeper, as a curious player finds it: the car stopped in the zone `ahead`
// metres past its mark, by the cabin (put there, since the point is the picture), then the
// dialogue that opens after five seconds there.
void ShootKeeper(Walk& w, Engine& engine, DataManager& d, float ahead, const std::string& name) {
  d.gameMode = 0;
  d.SelectLevel(19);
  engine.Boot("Levels/Level20");
  w.Frames(5);
  w.Tap("PlayButton");
  Input::InjectKey(KeyCode::Space, true);
  w.Frames(3);
  Input::InjectKey(KeyCode::Space, false);
  GameObject* zone = GameObject::Find("Home");
  Driver* car = Driver::current();
  if (!zone || !car || !car->rb) {
    std::fprintf(stderr, "kelvo-screens: Level 20 has no keeper's zone or no car\n");
    w.ok = false;
    return;
  }
  const Vector3 forward = zone->transform().forward();
  const Vector3 at = zone->transform().position() + forward * ahead + Vector3::up() * 0.6f;
  const Quaternion facing = Quaternion::LookRotation(forward);
  car->transform().SetPosition(at);
  car->transform().SetRotation(facing);
  car->rb->SetPosition(at);
  car->rb->SetRotation(facing);
  car->rb->SetVelocity(Vector3::zero());
  car->rb->SetAngularVelocity(Vector3::zero());
  w.Frames(120);
  w.Shot(name.c_str());
  w.Frames(60 * 5);
  w.Shot((name + "-dialogue").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help") {
    std::fprintf(stderr, "usage: kelvo-screens OUT_DIR [--data-dir DIR] [--size WIDTHxHEIGHT]\n");
    return 2;
  }
  std::string out = argv[1];
  std::string dataDir = out + "/data";
  int width = 1280, height = 720;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data-dir") {
      dataDir = argv[i + 1];
    } else if (flag == "--size" && std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
    } else {
      std::fprintf(stderr, "kelvo-screens: unknown or bad %s\n", flag.c_str());
      return 2;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  std::filesystem::remove_all(dataDir, ec);
  SetLogLevel(LogLevel::Error);

  EngineConfig config;
  config.headless = true;
  config.dataDir = dataDir;
  config.width = width;
  config.height = height;
  content::RegisterScenes();
  Engine engine(config);
  AddStandardSystems(engine);
  RenderSystem* rs = RenderSystem::instance() ? RenderSystem::instance() : &RenderSystem::Install(engine);
  if (!rs->ok()) {
    std::fprintf(stderr, "kelvo-screens: no GL context (try SDL_VIDEODRIVER=offscreen)\n");
    return 1;
  }
  if (!engine.Boot(content::kBootScene)) return 1;
  Walk w{engine, *rs, out};
  auto scene = [] { return SceneManager::GetActiveScene().name(); };

  // The main menu, with some progress to show.
  w.Until([&] { return scene() == content::kMainMenuScene; }, 900, "the main menu");
  if (DataManager* d = DataManager::instance.get()) {
    const int sample[] = {3, 3, 2, 1};
    for (int i = 0; i < 4; ++i) d->playerData.stars[size_t(i)] = sample[i];
    d->safeData.coin1 = 1250;
    d->safeData.coin2 = 36;
  }
  w.Frames(60);
  w.Shot("01-main-menu");
  w.Tap("PlayButton");
  w.Shot("02-level-select");
  w.Tap("LevelBackButton");
  w.Tap("OptionsButton");
  w.Shot("03-options");
  w.Tap("ChangeNameButton");
  w.Shot("04-name-change");
  w.Tap("Close");
  w.Tap("ExitButton");
  w.Shot("05-exit");
  w.Tap("StayButton");
  w.Tap("HelpButton");
  w.Shot("06-help");
  w.Tap("Close");
  w.Tap("CreditsButton");
  w.Shot("07-credits");
  w.Tap("Close");
  w.Tap("GarageButton");
  w.Shot("08-garage");

  // A level: its objectives, the race, pause, the results.
  w.Tap("PlayButton");
  w.Tap("LevelButton4");
  w.Until([&] { return UiManager::current() && UiManager::current()->menuObjectives &&
                       UiManager::current()->menuObjectives->activeInHierarchy(); },
          900, "the objectives");
  w.Frames(40);
  w.Shot("10-objectives");
  // PLAY by hand first: a new player's race waits for the first hold, with its prompt.
  w.Tap("PlayButton");
  w.Frames(30);
  w.Shot("10b-hold-prompt");
  // The autopilot drives from here on.
  autopilot::AutopilotSystem::Options po;
  po.quitWhenDone = false;
  auto* pilot = static_cast<autopilot::AutopilotSystem*>(&engine.AddSystem(std::make_unique<autopilot::AutopilotSystem>(po)));
  w.Until([&] { return GameManager::instance && GameManager::instance->time > 2.6f; }, 900, "the race");
  w.Shot("11-race-hud");
  w.Tap("PauseButton");
  w.Shot("12-pause");
  w.Tap("PlayButton");
  w.Until([&] { return GameManager::instance && GameManager::instance->finished; }, 60 * 60, "the finish line");
  w.Frames(12);
  w.Shot("12b-finish-flash");
  w.Until([&] { return pilot->reported(); }, 60 * 60, "the finish");
  w.Frames(20);
  w.Shot("13a-results-counting");
  w.Frames(120);
  w.Shot("13-victory");
  // Where the finished car stands: the same frame without the result panel.
  if (UiManager* ui = UiManager::current(); ui && ui->menuVictory) {
    ui->menuVictory->SetActive(false);
    w.Shot("13b-finished-car");
    ui->menuVictory->SetActive(true);
    w.Frames(30);
  }
  w.Tap("VictoryRetryButton");
  w.Frames(60);
  if (GameManager* gm = GameManager::instance.get()) gm->gameOver = true;
  w.Frames(60 * 3 + 40);
  w.Shot("14-game-over");

  // The house ads over the race.
  if (AdManager* ads = AdManager::instance.get()) {
    ads->lastAd = 0;
    ads->ShowInterstitial();
    w.Frames(30);
    ads->ShowInterstitial();
    w.Frames(60 * 2 + 20);
    w.Shot("15-interstitial");
    w.Tap("AdClose");
    ads->loadRewarded([](ads::RewardedAd&, const ads::Reward&) {});
    w.Frames(60 * 2);
    w.Shot("16-rewarded");
    w.Frames(60 * 4);
    w.Tap("AdClose");
  }
  // Back to the menu (the level list, as after a race), then the multiplayer screen.
  w.Tap("GameOverMenuButton");
  w.Until([&] { return scene() == content::kMainMenuScene; }, 900, "the way back to the menu");
  w.Frames(60);
  w.Tap("MultiplayerButton");
  w.Shot("09-multiplayer");

  // A circuit race against a rival's ghost: the rival's run is the player's own first run of
  // the circuit, replayed 4 % quicker, so that the rival leads by a growing gap.
  DataManager* d = DataManager::instance.get();
  auto startCircuit = [&] {
    engine.Boot("Levels/Circuit0");
    w.Frames(5);
    w.Tap("Play");
    pilot->Rearm();
  };
  if (d) {
    d->gameMode = 1;
    d->currentCircuit.circuitid = 0;
    d->currentCircuit.playerName = "You";
    d->currentCircuit.recordList.clear();
    startCircuit();
    w.Until([&] { return pilot->reported(); }, 60 * 150, "the first circuit run");
    GameManager* gm = GameManager::instance.get();
    if (gm && gm->recordList && !gm->recordList->empty()) {
      kelvo::Run rival = *gm->recordList;
      for (auto& sample : rival) sample.time *= 0.96f;
      d->currentCircuit.recordList = rival;
      d->currentCircuit.oponentName = "Mika";
      d->currentCircuit.oponentTime = gm->time * 0.96f;
      d->currentCircuit.oponentCar = 3;
      startCircuit();
      w.Until([&] { return GameManager::instance && GameManager::instance->time > 5.0f; }, 60 * 60, "the circuit race");
      w.Shot("17-circuit-hud");
      w.Until([&] { return GameManager::instance && GameManager::instance->time > 30.0f; }, 60 * 60, "the second lap");
      w.Shot("17b-circuit-hud-lap2");
      w.Until([&] { return pilot->reported(); }, 60 * 150, "the circuit's finish");
      w.Frames(150);
      w.Shot("18-circuit-result");
    }
  }

  // A respawn hint: Level 1 braked on the kicker's ramp, twice into the gap from the start
  // line (the hold and flip prompts are learnt by now).
  if (d) {
    d->gameMode = 0;
    d->SelectLevel(0);
    engine.Boot("Levels/Level1");
    w.Frames(5);
    w.Tap("PlayButton");
    UiManager* ui = UiManager::current();
    RaceCoach* coach = ui ? ui->GetComponent<RaceCoach>() : nullptr;
    bool held = false;
    auto brakeOnTheKicker = [&] {
      Driver* car = Driver::current();
      if (!car) return;
      const float noseUp = (car->transform().rotation() * Vector3::forward()).y;
      const bool want = car->airTime || noseUp < 0.087f;  // let go on the ramp (5 degrees and up)
      if (want != held) Input::InjectKey(KeyCode::Space, held = want);
    };
    for (int i = 0; i < 60 * 40 && coach && coach->lastHint.empty(); ++i) {
      brakeOnTheKicker();
      w.Frames(1);
    }
    if (held) Input::InjectKey(KeyCode::Space, false);
    w.Frames(40);
    w.Shot("19-respawn-hint");
  }
  if (d) ShootKeeper(w, engine, *d, 2.0f, "20-level20-keeper");
  std::printf("%d screenshots\n", w.shots);
  return w.ok ? 0 : 1;
}
