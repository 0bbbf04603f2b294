// Physics: the public face of engine/physics (Bullet 3 underneath; no Bullet type leaks out).
//
// WORLD AND STEP
//   Each loaded scene has its own world (objects kept with DontDestroyOnLoad join the active
//   scene's world). PhysicsSystem steps every world once per fixed step (0.02 s), after the
//   behaviours' FixedUpdate, in this order:
//     1. colliders, bodies and wheels enabled or changed since the last step join the world;
//        transforms moved by game code teleport their bodies (see rigidbody.h);
//     2. wheels apply suspension and tyre forces (wheel_collider.h);
//     3. Bullet integrates one step of exactly 0.02 s (no sub-stepping by wall clock, so the
//        same inputs give the same run);
//     4. a fast body whose shape centre would pass through a surface in this step stops at it
//        (continuous collision, rigidbody.h); dynamic bodies write their poses to their
//        transforms;
//     5. contact and trigger callbacks (below).
//   Triangle meshes smooth their contacts across shared edges (no tripping on seams).
//
// CALLBACKS
//   Per pair of colliders, from Bullet's manifolds after the step: OnCollisionEnter on the
//   first step the pair touches, OnCollisionStay on every later step, OnCollisionExit on the
//   first step it no longer does; OnTriggerEnter/Stay/Exit(other) likewise when one of the
//   two is a trigger. They go to the enabled behaviours of each collider's object and, when
//   the collider belongs to a Rigidbody on another object, of the body's object too.
//   Collisions need a dynamic body on one side; triggers need a Rigidbody on one side.
//   A collider disabled or deactivated mid-contact ends its pairs: the other side, if it is
//   still active, gets the Exit; nothing is ever called on a destroyed or inactive object,
//   and pairs with a destroyed collider end silently.
//
// LAYERS
//   Colliders of a body collide according to the layer of the body's object; ray casts test
//   each collider's own layer. IgnoreLayerCollision takes effect at the next step.
#pragma once

#include <limits>
#include <vector>

#include "engine/core/engine_system.h"
#include "engine/core/math.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"

namespace kelvo {

enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

struct RaycastHit {
  Collider* collider = nullptr;  // valid until objects are next destroyed
  Vector3 point;
  Vector3 normal;
  float distance = 0;
  Rigidbody* rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
  Transform* transform() const { return collider ? &collider->transform() : nullptr; }
};

class Physics {
 public:
  static constexpr int kIgnoreRaycastLayer = 2;
  static constexpr int kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);
  static constexpr int kAllLayers = ~0;
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();

  static Vector3 gravity();
  static void SetGravity(Vector3 g);

  // Whether ray casts hit triggers when a query says UseGlobal (default false).
  static bool queriesHitTriggers();
  static void SetQueriesHitTriggers(bool hit);

  // The closest hit along the ray within maxDistance on the layers of layerMask.
  static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                      int layerMask = kDefaultRaycastLayers,
                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  static bool Raycast(Vector3 origin, Vector3 direction, float maxDistance = kInfinity,
                      int layerMask = kDefaultRaycastLayers,
                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  // Every hit along the ray, nearest first.
  static std::vector<RaycastHit> RaycastAll(Vector3 origin, Vector3 direction, float maxDistance = kInfinity,
                                            int layerMask = kDefaultRaycastLayers,
                                            QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

  // Layers 0..31; symmetric. Out-of-range layers are refused (logged).
  static void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
  static bool GetIgnoreLayerCollision(int layer1, int layer2);

  // Ray casts see colliders added or removed at once, but transforms moved by game code only
  // from the next physics step on; SyncTransforms moves the world's objects there now.
  static void SyncTransforms();
};

// Time spent in the phases of the physics steps so far (profiling only; never read back by
// the simulation).
struct PhysicsStepStats {
  long long steps = 0;
  double syncSeconds = 0;
  double wheelSeconds = 0;
  double simulateSeconds = 0;
  double callbackSeconds = 0;
  double totalSeconds() const { return syncSeconds + wheelSeconds + simulateSeconds + callbackSeconds; }
};

class PhysicsSystem final : public EngineSystem {
 public:
  PhysicsSystem();
  ~PhysicsSystem() override;
  const char* name() const override { return "physics"; }
  void OnFrameStart() override;
  void OnFixedStep(float fixedDeltaTime) override;
  void OnFixedStepsDone() override;
  void OnSceneActivated(Scene& scene) override;

  const PhysicsStepStats& stats() const;
  void ResetStats();
};

}  // namespace kelvo
