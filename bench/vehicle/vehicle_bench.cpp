// The car's cost per frame of one physics step, against a plain box body falling on the
// same ground in the same run (the reference), and the cost of the shake noise.
//
//   vehicle_bench --benchmark_filter=Step
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "content/cars/cars.h"
#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "race/path.h"
#include "race/race.h"
#include "vehicle/driver.h"
#include "vehicle/noise.h"

using namespace kelvo;

namespace {

constexpr float kStep = 0.02f;

struct World {
  std::unique_ptr<Engine> engine;
  std::filesystem::path dir;
  World() {
    SetLogLevel(LogLevel::Error);
    dir = std::filesystem::temp_directory_path() / ("kelvo-vehicle-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    EngineConfig config;
    config.dataDir = dir.string();
    engine = std::make_unique<Engine>(config);
    engine->AddSystem(std::make_unique<PhysicsSystem>());
    GameObject* ground = GameObject::Create("ground");
    ground->tag = "track";
    ground->transform().SetPosition({0, -0.5f, 4900});
    ground->AddComponent<BoxCollider>(Vector3(60, 1, 10000));
  }
  ~World() {
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// A car holding the throttle down a long straight (one frame = one physics step).
void BM_CarStep(benchmark::State& state) {
  World w;
  GameObject* dataObject = GameObject::Create("DataManager");
  dataObject->SetActive(false);
  auto* data = dataObject->AddComponent<DataManager>();
  content::FillCarTable(*data);
  dataObject->SetActive(true);
  data->gameMode = 0;
  GameObject* pathObject = GameObject::Create("path");
  auto* path = pathObject->AddComponent<PathMaker>();
  for (int i = 0; i < 1000; ++i) {
    GameObject* node = GameObject::Create("node", &pathObject->transform());
    node->transform().SetPosition({0, 0.5f, i * 10.0f});
    path->nodes.push_back(node);
  }
  auto* gm = GameObject::Create("GameManager")->AddComponent<GameManager>();
  gm->path = path;
  GameObject* start = GameObject::Create("start");
  start->transform().SetRotation(Quaternion::Euler(-90, -90, 0));
  gm->InitialCheckpoint = start;
  GameObject* car = Instantiate(*data->carDatas[0].driver);
  gm->driver = car->GetComponent<Driver>();
  for (int i = 0; i < 30; ++i) w.engine->Frame(kStep);
  gm->started = true;
  Input::InjectKey(KeyCode::Space, true);
  for (auto _ : state) {
    w.engine->Frame(kStep);
    // Keep the car on its long straight: back to the start after 9 km.
    if (car->transform().position().z > 9000) {
      state.counters["km/h"] = Driver::current()->currentSpeed;
      Driver::current()->Respawn();
    }
  }
  Input::InjectKey(KeyCode::Space, false);
  state.counters["z"] = car->transform().position().z;
}
BENCHMARK(BM_CarStep)->Unit(benchmark::kMicrosecond);

// Reference: one box body resting on the same ground, same frame loop.
void BM_BoxStep(benchmark::State& state) {
  World w;
  GameObject* box = GameObject::Create("box");
  box->transform().SetPosition({0, 1, 0});
  box->AddComponent<BoxCollider>(Vector3(1.8f, 1.0f, 4.0f));
  box->AddComponent<Rigidbody>()->SetMass(1200);
  for (auto _ : state) {
    w.engine->Frame(kStep);
    box->GetComponent<Rigidbody>()->WakeUp();
  }
}
BENCHMARK(BM_BoxStep)->Unit(benchmark::kMicrosecond);

void BM_ShakeNoise(benchmark::State& state) {
  vehicle::HybridMultifractal f(7);
  float t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vehicle::SmoothRandomVector(f, t, 50.0f));
    t += 0.016f;
  }
}
BENCHMARK(BM_ShakeNoise);

}  // namespace
