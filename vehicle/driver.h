// Driver: the player's car. One-touch input becomes wheel torques, the car steers itself
// along the level's node path, is pressed onto the road, rotates in the air on the same
// touch, earns boost for air control, takes damage on hard off-road landings, respawns at
// its last checkpoint and counts laps in the online circuit.
//
// WHEN THINGS RUN
//   Start        set-up (camera target, path, shadow and checkpoint from GameManager, skid
//                trails, colour, engine sound).
//   FixedUpdate  the physics step: down force, UpdateTarget, TurnSteer, speed and rpm,
//                CheckWheelContact, Controller (or MaxBrake once the race is over), EngineAudio,
//                then UpdateHealth, checkStuck and CheckRespawn (while racing) and
//                CheckOutOfBounds (always). The last four decide the race, so they run on
//                the fixed step and read the step's input, never the frame time.
//   physics      contacts and triggers (damage, finish, checkpoints, laps), right after the
//                step that found them.
//   Update       the frame step, which only shows the race: UpdateCamera, RenderShadow.
//
// The car reads and raises the race flags of GameManager::instance (started, finished,
// gameOver) and reads DataManager::instance for the level's damage limit, the selected car
// and colour, the special camera flag and the game mode. Without a GameManager the car
// waits (nothing has started) and without a DataManager it races a single-player level
// with no damage limit.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/core/core.h"
#include "race/race_car.h"

namespace kelvo {
class Camera;
class ParticleSystem;
class Rigidbody;
class TrailRenderer;
class WheelCollider;
class Collider;
class Collision;
}  // namespace kelvo

class PathMaker;
class ShadowCaster;

// The driving model's fixed values: the same for every car (the cars differ only by their
// templates: mass, wheels, suspension, friction; see content/cars). Driver's constant fields
// take their values from here; the rest are the figures its steps use.
struct DriveConstants {
  // ---- the Driver's constant fields ----
  float maxSteerAngle = 15.0f;      // degrees
  float steerSpeed = 10.0f;         // unused
  float maxMotorTorque = 2000.0f;   // N·m, per rear wheel on the track
  float maxBrakeTorque = 2000.0f;   // N·m, per rear wheel when released
  float maxSpeed = 150.0f;          // km/h
  float rotationSpeed = 8000.0f;    // unused
  float airDownForce = 10000.0f;    // N, base of every down force
  float pathSensibility = 6.0f;     // m at which a node counts as reached
  float flipTimerMax = 0.7f;        // s of air control per second of boost
  float maxDamage = 100.0f;         // unused: see explosionDamage
  float offRoadModifier = 5.0f;
  float MaxFlipForce = 10.0f;       // rad/s
  float VariationFlipForce = 2.0f;  // 1/s
  // ---- driving ----
  float groundDownForceFactor = 2.0f;  // grounded: this many airDownForce along the car's down axis
  float airPullForceFactor = 2.0f;     // air control: this many airDownForce straight down
  float airPullRate = 3.0f;            // 1/s, horizontal pull towards the path
  int airPullMinNode = 4;              // the pull starts past this node
  float boostTorqueFactor = 0.5f;      // boost adds this much maxMotorTorque...
  float boostSpeedFactor = 1.0f;       // ... and this much maxSpeed to the limit
  float boostPerReward = 1.0f;         // s of boost per flipTimerMax of air control
  float maxBrakeFactor = 100.0f;       // MaxBrake and the respawn's hold: this many times the torque
  float skidDrop = 0.175f;             // m, trail below the wheel centre
  float skidForwardSlip = 0.8f;
  float skidSidewaysSlip = 0.2f;
  float skidMinSpeed = 10.0f;          // m/s
  // ---- sound ----
  float rpmPerPitch = 1000.0f;                         // engine loop: rpm / this + base
  float enginePitchBase = 0.7f, engineVolumeBase = 0.5f;
  float boostVolumeFactor = 0.7f;                      // boost loop volume = boost left * this
  // ---- damage ----
  float sparkMinSpeed = 1.0f;          // m/s of a lasting contact that throws sparks
  float explosionDamage = 100.0f;      // above this the car explodes
  float damageHealRate = 1.0f;         // points per second
  float damageSoundDivisor = 50.0f;    // PlayCarDamage(v / this)
  float hitSoundDivisor = 100.0f;      // PlayCarHit(v / this) on a damaging contact
  float contactSoundDivisor = 200.0f;  // PlayCarHit(v / this) on every contact
  float lightSmokeSize = 50.0f, lightSmokeLifetime = 1.0f;  // template units, s
  float wreckSmokeSize = 150.0f, wreckSmokeLifetime = 2.0f;
  // ---- respawn ----
  float stuckSpeed = 10.0f;        // m/s: slower than this counts as stuck
  float stuckSeconds = 2.0f;
  float offroadSeconds = 2.0f;
  float outOfBoundsHeight = -10.0f;  // m
  // Overturned: on its roof or its side (the up axis more than 60 degrees from vertical), no
  // wheel down and the body on something. A car that does not right itself within
  // overturnedSeconds is put back at its checkpoint; sliding so costs damage.
  float overturnedUp = 0.5f;          // the up axis' height below this counts as over
  float overturnedSeconds = 1.0f;
  float overturnedScrape = 1.5f;      // damage per second per m/s of slide
  float respawnLift = 0.95f;         // m above the checkpoint
  // ---- camera ----
  float groundZoom = 10.0f, fastZoom = 14.0f, airZoom = 16.0f;  // orthographic sizes
  float fastZoomSpeed = 100.0f;                                 // km/h
  float groundSmooth = 5.0f, airSmooth = 3.0f;
  float impactShakeRange = 0.5f, impactShakeFalloff = 0.5f, impactShakeFrequency = 0.2f;
  float explosionShakeRange = 2.0f, explosionShakeFalloff = 0.5f, explosionShakeFrequency = 0.5f;
};

