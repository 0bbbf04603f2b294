// Track files: the level data format, its parser and the layout of the road's centre line.
// Plain C++ on the shared value maths (no engine), linked by the game's track builder and
// by the leaderboard service, which checks posted runs against the same geometry.
//
// FORMAT (one file per race scene under content/levels/, named after the scene: Level3.track
// is "Levels/Level3"). Line based; `#` starts a comment; lengths in metres along the road,
// angles in degrees, positive pitch climbs. The start line is at the origin heading +z on a
// flat surface at height 0, where the car templates stand; a level's road begins a short
// run-up behind it (so the whole car stands on the road), a circuit's road is its loop.
//
//   objective T D U     a level's objectives and unlock: finish within T seconds with at
//                       most D percent damage; the level opens at U stars in total. The
//                       level list is built from these (a circuit has none)
//   look L              the scenery: hills (default), canyon or snow
//   width W             road width (default 9)
//   terrain T           width of the off-road strips on each side (default 7)
//   closed              a circuit: the road must end where it began
//   coins N CLUSTER     N coins in clusters of CLUSTER along the path nodes
//   straight L          keep heading and pitch
//   slope L A           bend the pitch smoothly to A over L
//   curve left|right R D [BANK]  turn by D degrees on radius R, keeping the pitch; BANK
//                       (0 to 30 degrees, default 0) rolls the road into the turn, the
//                       inside edge low, easing in over the first quarter of the arc and
//                       out over the last
//   kicker L A          a ramp bending up to A over L; the road ends at its lip
//   gap L [DROP [A]]    no road for L metres of level flight; the road resumes DROP metres
//                       lower (negative: higher) with pitch A (default 0)
//   drop L H            an S-shaped descent of H metres over L (flat at both ends)
//   checkpoint [final]  a checkpoint here (final: the last one of a circuit lap). Put
//                       checkpoints on level or descending road: the respawn's Euler rule
//                       cannot stand a car upright on a climb
//   finish              the finish line here (levels); keep some road after it to stop on
//   character           the hidden character here: its cabin and keeper beside the road
//                       and its zone over the next 20 m of road, where a car that stops
//                       for five seconds opens the dialogue. One per track at most; put it
//                       on level, straight road where a curious player would stop
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace track {

struct TrackSegment {
  enum class Kind { Straight, Slope, Curve, Kicker, Gap, Drop, Checkpoint, Finish, Character };
  Kind kind = Kind::Straight;
  float length = 0;  // m (curve: radius)
  float angle = 0;   // degrees: slope/kicker target pitch, curve turn (> 0 right), gap landing pitch
  float height = 0;  // m: drop height, gap drop
  float bank = 0;    // degrees: curve roll, > 0 the right edge low (signed like the turn)
  bool final = false;  // checkpoint: last of a circuit lap
  int line = 0;        // source line, for messages
};

// What a level asks for a star each (time, the checkpoints, damage) and when it opens.
struct TrackObjective {
  float time = 0;    // seconds
  float damage = 0;  // percent of the car's health
  float unlock = 0;  // total stars
};

// The looks a track may name, the first the default.
inline constexpr const char* kTrackLooks[] = {"hills", "canyon", "snow"};

struct TrackSpec {
  std::string name;  // scene name without "Levels/"
  std::optional<TrackObjective> objective;
  std::string look = kTrackLooks[0];
  float roadWidth = 9.0f;
  float terrainWidth = 7.0f;
  bool closed = false;
  int coins = 0, coinCluster = 1;
  std::vector<TrackSegment> segments;
};

// The N of a level file's name "Level<N>" (N from 1, no sign, no leading zero), else 0:
// the practice course and the circuits are not levels of the list.
int LevelNumber(const std::string& name);

// Parses a level file; on failure returns nothing and sets `error` to "line N: ...".
std::optional<TrackSpec> ParseTrack(const std::string& text, std::string& error);

// One point of the road's centre line, about every metre.
struct TrackSample {
  kelvo::Vector3 position;  // centre of the road surface (or of the flight line over a gap)
  float yawDeg = 0;         // heading, 0 = +z, 90 = +x
  float pitchDeg = 0;       // > 0 climbs
  float bankDeg = 0;        // roll of the road surface, > 0 the right edge low
  float distance = 0;       // m along the centre line from the start
  bool road = true;         // false over gaps
  kelvo::Vector3 forward() const;
  kelvo::Vector3 right() const;  // horizontal
  kelvo::Vector3 across() const;  // along the road surface to the right edge (banked)
};

struct TrackLayout {
  std::vector<TrackSample> samples;
  int start = 0;                 // sample index of the start line (after the run-up behind it)
  std::vector<int> checkpoints;  // sample indexes, in order
  int finalCheckpoint = -1;      // sample index
  int finish = -1;               // sample index
  int character = -1;            // sample index of the hidden character's zone, or -1
  // Where each came from in the file (for the drive rules' messages).
  std::vector<int> checkpointLines;
  int finishLine = 0;
  struct Gap {
    int lip = 0;          // sample index of the last road before the gap
    int landing = 0;      // sample index of the first road after it
    float length = 0;     // m of level flight line
    float drop = 0;       // m the road resumes lower
    float lipPitch = 0;   // degrees, the launch pitch (> 0 climbs)
    int line = 0;
  };
  std::vector<Gap> gaps;
  float length() const { return samples.empty() ? 0.0f : samples.back().distance; }
};

// Lays out the centre line; fails (error set) on a circuit that does not close, a level
// without a finish, or a track that breaks a drive rule (track_rules.h: run-up before every
// gap from each respawn point, a finish no jump flies over, a run-out to stop on).
std::optional<TrackLayout> LayOutTrack(const TrackSpec& spec, std::string& error);

// The rotation a checkpoint needs so that the respawn's rule (car Euler = checkpoint Euler
// + (90, 90, 0)) puts the car upright facing `yawDeg` pitched down by `downPitchDeg` >= 0.
kelvo::Quaternion CheckpointRotation(float yawDeg, float downPitchDeg);

// A checkpoint's trigger volume as the track builder places it (the leaderboard service
// tests posted runs against the same boxes): a box of `size` centred on `centre` in its own
// axes (x along the road, y across it and its off-road strips, z up), standing at
// `position` turned by `rotation`.
struct CheckpointTrigger {
  kelvo::Vector3 position;
  kelvo::Quaternion rotation;
  kelvo::Vector3 size;
  kelvo::Vector3 centre;
};
CheckpointTrigger CheckpointTriggerAt(const TrackSpec& spec, const TrackSample& at);

}  // namespace track
