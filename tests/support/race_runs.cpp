#include "tests/support/race_runs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "content/cars/cars.h"
#include "content/tracks/track.h"
#include "race/path.h"
#include "data/data_manager.h"
#include "engine/physics/physics.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "vehicle/driver.h"

namespace test_support {

using namespace kelvo;

namespace {

constexpr float kRestSeconds = 8.0f;  // after the finish, to come to rest
constexpr float kRestSpeed = 0.3f;    // m/s
constexpr float kLandingWatch = 0.5f;  // s after a touch-down that the landing must hold
constexpr float kUpright = 0.5f;       // the car's up axis at least this far up (60 degrees)
constexpr float kTouchDown = 0.1f;     // s of a flight's end in which the body may touch first

// Whether the road (or the finish slab on it) is right under the car: it stopped on it, not
// on the verge or the valley floor.
bool OnRoad(const Driver& car) {
  const Vector3 from = car.transform().position() + Vector3(0, 2, 0);
  const RaycastHit* nearest = nullptr;
  std::vector<RaycastHit> hits = Physics::RaycastAll(from, Vector3::down(), 6.0f);
  for (const RaycastHit& hit : hits) {
    if ((car.rb && hit.rigidbody() == car.rb.get()) || !hit.collider) continue;
    if (!nearest || hit.distance < nearest->distance) nearest = &hit;
  }
  return nearest && (nearest->collider->CompareTag("track") || nearest->collider->CompareTag("Finish"));
}

}  // namespace

bool RaceRun::timeStar() const {
  return report.finished && !report.gameOver && lastTime <= objective && report.checkpoints == report.checkpointsTotal &&
         std::trunc(report.damage) <= damageLimit;
}

float RaceRun::longestFlight() const {
  return flights.empty() ? 0.0f : *std::max_element(flights.begin(), flights.end());
}

float Median(std::vector<float> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5f * (values[n / 2 - 1] + values[n / 2]);
}

autopilot::PlayerOptions CarelessHand(uint64_t seed) {
  return {.policy = autopilot::Policy::React, .reactionMin = 0.18f, .reactionMax = 0.35f, .minSwitch = 0.35f, .seed = seed};
}

RaceRun RunRace(const RaceRunSpec& spec) {
  RaceRun run;
  const float dt = spec.frame;
  // With KELVO_AUTOPILOT_TRACE set the autopilot's trace lines show.
  HeadlessGame game("run", {.autopilot = false,
                            .logLevel = std::getenv("KELVO_AUTOPILOT_TRACE") ? LogLevel::Info : LogLevel::Warning});
  autopilot::AutopilotSystem::Options options;
  options.quitWhenDone = false;
  options.maxRaceSeconds = spec.maxRaceSeconds;
  options.player = spec.player;
  options.settleFrames = spec.settleFrames;
  auto& pilot = static_cast<autopilot::AutopilotSystem&>(
      game.engine->AddSystem(std::make_unique<autopilot::AutopilotSystem>(options)));
  if (!game.Boot(spec.scene)) return run;
  DataManager* data = HeadlessGame::data();
  if (!data) return run;
  data->playerData.selectedCar = spec.car;
  run.objective = data->currentLevel->time;
  run.damageLimit = data->currentLevel->damage;
  run.unlock = data->currentLevel->unlock;

  // The car and its set-up come in the first frames.
  Driver* car = nullptr;
  for (int i = 0; i < 10 && !(car && car->rb); ++i) {
    game.Frames(1, dt);
    car = Driver::current();
  }
  if (!car || !car->rb) return run;
  GameManager* gm = HeadlessGame::race();
  if (spec.fromCheckpoint >= 0 && spec.fromCheckpoint < int(gm->trackChepoints.size())) {
    car->lastCheckpoint = Ref<GameObject>(&gm->trackChepoints[size_t(spec.fromCheckpoint)]->gameObject());
    car->Respawn();
  }
  const int respawnsAtStart = car->respawns;

  float air = 0, boost = car->boostTime, airBoost = 0, watch = 0;
  float bodyFrom = -1;  // s into the flight when the body first touched something
  float lastMiss = 0;
  int respawnsBefore = car->respawns;
  // The respawn point of the last respawn, and whether the car has passed a checkpoint since.
  const GameObject* respawnPoint = nullptr;
  bool passedSince = true;
  int inARow = 0;
  int frames = 0;
  auto step = [&] {
    game.Frames(1, dt);
    if (spec.everyFrame) spec.everyFrame(frames);
    ++frames;
  };
  for (int frame = 0; frame < int((spec.maxRaceSeconds + 30) / dt) && !pilot.reported(); ++frame) {
    step();
    if (car->boostTime > boost + 0.5f) {
      run.boostEarned += car->boostTime - boost;
      airBoost += car->boostTime - boost;
    }
    boost = car->boostTime;
    if (gm->InitialCheckpoint)
      run.farthest = std::max(run.farthest, Vector3::Distance(car->transform().position(),
                                                              gm->InitialCheckpoint->transform().position()));
    if (car->lastCheckpoint.get() != respawnPoint) passedSince = true;
    if (car->respawns != respawnsBefore) {
      inARow = !passedSince && car->lastCheckpoint.get() == respawnPoint ? inARow + 1 : 1;
      run.respawnsInARow = std::max(run.respawnsInARow, inARow);
      respawnPoint = car->lastCheckpoint.get();
      passedSince = false;
      // The flight under way, or else the last one, did not end on the wheels; the
      // respawn's own drop onto the road is no flight.
      if (air > 0.1f) {
        run.flights.push_back(air);
        run.flightBoosts.push_back(airBoost);
        run.flightLanded.push_back(false);
        run.flightMissDeg.push_back(lastMiss);
      } else if (!run.flightLanded.empty()) {
        run.flightLanded.back() = false;
      }
      respawnsBefore = car->respawns;
      air = airBoost = 0;
      bodyFrom = -1;
      continue;
    }
    if (gm->started && car->airTime) {
      air += dt;
      watch = 0;
      // No wheel down but the body on something: on its roof, its nose or its tail.
      if (car->bodyContact && bodyFrom < 0) bodyFrom = air;
      const autopilot::Decision& d = pilot.lastDecision();
      if (d.airborne && d.landingFound) {
        lastMiss = d.pitchDeg - d.targetPitchDeg;
        lastMiss -= 360.0f * std::round(lastMiss / 360.0f);
      }
    } else {
      if (air > 0.1f) {
        run.flights.push_back(air);
        run.flightBoosts.push_back(airBoost);
        // A corner of the body may touch first as the wheels come down; longer, it slid.
        run.flightLanded.push_back(bodyFrom < 0 || air - bodyFrom <= kTouchDown);
        run.flightMissDeg.push_back(lastMiss);
        watch = kLandingWatch;
      }
      air = airBoost = 0;
      bodyFrom = -1;
    }
    if (watch > 0) {
      // Just down: it stays upright on its wheels.
      if ((car->transform().rotation() * Vector3::up()).y < kUpright) run.flightLanded.back() = false;
      watch -= dt;
    }
  }
  run.report = pilot.report();
  run.report.policy = autopilot::PolicyName(spec.player.policy);
  run.respawns = car->respawns - respawnsAtStart;
  run.lastTime = float(std::nearbyint(double(gm->time) * 10.0) / 10.0);  // halves to the even neighbour

  if (run.report.finished) {
    // The finish line is where the car stood when the race ended; it brakes from there.
    Vector3 at = car->transform().position();
    for (float t = 0; t < kRestSeconds; t += dt) {
      step();
      if (car->rb && car->rb->velocity().magnitude() < kRestSpeed && !car->airTime) {
        run.cameToRest = true;
        break;
      }
    }
    run.restOnRoad = run.cameToRest && OnRoad(*car);
    run.restDistance = Vector3::Distance(at, car->transform().position());
  }
  return run;
}

RunUpProfile MeasureRunUp(int carIndex, const std::vector<float>& speedsKmh) {
  RunUpProfile profile;
  profile.speedsKmh = speedsKmh;
  profile.distances.assign(speedsKmh.size(), -1.0f);
  HeadlessGame game("runup", {.scenes = false, .systems = HeadlessGame::Systems::Physics});
  GameObject* dataObject = GameObject::Create("DataManager");
  dataObject->SetActive(false);
  DataManager* data = dataObject->AddComponent<DataManager>();
  content::FillCarTable(*data);
  dataObject->SetActive(true);
  data->gameMode = 0;
  GameObject* road = GameObject::Create("road");
  road->tag = "track";
  // A flat strip of 10 m triangles, as the tracks' roads are meshes: a ray cast against one
  // 2 km box (found by Bullet's convex cast) misses now and then at speed, and the car drops
  // onto its body.
  std::vector<Vector3> vertices;
  std::vector<int32_t> indices;
  for (int i = 0; i <= 200; ++i) {
    vertices.push_back({-20, 0, -100 + i * 10.0f});
    vertices.push_back({20, 0, -100 + i * 10.0f});
    if (i == 0) continue;
    const int32_t a = 2 * (i - 1), b = a + 1, c = a + 2, d = a + 3;
    indices.insert(indices.end(), {a, c, b, b, c, d});
  }
  road->AddComponent<MeshCollider>()->SetMesh(std::move(vertices), std::move(indices));
  GameObject* pathObject = GameObject::Create("path");
  auto* path = pathObject->AddComponent<PathMaker>();
  for (int i = 0; i < 200; ++i) {
    GameObject* node = GameObject::Create("node", &pathObject->transform());
    node->transform().SetPosition({0, 0.5f, i * 10.0f});
    path->nodes.push_back(node);
  }
  GameObject* start = GameObject::Create("start");
  start->transform().SetRotation(Quaternion::Euler(-90, -90, 0));
  auto* gm = GameObject::Create("GameManager")->AddComponent<GameManager>();
  gm->path = path;
  gm->InitialCheckpoint = start;
  GameObject* carObject = Instantiate(*data->carDatas[size_t(carIndex)].driver);
  Driver* car = carObject->GetComponent<Driver>();
  gm->driver = car;
  game.Frames(30, 0.02f);  // settled on its wheels
  profile.mass = car->rb ? car->rb->mass() : 0;
  const float z0 = car->transform().position().z;
  Input::InjectKey(KeyCode::Space, true);
  for (int step = 0; step < 50 * 20; ++step) {
    game.Frames(1, 0.02f);
    float kmh = car->currentSpeed, d = car->transform().position().z - z0;
    profile.topSpeedKmh = std::max(profile.topSpeedKmh, kmh);
    for (size_t i = 0; i < speedsKmh.size(); ++i)
      if (profile.distances[i] < 0 && kmh >= speedsKmh[i]) profile.distances[i] = d;
  }
  Input::InjectKey(KeyCode::Space, false);
  return profile;
}

}  // namespace test_support
