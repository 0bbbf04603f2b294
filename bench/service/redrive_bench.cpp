// The cost of proving a posted run by driving it again from its touches: a real two-lap run
// of each circuit (the headless autopilot), driven again in process (the race's CPU time
// from PLAY to the finish: the simulation with the headless interface, no autopilot; and the
// whole drive with the scene's build), and through the worker process the service starts
// (kelvo-redrive: wall time, start-up included).
//   counters: x_real_time  race seconds per CPU second of the drive
//             checks_per_core_s  whole drives (scene build included) per CPU second
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>

#include "data/touch_timeline.h"
#include "race/race.h"
#include "service/run_verify.h"
#include "tests/support/headless_game.h"
#include "tools/redrive/redrive.h"

namespace {

kelvo::TouchTimeline Recorded(int32_t circuit) {
  test_support::HeadlessGame game("redrive-bench", {.autopilot = true});
  game.Boot("Levels/Circuit" + std::to_string(circuit));
  game.RunUntilReported();
  kelvo::TouchTimeline t = test_support::HeadlessGame::race()->touchTimeline;
  t.simulationVersion = kelvo::kSimulationVersion;
  t.circuit = circuit;
  return t;
}

void BM_RedriveInProcess(benchmark::State& state) {
  const kelvo::TouchTimeline timeline = Recorded(static_cast<int32_t>(state.range(0)));
  test_support::TempDataDir dir("redrive-bench-drive");
  double raceSeconds = 0, driveCpu = 0, wholeCpu = 0;
  auto cpuNow = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  for (auto _ : state) {
    const double before = cpuNow();
    redrive::Result r = redrive::Drive(timeline, dir.string());
    wholeCpu += cpuNow() - before;
    if (!r.finished) state.SkipWithError("the timeline did not drive to the finish");
    raceSeconds += r.time;
    driveCpu += r.driveCpuSeconds;
  }
  state.counters["race_s"] = raceSeconds / static_cast<double>(state.iterations());
  state.counters["drive_cpu_ms"] = 1000 * driveCpu / static_cast<double>(state.iterations());
  state.counters["x_real_time"] = raceSeconds / driveCpu;
  state.counters["checks_per_core_s"] = static_cast<double>(state.iterations()) / wholeCpu;
}
BENCHMARK(BM_RedriveInProcess)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

void BM_RedriveWorker(benchmark::State& state) {
  const kelvo::TouchTimeline timeline = Recorded(static_cast<int32_t>(state.range(0)));
  kelvo::service::RunVerifier verifier({KELVO_REDRIVE_PROGRAM, 60});
  for (auto _ : state) {
    kelvo::service::RunVerifier::Driven d = verifier.Drive(timeline);
    if (!d.ran || !d.finished) state.SkipWithError("the worker did not drive the timeline");
  }
}
BENCHMARK(BM_RedriveWorker)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
