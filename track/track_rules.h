// Drive rules: what a track must offer the car so that a player is never trapped and every
// race ends in view. LayOutTrack refuses a track that breaks one, naming the line.
//
//   Run-up    From every respawn point (the start line and each checkpoint) the slowest car
//             of the table, starting from rest with the touch held, reaches the next gap
//             fast enough to clear it: it lands at least `landingMargin` past the gap's end.
//             Its speed along the road follows `runUp` (metres from rest to each speed on
//             level road; climbs cost g x sin(pitch), descents give it back), capped at
//             `topSpeed`; in the air it falls with `airGravity` (gravity plus the car's air
//             down forces, for the lightest car) and slows with `airDrag`.
//   Finish    No jump flies over the finish: it stands at least `finishClearance` past the
//             farthest landing of the last gap before it, that of the floatiest car
//             (`floatGravity`) leaving the lip at `overshootSpeed` (boosted); before the
//             first gap no boost can have been earned, so there the quickest car's run-up
//             from the start (`quickRunUp` times the slowest one's) bounds the speed.
//   Run-out   After the finish at least `runOut` metres of road without a gap (the builder
//             lines it with walls), so that the braking car comes to rest on the road.
//
// The figures are measured on the car table (content/cars): a test drives every car from
// rest and checks that each reaches every speed of `runUp` within its distance and that
// none falls faster than `airGravity` or slower than `floatGravity`.
#pragma once

#include <optional>
#include <string>

#include "track/track_layout.h"

namespace track {

struct RunUpPoint {
  float metres;
  float kmh;
};

struct DriveRules {
  // The slowest car from rest on level road, held: it has reached `kmh` by `metres`.
  RunUpPoint runUp[10] = {{0, 0},     {14, 50},   {33, 75},   {62, 100},  {84, 110},
                          {98, 120},  {117, 130}, {142, 140}, {152, 145}, {166, 149}};
  float topSpeed = 149.0f / 3.6f;  // m/s
  float gravity = 9.81f;           // m/s², along slopes
  float airGravity = 32.5f;        // m/s², the lightest car in the air
  float airDrag = 0.05f;           // 1/s, the bodies' linear drag
  float landingMargin = 3.0f;      // m past the end of the gap (the car's centre; its rear axle is 1.2 m behind)
  float overshootSpeed = 48.0f;    // m/s at a lip, boosted (about 175 km/h: two boosts past top speed)
  float floatGravity = 26.5f;      // m/s², the heaviest car in the air
  float quickRunUp = 1.25f;        // the quickest car's speed over the slowest one's, unboosted
  float finishClearance = 15.0f;   // m of road between that landing and the finish
  float runOut = 50.0f;            // m of road after the finish
};

inline constexpr DriveRules kDriveRules{};

// Speed (m/s) of the rules' slowest car after `metres` of level road from rest.
float RunUpSpeed(float metres, const DriveRules& rules = kDriveRules);
// Horizontal distance (m) flown from a lip at `speed` m/s pitched `pitchDeg`, until the car
// is `drop` metres below the lip, falling with `gravity`.
float FlightDistance(float speed, float pitchDeg, float drop, float gravity, const DriveRules& rules = kDriveRules);

// The first rule `layout` breaks, as "line N: ...", or nothing.
std::optional<std::string> CheckDriveRules(const TrackSpec& spec, const TrackLayout& layout,
                                           const DriveRules& rules = kDriveRules);

}  // namespace track
