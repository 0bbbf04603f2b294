// Animator: named states playing tween clips, boolean parameters and clip events.
//
// Clips animate transform scale and position, and the alpha of an `AlphaTarget` on the same
// object (the UI's CanvasGroup is one). They run on unscaled time by default so that panels
// animate while the world is frozen. An event at a clip's `length` fires once when the clip
// reaches its end (every cycle for looping clips).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace kelvo {

// Anything whose opacity an animation may drive.
class AlphaTarget {
 public:
  virtual ~AlphaTarget() = default;
  virtual void SetAnimatedAlpha(float alpha) = 0;
};

enum class Ease { Linear, InOut, Out, In, OutBack };

struct Keyframe {
  float time;
  Vector3 value;  // alpha and other scalars use x
  Ease ease = Ease::InOut;  // curve from the previous key to this one
};

struct AnimationTrack {
  enum class Property { LocalScale, LocalPosition, Alpha, Custom };
  Property property = Property::LocalScale;
  std::string childPath;  // empty: the animator's own object
  std::vector<Keyframe> keys;
  std::function<void(GameObject&, Vector3)> apply;  // for Custom
  Vector3 Sample(float t) const;
};

struct AnimationEvent {
  float time;
  std::function<void(GameObject&)> callback;  // the animator's object
};

struct AnimationClip {
  std::string name;
  float length = 0.0f;
  bool loop = false;
  std::vector<AnimationTrack> tracks;
  std::vector<AnimationEvent> events;

  // Builders for the common tweens.
  AnimationClip& Scale(std::vector<Keyframe> keys, std::string childPath = {});
  AnimationClip& Position(std::vector<Keyframe> keys, std::string childPath = {});
  AnimationClip& Alpha(std::vector<std::pair<float, float>> timeValue, Ease ease = Ease::InOut, std::string childPath = {});
  AnimationClip& Custom(std::function<void(GameObject&, Vector3)> apply, std::vector<Keyframe> keys);
  AnimationClip& Event(float time, std::function<void(GameObject&)> callback);
  // An event at the last frame.
  AnimationClip& OnEnd(std::function<void(GameObject&)> callback) { return Event(length, std::move(callback)); }
};

class Animator : public Behaviour {
 public:
  void AddState(std::string state, std::shared_ptr<const AnimationClip> clip);
  // The state played when the animator is enabled (and after a transition back).
  void SetDefaultState(std::string state);
  // Plays `state` from its start, unless it is the state already playing.
  void Play(std::string_view state);
  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;
  // Each frame: while in `from` (empty = any state) and parameter `name` equals `value`, go to `to`.
  void AddTransition(std::string from, std::string to, std::string parameter, bool value);

  const std::string& currentState() const { return current_; }
  float stateTime() const { return time_; }
  // False once a non-looping clip has reached its end.
  bool isPlaying() const { return playing_; }
  bool HasState(std::string_view state) const;
  bool unscaledTime = true;

  void OnEnable() override;
  void OnDisable() override;

  // The frame loop advances every enabled animator once, after LateUpdate.
  static void TickAll(float unscaledDeltaTime, float deltaTime);
  // Moves this animator forward by `dt` now (tests).
  void Advance(float dt);

 private:
  struct Transition {
    std::string from, to, parameter;
    bool value;
  };
  void Enter(const std::string& state);
  void ApplyPose();
  std::map<std::string, std::shared_ptr<const AnimationClip>, std::less<>> states_;
  std::map<std::string, bool, std::less<>> bools_;
  std::vector<Transition> transitions_;
  std::string default_;
  std::string current_;
  float time_ = 0.0f;
  bool playing_ = false;
};

}  // namespace kelvo
