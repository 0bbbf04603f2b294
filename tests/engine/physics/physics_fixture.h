// A headless engine with the physics system, stepped one fixed step per frame, and the
// scenery the physics suites share: ground boxes, grid meshes and a test car.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/physics/physics.h"

namespace kelvo::testing {

// Records contact and trigger callbacks of the object it sits on.
class ContactProbe : public Behaviour {
 public:
  struct Entry {
    std::string what;      // "CollisionEnter", "TriggerExit", ...
    std::string otherTag;  // tag of the other collider's object
    std::string otherName;
    float relativeSpeed = 0;
    Vector3 firstNormal;
    int contacts = 0;
    std::string thisCollider;  // object name of this side's collider
  };
  std::vector<Entry> entries;
  std::function<void(const std::string& what, Collider& other)> onEvent;

  int Count(const std::string& what) const {
    int n = 0;
    for (const auto& e : entries) n += e.what == what;
    return n;
  }
  const Entry* First(const std::string& what) const {
    for (const auto& e : entries)
      if (e.what == what) return &e;
    return nullptr;
  }
  void OnCollisionEnter(const Collision& c) override { Add("CollisionEnter", c); }
  void OnCollisionStay(const Collision& c) override { Add("CollisionStay", c); }
  void OnCollisionExit(const Collision& c) override { Add("CollisionExit", c); }
  void OnTriggerEnter(Collider& o) override { AddTrigger("TriggerEnter", o); }
  void OnTriggerStay(Collider& o) override { AddTrigger("TriggerStay", o); }
  void OnTriggerExit(Collider& o) override { AddTrigger("TriggerExit", o); }

 private:
  void Add(const char* what, const Collision& c) {
    Entry e{what, c.gameObject->tag, c.gameObject->name, c.relativeVelocity.magnitude(), {}, c.contactCount(), {}};
    if (c.contactCount() > 0) {
      e.firstNormal = c.GetContact(0).normal;
      e.thisCollider = c.GetContact(0).thisCollider->gameObject().name;
    }
    entries.push_back(e);
    if (onEvent) onEvent(what, *c.collider);
  }
  void AddTrigger(const char* what, Collider& o) {
    entries.push_back({what, o.tag(), o.gameObject().name, 0, {}, 0, {}});
    if (onEvent) onEvent(what, o);
  }
};

class PhysicsTest : public ::testing::Test {
 protected:
  static constexpr float kStep = 0.02f;

  void SetUp() override {
    SetLogLevel(LogLevel::Warning);
    engine = std::make_unique<Engine>();
    physics = static_cast<PhysicsSystem*>(&engine->AddSystem(std::make_unique<PhysicsSystem>()));
  }
  void TearDown() override {
    engine.reset();
    for (int a = 0; a < 32; ++a)
      for (int b = 0; b < 32; ++b) Physics::IgnoreLayerCollision(a, b, false);
    Physics::SetQueriesHitTriggers(false);
    Physics::SetGravity({0, -9.81f, 0});
  }
  // One fixed step per frame.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) engine->Frame(kStep);
  }

  GameObject* Box(const std::string& name, Vector3 pos, Vector3 size, float mass = 0, std::string tag = "Untagged") {
    GameObject* go = GameObject::Create(name);
    go->tag = std::move(tag);
    go->transform().SetPosition(pos);
    go->AddComponent<BoxCollider>(size);
    if (mass > 0) go->AddComponent<Rigidbody>()->SetMass(mass);
    return go;
  }

  // A flat or bumpy grid in the x-z plane: cells x cells quads of `cell` metres, centred on
  // the origin, with height h(x, z).
  static void Grid(int cells, float cell, const std::function<float(float, float)>& h, std::vector<Vector3>& v,
                   std::vector<int32_t>& idx) {
    float half = cells * cell * 0.5f;
    for (int j = 0; j <= cells; ++j)
      for (int i = 0; i <= cells; ++i) {
        float x = -half + i * cell, z = -half + j * cell;
        v.push_back({x, h(x, z), z});
      }
    auto at = [&](int i, int j) { return j * (cells + 1) + i; };
    for (int j = 0; j < cells; ++j)
      for (int i = 0; i < cells; ++i) {
        // Clockwise seen from above in these left-handed axes: normals point up.
        idx.insert(idx.end(), {at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
      }
  }
  GameObject* GridMesh(const std::string& name, int cells, float cell, const std::function<float(float, float)>& h,
                       std::string tag = "track", Vector3 pos = {}) {
    std::vector<Vector3> v;
    std::vector<int32_t> idx;
    Grid(cells, cell, h, v, idx);
    GameObject* go = GameObject::Create(name);
    go->tag = std::move(tag);
    go->transform().SetPosition(pos);
    go->AddComponent<MeshCollider>()->SetMesh(std::move(v), std::move(idx));
    return go;
  }

  struct Car {
    GameObject* root = nullptr;
    Rigidbody* rb = nullptr;
    WheelCollider* wheels[4] = {};  // front left, front right, rear left, rear right
    float speed() const { return rb->velocity().magnitude(); }
    float forwardSpeed() const { return Vector3::Dot(rb->velocity(), root->transform().forward()); }
    void Motor(float rearTorque) { wheels[2]->motorTorque = wheels[3]->motorTorque = rearTorque; }
    void Brake(float torque, bool front) {
      for (int i = front ? 0 : 2; i < 4; ++i) wheels[i]->brakeTorque = torque;
    }
    void Steer(float deg) { wheels[0]->steerAngle = wheels[1]->steerAngle = deg; }
  };
  // The 1,500 kg test car: a 1.8 x 0.5 x 4 m body with its centre of mass at its origin,
  // four 0.4 m wheels on a 2.6 m wheelbase and 1.6 m track, hanging from the origin's height.
  static constexpr float kCarMass = 1500.0f;
  static constexpr float kWheelRadius = 0.4f;
  static constexpr float kWheelbase = 2.6f;
  // Origin height above the ground at rest: the wheel hangs half its 0.3 m travel down.
  static constexpr float kRideHeight = 0.15f + kWheelRadius;
  Car MakeCar(Vector3 pos, float yawDeg = 0) {
    Car car;
    car.root = GameObject::Create("car");
    car.root->tag = "Player";
    car.root->transform().SetPosition(pos);
    car.root->transform().SetRotation(Quaternion::Euler(0, yawDeg, 0));
    GameObject* body = GameObject::Create("body", &car.root->transform());
    body->AddComponent<BoxCollider>(Vector3{1.8f, 0.5f, 4.0f});
    car.rb = car.root->AddComponent<Rigidbody>();
    car.rb->SetMass(kCarMass);
    car.rb->SetCenterOfMass({0, 0, 0});
    const Vector3 at[4] = {{-0.8f, 0, 1.3f}, {0.8f, 0, 1.3f}, {-0.8f, 0, -1.3f}, {0.8f, 0, -1.3f}};
    for (int i = 0; i < 4; ++i) {
      GameObject* w = GameObject::Create("wheel" + std::to_string(i), &car.root->transform());
      w->transform().SetLocalPosition(at[i]);
      car.wheels[i] = w->AddComponent<WheelCollider>();
      car.wheels[i]->radius = kWheelRadius;
    }
    return car;
  }

  std::unique_ptr<Engine> engine;
  PhysicsSystem* physics = nullptr;
};

inline bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace kelvo::testing
