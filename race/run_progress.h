// Where a car is along the racing line, and how two runs compare at the same place.
//
//   PathLine    the scene's path nodes as a polyline with distances (m) from node 0; a
//               closed line (a circuit) also has the leg from the last node back to node 0.
//               Locate finds the distance of the line point nearest a position, searching
//               first near the distance it was told the car had (so that a track that
//               passes near itself does not make the car jump), then the whole line.
//   RunProfile  a recorded run (samples of race time and pose) as race time against the
//               distance covered, made non-decreasing (laps add the line's length; a car put
//               back at a checkpoint has covered what it had covered).
//   GapSeconds  race time now minus the time the other run took to reach the same distance:
//               negative ahead of it, positive behind.
//
// Plain math over positions (no engine objects): the HUD, the own-best ghost and the tests
// share it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/records.h"
#include "engine/core/math.h"

class PathLine {
 public:
  PathLine() = default;
  PathLine(std::vector<kelvo::Vector3> nodes, bool closed);

  bool empty() const { return nodes_.size() < 2; }
  bool closed() const { return closed_; }
  // m along the nodes (one lap of a closed line).
  float length() const { return length_; }
  // Distance (0..length) of the line point nearest `position`. With `near` >= 0 the legs
  // within `window` metres of that distance are tried first, and kept when their point lies
  // within `maxOffset` metres of the position.
  float Locate(kelvo::Vector3 position, float near = -1, float window = 40, float maxOffset = 12) const;
  // The point at distance `d` (wrapped on a closed line, clamped on an open one).
  kelvo::Vector3 PointAt(float d) const;

 private:
  // Nearest point on legs [first, last) (indexes into the legs); sets distance and offset.
  void Nearest(kelvo::Vector3 p, int first, int last, float& distance, float& offset) const;
  int legCount() const;
  std::vector<kelvo::Vector3> nodes_;
  std::vector<float> at_;  // distance of each node from node 0
  float length_ = 0;
  bool closed_ = false;
};

// Follows one car along a line from frame to frame: distance covered from the start, laps
// included. Going back (a respawn at an earlier checkpoint) counts as going back.
class LineFollower {
 public:
  explicit LineFollower(const PathLine* line = nullptr) : line_(line) {}
  void Restart() { started_ = false; }
  // Distance covered after the car moved to `position`.
  float Step(kelvo::Vector3 position);
  float covered() const { return covered_; }
  // The distance within the current lap (0..length).
  float onLap() const { return onLap_; }

 private:
  const PathLine* line_;
  bool started_ = false;
  float covered_ = 0;
  float onLap_ = 0;
};

class RunProfile {
 public:
  RunProfile() = default;
  // From `run`'s samples in order, each located on `line`.
  RunProfile(const std::vector<kelvo::CircuitRecordData>& run, const PathLine& line);
  // From pairs already known: times (non-decreasing) and the distances reached then.
  RunProfile(std::vector<float> times, std::vector<float> distances);

  bool empty() const { return times_.empty(); }
  float endTime() const { return times_.empty() ? 0 : times_.back(); }
  float endDistance() const { return distances_.empty() ? 0 : distances_.back(); }
  // Race time at which the run first reached `distance` (linear between samples); nullopt
  // past the run's end or for an empty run.
  std::optional<float> TimeAt(float distance) const;
  // Distance covered at race time `t` (clamped to the run).
  float DistanceAt(float t) const;

 private:
  std::vector<float> times_, distances_;
};

// Race time `now` minus the time `other` reached `distance`; nullopt when it never did.
std::optional<float> GapSeconds(float now, float distance, const RunProfile& other);
// "-0.3 s" ahead, "+0.8 s" behind, tenths rounded to the nearest; "0.0 s" in between.
std::string GapText(float seconds);
