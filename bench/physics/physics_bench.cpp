// Fixed steps per second for the test car on a 20,000-triangle track mesh with 50 coin
// triggers, and the share of each step spent in the wheel model.
//   physics_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/physics/physics.h"

using namespace kelvo;

namespace {

struct Scene {
  std::unique_ptr<Engine> engine;
  PhysicsSystem* physics = nullptr;
  Rigidbody* car = nullptr;
  WheelCollider* wheels[4] = {};
};

float Height(float x, float z) { return 0.2f * std::sin(x * 0.3f) * std::cos(z * 0.25f); }

void Build(Scene& s, int coins, bool withCar) {
  SetLogLevel(LogLevel::Warning);
  s.engine = std::make_unique<Engine>();
  s.physics = static_cast<PhysicsSystem*>(&s.engine->AddSystem(std::make_unique<PhysicsSystem>()));
  // 100 x 100 cells of 2 m: 20,000 triangles.
  const int cells = 100;
  const float cell = 2.0f, half = cells * cell * 0.5f;
  std::vector<Vector3> v;
  std::vector<int32_t> idx;
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) {
      float x = -half + i * cell, z = -half + j * cell;
      v.push_back({x, Height(x, z), z});
    }
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      int a = j * (cells + 1) + i;
      idx.insert(idx.end(), {a, a + cells + 1, a + 1, a + 1, a + cells + 1, a + cells + 2});
    }
  GameObject* track = GameObject::Create("track");
  track->tag = "track";
  track->AddComponent<MeshCollider>()->SetMesh(std::move(v), std::move(idx));
  // Coins on the circle the car drives (steer 15°: radius about 10 m around (10, 0, 0)).
  for (int i = 0; i < coins; ++i) {
    float a = 2 * Mathf::PI * i / coins;
    GameObject* coin = GameObject::Create("coin");
    coin->transform().SetPosition({10 - 10 * std::cos(a), 0.8f, 10 * std::sin(a)});
    coin->AddComponent<SphereCollider>(0.5f)->SetIsTrigger(true);
  }
  if (!withCar) return;
  GameObject* root = GameObject::Create("car");
  root->tag = "Player";
  root->transform().SetPosition({0, 0.6f, 0});
  GameObject* body = GameObject::Create("body", &root->transform());
  body->AddComponent<BoxCollider>(Vector3{1.8f, 0.5f, 4.0f});
  s.car = root->AddComponent<Rigidbody>();
  s.car->SetMass(1500);
  s.car->SetCenterOfMass({0, 0, 0});
  const Vector3 at[4] = {{-0.8f, 0, 1.3f}, {0.8f, 0, 1.3f}, {-0.8f, 0, -1.3f}, {0.8f, 0, -1.3f}};
  for (int i = 0; i < 4; ++i) {
    GameObject* w = GameObject::Create("wheel", &root->transform());
    w->transform().SetLocalPosition(at[i]);
    s.wheels[i] = w->AddComponent<WheelCollider>();
    s.wheels[i]->radius = 0.4f;
  }
  s.wheels[0]->steerAngle = s.wheels[1]->steerAngle = 15;
}

void Drive(Scene& s) {
  if (!s.car) return;
  // About 6 m/s on the 10 m circle: inside the tyres' grip, so the car keeps circling.
  float v = s.car->velocity().magnitude();
  s.wheels[2]->motorTorque = s.wheels[3]->motorTorque = v < 6 ? 800.0f : 0.0f;
  if (s.car->position().y < -5) {  // never expected; keeps a long run representative
    s.car->SetPosition({0, 0.6f, 0});
    s.car->SetRotation(Quaternion::identity());
    s.car->SetVelocity({});
  }
}

void BM_CarOnTrackStep(benchmark::State& state) {
  Scene s;
  Build(s, 50, true);
  for (int i = 0; i < 200; ++i) {  // settle and get up to speed
    Drive(s);
    s.engine->Frame(0.02f);
  }
  s.physics->ResetStats();
  for (auto _ : state) {
    Drive(s);
    s.engine->Frame(0.02f);
  }
  const PhysicsStepStats& st = s.physics->stats();
  state.SetItemsProcessed(state.iterations());
  state.counters["wheel_share"] = st.wheelSeconds / st.totalSeconds();
  state.counters["simulate_share"] = st.simulateSeconds / st.totalSeconds();
  state.counters["sync_share"] = st.syncSeconds / st.totalSeconds();
  state.counters["callback_share"] = st.callbackSeconds / st.totalSeconds();
  state.counters["speed_mps"] = s.car->velocity().magnitude();
  state.counters["dist_from_start_m"] = s.car->position().magnitude();
  state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CarOnTrackStep)->Unit(benchmark::kMicrosecond);

// Reference in the same run: the same world without the car (mesh and coins only).
void BM_EmptyTrackStep(benchmark::State& state) {
  Scene s;
  Build(s, 50, false);
  for (auto _ : state) s.engine->Frame(0.02f);
  state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptyTrackStep)->Unit(benchmark::kMicrosecond);

// Building the track's collision shape (a scene load pays this once).
void BM_TrackMeshBuild(benchmark::State& state) {
  for (auto _ : state) {
    Scene s;
    Build(s, 0, false);
    Physics::SyncTransforms();
  }
}
BENCHMARK(BM_TrackMeshBuild)->Unit(benchmark::kMillisecond);

}  // namespace
