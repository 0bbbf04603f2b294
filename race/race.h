// The race controller and its small scene components.
//
//   GameManager     one per race scene: creates the car and the race interface, holds the
//                   race flags (started, finished, gameOver), runs the clock, counts coins,
//                   holds the lap target and the circuit recording, restarts the race.
//   TrackCheckpoint a checkpoint trigger that remembers that the car passed.
//   Coin            a coin trigger: one coin for whatever enters it, once.
//   CoinGenerator   lays coins in clusters along path nodes (level tooling).
//
// WHEN THINGS RUN (GameManager)
//   Awake   registration in `instance` (a second live controller destroys its own object).
//   Start   the car (unless the scene holds one) and the race interface; the recording
//           is armed.
//   FixedUpdate  (every fixed step, before the car's: the controller is made before the car)
//           the race clock, 0.02 s a step once started and until finished or over, and the
//           recording step while `recordRace` is set. Nothing here reads the frame time, so
//           the race is the same at every frame rate.
//
// THE CLOCK
//   The step in which the first touch starts the race reads 0 at its end; every step after
//   it adds 0.02 s. The finish stops the clock at the moment the car crossed the line,
//   interpolated within the step from the car's positions before and after it (see
//   `CrossingTime`), so times keep their milliseconds.
//
// THE RECORDING
//   Samples at exact multiples of `recordInterval` (0.05 s) of race time, from 0.05 s on,
//   each the car's pose interpolated between the two steps around its time. A level's
//   recording ends at the finish; a circuit's goes on for kRecordAfterEnd at most.
//
// COINS ACROSS RESTARTS
//   `Reset` keeps `coinsGathered`, and coins taken before a restart stay gone for the rest
//   of the scene. The result screens add their rewards to the counter, credit the whole
//   counter to the player once, and then set it to 0, so every collected coin and every
//   reward is credited exactly once however often the race is restarted.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "data/records.h"
#include "data/touch_timeline.h"
#include "engine/core/core.h"
#include "race/race_car.h"

class PathMaker;
namespace kelvo {
class ParticleSystem;
}
class ShadowCaster;

class GameManager : public kelvo::Behaviour {
 public:
  static kelvo::Ref<GameManager> instance;

  // ---- scene data and race state, in declaration order ----
  kelvo::Ref<RaceCar> driver;  // the car being raced (a Driver); created at Start when unset
  std::vector<kelvo::Ref<class TrackCheckpoint>> trackChepoints;  // their count is the checkpoint objective
  bool started = false;   // set by the car on the first touch
  bool finished = false;  // set by the car at the finish or after the laps
  bool gameOver = false;  // set by the car when it is destroyed
  kelvo::Ref<kelvo::GameObject> InitialCheckpoint;  // start line: first respawn point, lap line
  kelvo::Ref<kelvo::GameObject> finalCheckpoint;    // last checkpoint of a circuit lap
  std::shared_ptr<const kelvo::Prefab> canvas;      // race interface, created at Start
  kelvo::Ref<PathMaker> path;                       // handed to the car for its steering
  kelvo::Ref<ShadowCaster> shadow;                  // handed to the car
  kelvo::Ref<kelvo::GameObject> player;             // not used by any operation

 private:
  float recordInterval = 0.05f;      // s between two samples of the recording
  float recordIntervalCurrent = 0;   // s until the next sample (kept for the record layout's
                                     // readers; the samples fall on exact multiples)

 public:
  // The run being recorded (a fresh list at Start and at every Reset): a circuit race
  // uploads it, a level keeps it as the player's own best (race/best_ghost.h).
  std::optional<std::vector<kelvo::CircuitRecordData>> recordList;
  int coinsGathered = 0;  // coins of this scene plus rewards; see COINS ACROSS RESTARTS
  bool recordRace = false;
  // The opponent's ghost in a circuit (the replay component); absent in levels.
  kelvo::Ref<kelvo::Behaviour> ghostRider;
  int laps = 2;                       // laps to complete in a circuit race
  float time = 0;                     // race time, s
  float recordtime = 0;               // recording clock, s
  // The scene's touch timeline (data/touch_timeline.h): the car's touch at each of its
  // physics steps and every restart, from the car's first step. A circuit race posts it
  // with its run, so the service can drive the run again.
  kelvo::TouchTimeline touchTimeline;
  // A timeline to drive instead of the finger (the service's check, tests): the car's
  // touch comes from it, and its restarts restart the race before their steps.
  std::optional<kelvo::TouchTimeline> replay;

  // ---- engine hooks ----
  void Awake() override;
  void Start() override;
  void FixedUpdate() override;
  void OnDestroy() override;

  // Restarts the race in the same scene: the car back to the start, checkpoints cleared,
  // flags and clock zeroed, the circuit recording started afresh. Called by the race
  // interfaces' restart and respawn buttons.
  void Reset();
  // One recording step: the samples whose times fall between the last two steps.
  void RecordMovement();

