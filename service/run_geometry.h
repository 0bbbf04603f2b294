// The circuits' geometry as the service checks posted runs against it: built from the
// game's own track files with the game's own layout code (track/track_layout.h), so a run
// is judged on the road the game drove.
//
// A run passes when it could have been driven: samples on frame boundaries at least the
// recording interval apart and at most the game's longest frame apart, no step faster than
// a car can go (a respawn, a jump back to a checkpoint, excepted), every sample inside the
// corridor around the racing line, unit rotations, two laps by the game's lap rule (the
// final checkpoint, then the start line), and the score where the run crosses the line the
// second time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/run_codec.h"
#include "engine/core/math.h"

namespace kelvo::service {

// Why a posted run is refused (basic checks first, then the path checks).
enum class RunProblem {
  None,
  TooLarge,
  NotBase64,
  NotARun,
  TimesNotIncreasing,
  NotFinite,
  TooShort,
  // Path checks.
  SampleSpacing,
  TooFast,
  OffCourse,
  NotUnitRotation,
  LapsIncomplete,
  ScoreMismatch,
  // Driving the run again from its touch timeline (run_verify.h).
  NoTimeline,
  TimelineDamaged,
  TimelineMismatch,
  OtherSimulation,
  NotDriven,
  TimeNotDriven,
  SamplesNotDriven,
  CheckBusy,
  CheckFailed,
  CheckLate,  // still unchecked when its period's prizes were settled
};
inline constexpr int kRunProblemCount = static_cast<int>(RunProblem::CheckLate) + 1;
const char* RunProblemMessage(RunProblem problem);
// The metrics label ("too_fast", ...).
const char* RunProblemLabel(RunProblem problem);

// A checkpoint trigger of the circuit, as the track builder places it.
struct TriggerBox {
  kelvo::Vector3 position;
  kelvo::Quaternion rotation;
  kelvo::Vector3 centre;  // in the box's own axes
  kelvo::Vector3 half;    // half extents, in its own axes
  kelvo::Vector3 axes[3];  // the box's own axes in the world (rows of the inverse rotation)
};

struct CircuitGeometry {
  int32_t circuit = 0;
  std::vector<kelvo::Vector3> line;  // the racing line's centre, about a metre apart
  float corridor = 0;                // horizontal distance from the line a car can reach
  TriggerBox start;                  // the initial checkpoint (counts the laps)
  std::vector<TriggerBox> checkpoints;  // in order, the final one among them
  int final_checkpoint = -1;            // index into `checkpoints`
  std::vector<kelvo::Vector3> respawns;  // where a respawn puts the car (start included)
};

// Builds the geometry of a circuit's track file text; nothing (with `error`) when the file
// does not parse, lay out or is not a closed circuit.
std::optional<CircuitGeometry> BuildCircuitGeometry(int32_t circuit, const std::string& track_text,
                                                    std::string& error);

// Loads "Circuit<id>.track" for every id from the track files found by the service's
// search (service/track_files.h; `tracks_dir` when set). Ids without a usable file are
// listed in `missing` with the reason; `where` names the folder used.
std::map<int32_t, CircuitGeometry> LoadCircuits(const std::string& tracks_dir, const std::vector<int32_t>& circuits,
                                                std::vector<std::string>& missing, std::string& where);

// The path checks of a decoded run whose basic checks passed. `score_ms` is the posted time.
RunProblem CheckRunPath(const Run& run, int64_t score_ms, const CircuitGeometry& circuit);

// Limits of the path checks (also the tests' reference).
struct RunPathLimits {
  static constexpr float kMinGapS = 0.05f - 0.002f;   // the recording interval, less float rounding
  static constexpr float kMaxGapS = 0.333f + 0.002f;  // the game's longest frame
  static constexpr float kMaxSpeed = 90.0f;           // m/s: beyond any car, falls and jumps included
  static constexpr float kRespawnReach = 10.0f;       // m from a respawn point a sample after one may be
  static constexpr float kCorridorMargin = 20.0f;     // m past the off-road strips (a jump's arc, a slide)
  static constexpr float kBelowLine = 25.0f;          // m under the line (down the valley, then respawned)
  static constexpr float kAboveLine = 60.0f;          // m over the line (the top of a jump)
  static constexpr float kTriggerMargin = 2.5f;       // m: the car's body reaches a trigger before its centre
  static constexpr float kRotationTolerance = 0.01f;  // |q| within 1 +- this
};

}  // namespace kelvo::service
