// Driver: set-up, the physics step and the frame step (see driver.h for the order).
//
// [SECTION] helpers
// [SECTION] set-up
// [SECTION] physics step: target, steering, wheel contact, input, torques, air control
// [SECTION] end of the physics step: health, stuck, off-road, out of bounds
// [SECTION] contacts and triggers
// [SECTION] respawn and reset
// [SECTION] camera and shadow
#include "vehicle/driver.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "audio/sound_manager.h"
#include "data/data_manager.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "race/path.h"
#include "race/race.h"
#include "vehicle/cameras.h"
#include "vehicle/shadow.h"

using kelvo::GameObject;
using kelvo::Input;
using kelvo::Mathf::Lerp;
using kelvo::Quaternion;
using kelvo::Time;
using kelvo::Vector3;

// [SECTION] helpers

namespace {

// Null when no manager exists. The three flag readers below then answer false, so the car counts
// as neither started, finished nor over.
GameManager* Race() { return GameManager::instance.get(); }
bool RaceStarted() { return Race() && Race()->started; }
bool RaceFinished() { return Race() && Race()->finished; }
bool RaceOver() { return Race() && Race()->gameOver; }

kelvo::SoundManager* Sound() { return kelvo::SoundManager::instance.get(); }
kelvo::DataManager* Data() { return kelvo::DataManager::instance.get(); }
// Falls back to 0 without a data manager. Mode 1 is the one that wraps the node path and counts
// laps.
int GameMode() { return Data() ? Data()->gameMode : 0; }

int NodeCount(const PathMaker* path) { return path ? path->nodeCount() : 0; }
// Does not check `path` or `i`: callers first make sure that NodeCount is above zero and the index
// lies within it.
Vector3 NodePosition(const PathMaker* path, int i) { return path->NodePosition(i); }

// One generator for the whole process, seeded from the device on first use. SeedRandom must run
// before Start to make `finalSteer` reproducible.
std::mt19937& Rng() {
  static std::mt19937 rng{std::random_device{}()};
  return rng;
}

}  // namespace

void Driver::SeedRandom(uint32_t seed) { Rng().seed(seed); }

// The cast yields nullptr when the manager's car is not a Driver, so callers have one null check
// for both cases.
Driver* Driver::current() {
  GameManager* gm = Race();
  return gm ? dynamic_cast<Driver*>(gm->driver.get()) : nullptr;
}

// Each source has its own veto: a touch on a blocking panel does not cancel Space, and typing does
// not cancel a touch.
bool Driver::InputHeld() {
  return (Input::GetMouseButton(0) && !PointerOnDriveBlocker()) || (Input::GetKey(kelvo::KeyCode::Space) && !TypingText());
}

// [SECTION] set-up

void Driver::Start() {
  rb = GetComponent<kelvo::Rigidbody>();
  damage = 0;

  mainCamera = kelvo::Camera::main();
  // setTarget records the present distance between camera and car as the follow offset, so both
  // must already stand in their starting places.
  if (kelvo::Camera* cam = mainCamera.get())
    if (auto* follow = cam->GetComponent<cameraFolllow>()) follow->setTarget(&gameObject());

  if (GameManager* gm = Race()) {
    path = gm->path;
    shadow = gm->shadow;
    lastCheckpoint = gm->InitialCheckpoint;
  }
  kelvo::DataManager* data = Data();
  if (data && data->currentLevel) damageObjective = data->currentLevel->damage;

  if (kelvo::Rigidbody* body = rb.get()) body->SetCenterOfMass(Vector3::zero());

  setupSkidmarks();

  if (data && data->st)
    if (GameObject* cam = stcamera.get()) cam->SetActive(true);

  if (data) {
    int car = data->playerData.selectedCar, color = data->playerData.selectedColor;
    // An index outside the table, or a colour the car does not have, leaves the material's texture
    // as it is.
    if (car >= 0 && car < data->carCount()) {
      auto& row = data->carDatas[static_cast<size_t>(car)];
      if (row.carMat && color >= 0 && color < static_cast<int>(row.textures.size()))
        row.carMat->mainTexture = row.textures[static_cast<size_t>(color)];
    }
  }

  // Drawn once per Start, between -15 and 15 degrees. TurnSteer holds it after the finish instead
  // of aiming at a node.
  finalSteer = std::uniform_real_distribution<float>(-maxSteerAngle, maxSteerAngle)(Rng());

  EngineAudio();
  if (auto* s = Sound()) {
    s->PlayEngineStart();
    s->PlayGameMusic();
  }
  // Touches already read as the primary pointer button in kelvo::Input (one-touch play).
}

