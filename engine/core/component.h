// Components and behaviours, and the lifecycle every behaviour goes through.
//
// LIFECYCLE (one object, in order)
//   Awake       once, when the object is first active in a live scene: at AddComponent on an
//               active object, at Instantiate after the whole hierarchy is built, at the
//               first SetActive(true), or for a loading scene when it is activated.
//   OnEnable    after Awake and every time the behaviour becomes enabled on an active object.
//   Start       once, before the behaviour's first FixedUpdate or Update (at the start of the
//               next fixed-step or update phase).
//   FixedUpdate every fixed step (0.02 s of scaled time; 0..16 per frame).
//   Update      once a frame.
//   LateUpdate  once a frame, after Update and coroutines.
//   OnDisable   when the behaviour or its object stops being active (also before OnDestroy).
//   OnDestroy   at the end of the frame in which Destroy was called (or when its scene goes),
//               only for behaviours that had their Awake.
//   Contact and trigger hooks run after each physics step, inside the fixed-step phase.
//
// FRAME ORDER
//   Start -> clocks and frame input -> fixed steps (step input, Start, FixedUpdate, physics,
//   contacts) -> Start -> Update -> coroutines -> LateUpdate -> animation (unscaled time) ->
//   render -> deferred destroys -> scene loading and activation.
//   Everything that decides a race (the car, its damage and respawns, the race clock,
//   checkpoints, coins, the recording) runs in the fixed steps and reads the step input
//   (input.h), never the frame time: a race is the same at every frame rate. Frame code
//   (cameras, the HUD, effects) only shows it.
//
// Objects created or enabled during a phase join from the next phase on. Lifecycle methods
// are overridden as `public` members (the engine inspects at AddComponent which phases a
// class uses, so that behaviours without an Update cost nothing per frame).
#pragma once

#include <string>
#include <string_view>

#include "engine/core/coroutine.h"
#include "engine/core/object.h"

namespace kelvo {

class GameObject;
class Transform;
class Collider;
class Collision;

class Component : public Object {
 public:
  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const;
  const std::string& tag() const;
  bool CompareTag(std::string_view tag) const;
  template <class T>
  T* GetComponent() const;

 private:
  friend class GameObject;
  GameObject* gameObject_ = nullptr;  // the owner; outlives its components
};

namespace detail {
enum PhaseMask : unsigned {
  kPhaseUpdate = 1u << 0,
  kPhaseFixedUpdate = 1u << 1,
  kPhaseLateUpdate = 1u << 2,
  kPhaseAll = 7u,
};
class Lifecycle;
}  // namespace detail

class Behaviour : public Component {
 public:
  bool enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // True between OnEnable and OnDisable.
  bool isActiveAndEnabled() const { return enableCalled_; }

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  virtual void OnCollisionEnter(const Collision&) {}
  virtual void OnCollisionStay(const Collision&) {}
  virtual void OnCollisionExit(const Collision&) {}
  virtual void OnTriggerEnter(Collider&) {}
  virtual void OnTriggerStay(Collider&) {}
  virtual void OnTriggerExit(Collider&) {}

  // Runs `coroutine` up to its first co_await now; it then resumes once a frame.
  // Refused (logged, empty handle) while the object is inactive.
  CoroutineHandle StartCoroutine(Coroutine coroutine);
  void StopCoroutine(CoroutineHandle handle);
  void StopAllCoroutines();

 private:
  friend class GameObject;
  friend class detail::Lifecycle;
  bool enabled_ = true;
  bool awoken_ = false;
  bool enableCalled_ = false;
  bool started_ = false;
  bool startQueued_ = false;
  unsigned phases_ = detail::kPhaseAll;
  bool listed_ = false;            // registered with the frame loop
  int listIndex_[3] = {-1, -1, -1};  // slots in the frame loop's per-phase lists
};

}  // namespace kelvo