  // The finish (or the lap line) at the moment the car crossed into `line`: sets `finished`
  // and stops the clock there. Called by the car when it finds itself on the line.
  void FinishAt(const kelvo::Collider* line);
  // The race time at which the car's front (RaceCar::frontPoint) entered `line`'s box (seen
  // from above: across and along it, not its height), interpolated between the poses of
  // the last steps; the clock's present time when no step crossed into it.
  float CrossingTime(const kelvo::Collider* line) const;

  // The car's pose at `raceTime` (on the step clock, which runs on past the end),
  // interpolated between the steps kept; false without a car or before the start.
  bool PoseAt(float raceTime, kelvo::Vector3& position, kelvo::Quaternion& rotation) const;
  // A step's record of the car: race time and pose at the end of that step.
  struct StepPose {
    float time = 0;
    kelvo::Vector3 position, front;
    kelvo::Quaternion rotation;
    int teleports = 0;  // RaceCar::teleports then
  };
  // The car at the end of the last steps, oldest first (a few steps; for the crossing and
  // the recording).
  const std::vector<StepPose>& recentSteps() const { return recent_; }

  // The car's touch for the physics step it is about to drive, called once per car step:
  // `fingerHeld` is what the player does (recorded), or the replay's touch when there is one.
  // Before the start a touch moves nothing and starts the race only where no button stands,
  // which a replay cannot see: the timeline records no touch until the one that starts it.
  bool StepTouch(bool fingerHeld);
  // The car takes this step's touch as the start (Driver::Controller): sets `started`, and
  // the timeline records the touch from this step.
  void StartByTouch();
  // Physics steps the car has taken in this scene.
  uint32_t carSteps() const { return carSteps_; }

  // Checkpoints of `trackChepoints` that are activated.
  int activatedCheckpoints() const;
  // Ghost reset hook: the ghost replay installs it so that a restart rewinds the ghost too
  // (the race controller does not depend on the replay code).
  static inline void (*resetGhost)(kelvo::Behaviour& ghost) = nullptr;
  // s of recording after the finish (or the wreck) at most; the circuit interface stops it
  // about two seconds after the end, on a frame.
  static constexpr float kRecordAfterEnd = 1.5f;
  // The recording has taken its last sample: stopped, or the race ended and (in a circuit)
  // kRecordAfterEnd passed since.
  bool recordingEnded() const;

 private:
  int64_t poseSteps_ = 0;      // steps since the race started (the step clock of the poses)
  int64_t nextSample_ = 1;     // the next sample falls at nextSample_ x recordInterval
  float endedAt_ = -1;         // the recording clock when the race ended (finish, wreck)
  float RecordAfterEnd() const;  // kRecordAfterEnd in a circuit, 0 in a level
  std::vector<StepPose> recent_;
  uint32_t carSteps_ = 0;            // the car's physics steps so far in this scene
  bool touchHeld_ = false;           // the touch of the timeline at its last step
  size_t replayNext_ = 0;            // first replay event not yet applied
  bool replayHeld_ = false;
};

// A checkpoint: `activated` turns true while the player's car is inside its trigger volume
// and only GameManager::Reset clears it.
class TrackCheckpoint : public kelvo::Behaviour {
 public:
  bool activated = false;

  void OnTriggerEnter(kelvo::Collider& other) override;
  void OnTriggerStay(kelvo::Collider& other) override;

  // Whether `other` belongs to the player's car (its object or the body it moves with is
  // tagged "Player").
  static bool IsPlayer(kelvo::Collider& other);
};

// A coin: the first collider to enter it adds one to the controller's `coinsGathered` and
// the coin's object is deactivated, so each coin counts once. No tag test: only bodies
// raise trigger events, and the car is the only body on the track.
class Coin : public kelvo::Behaviour {
 public:
  // A small burst of sparkles where the coin was, with the pickup chime (scene data; may be
  // unset). It is the coin's child until the pickup, which leaves it playing in the scene.
  kelvo::Ref<kelvo::ParticleSystem> burst;

  void OnTriggerEnter(kelvo::Collider& other) override;
};

// Lays copies of `coin` along path nodes (level tooling; nothing calls it during a race).
class CoinGenerator : public kelvo::Behaviour {
 public:
  std::shared_ptr<const kelvo::Prefab> coin;

  // Clusters of `coinCluster` coins on consecutive nodes, gap = (nodes - n_coins) /
  // (clusters + 1) empty nodes before and between them (integer divisions). Only whole
  // clusters are placed; a cluster of 0 or fewer coins than one cluster places nothing.
  // Node indexes outside the list are skipped (logged). Returns the coins made.
  std::vector<kelvo::GameObject*> setUpCoins(const std::vector<kelvo::Vector3>& nodes, int n_coins, int coinCluster);
};