// The slots run parallel to `wheelColliders`, so index i means the same wheel in both. The front
// slots stay empty and CheckWheelContact skips them; missing trails leave a rear slot empty too.
void Driver::setupSkidmarks() {
  wheelSkidmarks.assign(4, {});
  if (!skids) return;
  GameObject* copy = kelvo::Instantiate(*skids);
  std::vector<kelvo::TrailRenderer*> trails = copy->GetComponentsInChildren<kelvo::TrailRenderer>(true);
  if (trails.size() > 0) wheelSkidmarks[2] = trails[0];
  if (trails.size() > 1) wheelSkidmarks[3] = trails[1];
}

// [SECTION] physics step

void Driver::FixedUpdate() {
  kelvo::Rigidbody* body = rb.get();
  if (!body) return;
  // This step's contacts are reported after it: keep the last step's and start afresh.
  touching_ = bodyContact;
  touchingStep_ = Time::fixedStepCount();
  bodyContact = false;
  // Every step's touch goes through the race's timeline (recorded, or replayed instead).
  stepHeld_ = Race() ? Race()->StepTouch(InputHeld()) : InputHeld();
  if (airTime)
    body->AddForce(Vector3::down() * airDownForce);
  else
    body->AddForce(transform().up() * airDownForce * -kDrive.groundDownForceFactor);
  UpdateTarget();
  TurnSteer();
  currentSpeed = body->velocity().magnitude() * 3.6f;
  auto* w2 = wheelColliders[2].get();
  auto* w3 = wheelColliders[3].get();
  currentRpm = ((w2 ? w2->rpm() : 0.0f) + (w3 ? w3->rpm() : 0.0f)) * 0.5f;
  CheckWheelContact();
  if (RaceOver() || RaceFinished())
    MaxBrake();
  else
    Controller();
  EngineAudio();
  // Damage, the respawn timers and the fall out of the world decide the race, so they run
  // on the step too (in the order of the frame step they came from).
  if (!RaceOver()) {
    UpdateHealth();
    if (RaceStarted() && !RaceFinished()) {
      checkStuck();
      CheckRespawn();
      checkOverturned();
    }
  }
  CheckOutOfBounds();
}

bool Driver::BodyTouchedLastStep() const {
  return touchingStep_ == Time::fixedStepCount() ? touching_ : bodyContact;
}

kelvo::Vector3 Driver::frontPoint() const {
  // The front wheels' mounts: their rays are what find the finish slab first.
  const auto* w0 = wheelColliders[0].get();
  const auto* w1 = wheelColliders[1].get();
  if (!w0 || !w1) return transform().position();
  return (w0->transform().position() + w1->transform().position()) * 0.5f;
}

// Advances at most one node per step. At the last node the target stays put, except in mode 1,
// where it wraps to node 0 for the next lap.
void Driver::UpdateTarget() {
  PathMaker* p = path.get();
  int count = NodeCount(p);
  if (!rb || count == 0) return;
  currentNode = std::clamp(currentNode, 0, count - 1);
  Vector3 car = rb->position(), node = NodePosition(p, currentNode);
  // In flight height is ignored, so a jump passing high over a node still reaches it. A car 8 m
  // above and 3 m beside a node is 3 m away when airborne, within the 6 m limit, but about 8.5 m
  // away when grounded.
  float distance = airTime ? std::hypot(car.x - node.x, car.z - node.z) : Vector3::Distance(car, node);
  if (distance > pathSensibility) return;
  if (currentNode < count - 1)
    ++currentNode;
  else if (GameMode() == 1)
    currentNode = 0;
}

void Driver::TurnSteer() {
  float angle = 0;
  if (RaceFinished()) {
    angle = finalSteer;
  } else {
    PathMaker* p = path.get();
    int count = NodeCount(p);
    if (count == 0) return;
    Vector3 local = transform().InverseTransformPoint(NodePosition(p, std::clamp(currentNode, 0, count - 1)));
    // The sideways part of the unit direction scales the steer: a node 3 m to the right and 4 m
    // ahead gives 0.6, hence 9 degrees.
    angle = local.normalized().x * maxSteerAngle;
  }
  for (int i = 0; i < 2; ++i)
    if (auto* w = wheelColliders[static_cast<size_t>(i)].get()) w->steerAngle = angle;
}