class Driver : public RaceCar {
 public:
  static constexpr DriveConstants kDrive{};

  // ---- fields in declaration order (template: from the car template; const: fixed) ----
  std::shared_ptr<const kelvo::Prefab> skids;  // template with two trail renderers as children
  std::array<kelvo::Ref<kelvo::WheelCollider>, 4> wheelColliders;  // 0-1 front (steered), 2-3 rear (driven)
  std::vector<kelvo::Ref<kelvo::TrailRenderer>> wheelSkidmarks;    // set-up: 4 slots, trails in 2 and 3
  const float maxSteerAngle = kDrive.maxSteerAngle;    // degrees
  const float steerSpeed = kDrive.steerSpeed;          // unused
  const float maxMotorTorque = kDrive.maxMotorTorque;  // N·m
  const float maxBrakeTorque = kDrive.maxBrakeTorque;  // N·m
  float currentSpeed = 0;               // km/h
  float currentRpm = 0;                 // rev/min, mean of the rear wheels
  const float maxSpeed = kDrive.maxSpeed;              // km/h
  const float rotationSpeed = kDrive.rotationSpeed;    // unused
  const float airDownForce = kDrive.airDownForce;      // N
  const float pathSensibility = kDrive.pathSensibility;  // m
  bool airTime = false;                 // no wheel touched anything in the last check
  bool offroad = false;                 // a grounded wheel stood on "ground" in the last check
  const float flipTimerMax = kDrive.flipTimerMax;      // s of air control per second of boost
  kelvo::Ref<kelvo::ParticleSystem> boostParticles;
  kelvo::Ref<kelvo::ParticleSystem> smokeParticles;
  kelvo::Ref<kelvo::ParticleSystem> explosionParticles;
  kelvo::Ref<kelvo::ParticleSystem> damageParticles;
  const float maxDamage = kDrive.maxDamage;  // unused: the explosion threshold is kDrive.explosionDamage
  // damage: RaceCar::damage (the race interfaces read it through GameManager::driver).
  kelvo::Ref<PathMaker> path;
  int currentNode = 1;
  const float offRoadModifier = kDrive.offRoadModifier;
  kelvo::Ref<ShadowCaster> shadow;
  kelvo::Ref<kelvo::Camera> mainCamera;
  kelvo::Ref<kelvo::Rigidbody> rb;
  float airFlipTimer = 0;  // s, signed
  kelvo::Ref<kelvo::GameObject> lastCheckpoint;
  float respawnTimer = 0;  // s
  std::shared_ptr<const kelvo::Prefab> graphics;  // the visual model, instantiable on its own
  float damageObjective = 0;
  float currentFlipForce = 0;            // rad/s about the car's lateral axis
  const float MaxFlipForce = kDrive.MaxFlipForce;      // rad/s
  const float VariationFlipForce = kDrive.VariationFlipForce;  // 1/s
  int trackLaps = 0;
  float boostTime = 0;  // s
  bool lapEnd = false;
  kelvo::Ref<kelvo::GameObject> stcamera;
  float finalSteer = 0;  // degrees
  float stuckTimer = 0;  // s
  float overturnedTimer = 0;  // s on the roof or side without righting itself

