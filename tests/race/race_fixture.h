// A headless engine with a DataManager on a throw-away data directory, for the race
// controller's tests. Frames run at 50 per second: one physics step per frame.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "race/race.h"
#include "tests/support/headless_game.h"

namespace race_testing {

using namespace kelvo;

class RaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = std::make_unique<test_support::HeadlessGame>(
        "race", test_support::HeadlessGameOptions{.scenes = false,
                                                    .systems = test_support::HeadlessGame::Systems::Physics,
                                                    .logLevel = LogLevel::Error});
    engine = game->engine.get();
    data = GameObject::Create("DataManager")->AddComponent<DataManager>();
    data->gameMode = 0;
  }
  void TearDown() override { game.reset(); }
  GameManager* MakeController() { return GameObject::Create("GameManager")->AddComponent<GameManager>(); }
  void Frames(int n, float dt = 0.02f) { game->Frames(n, dt); }

  std::unique_ptr<test_support::HeadlessGame> game;
  Engine* engine = nullptr;
  DataManager* data = nullptr;
};

}  // namespace race_testing
