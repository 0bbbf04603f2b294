// Frame-loop cost with many behaviours, and Instantiate/Destroy throughput.
// Reference in the same run: a frame with no behaviours at all.
#include <benchmark/benchmark.h>

#include "engine/core/core.h"

using namespace kelvo;

namespace {

struct Spinner : Behaviour {
  float angle = 0;
  void Update() override { angle += Time::deltaTime() * 90.0f; }
};
struct Physicsy : Behaviour {
  Vector3 v;
  void FixedUpdate() override { v += Vector3{0, -9.81f, 0} * Time::deltaTime(); }
};
struct Idle : Behaviour {};  // no per-frame methods: costs nothing per frame

void BM_FrameWithBehaviours(benchmark::State& state) {
  SetLogLevel(LogLevel::Error);
  Engine engine;
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    GameObject* go = GameObject::Create("b");
    go->AddComponent<Spinner>();
    if (state.range(1)) go->AddComponent<Physicsy>();
    go->AddComponent<Idle>();
  }
  engine.Frame(0.0f);
  for (auto _ : state) engine.Frame(0.02f);  // one fixed step and one update per frame
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["updates/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n * (state.range(1) ? 2 : 1), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameWithBehaviours)->Args({0, 0})->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMicrosecond);

void BM_InstantiateDestroy(benchmark::State& state) {
  SetLogLevel(LogLevel::Error);
  Engine engine;
  Prefab coin("Coin", [](GameObject& root) {
    root.tag = "coin";
    root.AddComponent<Spinner>();
    GameObject* mesh = GameObject::Create("Mesh", &root.transform());
    mesh->AddComponent<Idle>();
  });
  const int batch = static_cast<int>(state.range(0));
  std::vector<GameObject*> live;
  live.reserve(static_cast<size_t>(batch));
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) live.push_back(Instantiate(coin));
    for (GameObject* g : live) Destroy(g);
    live.clear();
    engine.Frame(0.0f);  // destruction happens at the end of the frame
  }
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * batch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InstantiateDestroy)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
