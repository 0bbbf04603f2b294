// The autopilot's skill factor (--autoplay-skill F, 0..1): 1 is the autopilot as it is, lower
// values drive like a less practised player: slower (the finger lifts now and then on the
// ground, braking a moment) and less exactly (the air decision comes late, by up to a
// human reaction time of 150 ms at 0). Deterministic for a given factor and seed, and still
// a player who finishes: the lifts stay short and never come in the air.
#pragma once

#include <cstdint>
#include <deque>
#include <random>

namespace autopilot {

class SkillModel {
 public:
  SkillModel(float skill, uint32_t seed);
  // The hold to inject this frame, from the policy's `hold` at `dtSeconds` per frame.
  bool Apply(bool hold, bool airborne, float dtSeconds);
  float skill() const { return skill_; }

 private:
  float skill_;
  std::mt19937 random_;
  int liftFramesLeft_ = 0;
  std::deque<bool> airDecisions_;  // the last decisions, oldest first, for the late reaction
};

}  // namespace autopilot
