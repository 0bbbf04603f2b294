/*
 * Turns the autopilot's plan into what a given kind of hand would do, one answer per frame. Next
 * picks the policy and is the one place that changes output_, the finger's state, while React and
 * Flip merely propose a value. React delays plan changes through a queue; Flip takes over from it
 * during a backflip and hands back on landing. Times must not run backwards between calls, as
 * queue and switch spacing compare them.
 */
#include "tools/autopilot/player_models.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace autopilot {

namespace {

constexpr struct {
  Policy policy;
  const char* name;
} kPolicies[] = {{Policy::Autopilot, "autopilot"},
                 {Policy::Hold, "hold"},
                 {Policy::AirRelease, "air-release"},
                 {Policy::GroundHold, "ground-hold"},
                 {Policy::React, "react"},
                 {Policy::Flip, "flip"}};

constexpr int kMaxMilliseconds = 5000;

// The whole text must be digits within range: "80ms", "12.5", "-5" and an overflowing number all
// fail. On failure out may already be written, so callers must not use it.
bool WholeMs(std::string_view text, int& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0 && out <= kMaxMilliseconds;
}

// splitmix64: the same sequence for a seed on every platform.
uint64_t NextRandom(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

const char* PolicyName(Policy policy) {
  for (const auto& p : kPolicies)
    if (p.policy == policy) return p.name;
  return "autopilot";
}

std::optional<Policy> ParsePolicy(std::string_view name) {
  for (const auto& p : kPolicies)
    if (name == p.name) return p.policy;
  return std::nullopt;
}

std::string PolicyNames() {
  std::string out;
  for (const auto& p : kPolicies) out += (out.empty() ? "" : ", ") + std::string(p.name);
  return out;
}

bool ParseMilliseconds(std::string_view text, float& seconds, std::string& error) {
  int ms = 0;
  if (!WholeMs(text, ms)) {
    error = "wants whole milliseconds from 0 to " + std::to_string(kMaxMilliseconds) + ", not \"" +
            std::string(text) + "\"";
    return false;
  }
  seconds = float(ms) / 1000.0f;
  return true;
}

// "80:200" gives 0.08 and 0.2 seconds. "80:" fails on its empty half and "80:200:3" because the
// rest after the first colon is no number. On failure both outputs keep their values.
bool ParseReaction(std::string_view text, float& minSeconds, float& maxSeconds, std::string& error) {
  size_t colon = text.find(':');
  int lo = 0, hi = 0;
  if (colon == std::string_view::npos || !WholeMs(text.substr(0, colon), lo) || !WholeMs(text.substr(colon + 1), hi) ||
      lo > hi) {
    error = "wants MIN_MS:MAX_MS, whole milliseconds with 0 <= MIN <= MAX <= " + std::to_string(kMaxMilliseconds) +
            ", not \"" + std::string(text) + "\"";
    return false;
  }
  minSeconds = float(lo) / 1000.0f;
  maxSeconds = float(hi) / 1000.0f;
  return true;
}

PlayerModel::PlayerModel(PlayerOptions options) : options_(options), rng_(options.seed) {}

float PlayerModel::Reaction() {
  // The top 53 bits are scaled by 2^-53, which a double holds exactly. A draw of 0.5 between 0.08
  // and 0.20 gives 0.14 seconds.
  double u = double(NextRandom(rng_) >> 11) * (1.0 / 9007199254740992.0);  // [0, 1)
  return options_.reactionMin + float(u) * (options_.reactionMax - options_.reactionMin);
}

bool PlayerModel::React(bool planned, float now) {
  // Each change of the plan reaches the finger a reaction time later, in order.
  if (planned != lastPlanned_) {
    lastPlanned_ = planned;
    // Keeps the queue in time order. A change at 1.00 delayed by 0.20 is due at 1.20; one at 1.05
    // delayed by 0.08 would be due at 1.13 and is moved to 1.20, so it cannot overtake.
    float at = std::max(now + Reaction(), lastEventAt_);
    lastEventAt_ = at;
    pending_.push_back({at, planned});
  }
  // Changes that are due together cancel out; none lands sooner than minSwitch after the
  // last switch of the finger.
  bool want = output_;
  // Changes held back by the spacing stay queued and are taken once it has passed. The small
  // margin absorbs float rounding of the frame times.
  if (now - lastSwitchAt_ + 1e-6f >= options_.minSwitch)
    while (!pending_.empty() && pending_.front().at <= now + 1e-6f) {
      want = pending_.front().hold;
      pending_.pop_front();
    }
  return want;
}

bool PlayerModel::Flip(bool planned, bool airborne, float now, const AirView& air) {
  const bool takeOff = airborne && !wasAirborne_;
  wasAirborne_ = airborne;
  // Needs the finger down on the very frame the wheels leave; after that frame a flip cannot begin
  // until the next take-off.
  if (takeOff && air.backflipPossible && output_) {
    // Still holding from the road: keep holding over the lip and the car turns back.
    flipping_ = true;
    turnedPitchDeg_ = air.pitchDeg;
    lastPitchDeg_ = air.pitchDeg;
    releaseDue_ = false;
    // Changes planned on the road would otherwise take effect after the landing.
    pending_.clear();
  }
  if (!flipping_) return React(planned, now);
  if (!airborne) {
    // Down again: from here on the plan, each switch a reaction time late as ever.
    flipping_ = false;
    // Makes React compare the plan with the finger's real state, so a difference counts as a new
    // change and gets its own delay.
    lastPlanned_ = output_;
    return React(planned, now);
  }
  lastPlanned_ = planned;  // the plan is not followed during the flip
  float delta = air.pitchDeg - lastPitchDeg_;
  // Takes the short way round the ±180 seam: from 170 to -170 the raw -340 becomes +20. This holds
  // while the car turns less than half a circle per frame.
  delta -= 360.0f * std::round(delta / 360.0f);
  turnedPitchDeg_ += delta;
  lastPitchDeg_ = air.pitchDeg;
  // With a landing slope of -10 the goal is 350 degrees, so a cue of 120 is met once 230 are
  // turned.
  const float toGo = air.landingPitchDeg + 360.0f - turnedPitchDeg_;
  // The flag makes this a single draw per flip; drawing again each frame would keep moving the
  // release.
  if (!releaseDue_ && toGo <= options_.flipCueDeg) {
    releaseDue_ = true;
    releaseAt_ = now + Reaction();
  }
  return !(releaseDue_ && now + 1e-6f >= releaseAt_);
}

bool PlayerModel::Next(bool planned, bool airborne, bool settled, float now, const AirView& air) {
  bool want = planned;
  switch (options_.policy) {
    case Policy::Autopilot:
      want = planned;
      break;
    case Policy::Hold:
      want = true;
      break;
    case Policy::AirRelease:
      want = !airborne;
      break;
    case Policy::GroundHold:
      want = output_ || settled;  // once down, never released
      break;
    case Policy::React:
      want = React(planned, now);
      break;
    case Policy::Flip:
      want = Flip(planned, airborne, now, air);
      break;
  }
  // Presses and releases both count as switches, and the time noted here is what React measures
  // its spacing from.
  if (want != output_) {
    output_ = want;
    lastSwitchAt_ = now;
    ++switches_;
  }
  return output_;
}

}  // namespace autopilot
