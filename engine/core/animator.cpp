#include "engine/core/engine_state.h"
#include "engine/core/animator.h"

#include <algorithm>

#include "engine/core/gameobject.h"
#include "engine/core/log.h"

namespace kelvo {
namespace {
struct AnimatorList {
  std::vector<Ref<Animator>> list;
};
std::vector<Ref<Animator>>& Registry() { return EngineState<AnimatorList>().list; }

// Maps progress 0..1 to eased progress. At 0.5, In gives 0.25, Out 0.75 and InOut 0.5.
float Shape(Ease e, float t) {
  t = Mathf::Clamp01(t);
  switch (e) {
    case Ease::Linear: return t;
    case Ease::InOut: return t * t * (3.0f - 2.0f * t);
    case Ease::Out: return 1.0f - (1.0f - t) * (1.0f - t);
    case Ease::In: return t * t;
    case Ease::OutBack: {
      // Overshoots before settling: it starts at 0, is already about 1.09 at half time, and ends
      // at 1.
      const float c1 = 1.70158f, c3 = c1 + 1.0f;
      float u = t - 1.0f;
      return 1.0f + c3 * u * u * u + c1 * u * u;
    }
  }
  return t;
}
}  // namespace

// Keys must be in ascending time. Before the first and after the last the end values hold. Two
// keys at the same time make a jump: the earlier one's value applies at that instant, the later
// one's just after.
Vector3 AnimationTrack::Sample(float t) const {
  if (keys.empty()) return {};
  if (t <= keys.front().time) return keys.front().value;
  for (size_t i = 1; i < keys.size(); ++i) {
    if (t <= keys[i].time) {
      const Keyframe& a = keys[i - 1];
      const Keyframe& b = keys[i];
      float span = b.time - a.time;
      float u = span > 0 ? (t - a.time) / span : 1.0f;
      // The ease is that of the key being approached. With keys at 1 and 3, t = 1.5 gives u =
      // 0.25. The lerp must be unclamped or OutBack would lose its overshoot.
      return Vector3::LerpUnclamped(a.value, b.value, Shape(b.ease, u));
    }
  }
  return keys.back().value;
}

AnimationClip& AnimationClip::Scale(std::vector<Keyframe> keys, std::string childPath) {
  tracks.push_back(AnimationTrack{AnimationTrack::Property::LocalScale, std::move(childPath), std::move(keys), {}});
  return *this;
}
AnimationClip& AnimationClip::Position(std::vector<Keyframe> keys, std::string childPath) {
  tracks.push_back(AnimationTrack{AnimationTrack::Property::LocalPosition, std::move(childPath), std::move(keys), {}});
  return *this;
}
AnimationClip& AnimationClip::Alpha(std::vector<std::pair<float, float>> tv, Ease ease, std::string childPath) {
  std::vector<Keyframe> keys;
  // Alpha travels in x, which is the only component ApplyPose reads for this property.
  for (auto& [t, v] : tv) keys.push_back(Keyframe{t, {v, 0, 0}, ease});
  tracks.push_back(AnimationTrack{AnimationTrack::Property::Alpha, std::move(childPath), std::move(keys), {}});
  return *this;
}
AnimationClip& AnimationClip::Custom(std::function<void(GameObject&, Vector3)> apply, std::vector<Keyframe> keys) {
  tracks.push_back(AnimationTrack{AnimationTrack::Property::Custom, {}, std::move(keys), std::move(apply)});
  return *this;
}
AnimationClip& AnimationClip::Event(float time, std::function<void(GameObject&)> callback) {
  // Events falling in the same step fire in the order they were added, not by time.
  events.push_back(AnimationEvent{time, std::move(callback)});
  return *this;
}

void Animator::AddState(std::string state, std::shared_ptr<const AnimationClip> clip) {
  states_[std::move(state)] = std::move(clip);
}

void Animator::SetDefaultState(std::string state) { default_ = std::move(state); }

bool Animator::HasState(std::string_view state) const { return states_.find(state) != states_.end(); }

void Animator::Play(std::string_view state) {
  if (current_ == state && playing_) return;
  // Playing the current state therefore never restarts it; another state or a re-enable has to
  // come between.
  if (current_ == state) return;  // a finished one-shot stays finished, as it would on a device
  if (!HasState(state)) {
    KLOG_WARN("Animator on \"%s\": no state \"%.*s\"", gameObject().name.c_str(), static_cast<int>(state.size()),
              state.data());
    return;
  }
  Enter(std::string(state));
}

void Animator::Enter(const std::string& state) {
  current_ = state;
  time_ = 0.0f;
  playing_ = true;
  // Posing now keeps the old state's pose from lingering until the next tick. Events at time 0
  // wait for Advance.
  ApplyPose();
}

void Animator::SetBool(std::string_view name, bool value) {
  auto it = bools_.find(name);
  if (it == bools_.end())
    bools_.emplace(std::string(name), value);
  else
    it->second = value;
}

bool Animator::GetBool(std::string_view name) const {
  auto it = bools_.find(name);
  // A bool that was never set reads as false, so a transition waiting for false can fire without
  // any SetBool.
  return it != bools_.end() && it->second;
}

void Animator::AddTransition(std::string from, std::string to, std::string parameter, bool value) {
  // Order matters: Advance takes the first transition that matches.
  transitions_.push_back(Transition{std::move(from), std::move(to), std::move(parameter), value});
}

void Animator::OnEnable() {
  Registry().emplace_back(*this);
  // Like a freshly shown panel: back to the default state.
  if (!default_.empty() && HasState(default_)) Enter(default_);
}

void Animator::OnDisable() {
  auto& r = Registry();
  // Also sweeps out entries whose animator is gone.
  r.erase(std::remove_if(r.begin(), r.end(), [this](const Ref<Animator>& a) { return !a || a.get() == this; }), r.end());
}

void Animator::ApplyPose() {
  auto it = states_.find(current_);
  if (it == states_.end() || !it->second) return;
  const AnimationClip& clip = *it->second;
  for (const AnimationTrack& track : clip.tracks) {
    GameObject* target = &gameObject();
    if (!track.childPath.empty()) {
      Transform* t = transform().Find(track.childPath);
      // A missing child skips only its own track. The path is looked up on each pose, so a child
      // added later is picked up.
      if (!t) continue;
      target = &t->gameObject();
    }
    Vector3 v = track.Sample(time_);
    switch (track.property) {
      case AnimationTrack::Property::LocalScale: target->transform().SetLocalScale(v); break;
      case AnimationTrack::Property::LocalPosition: target->transform().SetLocalPosition(v); break;
      case AnimationTrack::Property::Alpha:
        for (const auto& c : target->components())
          if (auto* a = dynamic_cast<AlphaTarget*>(c.get())) a->SetAnimatedAlpha(v.x);
        break;
      case AnimationTrack::Property::Custom:
        if (track.apply) track.apply(*target, v);
        break;
    }
  }
}

void Animator::Advance(float dt) {
  // Bool transitions apply to a finished state too.
  for (const Transition& tr : transitions_) {
    // An empty from matches any state. Excluding the current state as target stops a bool that
    // stays set from restarting it on each tick.
    if ((tr.from.empty() || tr.from == current_) && tr.to != current_ && GetBool(tr.parameter) == tr.value &&
        HasState(tr.to)) {
      // The new state then also receives this tick's dt below.
      Enter(tr.to);
      break;
    }
  }
  if (!playing_) return;
  auto it = states_.find(current_);
  if (it == states_.end() || !it->second) return;
  std::shared_ptr<const AnimationClip> clip = it->second;  // events may replace states
  Ref<Animator> self(*this);
  std::string state = current_;
  float before = time_;
  float after = time_ + std::max(0.0f, dt);
  float length = std::max(clip->length, 0.0f);
  bool wrapped = false;
  if (after >= length) {
    // A loop of zero length is treated as a one-shot, which avoids dividing by zero further down.
    // A one-shot stops exactly at its length, and its last pose and events still go out.
    if (clip->loop && length > 0.0f) {
      wrapped = true;
    } else {
      after = length;
      playing_ = false;
    }
  }
  // With length 2, time 1.75 and dt 0.5, after is 2.25 and the clock becomes 0.25. floor also
  // removes several loops at once after a long step.
  time_ = wrapped ? after - length * std::floor(after / length) : after;
  ApplyPose();
  // Events whose time lies in (before, after]; a key at 0 fires when the state is entered.
  auto fire = [&](float lo, float hi, bool includeLo) {
    for (const AnimationEvent& e : clip->events) {
      bool hit = (includeLo ? e.time >= lo : e.time > lo) && e.time <= hi;
      if (!hit || !e.callback) continue;
      e.callback(gameObject());
      // self is tested first because current_ cannot be read once the animator is gone. The clip
      // stays alive through the local shared_ptr.
      if (!self || current_ != state) return false;  // the callback moved us on
    }
    return true;
  };
  if (wrapped) {
    // A wrap splits the step in two: in the example above, (1.75, 2] and then (0, 0.25]. The
    // second part is dropped if a callback left the state.
    if (!fire(before, length, before == 0.0f)) return;
    fire(0.0f, time_, false);
  } else {
    // Requiring dt > 0 keeps ticks with time stopped from firing events at 0 over and over.
    fire(before, after, before == 0.0f && dt > 0.0f);
  }
}

void Animator::TickAll(float unscaledDeltaTime, float deltaTime) {
  // Callbacks may enable or disable animators and so change the registry; the copy keeps the loop
  // valid. Newly enabled ones start with the next tick, and those disabled meanwhile are skipped
  // below.
  std::vector<Ref<Animator>> snapshot = Registry();
  for (auto& r : snapshot) {
    Animator* a = r.get();
    if (!a || !a->isActiveAndEnabled()) continue;
    a->Advance(a->unscaledTime ? unscaledDeltaTime : deltaTime);
  }
}

}  // namespace kelvo
