#include "tools/autopilot/skill.h"

#include <algorithm>
#include <cmath>

namespace autopilot {

namespace {
constexpr float kReactionSeconds = 0.15f;  // the late air decision at skill 0
constexpr float kLiftsPerSecond = 1.2f;    // finger lifts on the ground at skill 0
constexpr float kLiftSeconds = 0.12f;      // the longest lift
}  // namespace

SkillModel::SkillModel(float skill, uint32_t seed) : skill_(std::clamp(skill, 0.0f, 1.0f)), random_(seed) {}

bool SkillModel::Apply(bool hold, bool airborne, float dt) {
  if (skill_ >= 1.0f || dt <= 0) return hold;
  const float lack = 1.0f - skill_;
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  if (airborne) {
    liftFramesLeft_ = 0;
    // The decision of `delay` frames ago.
    const size_t delay = size_t(std::lround(lack * kReactionSeconds / dt));
    airDecisions_.push_back(hold);
    while (airDecisions_.size() > delay + 1) airDecisions_.pop_front();
    return airDecisions_.front();
  }
  airDecisions_.clear();
  if (liftFramesLeft_ > 0) {
    --liftFramesLeft_;
    return false;
  }
  if (hold && unit(random_) < lack * kLiftsPerSecond * dt) {
    liftFramesLeft_ = std::max(1, int(std::lround(unit(random_) * kLiftSeconds / dt)));
    return false;
  }
  return hold;
}

}  // namespace autopilot
