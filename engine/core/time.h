// Frame time and the fixed-step clock. Scaled values stop while the time scale is 0;
// unscaled values never do.
//
// FIXED STEPS
//   The simulation advances only in steps of `fixedDeltaTime` (0.02 s) of scaled time. Step
//   n (counted from 1 since the engine started, `fixedStepCount`) falls at scaled time
//   `fixedTime` = origin + n' x 0.02, where the origin moves only when a scene activates (the
//   new scene's steps start on a whole step of its own clock). How many steps a frame runs
//   depends only on how much scaled time has passed, never on how it was cut into frames, so
//   30, 60 or 120 frames a second run the same steps.
//   Inside FixedUpdate and physics callbacks `deltaTime` is the fixed step and `time` the
//   fixed-step clock, so simulation code reads one clock.
//   Each step also has a moment on the unscaled clock (`fixedStepRealtime`): where the
//   frame's unscaled interval maps onto its scaled one. Input events carry times on that
//   clock, and a step sees the input as it stood at its moment (input.h).
//
// RENDERING
//   After a frame's steps the scaled clock stands `fixedStepFraction` x 0.02 s past the last
//   step: renderers draw moving bodies that far from their last step's pose towards the
//   next (physics.h, interpolation).
#pragma once

#include <cstdint>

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
  // Fixed steps run since the engine started; inside a step, that step's number.
  static int64_t fixedStepCount();
  // The current (or, between steps, the last) step's moment on the unscaled clock of the
  // platform backend (the clock input events are stamped with), s.
  static double fixedStepRealtime();
  // How far the scaled clock stands past the last step, in steps (0 <= f < 1).
  static float fixedStepFraction();
  // The backend clock at the end of the current frame (the moment its input was read), s.
  static double frameRealtime();
  // The moment on the backend clock at which the scaled clock reads `scaledTime`, at the
  // present time scale (not across frames capped at maximumDeltaTime): where to stamp an
  // input event meant for that moment of the simulation. Frozen: the frame's end.
  static double RealtimeAt(double scaledTime);
  // The scaled clock in full precision (`time` outside the fixed steps), s.
  static double timeAsDouble();
};

namespace detail {
// Frame-loop access (engine only).
struct TimeControl {
  static void Reset();
  // `realtime`: the backend clock at the end of the frame's interval; the interval is the
  // `unscaledDt` seconds before it.
  static void BeginFrame(float unscaledDt, double realtime);
  // Number of fixed steps due this frame (the scaled clock has passed their times).
  static int TakeFixedSteps();
  static void BeginFixedStep();
  static void EndFixedStep();
  // Starts the steps afresh on the scaled clock's present time (scene activation): the part
  // step left over from the last scene is dropped.
  static void AlignSteps();
};
}  // namespace detail

}  // namespace kelvo
