// Engine systems (physics, audio, rendering, web requests) hook into the frame loop here.
// They run in registration order at each hook; see component.h for where the hooks fall.
#pragma once

namespace kelvo {

class Scene;
class GameObject;

class EngineSystem {
 public:
  virtual ~EngineSystem() = default;
  virtual const char* name() const = 0;
  // After input, before the fixed steps.
  virtual void OnFrameStart() {}
  // After the behaviours' FixedUpdate of each fixed step (physics integrates here).
  virtual void OnFixedStep(float fixedDeltaTime) { (void)fixedDeltaTime; }
  // After the frame's fixed steps (none, one or more), before Update.
  virtual void OnFixedStepsDone() {}
  // After LateUpdate, with the frame's unscaled time (animation-like work).
  virtual void OnLateFrame(float unscaledDeltaTime) { (void)unscaledDeltaTime; }
  // Skipped while the window is hidden or minimised (PlatformBackend::visible).
  virtual void OnRender() {}
  // After deferred destroys and scene activation.
  virtual void OnFrameEnd() {}
  virtual void OnSceneActivated(Scene&) {}
};

}  // namespace kelvo
