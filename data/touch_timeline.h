// The touch timeline of a race: what the player's finger did, step by step, and what fixed
// the start (circuit, car, colour, the simulation's version). Fed to the same simulation it
// drives the same race again, so the leaderboard service can prove a posted run by driving
// it instead of judging its samples.
//
// It travels with a posted run as a field of its own ("touches", Base64 text, like the
// claim id of a prize request): the run stream and every reader of it stay as they are.
//
// Steps are the race's fixed physics steps, counted from the car's first step in the scene
// (the steps before the first touch settle the car and count too). The touch starts
// released; each event at step s acts before that step runs: a touch event flips the
// touch, a restart event restarts the race (the interface's restart button).
//
// Wire form (then Base64, RFC 4648 with padding): the bytes 'K' 'T', a format byte (1),
// then unsigned LEB128 varints: simulation version, circuit, car, colour, steps covered,
// event count, and per event (gap to the previous event's step, the first from step 0)
// * 2 + kind (0 touch, 1 restart). Decoding never throws and refuses anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct TouchEvent {
  enum class Kind : uint8_t { Touch = 0, Restart = 1 };
  uint32_t step = 0;
  Kind kind = Kind::Touch;
  bool operator==(const TouchEvent&) const = default;
};

struct TouchTimeline {
  int32_t simulationVersion = 0;
  int32_t circuit = 0;
  int32_t car = 0;
  int32_t color = 0;
  uint32_t steps = 0;               // steps covered, from the car's first
  std::vector<TouchEvent> events;   // in step order; two events may share a step
  bool operator==(const TouchTimeline&) const = default;

  // Appends a touch flip / a restart before `step` (a step before the last event is a
  // misuse: the recorder only moves forward).
  void AddTouch(uint32_t step) { events.push_back({step, TouchEvent::Kind::Touch}); }
  void AddRestart(uint32_t step) { events.push_back({step, TouchEvent::Kind::Restart}); }
  // Touch flips among the events.
  size_t touchChanges() const;
};

// The simulation the game runs. It names everything that decides a race, the code and the
// track files: whatever changes a race's outcome from the same touches takes a new number
// (the simulation digest test fails until it has one).
inline constexpr int32_t kSimulationVersion = 3;

// Bounds a finger and a race set, checked by DecodeTouchTimeline (and so by the service):
// a finger taps at most about ten times a second, two flips a tap; a race lasts minutes.
inline constexpr uint32_t kMaxTouchChangesPerSecond = 20;
inline constexpr uint32_t kMaxTimelineSteps = 50 * 60 * 15;  // 15 min of 0.02 s steps
inline constexpr double kTimelineStepSeconds = 0.02;
// Largest Base64 text a timeline within those bounds can take (the service's field cap).
size_t MaxTouchTimelineTextBytes();

std::vector<uint8_t> WriteTouchTimeline(const TouchTimeline& t);
std::string EncodeTouchTimeline(const TouchTimeline& t);

enum class TimelineError { None, NotBase64, BadHeader, Truncated, TrailingBytes, BadValue, PastTheEnd, TooLong,
                           TooManyChanges };
const char* TimelineErrorName(TimelineError e);
struct TimelineResult {
  std::optional<TouchTimeline> timeline;
  TimelineError error = TimelineError::None;
};
TimelineResult ReadTouchTimeline(const std::vector<uint8_t>& bytes);
TimelineResult DecodeTouchTimeline(std::string_view base64);

}  // namespace kelvo