void Driver::CheckWheelContact() {
  airTime = true;
  offroad = false;
  float skidVolume = 0;
  const float speed = rb ? rb->velocity().magnitude() : 0.0f;
  for (size_t i = 0; i < 4; ++i) {
    kelvo::WheelCollider* wheel = wheelColliders[i].get();
    if (!wheel) continue;
    kelvo::WheelHit hit;
    bool grounded = wheel->GetGroundHit(hit) && hit.collider;
    if (grounded) {
      airTime = false;
      respawnSettling = false;
      if (hit.collider->CompareTag("ground")) offroad = true;
      if (hit.collider->CompareTag("Finish") && RaceStarted()) finish(hit.collider);
    }
    kelvo::TrailRenderer* trail = i < wheelSkidmarks.size() ? wheelSkidmarks[i].get() : nullptr;
    if (!trail) continue;
    Vector3 pos;
    Quaternion rot;
    wheel->GetWorldPose(pos, rot);
    trail->transform().SetPosition(pos + Vector3(0, -kDrive.skidDrop, 0));
    if (grounded && (std::fabs(hit.forwardSlip) > kDrive.skidForwardSlip || std::fabs(hit.sidewaysSlip) > kDrive.skidSidewaysSlip) &&
        speed > kDrive.skidMinSpeed) {
      trail->emitting = true;
      skidVolume += std::fabs(hit.sidewaysSlip) + std::fabs(hit.forwardSlip);
    } else {
      trail->emitting = false;
    }
  }
  if (auto* s = Sound()) {
    if (skidVolume > 0)
      s->PlayCarSkid(skidVolume);
    else
      s->StopCarSkid();
  }
}

void Driver::Controller() {
  const bool held = stepHeld_;
  stepTouch = held;
  if (onStepTouch) onStepTouch(kelvo::Time::fixedStepCount(), held);
  GameManager* gm = Race();
  if (!gm || !gm->started) {
    // A touch on a button (PLAY, pause) is not the start; Space is not at the pointer, so no
    // button (or a panel still closing on the frames' time) stands in its way.
    const bool byKey = Input::GetKey(kelvo::KeyCode::Space) && !TypingText();
    if (gm && held && (gm->replay || byKey || !IsPointerOverUIObject())) gm->StartByTouch();
    return;
  }
  if (airTime && (respawnSettling || touching_)) {
    // Dropping onto the road after a respawn, or lying on the body: no air control until a
    // wheel touches (the flip state stays at rest).
    Brake();
    airFlipTimer = 0;
    currentFlipForce = 0;
    return;
  }
  if (held) {
    if (airTime) {
      AirControl(true);
      Brake();
    } else {
      Accelerate();
      airFlipTimer = 0;
      currentFlipForce = 0;
    }
  } else {
    Brake();
    if (airTime) {
      AirControl(false);
    } else {
      airFlipTimer = 0;
      currentFlipForce = 0;
    }
  }
}

// Writes both values together, so a motor torque from an earlier step cannot keep working against
// a new brake torque.
void Driver::SetRearTorques(float motor, float brake) {
  for (size_t i = 2; i < 4; ++i)
    if (auto* w = wheelColliders[i].get()) {
      w->motorTorque = motor;
      w->brakeTorque = brake;
    }
}

void Driver::StopBoostParticles() {
  if (auto* p = boostParticles.get()) p->Stop();
}

