// RaceCoach: what a level teaches a new player, on the level's race interface.
//
//   hold prompt   a pulsing hand, "HOLD TO DRIVE", while the race waits for its first touch,
//                 until the player has held once (learnt "hold")
//   flip prompt   "HOLD IN THE AIR TO FLIP" when the car leaves the ground on a jump, until
//                 it is down again (or flipSeconds), until the player has turned the car over
//                 in the air (learnt "flip")
//   respawn hint  after two respawns at the same checkpoint, one line on what went wrong
//                 there, from the table below; each cause once (learnt under its key)
//
// Learnt hints are kept in race.json beside the saves (race/race_prefs.h).
//
// RESPAWN CAUSES: the first row that fits what the car did before the respawn (CarStory).
//   key           detection                                               line
//   roof          touched down on the track with its up axis below the horizon  kRespawnCauses
//   nose-up       touched down on the track with its nose > 35 degrees above the slope
//   nose-down     touched down on the track with its nose > 35 degrees below the slope
//   braked-crest  let go in the 0.6 s before it left the ground, then fell
//   too-slow      left the ground slower than 14 m/s, then fell
//   off-bend      off the road at the respawn where the path turns > 30 degrees within 25 m
//   roof          lies on its roof at the respawn (a slide, a roll)
// "On the track": within 3 m of the racing line's height and 8 m of it across. "Fell": no
// wheel came down on the road between the take-off and the respawn.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "race/run_progress.h"

class Driver;

// What the coach saw of the car since the last respawn (or the start), for the table.
struct CarStory {
  bool tookOff = false;            // left the ground (a flight of 0.15 s or more)
  float takeoffSpeed = 0;          // m/s as it left
  bool releasedBeforeTakeoff = false;  // the touch was let go in the 0.6 s before
  bool touchedDown = false;        // came down after its last take-off (wheels or body)
  bool touchdownOnTrack = false;   // ... on the road or beside it (not at the bottom of a gap)
  bool wheelsOnRoad = false;       // ... with a wheel on the road since
  float touchdownPitchDeg = 0;     // nose above (> 0) or below the slope at touch-down
  bool touchdownOnRoof = false;
  bool onRoofAtRespawn = false;
  bool offroadAtRespawn = false;
  float bendDeg = 0;               // the path's turn around the car at the respawn
  bool seen = false;               // the coach has watched the car since the story began
  kelvo::Vector3 lastSeen;         // ... where it last saw it (the respawn moves the car first)
};

struct RespawnCause {
  const char* key;
  const char* line;
};

inline constexpr float kPitchMissDeg = 35.0f;
inline constexpr float kReleaseWindow = 0.6f;   // s before the take-off
inline constexpr float kClearSpeed = 14.0f;     // m/s
inline constexpr float kBendDeg = 30.0f;
inline constexpr float kBendSpan = 25.0f;       // m either side of the car

inline constexpr std::array<RespawnCause, 6> kRespawnCauses{{
    {"roof", "You landed on the roof: let go sooner so the car comes round onto its wheels"},
    {"nose-up", "You landed nose-up: let go earlier in the air to bring the nose down"},
    {"nose-down", "You landed nose-down: hold longer in the air to lift the nose"},
    {"braked-crest", "You braked into the crest: keep holding over the top"},
    {"too-slow", "Too slow to clear the gap: keep holding all the way to the lip"},
    {"off-bend", "Off the road on the bend: let go just before it to slow down"},
}};

// The row of kRespawnCauses that fits `story`, or nullopt.
std::optional<RespawnCause> ClassifyRespawn(const CarStory& story);

class RaceCoach : public kelvo::Behaviour {
 public:
  // ---- scene data (the interface's builder sets them) ----
  kelvo::Ref<kelvo::GameObject> holdPrompt;   // the hand and its caption
  kelvo::Ref<kelvo::RectTransform> hand;      // pulses
  kelvo::Ref<kelvo::GameObject> flipPrompt;
  kelvo::Ref<kelvo::GameObject> hintBanner;
  kelvo::Ref<kelvo::Text> hintText;
  float flipSeconds = 1.6f;   // s the flip prompt stays
  float hintSeconds = 4.5f;   // s a respawn hint stays

  // ---- what it showed (tests read it) ----
  bool holdShown = false;
  int flipShows = 0;
  std::string lastHint;       // key of the last respawn hint shown
  std::string lastCause;      // key of the last respawn's cause, shown or not ("" none)
  CarStory lastStory;         // ... and the story it was told from

  void Start() override;
  void FixedUpdate() override;  // watches the car, on the race's steps
  void LateUpdate() override;   // shows the prompts, on the frames

 private:
  void ForgetRun(const Driver& car);
  void Watch(Driver& car, bool held, float dt);
  void OnRespawn(Driver& car);
  void Pulse(float dt);
  PathLine line_;
  CarStory story_;
  int respawnsSeen_ = 0;
  bool wasAirborne_ = false;
  float airSeconds_ = 0;
  float sinceRelease_ = 1e9f;
  float airTurnDeg_ = 0, lastPitchDeg_ = 0;
  float pendingTakeoffSpeed_ = 0;
  bool pendingReleased_ = false;
  float flipLeft_ = 0, hintLeft_ = 0, pulse_ = 0;
  const void* lastPlace_ = nullptr;   // the checkpoint of the last respawn
  int samePlace_ = 0;
};
