// Frame time. Scaled values stop while the time scale is 0; unscaled values never do.
// Inside FixedUpdate and physics callbacks `deltaTime` is the fixed step and `time` the
// fixed-step clock, so simulation code reads one clock.
#pragma once

namespace kelvo {

class Time {
 public:
  static float deltaTime();
  static float unscaledDeltaTime();
  static float time();
  static float unscaledTime();
  static float realtimeSinceStartup();
  static float fixedDeltaTime();
  static float fixedTime();
  static float timeScale();
  static void SetTimeScale(float scale);  // clamped to 0..100
  static int frameCount();
  // Scaled time of one frame is capped at this (so a frame runs at most 16 fixed steps).
  static constexpr float maximumDeltaTime = 0.3333333f;
  static bool inFixedTimeStep();
};

namespace detail {
// Frame-loop access (engine only).
struct TimeControl {
  static void Reset();
  static void BeginFrame(float unscaledDt, double realtime);
  // Number of fixed steps due this frame; consumes them from the accumulator.
  static int TakeFixedSteps();
  static void BeginFixedStep();
  static void EndFixedStep();
};
}  // namespace detail

}  // namespace kelvo
