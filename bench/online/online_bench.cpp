// Online race costs per frame: the ghost's step (pose on a two-lap run) and the circuit
// recording's step, next to an empty frame in the same run; the leaderboard screen's frame
// with 100 rows (the list built, the countdown running), next to the same screen with none.
#include <benchmark/benchmark.h>

#include "content/cars/cars.h"
#include "data/data_manager.h"
#include "menus/menu_manager.h"
#include "online/leader_manager.h"
#include "race/ghost.h"
#include "race/race.h"
#include "tests/support/headless_game.h"

using namespace kelvo;

namespace {

std::vector<CircuitRecordData> TwoLapRun() {
  std::vector<CircuitRecordData> run;
  for (int i = 0; i < 1200; ++i) {  // 60 s at 0.05 s
    float t = 0.05f * float(i);
    run.emplace_back(t, Vector3(30 * std::sin(t), 0.5f, 30 * std::cos(t)), Quaternion::Euler({0, 57.3f * t, 0}));
  }
  return run;
}

// One frame with nothing in the scene: the reference.
void BM_EmptyFrame(benchmark::State& state) {
  test_support::HeadlessGame game("bench-empty", {.scenes = false, .systems = test_support::HeadlessGameOptions::Systems::None,
                                                  .logLevel = LogLevel::Error});
  for (auto _ : state) game.engine->Frame(1.0f / 60);
}
BENCHMARK(BM_EmptyFrame);

// The ghost's step at 60 fps through a 60 s run (pose, interpolation, tint), restarting
// at the end.
void BM_GhostStep(benchmark::State& state) {
  auto run = TwoLapRun();
  GameObject* ghost = GameObject::Create("Ghost");
  (void)ghost;
  int index = 10;
  float t = 0;
  Vector3 p;
  Quaternion q;
  for (auto _ : state) {
    t += 1.0f / 60;
    if (t > 60) t = 0, index = 10;
    GhostRider::Pose(run, 10, index, t, p, q);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_GhostStep);

// The ghost as a component in a frame: the frame with it minus BM_EmptyFrame is its cost.
void BM_FrameWithGhost(benchmark::State& state) {
  test_support::HeadlessGame game("bench-ghost", {.scenes = false, .systems = test_support::HeadlessGameOptions::Systems::None});
  DataManager* data = GameObject::Create("DataManager")->AddComponent<DataManager>();
  content::FillCarTable(*data);
  data->currentCircuit.recordList = TwoLapRun();
  data->gameMode = 1;
  auto* g = GameObject::Create("Ghost")->AddComponent<GhostRider>();
  g->material = Material::Create("ghost", Color::white(), BlendMode::Transparent);
  GameManager* gm = GameObject::Create("GameManager")->AddComponent<GameManager>();
  game.engine->Frame(1.0f / 60);
  for (auto _ : state) {
    gm->recordtime += 1.0f / 60;
    if (gm->recordtime > 60) gm->recordtime = 0, g->Reset();
    game.engine->Frame(1.0f / 60);
  }
}
BENCHMARK(BM_FrameWithGhost);

// The same frame without the ghost: the reference for BM_FrameWithGhost.
void BM_FrameWithoutGhost(benchmark::State& state) {
  test_support::HeadlessGame game("bench-noghost", {.scenes = false, .systems = test_support::HeadlessGameOptions::Systems::None});
  DataManager* data = GameObject::Create("DataManager")->AddComponent<DataManager>();
  content::FillCarTable(*data);
  data->gameMode = 1;
  GameManager* gm = GameObject::Create("GameManager")->AddComponent<GameManager>();
  game.engine->Frame(1.0f / 60);
  for (auto _ : state) {
    gm->recordtime += 1.0f / 60;
    if (gm->recordtime > 60) gm->recordtime = 0;
    game.engine->Frame(1.0f / 60);
  }
}
BENCHMARK(BM_FrameWithoutGhost);

// The recording step (a sample every 0.05 s of race time) on its own, at 60 fps.
void BM_RecordingStep(benchmark::State& state) {
  test_support::HeadlessGame game("bench-rec", {.scenes = false, .systems = test_support::HeadlessGameOptions::Systems::None});
  DataManager* data = GameObject::Create("DataManager")->AddComponent<DataManager>();
  data->gameMode = 1;
  content::FillCarTable(*data);
  GameManager* gm = GameObject::Create("GameManager")->AddComponent<GameManager>();
  game.engine->Frame(1.0f / 60);
  game.engine->Frame(1.0f / 60);
  int frames = 0;
  for (auto _ : state) {
    gm->RecordMovement();
    if (++frames == 3600) {  // a minute's run, then a fresh one (as a restart does)
      state.PauseTiming();
      gm->recordList.emplace();
      frames = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_RecordingStep);

// The leaderboard screen's frame: `rows` board rows built, the countdown running.
void BM_LeaderboardFrame(benchmark::State& state) {
  test_support::HeadlessGame game("bench-board", {.scenes = true, .systems = test_support::HeadlessGameOptions::Systems::Standard});
  game.Boot("Levels/MainMenu");
  game.Frames(30, 1.0f / 60);
  // The multiplayer screen through its entry button's operation (no name yet: no request).
  GameObject* menuObject = GameObject::Find("MainMenu");
  MenuManager* menu = menuObject ? menuObject->GetComponentInChildren<MenuManager>(true) : nullptr;
  if (menu) menu->circuit();
  game.Frames(60, 1.0f / 60);
  GameObject* screen = GameObject::Find("LeaderboardScreen");
  LeaderManager* lm = screen ? screen->GetComponent<LeaderManager>() : nullptr;
  if (!lm) {
    state.SkipWithError("no leaderboard screen in the main menu");
    return;
  }
  std::vector<VXScore> rows;
  for (int i = 0; i < state.range(0); ++i) rows.push_back({"Player" + std::to_string(i), 40000 + 37 * i, i + 1});
  lm->setupLeaderList(rows, "Player50", false);
  lm->racetime = 3600;
  lm->seasontime = 86400;
  for (auto _ : state) game.engine->Frame(1.0f / 60);
}
BENCHMARK(BM_LeaderboardFrame)->Arg(0)->Arg(100);

}  // namespace