void Driver::Accelerate() {
  if (GameManager* gm = Race()) gm->started = true;
  // Respawn brakes all four wheels, while SetRearTorques reaches just the rear ones. Without this
  // the front wheels would stay locked after a respawn.
  for (size_t i = 0; i < 2; ++i)
    if (auto* w = wheelColliders[i].get()) w->brakeTorque = 0;

  // Off the track the limit is 150 / 5 = 30 km/h: above it the rear wheels brake with 10000 N·m,
  // below it they drive with 400. Boost time is not spent here.
  if (offroad) {
    if (currentSpeed > maxSpeed / offRoadModifier)
      SetRearTorques(0, maxBrakeTorque * offRoadModifier);
    else
      SetRearTorques(maxMotorTorque / offRoadModifier, 0);
    return;
  }

  float limit = maxSpeed, torque = maxMotorTorque;
  // Boost runs down only while the car accelerates on the track. It raises the torque from 2000 to
  // 3000 N·m and the limit from 150 to 300 km/h.
  if (boostTime > 0) {
    if (auto* p = boostParticles.get(); p && !p->isPlaying()) p->Play();
    boostTime -= Time::deltaTime();
    if (auto* s = Sound()) s->PlayEngineBoostLoop(boostTime, boostTime * kDrive.boostVolumeFactor);
    torque += kDrive.boostTorqueFactor * maxMotorTorque;
    limit += kDrive.boostSpeedFactor * maxSpeed;
  } else {
    StopBoostParticles();
    if (auto* s = Sound()) s->StopEngineBoost();
  }
  // At the limit the motor cuts out without braking, so a car faster than the limit when boost
  // ends coasts down.
  SetRearTorques(limit > currentSpeed ? torque : 0.0f, 0);
}

// Silences the boost but keeps `boostTime`, so the remainder resumes at the next acceleration.
void Driver::Brake() {
  StopBoostParticles();
  if (auto* s = Sound()) s->StopEngineBoost();
  SetRearTorques(0, maxBrakeTorque);
}

void Driver::MaxBrake() { SetRearTorques(0, maxMotorTorque * kDrive.maxBrakeFactor); }

// Spins the car by setting its angular velocity outright, draws it sideways over the path and
// turns time spent in one spin direction into boost.
void Driver::AirControl(bool touch) {
  StopBoostParticles();
  kelvo::Rigidbody* body = rb.get();
  if (!body) return;
  const float step = Time::deltaTime();

  PathMaker* p = path.get();
  // The path's direction is taken from the chord over the last four nodes: at node 5 it runs from
  // node 1 to node 5. Up to node 4 there is no pull.
  if (currentNode > kDrive.airPullMinNode && currentNode < NodeCount(p)) {
    Vector3 a = NodePosition(p, currentNode - kDrive.airPullMinNode), b = NodePosition(p, currentNode);
    Vector3 onVertical, onPath;
    // Intersects, seen from above, the car's plumb line with the chord's endless line. Only x and
    // z of the result are used, so the pull never changes the car's height.
    bool solved = ClosestPointsOnTwoLines(onVertical, onPath, body->position(), Vector3::down(), a, b - a);
    // Adds 20000 N to the 10000 N that FixedUpdate already applies in the air.
    body->AddForce(Vector3::down() * airDownForce * kDrive.airPullForceFactor);
    // A vertical A-B segment has no closest point: the pull would aim at the world origin,
    // so the car keeps its place instead.
    if (solved) {
      Vector3 pos = body->position();
      Vector3 target(onPath.x, pos.y, onPath.z);
      // Covers a share of the remaining sideways distance: with a 0.02 s step, 6 % per step.
      body->SetPosition(Vector3::Lerp(pos, target, step * kDrive.airPullRate));
    }
  }

  // Eases the spin towards -10 rad/s when held and +10 when released. From rest with a 0.02 s
  // step, t is 0.04 and the held rate goes to -0.4, then -0.784.
  const float t = step * VariationFlipForce;
  if (touch) {
    currentFlipForce = Lerp(currentFlipForce, -MaxFlipForce, t);
    // The timer is signed, so holding and releasing cancel out: 0.5 s held and then 0.3 s released
    // leaves 0.2. A reward needs more than 0.7 s net in one direction.
    airFlipTimer += step;
  } else {
    currentFlipForce = Lerp(currentFlipForce, MaxFlipForce, t);
    airFlipTimer -= step;
  }
  // Replaces the whole angular velocity, so yaw and roll picked up at the lip vanish and the car
  // turns about its lateral axis alone.
  body->SetAngularVelocity(transform().TransformDirection(Vector3(currentFlipForce, 0, 0)));

  // The timer restarts after each reward, so one long flight can earn several, and they add up in
  // `boostTime`.
  if (airFlipTimer > flipTimerMax) {
    airFlipTimer = 0;
    boostTime += kDrive.boostPerReward;
    if (auto* s = Sound()) s->PlayEngineBoostStart();
  }
  if (airFlipTimer < -flipTimerMax) {
    airFlipTimer = 0;
    boostTime += kDrive.boostPerReward;
    if (auto* s = Sound()) s->PlayEngineBoostStart();
  }
}

