// A fresh headless engine per test, stepped by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"

namespace kelvo::testing {

// Records lifecycle calls as "name:Event" into a shared log.
struct CallLog {
  std::vector<std::string> calls;
  void Add(const std::string& who, const char* what) { calls.push_back(who + ":" + what); }
  int Count(const std::string& entry) const {
    int n = 0;
    for (const auto& c : calls) n += c == entry;
    return n;
  }
  // Gives the position of the first match, so repeated events are compared by their earliest
  // occurrence; -1 means the entry was never logged.
  int IndexOf(const std::string& entry) const {
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i] == entry) return static_cast<int>(i);
    return -1;
  }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(LogLevel::Warning);
    engine = std::make_unique<Engine>();
  }
  void TearDown() override { engine.reset(); }
  // The default frame of 1/60 s is shorter than the 0.02 s fixed step, so a single default frame
  // may run no FixedUpdate. Tests that depend on fixed steps pass their own length.
  void Frames(int n, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < n; ++i) engine->Frame(dt);
  }
  CallLog log;  // outlives the engine, whose teardown still calls OnDisable/OnDestroy
  std::unique_ptr<Engine> engine;
};

// Logs every lifecycle callback under a given name. The log comes in through the constructor
// because Awake and OnEnable can run inside AddComponent, before the caller could set a field.
class Probe : public Behaviour {
 public:
  Probe(CallLog* log, std::string who) : log_(log), who_(std::move(who)) {}
  void Awake() override { log_->Add(who_, "Awake"); }
  void OnEnable() override { log_->Add(who_, "OnEnable"); }
  void Start() override { log_->Add(who_, "Start"); }
  void FixedUpdate() override { log_->Add(who_, "FixedUpdate"); }
  void Update() override { log_->Add(who_, "Update"); }
  void LateUpdate() override { log_->Add(who_, "LateUpdate"); }
  void OnDisable() override { log_->Add(who_, "OnDisable"); }
  void OnDestroy() override { log_->Add(who_, "OnDestroy"); }

 private:
  CallLog* log_;
  std::string who_;
};

}  // namespace kelvo::testing
