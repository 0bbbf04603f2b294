// Player models: hands that drive a race with the same one touch as a person, next to the
// autopilot's plan, for judging levels and cars as a player would (tests, the benchmark and
// `kelvo-rally --autoplay --autoplay-policy NAME`).
//
//   autopilot    the autopilot's plan, switched on the frame it changes (a perfect hand)
//   hold         the touch held from the first frame to the end, in the air too
//   air-release  held on the ground, released whenever the car is in the air
//   ground-hold  held everywhere once the car has settled at the start
//   react        the autopilot's plan, each switch late by a random reaction time (default
//                80 to 200 ms, seeded), and never two switches closer than --min-switch
//
// Only `react` times anything: the other three have no timing at all, and a level that
// one of them wins gives its time star away.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace autopilot {

enum class Policy { Autopilot, Hold, AirRelease, GroundHold, React };

const char* PolicyName(Policy policy);
std::optional<Policy> ParsePolicy(std::string_view name);
// "all names" for messages: "autopilot, hold, air-release, ground-hold, react".
std::string PolicyNames();

struct PlayerOptions {
  Policy policy = Policy::Autopilot;
  float reactionMin = 0.08f;  // s
  float reactionMax = 0.20f;  // s
  float minSwitch = 0.0f;     // s between two switches of the touch
  uint64_t seed = 1;
};

// "MIN_MS:MAX_MS" (whole milliseconds, 0 <= MIN <= MAX <= 5000) into seconds; false and a
// message for anything else.
bool ParseReaction(std::string_view text, float& minSeconds, float& maxSeconds, std::string& error);
// Whole milliseconds 0..5000 into seconds.
bool ParseMilliseconds(std::string_view text, float& seconds, std::string& error);

// One hand. Every frame it is told what the autopilot would do and what the car is doing,
// and answers whether the touch is down for the next frame.
class PlayerModel {
 public:
  explicit PlayerModel(PlayerOptions options = {});

  // `planned`: the autopilot's choice for the next frame (its start rule included);
  // `airborne`: no wheel on the ground; `settled`: the car has stood on its wheels long
  // enough at the start; `now`: seconds on an unscaled clock.
  bool Next(bool planned, bool airborne, bool settled, float now);

  const PlayerOptions& options() const { return options_; }
  int switches() const { return switches_; }

 private:
  float Reaction();
  PlayerOptions options_;
  uint64_t rng_;
  bool output_ = false;
  bool lastPlanned_ = false;
  float lastSwitchAt_ = -1e9f;
  float lastEventAt_ = -1e9f;
  int switches_ = 0;
  struct Event {
    float at;
    bool hold;
  };
  std::deque<Event> pending_;
};

}  // namespace autopilot