// Points of closest approach of two endless lines, c1 on the first and c2 on the second. For p1
// (2, 9, 1), d1 (0, -1, 0), p2 at the origin and d2 (4, 0, 0), den is 16, s is 9 and t is 0.5,
// giving (2, 0, 1) and (2, 0, 0).
bool Driver::ClosestPointsOnTwoLines(Vector3& c1, Vector3& c2, Vector3 p1, Vector3 d1, Vector3 p2, Vector3 d2) {
  c1 = Vector3::zero();
  c2 = Vector3::zero();
  float a = Vector3::Dot(d1, d1), b = Vector3::Dot(d1, d2), e = Vector3::Dot(d2, d2);
  float den = a * e - b * b;
  // Zero for parallel lines and for a direction of zero length; both outputs then stay at the
  // origin and must not be used.
  if (den == 0.0f) return false;
  Vector3 r = p1 - p2;
  float c = Vector3::Dot(d1, r), f = Vector3::Dot(d2, r);
  float s = (b * f - c * e) / den, t = (a * f - c * b) / den;
  c1 = p1 + d1 * s;
  c2 = p2 + d2 * t;
  return true;
}

void Driver::EngineAudio() {
  kelvo::SoundManager* s = Sound();
  if (!s) return;
  if (RaceFinished() || RaceOver()) {
    s->PlayEngineStop();
    s->StopEngineBoost();
  } else {
    // At 1500 rpm the two arguments are 2.2 and 2.0; at standstill the bases 0.7 and 0.5 keep the
    // idling engine audible.
    s->PlayEngineLoop(currentRpm / kDrive.rpmPerPitch + kDrive.enginePitchBase,
                     currentRpm / kDrive.rpmPerPitch + kDrive.engineVolumeBase);
  }
}

void Driver::finish() { finish(nullptr); }

void Driver::finish(const kelvo::Collider* line) {
  if (GameManager* gm = Race(); gm && !gm->finished) gm->FinishAt(line);
}

// [SECTION] frame step (shows the race only) and the end of the physics step

void Driver::Update() {
  UpdateCamera();
  RenderShadow();
}

void Driver::UpdateHealth() {
  // Healing stops at the finish: the damage the car crossed the line with is its result,
  // whenever the result screen comes to read it.
  if (damage > 0 && !RaceFinished()) damage = std::max(damage - Time::deltaTime() * kDrive.damageHealRate, 0.0f);
  kelvo::ParticleSystem* smoke = smokeParticles.get();
  if (damage > damageObjective && smoke && !smoke->isPlaying()) {
    smokeParticlesChange(true);
    smoke->Play();
  }
  if (damage < damageObjective && smoke && smoke->isPlaying()) smoke->Stop();
  if (damage > kDrive.explosionDamage) {
    if (auto* e = explosionParticles.get()) e->Play();
    if (auto* s = Sound()) s->PlayCarExplosion();
    smokeParticlesChange(false);
    if (kelvo::Camera* cam = mainCamera.get())
      if (auto* shaker = cam->GetComponent<CameraShaker>()) shaker->Shake(kDrive.explosionShakeRange, kDrive.explosionShakeFalloff, kDrive.explosionShakeFrequency);
    if (GameManager* gm = Race()) gm->gameOver = true;
  }
}

// With `reset` the smoke is stopped, emptied and set to 50 x 0.02 = 1 m; without it running smoke
// goes on at 150 x 0.02 = 3 m.
void Driver::smokeParticlesChange(bool reset) {
  kelvo::ParticleSystem* smoke = smokeParticles.get();
  if (!smoke) return;
  if (reset) {
    smoke->startSize3D = Vector3::one() * (kDrive.lightSmokeSize * kSmokeSizeUnit);
    smoke->startLifetime = kDrive.lightSmokeLifetime;
    smoke->Stop();
    smoke->Clear();
  } else {
    smoke->startSize3D = Vector3::one() * (kDrive.wreckSmokeSize * kSmokeSizeUnit);
    smoke->startLifetime = kDrive.wreckSmokeLifetime;
  }
}

