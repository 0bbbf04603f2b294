// Player models: hands that drive a race with the same one touch as a person, next to the
// autopilot's plan, for judging levels and cars as a player would (tests, the benchmark and
// `kelvo-rally --autoplay --autoplay-policy NAME`).
//
//   autopilot    the autopilot's plan, switched on the step it changes (a perfect hand)
//   hold         the touch held from the start to the end, in the air too
//   air-release  held on the ground, released whenever the car is in the air
//   ground-hold  held everywhere once the car has settled at the start
//   react        the autopilot's plan, each switch late by a random reaction time (default
//                80 to 200 ms, seeded), and never two switches closer than --min-switch
//   flip         react, but on a jump long enough for a backflip it keeps holding from the
//                lip and lets go a reaction time after the car has come round to a cue
//                (flipCueDeg short of the landing slope): a player going for the boost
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

enum class Policy { Autopilot, Hold, AirRelease, GroundHold, React, Flip };

const char* PolicyName(Policy policy);
std::optional<Policy> ParsePolicy(std::string_view name);
// "all names" for messages: "autopilot, hold, air-release, ground-hold, react, flip".
std::string PolicyNames();

struct PlayerOptions {
  Policy policy = Policy::Autopilot;
  float reactionMin = 0.08f;  // s
  float reactionMax = 0.20f;  // s
  float minSwitch = 0.0f;     // s between two switches of the touch
  uint64_t seed = 1;
  // flip: the hand lets go once the car is this many degrees of turn short of the landing
  // slope, a reaction time later (the car turns on some 60 degrees as it slows its spin).
  float flipCueDeg = 120.0f;
};

// What a player sees of the car in the air (from the autopilot's reading of it).
struct AirView {
  float pitchDeg = 0;         // > 0 nose up, -180..180
  float landingPitchDeg = 0;  // the slope it will land on
  bool backflipPossible = false;  // the flight leaves room for a whole turn back onto the wheels
};

// "MIN_MS:MAX_MS" (whole milliseconds, 0 <= MIN <= MAX <= 5000) into seconds; false and a
// message for anything else.
bool ParseReaction(std::string_view text, float& minSeconds, float& maxSeconds, std::string& error);
// Whole milliseconds 0..5000 into seconds.
bool ParseMilliseconds(std::string_view text, float& seconds, std::string& error);

// One hand. Every fixed step of the race it is told what the autopilot would do and what the
// car is doing, and answers whether the touch is down for the next step. Its delays (the
// reaction, --min-switch) are given in milliseconds and run on the race's clock, so they
// are the same at every frame rate.
class PlayerModel {
 public:
  explicit PlayerModel(PlayerOptions options = {});

  // `planned`: the autopilot's choice for the next step (its start rule included);
  // `airborne`: no wheel on the ground; `settled`: the car has stood on its wheels long
  // enough at the start; `now`: seconds on the race's fixed-step clock (Time::fixedTime).
  bool Next(bool planned, bool airborne, bool settled, float now, const AirView& air = {});

  const PlayerOptions& options() const { return options_; }
  int switches() const { return switches_; }

 private:
  float Reaction();
  bool React(bool planned, float now);
  bool Flip(bool planned, bool airborne, float now, const AirView& air);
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
  // flip: this flight is a backflip; the pitch turned through so far (unwrapped) and when
  // the finger comes off.
  bool wasAirborne_ = false;
  bool flipping_ = false;
  float turnedPitchDeg_ = 0;
  float lastPitchDeg_ = 0;
  float releaseAt_ = 0;
  bool releaseDue_ = false;
};

}  // namespace autopilot
