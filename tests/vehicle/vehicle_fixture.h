// A small race world for the car's tests: a data manager with the real car table, a race
// controller, a straight path of nodes along +z, a start checkpoint and one big surface,
// all made by hand in the active scene. Frames run at 50 per second so that every frame
// holds exactly one physics step.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/cars/cars.h"
#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "race/path.h"
#include "race/race.h"
#include "vehicle/cameras.h"
#include "tests/support/headless_game.h"
#include "vehicle/driver.h"

namespace vehicle_testing {

using namespace kelvo;

inline constexpr float kStep = 0.02f;

class RaceWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = std::make_unique<test_support::HeadlessGame>(
        "vehicle", test_support::HeadlessGameOptions{.scenes = false,
                                                       .systems = test_support::HeadlessGame::Systems::Physics});
    engine = game->engine.get();

    // As in a scene being built: the table is filled before the data manager wakes and
    // loads the saves (their owned-car arrays are sized by it).
    GameObject* dataObject = GameObject::Create("DataManager");
    dataObject->SetActive(false);
    data = dataObject->AddComponent<DataManager>();
    content::FillCarTable(*data);
    dataObject->SetActive(true);
    data->gameMode = 0;
    data->currentLevel->damage = 50;

    GameObject* cameraObject = GameObject::Create("Main Camera");
    cameraObject->tag = "MainCamera";
    cameraObject->transform().SetPosition({0, 20, -20});
    camera = cameraObject->AddComponent<Camera>();
    camera->orthographic = true;
    camera->orthographicSize = 10;
    follow = cameraObject->AddComponent<cameraFolllow>();
    shaker = cameraObject->AddComponent<CameraShaker>();

    GameObject* pathObject = GameObject::Create("path");
    path = pathObject->AddComponent<PathMaker>();
    for (int i = 0; i < kNodes; ++i) {
      GameObject* node = GameObject::Create("node" + std::to_string(i), &pathObject->transform());
      node->tag = "node";
      node->transform().SetPosition({0, 0.5f, i * 10.0f});
      path->nodes.push_back(node);
    }

    start = GameObject::Create("start");
    // Respawn turns (x + 90, y + 90, z): this faces the car along +z, upright.
    start->transform().SetRotation(Quaternion::Euler(-90, -90, 0));
    start->tag = "checkpoint";

    GameObject* gmObject = GameObject::Create("GameManager");
    race = gmObject->AddComponent<GameManager>();
    race->path = path;
    race->InitialCheckpoint = start;
  }
  void TearDown() override { game.reset(); }

  // One surface of `tag` under the whole test area, its top at height 0.
  GameObject* Surface(const std::string& tag, Vector3 centre = {0, -0.5f, 200}, Vector3 size = {60, 1, 500}) {
    GameObject* g = GameObject::Create(tag);
    g->tag = tag;
    g->transform().SetPosition(centre);
    g->AddComponent<BoxCollider>(size);
    return g;
  }
  // The first car of the table, raced by the controller (the scene provides it).
  Driver* SpawnCar(int index = 0) {
    GameObject* car = Instantiate(*data->carDatas[size_t(index)].driver);
    driver = car->GetComponent<Driver>();
    race->driver = driver;
    return driver;
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) engine->Frame(kStep);
  }
  void Hold(bool down) { Input::InjectKey(KeyCode::Space, down); }
  Rigidbody& body() { return *driver->GetComponent<Rigidbody>(); }
  Vector3 carPosition() { return driver->transform().position(); }

  static constexpr int kNodes = 40;
  std::unique_ptr<test_support::HeadlessGame> game;
  Engine* engine = nullptr;
  DataManager* data = nullptr;
  Camera* camera = nullptr;
  cameraFolllow* follow = nullptr;
  CameraShaker* shaker = nullptr;
  PathMaker* path = nullptr;
  GameObject* start = nullptr;
  GameManager* race = nullptr;
  Driver* driver = nullptr;
};

}  // namespace vehicle_testing
