#include "engine/core/time.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine_state.h"

namespace kelvo {
namespace {
constexpr double kFixedStep = 0.02;
// A step whose time the clock has reached within this counts as due: the scaled clock sums
// frame times in floating point, and 0.02 s steps must not fall a hair short.
constexpr double kStepSlack = 1e-7;

// One engine's clocks, owned by the engine instance (engine_state.h).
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
TimeState& G() { return EngineState<TimeState>(); }

double StepTime(const TimeState& s, int64_t k) { return s.stepOrigin + double(k) * kFixedStep; }
}  // namespace

float Time::deltaTime() { return G().inFixed ? static_cast<float>(kFixedStep) : G().deltaTime; }
float Time::unscaledDeltaTime() { return G().unscaledDeltaTime; }
float Time::time() { return static_cast<float>(G().inFixed ? StepTime(G(), G().stepsSinceOrigin) : G().time); }
float Time::unscaledTime() { return static_cast<float>(G().unscaledTime); }
float Time::realtimeSinceStartup() { return static_cast<float>(G().realtime); }
float Time::fixedDeltaTime() { return static_cast<float>(kFixedStep); }
float Time::fixedTime() { return static_cast<float>(StepTime(G(), G().stepsSinceOrigin)); }
float Time::timeScale() { return G().timeScale; }
void Time::SetTimeScale(float scale) { G().timeScale = std::clamp(std::isfinite(scale) ? scale : 1.0f, 0.0f, 100.0f); }
int Time::frameCount() { return G().frameCount; }
bool Time::inFixedTimeStep() { return G().inFixed; }
int64_t Time::fixedStepCount() { return G().steps; }
double Time::fixedStepRealtime() { return G().stepRealtime; }
double Time::frameRealtime() { return G().frameRealEnd; }
double Time::RealtimeAt(double scaledTime) {
  const TimeState& g = G();
  if (g.timeScale <= 0) return g.frameRealEnd;
  return g.frameRealEnd + (scaledTime - g.time) / g.timeScale;
}
double Time::timeAsDouble() { return G().time; }
float Time::fixedStepFraction() {
  const double f = (G().time - StepTime(G(), G().stepsSinceOrigin)) / kFixedStep;
  return static_cast<float>(std::clamp(f, 0.0, 0.999999));
}

namespace detail {
void TimeControl::Reset() { G() = TimeState{}; }

void TimeControl::BeginFrame(float unscaledDt, double realtime) {
  unscaledDt = std::max(0.0f, unscaledDt);
  G().unscaledDeltaTime = unscaledDt;
  G().unscaledTime += unscaledDt;
  G().realtime = realtime;
  // A long stall (loading, a debugger) must not make the simulation sprint to catch up.
  G().deltaTime = std::min(unscaledDt, Time::maximumDeltaTime) * G().timeScale;
  G().frameScaledStart = G().time;
  G().time += G().deltaTime;
  G().frameScaledEnd = G().time;
  G().frameRealEnd = realtime;
  G().frameRealStart = realtime - unscaledDt;
  ++G().frameCount;
}

int TimeControl::TakeFixedSteps() {
  int64_t due = static_cast<int64_t>(std::floor((G().time - G().stepOrigin) / kFixedStep + kStepSlack / kFixedStep));
  return static_cast<int>(std::max<int64_t>(0, due - G().stepsSinceOrigin));
}

void TimeControl::BeginFixedStep() {
  ++G().steps;
  ++G().stepsSinceOrigin;
  // The step's moment on the unscaled clock: where its scaled time falls in the frame.
  const double scaled = G().frameScaledEnd - G().frameScaledStart;
  double f = scaled > 0 ? (StepTime(G(), G().stepsSinceOrigin) - G().frameScaledStart) / scaled : 1.0;
  f = std::clamp(f, 0.0, 1.0);
  G().stepRealtime = G().frameRealStart + f * (G().frameRealEnd - G().frameRealStart);
  G().inFixed = true;
}
void TimeControl::EndFixedStep() { G().inFixed = false; }

void TimeControl::AlignSteps() {
  G().stepOrigin = G().time;
  G().stepsSinceOrigin = 0;
}
}  // namespace detail

}  // namespace kelvo
