// The run check's cost per post: a real two-lap run of Circuit1 (the headless autopilot)
// through the basic checks alone (Base64, stream, numbers, times) and with the path checks
// against the circuit's geometry.
//   bench_service_run_check --write-record CIRCUIT FILE   writes such a run of CIRCUIT as a
//   form value to FILE and prints its time in ms: run.sh posts it with RUN_CHECK=path.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/service/seed.h"

#include "data/run_codec.h"
#include "race/race.h"
#include "service/run_check.h"
#include "service/run_geometry.h"
#include "tests/support/headless_game.h"

namespace kelvo::service {
namespace {

struct Recorded {
  std::string base64;
  int32_t score_ms = 0;
  CircuitGeometry geometry;
};

Recorded RecordCircuit(int32_t circuit) {
  Recorded out;
  test_support::HeadlessGame game("runcheck-bench", {.autopilot = true});
  game.Boot("Levels/Circuit" + std::to_string(circuit));
  game.RunUntilReported();
  game.Frames(150);
  GameManager* gm = test_support::HeadlessGame::race();
  out.base64 = EncodeRunBase64(*gm->recordList);
  out.score_ms = static_cast<int32_t>(gm->time * 1000.0f);
  std::vector<std::string> missing;
  std::string where;
  out.geometry = LoadCircuits("", {circuit}, missing, where).at(circuit);
  return out;
}

const Recorded& Real() {
  static const Recorded r = RecordCircuit(1);
  return r;
}

void BM_RunCheck(benchmark::State& state) {
  const Recorded& r = Real();
  const CircuitGeometry* path = state.range(0) ? &r.geometry : nullptr;
  std::string stream;
  for (auto _ : state) {
    RunProblem p = CheckRun(r.base64, r.score_ms, 512 * 1024, stream, path);
    if (p != RunProblem::None) state.SkipWithError(RunProblemMessage(p));
    benchmark::DoNotOptimize(stream);
  }
  state.SetLabel(state.range(0) ? "basic + path" : "basic");
}
BENCHMARK(BM_RunCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvo::service

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--write-record") {
    const kelvo::service::Recorded r = kelvo::service::RecordCircuit(std::atoi(argv[2]));
    std::string stream;
    if (kelvo::service::CheckRun(r.base64, r.score_ms, 512 * 1024, stream, &r.geometry) != kelvo::service::RunProblem::None) {
      std::fprintf(stderr, "the recorded run does not pass the path check\n");
      return 1;
    }
    std::ofstream(argv[3]) << kelvo::service::bench::FormEscape(r.base64);
    std::printf("%d\n", r.score_ms);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
