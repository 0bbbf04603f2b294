// Race runs for judging levels and cars as a player would: one race scene, one car, one
// hand (tools/autopilot/player_models.h), optionally started from rest at a checkpoint as
// after a respawn; the result judged by the level's own star rule. Used by the per-level
// and per-car acceptance tests and by the playtest benchmark.
//
//   test_support::RaceRun run = test_support::RunRace({.scene = "Levels/Level4", .car = 6});
//   run.timeStar();  run.flights;  run.respawns;
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "data/level_files.h"

#include "tools/autopilot/autopilot.h"
#include "tools/autopilot/player_models.h"

namespace test_support {

struct RaceRunSpec {
  std::string scene;           // "Levels/Level3"
  int car = 0;                 // index into the car table
  autopilot::PlayerOptions player;
  int fromCheckpoint = -1;     // >= 0: the car starts at rest at that checkpoint of the race
  float maxRaceSeconds = 60;   // the hand gives up after this much race time
  int settleFrames = 10;       // frames on its wheels before the first touch: moves the start's
                               // physics step phase (60 Hz frames over 50 Hz steps: 6 phases)
  float frame = 1.0f / 60.0f;  // s per frame: the display's refresh (1/30, 1/60, 1/120)
  // Called after every frame from the car's set-up to the end of the run (the rest after
  // the finish included), with the race's frame count; for tools that watch the race.
  std::function<void(int frame)> everyFrame = nullptr;
};

struct RaceRun {
  autopilot::RaceReport report;
  float objective = 0;        // the level's time, s
  float damageLimit = 0;      // the level's damage limit
  float unlock = 0;           // stars the level asks before it can be played
  float lastTime = 0;         // the race time as the result screen shows it (one decimal)
  int respawns = 0;           // respawns during the race (the start at a checkpoint not counted)
  // The most respawns in a row at one respawn point without a checkpoint passed between:
  // 2 or more is the same mistake met again straight after the respawn.
  int respawnsInARow = 0;
  std::vector<float> flights; // s, every airborne spell of the race longer than 0.1 s
  float boostEarned = 0;      // s of boost earned in the air
  // Per flight (as `flights`): boost earned in it (s), and whether it landed on its wheels:
  // no wheel-less touch of the body (roof, nose, tail), upright for the half second after
  // touch-down, and no respawn before the next flight or the finish. A slide on the roof
  // counts as part of the flight (no wheel is down).
  std::vector<float> flightBoosts;
  std::vector<bool> flightLanded;
  // ... and the car's pitch less the landing's slope (degrees, > 0 nose high) as it came down.
  std::vector<float> flightMissDeg;
  bool cameToRest = false;    // after the finish: stopped within 8 s
  bool restOnRoad = false;    // ... with its wheels on the road
  float restDistance = 0;     // m from the finish line to where it stopped
  float farthest = 0;         // m, the farthest the car came from the start line during the race
                              // (proof that a run that earned nothing drove at all)
  // The result screen's time star: finished, `lastTime` at most the objective, every
  // checkpoint and damage (truncated) within the limit.
  bool timeStar() const;
  float longestFlight() const;
};

RaceRun RunRace(const RaceRunSpec& spec);

// A careless player: the autopilot's plan, each switch late by 180-350 ms and never two
// switches closer than 0.35 s apart (it misses the short taps a rhythm of hops asks for).
autopilot::PlayerOptions CarelessHand(uint64_t seed);

// How a car gathers speed from rest on a long level road with the touch held: the distance
// (m) at which it first reaches each speed of `speedsKmh`, in order (a speed never reached
// gets a negative distance), and its mass.
struct RunUpProfile {
  std::vector<float> speedsKmh;
  std::vector<float> distances;
  float mass = 0;
  float topSpeedKmh = 0;
};
RunUpProfile MeasureRunUp(int car, const std::vector<float>& speedsKmh);

// The single-player level files, in table order.
using kelvo::LevelFileNames;

// The median of `values` (the mean of the middle two for an even count); 0 when empty.
float Median(std::vector<float> values);

}  // namespace test_support
