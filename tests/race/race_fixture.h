// A headless engine with a DataManager on a throw-away data directory, for the race
// controller's tests. Frames run at 50 per second: one physics step per frame.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "race/race.h"

namespace race_testing {

using namespace kelvo;

class RaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(LogLevel::Error);
    dir_ = std::filesystem::temp_directory_path() /
           ("kelvo-race-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    EngineConfig config;
    config.dataDir = dir_.string();
    engine = std::make_unique<Engine>(config);
    engine->AddSystem(std::make_unique<PhysicsSystem>());
    data = GameObject::Create("DataManager")->AddComponent<DataManager>();
    data->gameMode = 0;
  }
  void TearDown() override {
    engine.reset();
    Time::SetTimeScale(1);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    SetLogLevel(LogLevel::Info);
  }
  GameManager* MakeController() { return GameObject::Create("GameManager")->AddComponent<GameManager>(); }
  void Frames(int n, float dt = 0.02f) {
    for (int i = 0; i < n; ++i) engine->Frame(dt);
  }

  std::filesystem::path dir_;
  std::unique_ptr<Engine> engine;
  DataManager* data = nullptr;
};

}  // namespace race_testing