  // Run-time state beyond the fields above.
  int respawns = 0;  // times the car was put back at a checkpoint since the scene started
  // Set by a respawn until a wheel touches again: the car drops the few centimetres onto
  // the road with air control off, so a held touch cannot spin it (it stands still and
  // upright until it drives).
  bool respawnSettling = false;
  // The chassis touched something in the last physics step (contacts arrive after the step's
  // code). A car lying on its roof or its nose has no wheel down and so counts as airborne,
  // but it is not flying: air control would cartwheel it along the road.
  bool bodyContact = false;
  // bodyContact of the last physics step as seen from any component's step, whether it runs
  // before this car's (bodyContact still stands) or after it (the car has started afresh).
  bool BodyTouchedLastStep() const;
  // The race touch as the last step's Controller read it (the step's own input, input.h).
  bool stepTouch = false;
  // Told the race touch of every step that reads it, with the step's number
  // (Time::fixedStepCount): what a recorder needs to replay a run step for step.
  static inline void (*onStepTouch)(int64_t step, bool held) = nullptr;

  // Template references that no behaviour reads.
  kelvo::Ref<kelvo::GameObject> carChassis, carWhell, cameraTarget;

  // Smoke sizes are given in the smoke template's units; this turns them into metres for
  // the renderer, whose particles do not scale with their object.
  static constexpr float kSmokeSizeUnit = 0.02f;

  // ---- engine hooks ----
  void Start() override;        // set-up
  void FixedUpdate() override;  // the physics step
  void Update() override;       // the frame step
  void OnCollisionEnter(const kelvo::Collision& collision) override;
  void OnCollisionStay(const kelvo::Collision& collision) override;
  void OnTriggerEnter(kelvo::Collider& other) override;

  // ---- driving (physics step) ----
  void setupSkidmarks();
  void Controller();
  bool IsPointerOverUIObject();
  void Accelerate();
  void Brake();
  void MaxBrake();
  void TurnSteer();
  void UpdateTarget();
  void CheckWheelContact();
  void AirControl(bool touch);
  void EngineAudio();
  void finish();
  // The finish on `line` (the finish slab, the lap line): the race clock stops at the moment
  // the car's front crossed into it (GameManager::FinishAt).
  void finish(const kelvo::Collider* line);
  kelvo::Vector3 frontPoint() const override;
  int teleports() const override { return respawns; }
  static bool ClosestPointsOnTwoLines(kelvo::Vector3& closestPointLine1, kelvo::Vector3& closestPointLine2,
                                      kelvo::Vector3 linePoint1, kelvo::Vector3 lineVec1, kelvo::Vector3 linePoint2,
                                      kelvo::Vector3 lineVec2);

  // ---- damage and respawn (end of the physics step, contacts) ----
  void Reset() override;  // restart of the race; called by GameManager::Reset
  void Respawn();
  void UpdateHealth();
  void checkStuck();
  void CheckRespawn();
  void CheckOutOfBounds();
  // On the roof or side: the scrape's damage, and the respawn once overturnedSeconds pass.
  void checkOverturned();
  void smokeParticlesChange(bool reset);

  // ---- camera and shadow (frame step) ----
  void UpdateCamera();
  void RenderShadow();

  // The race input: a touch or mouse button anywhere, or Space. The autopilot and tests
  // inject it through kelvo::Input.
  // A touch on a DriveBlocker panel, and Space while a text field has the keyboard, are
  // not race input.
  static bool InputHeld();
  // The pointer is over a UI element inside a DriveBlocker.
  static bool PointerOnDriveBlocker();
  // A text input field has the keyboard.
  static bool TypingText();

  // The car of the current race scene (GameManager::instance's driver), or nullptr.
  static Driver* current();
  // Reseeds the draws of the driving model (the steer held after the finish). The game seeds
  // them from the device at start-up; tests seed them so that every run is reproducible.
  static void SeedRandom(uint32_t seed);

 private:
  bool touching_ = false;  // bodyContact as it stood when this physics step began
  int64_t touchingStep_ = -1;  // the step that took touching_
  bool stepHeld_ = false;  // the touch this physics step drives with (the race's timeline)
  void SetRearTorques(float motor, float brake);
  void StopBoostParticles();
};

// Marks a UI panel whose touches are never race input. The hidden character's dialogue
// carries it: with one-touch driving a tap on its buttons would also drive the car away
// from the character, and leaving the character ends the dialogue.
class DriveBlocker : public kelvo::Behaviour {};
