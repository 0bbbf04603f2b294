// Race benchmarks, headless:
//   BM_AutopilotRace/<level>  a whole autopilot run of a level, frames only; the counters are
//                             simulated race seconds per wall-clock second and per CPU second,
//                             and steady_per_cpu the same without the first frame (the one that
//                             boots the engine and builds the scene: start-up's share).
//   BM_CarStep_LargestLevel   one 0.02 s frame (one physics step, the car's FixedUpdate and
//                             frame step) on the level with the most road, from 3 s into the
//                             race on (the run ends and the car stands after ~8 s more); the
//                             counter physics_us is the physics system's share.
//   BM_WholeRace/<level>      what `kelvo-rally --headless --autoplay --scene` does in process:
//                             engine, systems, scenes and clips made, the race run, all torn
//                             down; x_realtime is simulated seconds per wall second, start-up
//                             included.
//   BM_StartupToMainMenu      from nothing to the main menu scene active behind the boot
//                             flow (engine, systems, boot scene, its held load and cover).
//   BM_PlainBoxStep           the reference of the same run: one 0.02 s frame of an engine
//                             holding one falling box on a floor and nothing else.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <ctime>

#include "content/tracks/track.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/platform/data_files.h"
#include "race/race.h"
#include "tests/support/headless_game.h"

using namespace kelvo;

namespace {

struct Race {
  test_support::HeadlessGame game;
  Engine* engine;
  autopilot::AutopilotSystem* pilot;
  explicit Race(const std::string& scene)
      : game("race-bench", {.autopilot = true, .logLevel = LogLevel::Error}),
        engine(game.engine.get()),
        pilot(game.pilot) {
    game.Boot(scene);
  }
};

// CPU seconds of this thread: the machine may be shared, and wall time then measures the
// neighbours too.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

void BM_AutopilotRace(benchmark::State& state, std::string scene) {
  SetLogLevel(LogLevel::Error);
  double simulated = 0, wall = 0, cpu = 0, steadySimulated = 0, steadyCpu = 0;
  for (auto _ : state) {
    Race race(scene);
    auto t0 = std::chrono::steady_clock::now();
    double c0 = ThreadCpuSeconds(), c1 = c0;
    int frames = 0;
    while (!race.pilot->reported() && frames < 60 * 150) {
      race.engine->Frame(1.0f / 60.0f);
      // The first frame boots the engine and builds the scene (start-up's figure).
      if (++frames == 1) c1 = ThreadCpuSeconds();
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double c2 = ThreadCpuSeconds();
    cpu += c2 - c0;
    steadyCpu += c2 - c1;
    simulated += frames / 60.0;
    steadySimulated += (frames - 1) / 60.0;
    benchmark::DoNotOptimize(race.pilot->report().time);
  }
  // Wall time also holds the saves' flushes to disk at the finish; CPU time is the race's.
  state.counters["sim_per_wall"] = simulated / wall;
  state.counters["sim_per_cpu"] = simulated / cpu;
  state.counters["steady_per_cpu"] = steadySimulated / steadyCpu;
}

void BM_CarStep_LargestLevel(benchmark::State& state) {
  SetLogLevel(LogLevel::Error);
  // The level with the most road: the biggest file is a fair stand-in.
  std::string largest;
  uintmax_t size = 0;
  for (const std::string& name : content::TrackFileNames()) {
    std::string text, error;
    // Numbered levels only (not the set-up scene "LevelSetup").
    const bool level = name.rfind("Level", 0) == 0 && name.size() > 5 && std::isdigit(static_cast<unsigned char>(name[5]));
    if (level && DataFiles::ReadText(content::TrackDataPath(name), text, error) && text.size() > size)
      size = text.size(), largest = name;
  }
  Race race("Levels/" + largest);
  for (int i = 0; i < 150; ++i) race.engine->Frame(0.02f);  // mid-race, at speed
  auto* physics = race.engine->GetSystem<PhysicsSystem>();
  physics->ResetStats();
  for (auto _ : state) race.engine->Frame(0.02f);
  state.SetLabel(largest);
  const auto& stats = physics->stats();
  state.counters["physics_us"] = stats.steps ? 1e6 * stats.totalSeconds() / double(stats.steps) : 0.0;
}

void BM_WholeRace(benchmark::State& state, std::string scene) {
  double simulated = 0, wall = 0, cpu = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = ThreadCpuSeconds();
    int frames = 0;
    {
      Race race(scene);
      while (!race.pilot->reported() && frames < 60 * 150) {
        race.engine->Frame(1.0f / 60.0f);
        ++frames;
      }
      benchmark::DoNotOptimize(race.pilot->report().time);
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += ThreadCpuSeconds() - c0;
    simulated += frames / 60.0;
  }
  state.counters["x_realtime"] = simulated / wall;
  state.counters["x_realtime_cpu"] = simulated / cpu;
}

void BM_StartupToMainMenu(benchmark::State& state) {
  int frames = 0;
  for (auto _ : state) {
    test_support::HeadlessGame game("startup-bench", {.logLevel = LogLevel::Error});
    game.Boot("Boot");
    for (frames = 0; SceneManager::GetActiveScene().name() != "Levels/MainMenu" && frames < 600; ++frames)
      game.engine->Frame(1.0f / 60.0f);
    if (frames >= 600) state.SkipWithError("the main menu never came");
  }
  state.counters["frames"] = frames;
}

void BM_PlainBoxStep(benchmark::State& state) {
  test_support::HeadlessGame game("box-bench", {.scenes = false,
                                                .systems = test_support::HeadlessGame::Systems::Physics,
                                                .logLevel = LogLevel::Error});
  GameObject::Create("floor")->AddComponent<BoxCollider>(Vector3{50, 1, 50});
  GameObject* box = GameObject::Create("box");
  box->transform().SetPosition({0, 2, 0});
  box->AddComponent<Rigidbody>();
  box->AddComponent<BoxCollider>(Vector3{1, 1, 1});
  for (auto _ : state) game.engine->Frame(0.02f);
}

int RegisterAll() {
  for (const auto& n : content::TrackFileNames())
    benchmark::RegisterBenchmark(("BM_AutopilotRace/" + n).c_str(), BM_AutopilotRace, "Levels/" + n)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_CarStep_LargestLevel", BM_CarStep_LargestLevel)->Unit(benchmark::kMicrosecond);
  for (const auto& n : content::TrackFileNames())
    benchmark::RegisterBenchmark(("BM_WholeRace/" + n).c_str(), BM_WholeRace, "Levels/" + n)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_StartupToMainMenu", BM_StartupToMainMenu)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_PlainBoxStep", BM_PlainBoxStep)->Unit(benchmark::kMicrosecond);
  return 0;
}
const int registered = RegisterAll();

}  // namespace
