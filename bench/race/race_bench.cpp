// Race benchmarks, headless:
//   BM_AutopilotRace/<level>  a whole autopilot run of a level; the counter sim_per_wall is
//                             simulated race seconds per wall-clock second.
//   BM_CarStep_LargestLevel   one 0.02 s frame (one physics step, the car's FixedUpdate and
//                             frame step) on the level with the most road, from 3 s into the
//                             race on (the run ends and the car stands after ~8 s more); the
//                             counter physics_us is the physics system's share.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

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

void BM_AutopilotRace(benchmark::State& state, std::string scene) {
  SetLogLevel(LogLevel::Error);
  double simulated = 0, wall = 0;
  for (auto _ : state) {
    Race race(scene);
    auto t0 = std::chrono::steady_clock::now();
    int frames = 0;
    while (!race.pilot->reported() && frames < 60 * 150) {
      race.engine->Frame(1.0f / 60.0f);
      ++frames;
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    simulated += frames / 60.0;
    benchmark::DoNotOptimize(race.pilot->report().time);
  }
  state.counters["sim_per_wall"] = simulated / wall;
}

void BM_CarStep_LargestLevel(benchmark::State& state) {
  SetLogLevel(LogLevel::Error);
  // The level with the most road: the biggest file is a fair stand-in.
  std::string largest;
  uintmax_t size = 0;
  for (const std::string& name : content::TrackFileNames()) {
    std::string text, error;
    if (name.rfind("Level", 0) == 0 && DataFiles::ReadText(content::TrackDataPath(name), text, error) && text.size() > size)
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

int RegisterAll() {
  for (const auto& n : content::TrackFileNames())
    benchmark::RegisterBenchmark(("BM_AutopilotRace/" + n).c_str(), BM_AutopilotRace, "Levels/" + n)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_CarStep_LargestLevel", BM_CarStep_LargestLevel)->Unit(benchmark::kMicrosecond);
  return 0;
}
const int registered = RegisterAll();

}  // namespace