void Driver::checkStuck() {
  auto* w2 = wheelColliders[2].get();
  auto* w3 = wheelColliders[3].get();
  float torque = (w2 ? w2->motorTorque : 0.0f) + (w3 ? w3->motorTorque : 0.0f);
  // Also stuck: slow with no wheel on the ground (wedged on a lip, on its roof, rocking on
  // its nose), where neither the driven-wheel test nor the off-road test can ever fire.
  const bool slow = rb && rb->velocity().magnitude() < kDrive.stuckSpeed;
  // A car resting on its wheels with the touch released has no motor torque and so is not stuck:
  // waiting is allowed. The condition must hold without a break for the full time, as one frame
  // outside it clears the timer.
  if (slow && (torque != 0 || airTime)) {
    stuckTimer += Time::deltaTime();
    if (stuckTimer > kDrive.stuckSeconds) Respawn();
  } else {
    stuckTimer = 0;
  }
}

void Driver::CheckRespawn() {
  // `offroad` needs a wheel on "ground", so a bounce that lifts all wheels during a frame starts
  // the count anew.
  if (offroad) {
    respawnTimer += Time::deltaTime();
    if (respawnTimer > kDrive.offroadSeconds) Respawn();
  } else {
    respawnTimer = 0;
  }
}

void Driver::checkOverturned() {
  kelvo::Rigidbody* body = rb.get();
  const bool over = body && airTime && touching_ && transform().up().y < kDrive.overturnedUp;
  if (!over) {
    overturnedTimer = 0;
    return;
  }
  // The roof or a door scraping along: what the wheels would have carried costs the body.
  damage += body->velocity().magnitude() * kDrive.overturnedScrape * Time::deltaTime();
  overturnedTimer += Time::deltaTime();
  if (overturnedTimer > kDrive.overturnedSeconds) Respawn();
}

void Driver::CheckOutOfBounds() {
  if (transform().position().y < kDrive.outOfBoundsHeight) Respawn();
}

// [SECTION] contacts and triggers

void Driver::OnCollisionEnter(const kelvo::Collision& collision) {
  bodyContact = true;
  const float v = collision.relativeVelocity.magnitude();
  kelvo::SoundManager* s = Sound();
  if (!RaceOver() && !RaceFinished() && collision.collider) {
    if (collision.collider->CompareTag("Finish") && RaceStarted()) {
      finish(collision.collider);
    } else if (collision.collider->CompareTag("ground") && (offroad || airTime)) {
      damage += v;
      if (s) {
        s->PlayCarDamage(v / kDrive.damageSoundDivisor);
        s->PlayCarHit(v / kDrive.hitSoundDivisor);
      }
      if (kelvo::Camera* cam = mainCamera.get())
        if (auto* shaker = cam->GetComponent<CameraShaker>()) shaker->Shake(kDrive.impactShakeRange, kDrive.impactShakeFalloff, kDrive.impactShakeFrequency);
    }
  }
  if (s) s->PlayCarHit(v / kDrive.contactSoundDivisor);
}

void Driver::OnCollisionStay(const kelvo::Collision& collision) {
  bodyContact = true;
  const float v = collision.relativeVelocity.magnitude();
  if (v > kDrive.sparkMinSpeed && collision.contactCount() > 0)
    if (auto* sparks = damageParticles.get()) {
      sparks->transform().SetPosition(collision.GetContact(0).point);
      if (!sparks->isPlaying()) sparks->Play();
    }
  airFlipTimer = 0;
  if (!RaceOver() && collision.collider && collision.collider->CompareTag("Finish") && RaceStarted())
    finish(collision.collider);
}

void Driver::OnTriggerEnter(kelvo::Collider& other) {
  if (!other.CompareTag("checkpoint")) return;
  GameObject* trigger = &other.gameObject();
  lastCheckpoint = trigger;
  GameManager* gm = Race();
  if (!gm || GameMode() != 1) return;
  if (gm->finalCheckpoint.get() == trigger) {
    lapEnd = true;
  } else if (gm->InitialCheckpoint.get() == trigger && lapEnd) {
    lapEnd = false;
    ++trackLaps;
  }
  if (trackLaps >= gm->laps && gm->started) finish(&other);
}

// [SECTION] respawn and reset

