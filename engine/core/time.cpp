#include "engine/core/time.h"

#include <algorithm>
#include <cmath>

namespace kelvo {
namespace {
constexpr double kFixedStep = 0.02;
// A step whose time the clock has reached within this counts as due: the scaled clock sums
// frame times in floating point, and 0.02 s steps must not fall a hair short.
constexpr double kStepSlack = 1e-7;

// One engine's clocks (kept in one struct so that an engine instance can own it).
struct TimeState {
  float deltaTime = 0, unscaledDeltaTime = 0;
  double time = 0, unscaledTime = 0, realtime = 0;
  float timeScale = 1;
  int frameCount = 0;
  bool inFixed = false;
  // Fixed steps: the total count, and the grid (origin + k x step, k counted since the
  // origin was set).
  int64_t steps = 0;
  double stepOrigin = 0;
  int64_t stepsSinceOrigin = 0;
  // The frame's intervals on the scaled and the unscaled clock, to place steps in real time.
  double frameScaledStart = 0, frameScaledEnd = 0;
  double frameRealStart = 0, frameRealEnd = 0;
  double stepRealtime = 0;
};
TimeState g;

double StepTime(const TimeState& s, int64_t k) { return s.stepOrigin + double(k) * kFixedStep; }
}  // namespace

float Time::deltaTime() { return g.inFixed ? static_cast<float>(kFixedStep) : g.deltaTime; }
float Time::unscaledDeltaTime() { return g.unscaledDeltaTime; }
float Time::time() { return static_cast<float>(g.inFixed ? StepTime(g, g.stepsSinceOrigin) : g.time); }
float Time::unscaledTime() { return static_cast<float>(g.unscaledTime); }
float Time::realtimeSinceStartup() { return static_cast<float>(g.realtime); }
float Time::fixedDeltaTime() { return static_cast<float>(kFixedStep); }
float Time::fixedTime() { return static_cast<float>(StepTime(g, g.stepsSinceOrigin)); }
float Time::timeScale() { return g.timeScale; }
void Time::SetTimeScale(float scale) { g.timeScale = std::clamp(std::isfinite(scale) ? scale : 1.0f, 0.0f, 100.0f); }
int Time::frameCount() { return g.frameCount; }
bool Time::inFixedTimeStep() { return g.inFixed; }
int64_t Time::fixedStepCount() { return g.steps; }
double Time::fixedStepRealtime() { return g.stepRealtime; }
double Time::frameRealtime() { return g.frameRealEnd; }
float Time::fixedStepFraction() {
  const double f = (g.time - StepTime(g, g.stepsSinceOrigin)) / kFixedStep;
  return static_cast<float>(std::clamp(f, 0.0, 0.999999));
}

namespace detail {
void TimeControl::Reset() { g = TimeState{}; }

void TimeControl::BeginFrame(float unscaledDt, double realtime) {
  unscaledDt = std::max(0.0f, unscaledDt);
  g.unscaledDeltaTime = unscaledDt;
  g.unscaledTime += unscaledDt;
  g.realtime = realtime;
  // A long stall (loading, a debugger) must not make the simulation sprint to catch up.
  g.deltaTime = std::min(unscaledDt, Time::maximumDeltaTime) * g.timeScale;
  g.frameScaledStart = g.time;
  g.time += g.deltaTime;
  g.frameScaledEnd = g.time;
  g.frameRealEnd = realtime;
  g.frameRealStart = realtime - unscaledDt;
  ++g.frameCount;
}

int TimeControl::TakeFixedSteps() {
  int64_t due = static_cast<int64_t>(std::floor((g.time - g.stepOrigin) / kFixedStep + kStepSlack / kFixedStep));
  return static_cast<int>(std::max<int64_t>(0, due - g.stepsSinceOrigin));
}

void TimeControl::BeginFixedStep() {
  ++g.steps;
  ++g.stepsSinceOrigin;
  // The step's moment on the unscaled clock: where its scaled time falls in the frame.
  const double scaled = g.frameScaledEnd - g.frameScaledStart;
  double f = scaled > 0 ? (StepTime(g, g.stepsSinceOrigin) - g.frameScaledStart) / scaled : 1.0;
  f = std::clamp(f, 0.0, 1.0);
  g.stepRealtime = g.frameRealStart + f * (g.frameRealEnd - g.frameRealStart);
  g.inFixed = true;
}
void TimeControl::EndFixedStep() { g.inFixed = false; }

void TimeControl::AlignSteps() {
  g.stepOrigin = g.time;
  g.stepsSinceOrigin = 0;
}
}  // namespace detail

}  // namespace kelvo
