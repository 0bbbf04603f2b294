/*
 * Keeps one shared clock state that engine code advances and other code reads. BeginFrame adds the
 * frame's scaled time to an accumulator, and TakeFixedSteps turns that into whole 0.02 s steps.
 * BeginFixedStep and EndFixedStep bracket a step with a flag that switches deltaTime() and time()
 * to the fixed clock.
 */
#include "engine/core/time.h"

#include <algorithm>
#include <cmath>

namespace kelvo {
namespace {
constexpr double kFixedStep = 0.02;
struct TimeState {
  float deltaTime = 0, unscaledDeltaTime = 0;
  // Clocks are doubles so that small increments still add up in long sessions; the getters narrow
  // to float.
  double time = 0, unscaledTime = 0, realtime = 0, fixedTime = 0;
  double accumulator = 0;
  float timeScale = 1;
  int frameCount = 0;
  bool inFixed = false;
};
TimeState g;
}  // namespace

float Time::deltaTime() { return g.inFixed ? static_cast<float>(kFixedStep) : g.deltaTime; }
float Time::unscaledDeltaTime() { return g.unscaledDeltaTime; }
float Time::time() { return static_cast<float>(g.inFixed ? g.fixedTime : g.time); }
float Time::unscaledTime() { return static_cast<float>(g.unscaledTime); }
float Time::realtimeSinceStartup() { return static_cast<float>(g.realtime); }
float Time::fixedDeltaTime() { return static_cast<float>(kFixedStep); }
float Time::fixedTime() { return static_cast<float>(g.fixedTime); }
float Time::timeScale() { return g.timeScale; }
// Non-finite input becomes 1 before the clamp, since NaN would pass through std::clamp; infinity
// therefore gives 1, not 100.
void Time::SetTimeScale(float scale) { g.timeScale = std::clamp(std::isfinite(scale) ? scale : 1.0f, 0.0f, 100.0f); }
int Time::frameCount() { return g.frameCount; }
bool Time::inFixedTimeStep() { return g.inFixed; }

namespace detail {
void TimeControl::Reset() { g = TimeState{}; }

void TimeControl::BeginFrame(float unscaledDt, double realtime) {
  unscaledDt = std::max(0.0f, unscaledDt);
  g.unscaledDeltaTime = unscaledDt;
  g.unscaledTime += unscaledDt;
  g.realtime = realtime;
  // A long stall (loading, a debugger) must not make the simulation sprint to catch up.
  g.deltaTime = std::min(unscaledDt, Time::maximumDeltaTime) * g.timeScale;
  g.time += g.deltaTime;
  g.accumulator += g.deltaTime;
  ++g.frameCount;
}

int TimeControl::TakeFixedSteps() {
  // The epsilon keeps 0.02 + 0.02 + ... from falling a hair short of a whole step.
  int n = static_cast<int>(std::floor(g.accumulator / kFixedStep + 1e-6));
  if (n < 0) n = 0;
  // The remainder carries over: 0.05 s gives 2 steps and leaves about 0.01 s for the next frame.
  g.accumulator -= n * kFixedStep;
  // The epsilon can count a step not quite reached, which leaves a tiny negative here.
  if (g.accumulator < 0) g.accumulator = 0;
  return n;
}

void TimeControl::BeginFixedStep() {
  g.fixedTime += kFixedStep;
  g.inFixed = true;
}
void TimeControl::EndFixedStep() { g.inFixed = false; }
}  // namespace detail

}  // namespace kelvo