void Driver::Respawn() {
  for (auto& trail : wheelSkidmarks)
    if (auto* t = trail.get()) t->emitting = false;
  smokeParticlesChange(true);
  stuckTimer = 0;
  respawnTimer = 0;
  overturnedTimer = 0;
  for (auto& wheel : wheelColliders)
    if (auto* w = wheel.get()) {
      w->brakeTorque = maxBrakeTorque * kDrive.maxBrakeFactor;
      w->motorTorque = 0;
    }
  // Still and upright: no velocity, no spin and no flip carried over from before (a flip
  // rate left in currentFlipForce would spin the car again in its first airborne steps).
  kelvo::Rigidbody* body = rb.get();
  if (body) {
    body->SetVelocity(Vector3::zero());
    body->SetAngularVelocity(Vector3::zero());
  }
  currentFlipForce = 0;
  airFlipTimer = 0;
  respawnSettling = true;
  ++respawns;

  GameObject* checkpoint = lastCheckpoint.get();
  if (!checkpoint) return;
  Vector3 pos = checkpoint->transform().position() + Vector3(0, kDrive.respawnLift, 0);
  Vector3 e = checkpoint->transform().eulerAngles();
  Quaternion rot = Quaternion::Euler(e.x + 90.0f, e.y + 90.0f, e.z);
  transform().SetPosition(pos);
  transform().SetRotation(rot);
  if (body) {
    body->SetPosition(pos);
    body->SetRotation(rot);
  }

  PathMaker* p = path.get();
  int count = NodeCount(p);
  if (count == 0) return;
  int best = std::clamp(currentNode, 0, count - 1);
  float bestDistance = Vector3::Distance(NodePosition(p, best), pos);
  for (int i = 0; i < count; ++i) {
    float d = Vector3::Distance(NodePosition(p, i), pos);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  currentNode = best;
}

void Driver::Reset() {
  if (kelvo::Rigidbody* body = rb.get()) body->SetVelocity(Vector3::zero());
  trackLaps = 0;
  lapEnd = false;
  // Must precede Respawn, which places the car at `lastCheckpoint`.
  if (GameManager* gm = Race()) lastCheckpoint = gm->InitialCheckpoint;
  Respawn();
  for (auto& trail : wheelSkidmarks)
    if (auto* t = trail.get()) t->Clear();
  // Overrides the nearest node that Respawn has just chosen, so a restart begins with the same
  // target as a fresh scene.
  currentNode = 1;
  damage = 0;
  boostTime = 0;
  if (kelvo::Camera* cam = mainCamera.get())
    if (auto* follow = cam->GetComponent<cameraFolllow>()) follow->Reset();
  if (auto* s = Sound()) {
    s->StopCarSkid();
    s->PlayEngineStop();
    s->StopEngineBoost();
  }
}

// [SECTION] camera and shadow

void Driver::UpdateCamera() {
  kelvo::Camera* cam = mainCamera.get();
  if (!cam) return;
  auto* follow = cam->GetComponent<cameraFolllow>();
  // A level's result card and either mode's game-over card sit low over the view's middle:
  // the car at rest (finished or wrecked) stands above them. A circuit's finish keeps the
  // car in the middle: it often flies on over the lap line's jump, under the top HUD band.
  const bool endCard = (RaceFinished() && GameMode() != 1) || RaceOver();
  if (follow) follow->lowerViewGoal = endCard ? cameraFolllow::kResultsLowerView : 0.0f;
  const float dt = Time::deltaTime();
  if (airTime) {
    if (follow) follow->smooth = kDrive.airSmooth;
    cam->orthographicSize = Lerp(cam->orthographicSize, kDrive.airZoom, dt);
  } else {
    cam->orthographicSize =
        Lerp(cam->orthographicSize, currentSpeed < kDrive.fastZoomSpeed ? kDrive.groundZoom : kDrive.fastZoom, dt);
    if (follow) follow->smooth = kDrive.groundSmooth;
  }
}

void Driver::RenderShadow() {
  ShadowCaster* caster = shadow.get();
  if (!caster) return;
  kelvo::Transform& st = caster->transform();
  st.SetPosition(transform().position() + Vector3(0, 1, 0));
  Vector3 own = st.eulerAngles();
  // Takes only the heading from the car and keeps the caster's own pitch and roll, so a flip does
  // not tilt the projection.
  st.SetRotation(Quaternion::Euler(own.x, transform().eulerAngles().y + 90.0f, own.z));
  if (airTime) {
    caster->gameObject().SetActive(true);
  } else {
    // Cleared before it is switched off, so that no old shadow remains for the next flight.
    caster->clear();
    caster->gameObject().SetActive(false);
  }
}
