// Screen costs next to an empty frame, in one run (compare the three, not absolute times):
//   BM_EmptyFrame      one engine frame of a scene with a single empty object
//   BM_MenuSceneFrame  one engine frame of the main menu at rest (canvas layout, pointer
//                      events, animators, MenuManager's counters), the welcome screen shown
//   BM_HudFrameStep    UiManager's own frame step during a race with the timer running (the
//                      text changes every sixth frame, as at 60 frames a second)
//   BM_RaceFrame       one engine frame of Level 1 with the HUD up, for scale
#include <benchmark/benchmark.h>

#include "content/scenes.h"
#include "engine/core/core.h"
#include "hud/ui_manager.h"
#include "race/race.h"
#include "tests/support/headless_game.h"

using namespace kelvo;

namespace {

constexpr float kDt = 1.0f / 60.0f;
test_support::HeadlessGameOptions Quiet() { return {.logLevel = LogLevel::Error}; }

void BM_EmptyFrame(benchmark::State& state) {
  test_support::HeadlessGame game("hud-bench", Quiet());
  SceneManager::RegisterExtraScene("Bench/Empty", [](SceneBuildContext&) { GameObject::Create("nothing"); });
  game.Boot("Bench/Empty");
  game.Frames(10);
  for (auto _ : state) game.engine->Frame(kDt);
}

void BM_MenuSceneFrame(benchmark::State& state) {
  test_support::HeadlessGame game("hud-bench", Quiet());
  game.Boot(content::kBootScene);
  for (int i = 0; i < 900 && SceneManager::GetActiveScene().name() != content::kMainMenuScene; ++i) game.Frames(1);
  if (SceneManager::GetActiveScene().name() != content::kMainMenuScene) {
    state.SkipWithError("the main menu never came");
    return;
  }
  game.Frames(120);  // the cover has opened
  for (auto _ : state) game.engine->Frame(kDt);
}

struct Race {
  test_support::HeadlessGame game{"hud-bench", Quiet()};
  bool ok = false;
  Race() { ok = game.Boot("Levels/Level1") && game.StartRace(); }
};

void BM_HudFrameStep(benchmark::State& state) {
  Race race;
  UiManager* ui = UiManager::current();
  GameManager* gm = GameManager::instance.get();
  if (!race.ok || !ui || !gm) {
    state.SkipWithError("no race interface");
    return;
  }
  for (auto _ : state) {
    gm->time += kDt;
    ui->Update();
  }
  benchmark::DoNotOptimize(ui->lastTime);
}

void BM_RaceFrame(benchmark::State& state) {
  Race race;
  if (!race.ok) {
    state.SkipWithError("no race interface");
    return;
  }
  race.game.Frames(30);
  for (auto _ : state) race.game.engine->Frame(kDt);  // the car stands: no touch yet
}

BENCHMARK(BM_EmptyFrame);
BENCHMARK(BM_MenuSceneFrame);
BENCHMARK(BM_HudFrameStep);
BENCHMARK(BM_RaceFrame);

}  // namespace
