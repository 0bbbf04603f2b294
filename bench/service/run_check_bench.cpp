// The run check's cost per post: a real two-lap run of Circuit1 (the headless autopilot)
// through the basic checks alone (Base64, stream, numbers, times) and with the path checks
// against the circuit's geometry.
#include <benchmark/benchmark.h>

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

const Recorded& Real() {
  static const Recorded r = [] {
    Recorded out;
    test_support::HeadlessGame game("runcheck-bench", {.autopilot = true});
    game.Boot("Levels/Circuit1");
    game.RunUntilReported();
    game.Frames(150);
    GameManager* gm = test_support::HeadlessGame::race();
    out.base64 = EncodeRunBase64(*gm->recordList);
    out.score_ms = static_cast<int32_t>(gm->time * 1000.0f);
    std::vector<std::string> missing;
    std::string where;
    out.geometry = LoadCircuits("", {1}, missing, where).at(1);
    return out;
  }();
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
