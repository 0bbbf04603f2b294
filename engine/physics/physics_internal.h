// Internal to engine/physics: the Bullet worlds and the bookkeeping between components and
// Bullet objects. No forward compatibility; game code includes physics.h only.
#pragma once

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/physics/physics.h"

namespace kelvo {
class Scene;
namespace detail {

class PhysicsWorld;

inline btVector3 Bt(Vector3 v) { return btVector3(v.x, v.y, v.z); }
inline Vector3 Kv(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
inline btQuaternion Bt(Quaternion q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternion Kq(const btQuaternion& q) { return Quaternion(q.x(), q.y(), q.z(), q.w()); }

// One Bullet collision object and everything it owns. Members are declared so that the
// object goes first and the mesh data last.
struct BodyRecord {
  enum class Kind { Rigid, Static, Trigger };
  Kind kind = Kind::Static;
  PhysicsWorld* world = nullptr;
  Ref<Rigidbody> body;                // Rigid: the body; Trigger: the body it rides on, if any
  Ref<Collider> collider;             // Static, Trigger: the collider
  std::vector<Ref<Collider>> parts;   // Rigid: the collider of compound child i
  std::vector<std::shared_ptr<const TriangleMesh>> meshData;
  std::vector<std::shared_ptr<std::vector<uint8_t>>> bvhStorage;  // cached BVHs live here in place
  std::vector<std::unique_ptr<btTriangleIndexVertexArray>> meshes;
  std::vector<std::unique_ptr<btTriangleInfoMap>> edgeInfo;  // smooth contacts across mesh edges
  std::vector<std::unique_ptr<btCollisionShape>> shapes;  // the last one is the object's shape
  std::unique_ptr<btCollisionObject> object;

  bool shapeDirty = true;   // Rigid: rebuild the compound before the next step
  bool kinematic = false;   // Rigid: as added to the world
  Vector3 com;              // Rigid: centre of mass in the body's local (unscaled) frame
  Vector3 autoCom;          // Rigid: volume-weighted centre of the parts
  // The transform pose last written to or read from this object (teleport detection).
  Vector3 syncedPos;
  Quaternion syncedRot;
  Vector3 syncedScale{1, 1, 1};
  // Static, Trigger: the transform's world stamp when its pose last read equal to the synced
  // one (0: not since it was built); while it holds, the pose needs no reading.
  uint64_t syncedStamp = 0;
  // Parent of the collider's transform (Static, Trigger) or of each part's (Rigid) when built:
  // a collider moved under or away from a body is placed again.
  const Transform* syncedParent = nullptr;
  std::vector<const Transform*> partParents;
  // State at the start of the step, for contact velocities and the fast-motion clamp.
  btVector3 preLin{0, 0, 0}, preAng{0, 0, 0}, preCom{0, 0, 0};
  btTransform prePose = btTransform::getIdentity();
  btVector3 shapeCentre{0, 0, 0};  // Rigid: centre of the compound's bounds, body frame

  btRigidBody* rigid() const { return object ? btRigidBody::upcast(object.get()) : nullptr; }
  bool moving() const { return kind == Kind::Rigid || (kind == Kind::Trigger && body.get()); }
  bool dynamic() const { return kind == Kind::Rigid && !kinematic; }
  int Layer() const;
  // The collider of a manifold point or ray hit on compound child `index`.
  Collider* PartCollider(int index) const;
};

struct PairKey {
  uint64_t a = 0, b = 0;  // collider serials, a < b
  auto operator<=>(const PairKey&) const = default;
};
struct PairState {
  Ref<Collider> a, b;  // in key order
  bool trigger = false;
};

class PhysicsWorld {
 public:
  explicit PhysicsWorld(Scene* scene);
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  Scene* scene = nullptr;
  std::unique_ptr<btDefaultCollisionConfiguration> config;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<btOverlapFilterCallback> filter;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  std::vector<std::unique_ptr<BodyRecord>> records;  // in creation order (determinism)
  std::map<PairKey, PairState> pairs;                // pairs touching after the last step
};

class WheelSolver {
 public:
  // Applies suspension and tyre forces of `wheels` (all on `body`) for one step of `dt`.
  static void Solve(BodyRecord& body, const std::vector<WheelCollider*>& wheels, float dt);
};

// Render interpolation of the bodies that ask for it (interpolation.cpp): the physics
// system puts the physics pose back as a frame starts, records each step's poses, and shows
// the pose between the last two steps once the frame's steps are done.
class Interpolation {
 public:
  static void Add(Rigidbody& body);
  static void Remove(Rigidbody& body);
  static void Restore();     // frame start: the transform holds the physics pose again
  static void BeforeStep();  // the pose each step starts from
  static void AfterStep();   // ... and the pose it ends on
  static void Show();        // after the frame's steps: the pose between the last two
};

class PhysicsRegistry {
 public:
  // Component notifications (cheap: the work happens in Flush).
  static void ColliderChanged(Collider& c);
  static void BodyChanged(Rigidbody& rb);
  static void WheelEnabled(WheelCollider& w);
  static void ColliderGone(Collider& c);
  static void BodyGone(Rigidbody& rb);

  // Applies pending additions, removals and shape changes and, with `syncPoses`, moves the
  // world's objects to where game code put their transforms (done before every step).
  static void Flush(bool syncPoses = true);
  static void Step(float dt);
  static void SceneActivated();
  static void Shutdown();

  static Rigidbody* AttachedBody(const Collider& c);
  static ShapeDesc Describe(const Collider& c);
  static uint64_t Serial(const Collider& c) { return c.serial_; }
  static Vector3 ComOverride(const Rigidbody& rb, Vector3 autoCom);
  static void SetCompoundOf(Collider& c, Rigidbody* rb);
  static void SetBodyRecord(Rigidbody& rb, BodyRecord* r);
  static void SetColliderRecord(Collider& c, BodyRecord* r);
  static BodyRecord* RecordOf(const Rigidbody& rb) { return rb.record_; }
  static bool LayersCollide(int a, int b);
  // Per engine, like the rest of the registry (engine_state.h).
  static Vector3& gravity();
  static bool& queriesHitTriggers();
  static PhysicsStepStats& stats();

  // Closest non-trigger hit for a wheel's ray, skipping `self` and objects riding on it.
  static bool WheelRay(PhysicsWorld& world, const BodyRecord& self, int layer, Vector3 from, Vector3 to,
                       RaycastHit& hit, BodyRecord*& hitRecord);
  static std::vector<RaycastHit> Cast(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                                      QueryTriggerInteraction triggers, bool all);
  static void RefreshLayerMatrix();
};

}  // namespace detail
}  // namespace kelvo
