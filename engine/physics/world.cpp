// The Bullet worlds and the bookkeeping between components and Bullet objects.
//
// One file on purpose, though long: every section works on the same file-local registry
// state and body records (the anonymous namespace below), which stay out of every other
// file's reach; split, they would become engine-wide declarations that any file could poke.
//
// [SECTION] Registry state and helpers
// [SECTION] Shapes
// [SECTION] Records: creation, rebuild, removal
// [SECTION] Flush: pending changes and transform sync
// [SECTION] Step
// [SECTION] Contacts and triggers
// [SECTION] Ray casts
// [SECTION] Physics (public statics) and PhysicsSystem
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>

#include "engine/core/engine.h"
#include "engine/core/engine_state.h"
#include "engine/core/gameobject.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/physics/physics_internal.h"
#include "engine/physics/shape_cache.h"

namespace kelvo {
namespace detail {

// [SECTION] Registry state and helpers
namespace {

// Manifold points closer than this count as touching (Bullet keeps points up to its contact
// breaking threshold, 0.02 m, apart).
constexpr float kTouchDistance = 0.01f;
// Cast shortens longer requests to this length, so an infinite maxDistance still gives a finite
// end point and a usable hit fraction.
constexpr float kMaxRayLength = 1.0e5f;
constexpr float kSleepLinear = 0.08f;   // m/s
constexpr float kSleepAngular = 0.08f;  // rad/s
constexpr float kDefaultFriction = 0.6f;

// Component changes are queued here as Refs and reach Bullet in PhysicsRegistry::Flush. A
// component destroyed before the flush reads as null from its Ref and is skipped there.
struct RegistryState {
  std::vector<std::unique_ptr<PhysicsWorld>> worlds;
  std::vector<Ref<Rigidbody>> dirtyBodies;
  std::vector<Ref<Collider>> dirtyColliders;
  std::vector<Ref<WheelCollider>> wheels;
  bool dirty = false;
  // Set while Flush runs, so that a Flush called from inside it returns at once instead of editing
  // the records being walked.
  bool flushing = false;
  // One row per layer: bit b of row a tells whether layers a and b collide. IgnoreLayerCollision
  // writes both rows of a pair, which keeps the matrix symmetric; it starts with every bit set.
  uint32_t collideMask[32];
  Vector3 gravity{0.0f, -9.81f, 0.0f};
  bool queriesHitTriggers = false;
  PhysicsStepStats stats;
  RegistryState() { std::fill(std::begin(collideMask), std::end(collideMask), ~0u); }
};
RegistryState& S() { return EngineState<RegistryState>(); }

// BuildRigid and BuildSingle store the record's address in the Bullet object. Records are held by
// unique_ptr, so that address survives growth of the records vector.
BodyRecord* RecordOf(const btCollisionObject* o) { return o ? static_cast<BodyRecord*>(o->getUserPointer()) : nullptr; }

Rigidbody* BodyOfRecord(const BodyRecord& r) { return r.body.get(); }

// Decides whether two objects may form a broadphase pair at all. A trigger attached to a body
// carries that body in its record, so the trigger and the body's solid parts are recognised as one
// owner. The null test matters: two static colliders both have no body and must not count as the
// same one.
bool PairWanted(const BodyRecord& a, const BodyRecord& b) {
  Rigidbody* ba = BodyOfRecord(a);
  Rigidbody* bb = BodyOfRecord(b);
  if (ba && ba == bb) return false;  // a body's own triggers
  bool trigger = a.kind == BodyRecord::Kind::Trigger || b.kind == BodyRecord::Kind::Trigger;
  if (trigger) return a.moving() || b.moving();
  return a.dynamic() || b.dynamic();
}

// Bullet asks this when two bounding boxes begin to overlap and keeps the answer for as long as
// the pair lives. Layers are therefore left out here and tested in NearCallback, which runs for
// each pair at every step.
struct OverlapFilter final : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    BodyRecord* a = RecordOf(static_cast<btCollisionObject*>(p0->m_clientObject));
    BodyRecord* b = RecordOf(static_cast<btCollisionObject*>(p1->m_clientObject));
    return a && b && PairWanted(*a, *b);
  }
};

// The layer matrix is read live here, so a changed matrix or layer takes effect at the next
// step without touching the broadphase; the manifold of a pair that stops colliding is
// emptied so that its old points are not solved.
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  BodyRecord* a = RecordOf(static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject));
  BodyRecord* b = RecordOf(static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject));
  if (!a || !b || !PhysicsRegistry::LayersCollide(a->Layer(), b->Layer())) {
    // A pair has no algorithm until it has been through the default callback once, so a pair
    // blocked by its layers from the start has no manifolds to empty.
    if (pair.m_algorithm) {
      btManifoldArray manifolds;
      pair.m_algorithm->getAllContactManifolds(manifolds);
      for (int i = 0; i < manifolds.size(); ++i) manifolds[i]->clearManifold();
    }
    return;
  }
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// Contacts on a triangle mesh take the face normal near shared edges instead of the edge's,
// so that a body sliding over a flat mesh does not trip on the seams between triangles.
// Bullet's helper expects the mesh as the second object; a point with the mesh first is
// mirrored for it and back.
bool SmoothMeshEdges(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                     const btCollisionObjectWrapper* w1, int part1, int index1) {
  const int flags = BT_TRIANGLE_CONVEX_DOUBLE_SIDED | BT_TRIANGLE_CONCAVE_DOUBLE_SIDED;
  if (w1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
    btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1, flags);
  } else if (w0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
    btManifoldPoint m = cp;
    m.m_normalWorldOnB = -cp.m_normalWorldOnB;
    m.m_positionWorldOnA = cp.m_positionWorldOnB;
    m.m_positionWorldOnB = cp.m_positionWorldOnA;
    m.m_localPointA = cp.m_localPointB;
    m.m_localPointB = cp.m_localPointA;
    btAdjustInternalEdgeContacts(m, w0, w1, part0, index0, flags);
    // Only the mesh's side of the point is copied back: the helper corrects the normal and the
    // point on its second object, and in the mirrored copy that second object is this contact's
    // object A.
    cp.m_normalWorldOnB = -m.m_normalWorldOnB;
    cp.m_positionWorldOnA = m.m_positionWorldOnB;
    cp.m_localPointA = m.m_localPointB;
  }
  return true;
}

Scene* WorldSceneFor(Scene* scene) {
  // DontDestroyOnLoad objects share the active scene's world.
  if (!scene || scene == &SceneManager::persistentScene()) return &SceneManager::GetActiveScene();
  return scene;
}

// Returns the world of the scene, creating it on first use. Worlds are held by unique_ptr, so a
// returned reference stays valid when a later call adds another world.
PhysicsWorld& WorldFor(Scene* scene) {
  Scene* key = WorldSceneFor(scene);
  for (auto& w : S().worlds)
    if (w->scene == key) return *w;
  S().worlds.push_back(std::make_unique<PhysicsWorld>(key));
  return *S().worlds.back();
}

btTransform PoseOf(Vector3 p, Quaternion q) { return btTransform(Bt(q), Bt(p)); }

// Converts drag into Bullet's damping. Bullet multiplies velocity by (1 - damping)^dt in a step,
// while the wanted factor is 1 / (1 + dt * drag). With dt 0.02 and drag 1 the result is 1 -
// 1.02^-50, about 0.628, and 0.372^0.02 gives back 1/1.02. Zero or negative drag gives no damping.
float LinearDamping(float drag) {
  float dt = Time::fixedDeltaTime();
  if (drag <= 0.0f || dt <= 0.0f) return 0.0f;
  return Mathf::Clamp01(1.0f - std::pow(1.0f + dt * drag, -1.0f / dt));
}

// The comparison is exact on purpose of the sync code: the smallest move by game code has to
// count, and a pose holding NaN is unequal even to itself, which SyncSingle uses to detect it.
bool SameVec(Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool SameRot(Quaternion a, Quaternion b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

}  // namespace

// A body's record uses the layer of the Rigidbody's object, whatever layers its child colliders
// have; static colliders and triggers use their own. A record whose component is gone reports
// layer 0.
int BodyRecord::Layer() const {
  const Component* owner = kind == Kind::Rigid ? static_cast<const Component*>(body.get())
                                               : static_cast<const Component*>(collider.get());
  return owner ? (owner->gameObject().layer & 31) : 0;
}

// Maps the child index Bullet reports for a compound to the collider that made that child. An
// index outside the list, such as -1, falls back to the first part. For static colliders and
// triggers the index is ignored, since a mesh puts a triangle number there.
Collider* BodyRecord::PartCollider(int index) const {
  if (kind != Kind::Rigid) return collider.get();
  if (parts.empty()) return nullptr;
  if (index < 0 || index >= static_cast<int>(parts.size())) index = 0;
  return parts[static_cast<size_t>(index)].get();
}

PhysicsWorld::PhysicsWorld(Scene* s) : scene(s) {
  config = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
  dispatcher->setNearCallback(NearCallback);
  broadphase = std::make_unique<btDbvtBroadphase>();
  solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
  filter = std::make_unique<OverlapFilter>();
  world->getPairCache()->setOverlapFilterCallback(filter.get());
  world->setGravity(Bt(PhysicsRegistry::gravity()));
  // Pair order must not depend on memory addresses: the same inputs give the same run.
  world->getDispatchInfo().m_deterministicOverlappingPairs = true;
  // This callback is a Bullet global shared by all worlds, so each new world sets the same value
  // again. Bullet calls it for contacts where an object carries CF_CUSTOM_MATERIAL_CALLBACK, the
  // flag BuildSingle gives to triangle meshes.
  gContactAddedCallback = SmoothMeshEdges;
}

// The records own the Bullet objects and the world keeps raw pointers to them, so each object has
// to leave the world before records.clear() destroys it.
PhysicsWorld::~PhysicsWorld() {
  for (auto& r : records) {
    if (!r->object) continue;
    if (auto* rb = r->rigid())
      world->removeRigidBody(rb);
    else
      world->removeCollisionObject(r->object.get());
  }
  records.clear();
}

bool PhysicsRegistry::LayersCollide(int a, int b) {
  return (S().collideMask[a & 31] >> (b & 31)) & 1u;
}

// Walks from the collider's own object up to the root and returns the nearest enabled body. A
// disabled body is passed over, so its colliders go to an enabled body further up or, when there
// is none, stand alone.
Rigidbody* PhysicsRegistry::AttachedBody(const Collider& c) {
  for (const Transform* t = &c.transform(); t; t = t->parent())
    for (Rigidbody* rb : t->gameObject().GetComponents<Rigidbody>())
      if (rb->isActiveAndEnabled()) return rb;
  return nullptr;
}

// [SECTION] Shapes
namespace {

float MaxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }

// The volume serves as a weight when BuildRigid averages the part centres into a centre of mass. A
// mesh counts with the volume of its bounding box, not of its surface: a thin frame of 2 x 1 x 1 m
// weighs in with 2.
float ShapeVolume(const ShapeDesc& d, Vector3 s) {
  s = Vector3(std::fabs(s.x), std::fabs(s.y), std::fabs(s.z));
  switch (d.type) {
    case ShapeDesc::Type::Box: return d.size.x * s.x * d.size.y * s.y * d.size.z * s.z;
    case ShapeDesc::Type::Sphere: {
      float r = d.radius * std::max({s.x, s.y, s.z});
      return 4.18879f * r * r * r;
    }
    case ShapeDesc::Type::Capsule: {
      float r = d.radius, h = d.height;
      return 3.14159f * r * r * std::max(0.0f, h - 2 * r) + 4.18879f * r * r * r;
    }
    default: {
      if (!d.mesh || d.mesh->vertices.empty()) return 0.0f;
      Vector3 lo = d.mesh->vertices[0], hi = lo;
      for (const Vector3& v : d.mesh->vertices)
        for (int i = 0; i < 3; ++i) {
          lo[i] = std::min(lo[i], v[i]);
          hi[i] = std::max(hi[i], v[i]);
        }
      // The lower bound keeps a perfectly flat mesh, whose box has no volume, from having zero
      // weight; a body made of just that mesh then still gets its centre of mass at the mesh
      // instead of at its own origin.
      return std::max(1e-6f, (hi.x - lo.x) * s.x * (hi.y - lo.y) * s.y * (hi.z - lo.z) * s.z);
    }
  }
}

// Where built mesh shapes are kept between runs: the engine's cache directory, if any.
std::filesystem::path ShapeCacheDir() {
  const Engine* engine = Engine::instance();
  if (!engine || engine->config().cacheDir.empty()) return {};
  return std::filesystem::path(engine->config().cacheDir) / "shapes";
}

// Builds the shape of `d` scaled by `scale` into `r` (which keeps it alive) and returns it,
// or null for a collider without a usable shape. `forceConvex`: meshes on bodies.
btCollisionShape* BuildShape(BodyRecord& r, const ShapeDesc& d, Vector3 scale, bool forceConvex) {
  Vector3 s(std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z));
  std::unique_ptr<btCollisionShape> shape;
  switch (d.type) {
    case ShapeDesc::Type::None: return nullptr;
    case ShapeDesc::Type::Box: {
      Vector3 h(std::fabs(d.size.x) * s.x * 0.5f, std::fabs(d.size.y) * s.y * 0.5f, std::fabs(d.size.z) * s.z * 0.5f);
      shape = std::make_unique<btBoxShape>(Bt(h));
      break;
    }
    case ShapeDesc::Type::Sphere:
      shape = std::make_unique<btSphereShape>(std::fabs(d.radius) * std::max({s.x, s.y, s.z}));
      break;
    case ShapeDesc::Type::Capsule: {
      int axis = std::clamp(d.direction, 0, 2);
      float along = axis == 0 ? s.x : (axis == 1 ? s.y : s.z);
      float across = axis == 0 ? MaxAbs(s.y, s.z) : (axis == 1 ? MaxAbs(s.x, s.z) : MaxAbs(s.x, s.y));
      float radius = std::fabs(d.radius) * across;
      float cyl = std::max(0.0f, std::fabs(d.height) * along - 2.0f * radius);
      if (axis == 0)
        shape = std::make_unique<btCapsuleShapeX>(radius, cyl);
      else if (axis == 1)
        shape = std::make_unique<btCapsuleShape>(radius, cyl);
      else
        shape = std::make_unique<btCapsuleShapeZ>(radius, cyl);
      break;
    }
    case ShapeDesc::Type::Mesh:
    case ShapeDesc::Type::ConvexMesh: {
      if (!d.mesh || d.mesh->indices.size() < 3 || d.mesh->vertices.empty()) return nullptr;
      if (d.type == ShapeDesc::Type::ConvexMesh || forceConvex) {
        auto hull = std::make_unique<btConvexHullShape>();
        for (const Vector3& v : d.mesh->vertices) hull->addPoint(Bt(v), false);
        hull->recalcLocalAabb();
        hull->setLocalScaling(Bt(s));
        shape = std::move(hull);
      } else {
        r.meshData.push_back(d.mesh);
        BuiltMesh built = BuildMeshShape(*d.mesh, s, ShapeCacheDir());
        if (built.bvhStorage) r.bvhStorage.push_back(std::move(built.bvhStorage));
        r.edgeInfo.push_back(std::move(built.edges));
        r.meshes.push_back(std::move(built.mesh));
        shape = std::move(built.shape);
      }
      break;
    }
  }
  btCollisionShape* raw = shape.get();
  r.shapes.push_back(std::move(shape));
  return raw;
}

// BuildShape casts the vertex array to btScalar instead of copying it. A Bullet build with double
// precision would read the floats as garbage, and this check stops such a build from compiling.
static_assert(sizeof(Vector3) == 3 * sizeof(btScalar), "mesh vertices are handed to Bullet in place");

}  // namespace

// [SECTION] Records: creation, rebuild, removal
namespace {

// Has to run before ClearShapes, which destroys the object the world still points to. Rigid bodies
// go through removeRigidBody because the world also keeps them in a list of their own.
void DetachRecordFromWorld(BodyRecord& r) {
  if (!r.object || !r.world) return;
  if (auto* rb = r.rigid())
    r.world->world->removeRigidBody(rb);
  else
    r.world->world->removeCollisionObject(r.object.get());
}

void ClearShapes(BodyRecord& r) {
  r.object.reset();
  r.shapes.clear();
  r.edgeInfo.clear();
  r.meshes.clear();
  r.bvhStorage.clear();
  r.meshData.clear();
}

// Copies the settings that can change without a new shape: damping, mass, inertia, gravity and the
// fast-motion limits. Flush calls it alone for a plain settings change, and BuildRigid calls it
// after creating the object. A kinematic body skips the mass part and keeps the zero mass it was
// built with.
void ApplyBodyParams(BodyRecord& r) {
  Rigidbody* rb = r.body.get();
  btRigidBody* b = r.rigid();
  if (!rb || !b) return;
  b->setDamping(LinearDamping(rb->drag()), LinearDamping(rb->angularDrag()));
  if (!r.kinematic) {
    btVector3 inertia(0, 0, 0);
    btCollisionShape* shape = b->getCollisionShape();
    // The cast holds because BuildRigid gives every body a compound shape, even one with a single
    // part or none.
    auto* compound = static_cast<btCompoundShape*>(shape);
    if (compound->getNumChildShapes() > 0) {
      shape->calculateLocalInertia(rb->mass(), inertia);
    } else {
      // A body without colliders has no shape to take an inertia from, so it turns like a cube
      // with m / 6 on each axis: 200 kg·m² for 1200 kg.
      inertia = btVector3(1, 1, 1) * (rb->mass() / 6.0f);  // a 1 m cube
    }
    // Flat shapes give a zero axis; keep every axis able to turn.
    float floor = rb->mass() * 1e-3f;
    inertia.setValue(std::max(inertia.x(), floor), std::max(inertia.y(), floor), std::max(inertia.z(), floor));
    b->setMassProps(rb->mass(), inertia);
    // Refreshes the world-space inertia at once. The wheel solver reads it before Bullet's next
    // step and would otherwise work with the old value.
    b->updateInertiaTensor();
  }
  int flags = b->getFlags();
  if (rb->useGravity()) {
    b->setFlags(flags & ~BT_DISABLE_WORLD_GRAVITY);
    b->setGravity(Bt(PhysicsRegistry::gravity()));
  } else {
    // Without this flag Bullet gives the body the world's gravity again when it joins a world or
    // when the world's gravity is set, undoing the zero set below.
    b->setFlags(flags | BT_DISABLE_WORLD_GRAVITY);
    b->setGravity(btVector3(0, 0, 0));
  }
  if (rb->continuousCollision() && !r.kinematic) {
    btVector3 lo, hi;
    b->getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 ext = hi - lo;
    r.shapeCentre = (lo + hi) * 0.5f;
    // The limits follow from the thinnest side of the bounds. Bounds of 4 x 1.5 x 2 m give 1.5:
    // ClampFastMotion then looks at steps in which the body moves more than 0.75 m, and stops it
    // 0.6 m short of the surface. The 0.01 m floor keeps the threshold above zero, which would
    // mean switched off.
    float minExtent = std::max(0.01f, std::min({ext.x(), ext.y(), ext.z()}));
    b->setCcdMotionThreshold(minExtent * 0.5f);
    b->setCcdSweptSphereRadius(minExtent * 0.4f);
  } else {
    b->setCcdMotionThreshold(0.0f);
  }
}

// (Re)builds a body's compound from the colliders that belong to it, keeping its velocity.
void BuildRigid(BodyRecord& r) {
  Rigidbody* rb = r.body.get();
  if (!rb) return;
  btVector3 lin(0, 0, 0), ang(0, 0, 0);
  bool had = false;
  // The velocities are read first because ClearShapes below destroys the old object.
  if (btRigidBody* old = r.rigid()) {
    lin = old->getLinearVelocity();
    ang = old->getAngularVelocity();
    had = true;
  }
  DetachRecordFromWorld(r);
  // The old parts are unlinked before the new list is gathered, so a collider that has left the
  // body does not keep pointing at it. Those that still belong are linked again when their child
  // shape is added.
  for (auto& p : r.parts)
    if (Collider* c = p.get()) PhysicsRegistry::SetCompoundOf(*c, nullptr);
  ClearShapes(r);
  r.parts.clear();
  r.partParents.clear();

  Transform& t = rb->transform();
  Vector3 pos = t.position();
  Quaternion rot = t.rotation();
  // Part poses are stored in the body's rotated but unscaled frame, since a rigid body's pose has
  // no scale; each part's world scale goes into its shape size instead.
  Quaternion inv = rot.inverse();

  struct Part {
    Collider* c;
    ShapeDesc d;
    Vector3 localPos;
    Quaternion localRot;
    Vector3 scale;
    float volume;
  };
  std::vector<Part> found;
  for (Collider* c : rb->gameObject().GetComponentsInChildren<Collider>()) {
    if (!c->isActiveAndEnabled() || c->isTrigger()) continue;
    // A nested Rigidbody owns the colliders below it, so a collider joins only when the nearest
    // enabled body above it is this one. Triggers are left out because they have records of their
    // own.
    if (PhysicsRegistry::AttachedBody(*c) != rb) continue;
    ShapeDesc d = PhysicsRegistry::Describe(*c);
    if (d.type == ShapeDesc::Type::None) continue;
    Transform& ct = c->transform();
    Vector3 scale = ct.lossyScale();
    Vector3 worldCenter = ct.TransformPoint(d.center);
    found.push_back({c, d, inv * (worldCenter - pos), inv * ct.rotation(), scale, ShapeVolume(d, scale)});
  }
  // The automatic centre of mass is the volume-weighted mean of the part centres. Parts of volume
  // 3 at x = 0 and volume 1 at x = 2 give x = 0.5. Without any volume it falls back to the body's
  // origin, and a centre set by the user replaces it in ComOverride.
  float totalVolume = 0;
  Vector3 weighted;
  for (const Part& p : found) {
    totalVolume += p.volume;
    weighted += p.localPos * p.volume;
  }
  r.autoCom = totalVolume > 0 ? weighted / totalVolume : Vector3();
  r.com = PhysicsRegistry::ComOverride(*rb, r.autoCom);

  auto compound = std::make_unique<btCompoundShape>(found.size() > 8);
  for (const Part& p : found) {
    btCollisionShape* child = BuildShape(r, p.d, p.scale, true);
    // A part whose shape cannot be built is left out of both lists. The parts list must stay in
    // step with the compound's children, because contacts and rays report a child index and
    // PartCollider looks it up there.
    if (!child) continue;
    compound->addChildShape(PoseOf(p.localPos - r.com, p.localRot), child);
    r.parts.emplace_back(*p.c);
    r.partParents.push_back(p.c->transform().parent());
    PhysicsRegistry::SetCompoundOf(*p.c, rb);
  }
  btCompoundShape* shape = compound.get();
  r.shapes.push_back(std::move(compound));

  r.kinematic = rb->isKinematic();
  btRigidBody::btRigidBodyConstructionInfo info(r.kinematic ? 0.0f : rb->mass(), nullptr, shape);
  // Bullet places a body by its centre of mass, while the transform marks the object's origin. The
  // offset is added here and in SyncRigid, and WriteBack takes it off again; the three must agree
  // or the object jumps.
  info.m_startWorldTransform = PoseOf(pos + rot * r.com, rot);
  info.m_friction = kDefaultFriction;
  info.m_linearSleepingThreshold = kSleepLinear;
  info.m_angularSleepingThreshold = kSleepAngular;
  auto body = std::make_unique<btRigidBody>(info);
  // The record has to be attached before the body joins the world: the broadphase consults
  // OverlapFilter as the object is added, and an object without a record is refused all its pairs.
  body->setUserPointer(&r);
  if (r.kinematic) {
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    // Bullet derives a kinematic body's velocity from its last two poses only while it is awake,
    // so it is never allowed to fall asleep.
    body->setActivationState(DISABLE_DEACTIVATION);
  }
  btRigidBody* raw = body.get();
  r.object = std::move(body);
  r.world->world->addRigidBody(raw);
  ApplyBodyParams(r);
  if (had && !r.kinematic) {
    raw->setLinearVelocity(lin);
    raw->setAngularVelocity(ang);
  }
  // Noting the pose used for the build keeps the next SyncRigid from taking it for a move by game
  // code.
  r.syncedPos = pos;
  r.syncedRot = rot;
  r.syncedScale = t.lossyScale();
  r.shapeDirty = false;
}

// A static collider or a trigger: one object following the collider's transform.
void BuildSingle(BodyRecord& r) {
  Collider* c = r.collider.get();
  if (!c) return;
  DetachRecordFromWorld(r);
  ClearShapes(r);
  Transform& t = c->transform();
  ShapeDesc d = PhysicsRegistry::Describe(*c);
  // The scale is baked into the shape, so SyncSingle compares against this value and builds the
  // object again when it changes.
  r.syncedScale = t.lossyScale();
  r.syncedParent = t.parent();
  btCollisionShape* shape = BuildShape(r, d, r.syncedScale, false);
  if (!shape) return;  // nothing to collide with (an empty mesh); kept as a placeholder
  auto obj = std::make_unique<btCollisionObject>();
  obj->setCollisionShape(shape);
  r.syncedPos = t.position();
  r.syncedRot = t.rotation();
  obj->setWorldTransform(PoseOf(t.TransformPoint(d.center), r.syncedRot));
  obj->setFriction(kDefaultFriction);
  obj->setUserPointer(&r);
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (r.kind == BodyRecord::Kind::Trigger) {
    flags = btCollisionObject::CF_NO_CONTACT_RESPONSE;
    flags |= r.body.get() ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    // Bullet skips a pair when both objects are asleep. A trigger kept awake still gets fresh
    // contacts from a body that came to rest inside it.
    obj->setActivationState(DISABLE_DEACTIVATION);
  }
  if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  obj->setCollisionFlags(flags);
  btCollisionObject* raw = obj.get();
  r.object = std::move(obj);
  r.world->world->addCollisionObject(raw);
}

// Removes a record from its world and unlinks its components; returns the record's world.
void RemoveRecord(BodyRecord& r) {
  DetachRecordFromWorld(r);
  if (r.kind == BodyRecord::Kind::Rigid) {
    if (Rigidbody* rb = r.body.get()) PhysicsRegistry::SetBodyRecord(*rb, nullptr);
    for (auto& p : r.parts)
      if (Collider* c = p.get()) {
        // The link is cut before ColliderChanged, which follows it to mark the owning body for a
        // rebuild. Here that body is the one being removed, so the collider is only queued to find
        // a new place.
        PhysicsRegistry::SetCompoundOf(*c, nullptr);
        PhysicsRegistry::ColliderChanged(*c);  // may become static now
      }
  } else if (Collider* c = r.collider.get()) {
    PhysicsRegistry::SetColliderRecord(*c, nullptr);
  }
  ClearShapes(r);
  r.world = nullptr;
}

// Destroys the record, so the caller's pointer is dead afterwards. The records behind it move up
// in the vector but keep their order and their addresses.
void EraseRecord(BodyRecord* r) {
  for (auto& w : S().worlds) {
    auto it = std::find_if(w->records.begin(), w->records.end(), [&](const auto& p) { return p.get() == r; });
    if (it != w->records.end()) {
      RemoveRecord(**it);
      w->records.erase(it);
      return;
    }
  }
}

BodyRecord& NewRecord(PhysicsWorld& w, BodyRecord::Kind kind) {
  w.records.push_back(std::make_unique<BodyRecord>());
  BodyRecord& r = *w.records.back();
  r.kind = kind;
  r.world = &w;
  return r;
}

}  // namespace

// [SECTION] Flush: pending changes and transform sync
void PhysicsRegistry::ColliderChanged(Collider& c) {
  // Nothing in Bullet changes until the next Flush. Queuing a collider twice does no harm, as
  // Flush drops the duplicates.
  S().dirtyColliders.emplace_back(c);
  // Marks the body the collider is part of now, so that its compound is rebuilt without the
  // collider if it leaves. The body it ends up in is marked by Flush.
  if (Rigidbody* rb = c.compoundOf_.get())
    if (rb->record_) rb->record_->shapeDirty = true;
  S().dirty = true;
}
void PhysicsRegistry::ColliderGone(Collider& c) { ColliderChanged(c); }
void PhysicsRegistry::BodyChanged(Rigidbody& rb) {
  S().dirtyBodies.emplace_back(rb);
  S().dirty = true;
}
// Removal takes the same path as a change: Flush finds the body disabled or its Ref null, and the
// record is dropped there or in the sweep that follows.
void PhysicsRegistry::BodyGone(Rigidbody& rb) { BodyChanged(rb); }
// The order of this list is the order in which the wheels of a body are solved. A disabled wheel
// keeps its place and is skipped by Step, so enabling it again must not add a second entry; a
// wheel whose object is gone is removed by Step.
void PhysicsRegistry::WheelEnabled(WheelCollider& w) {
  for (auto& r : S().wheels)
    if (r.get() == &w) return;
  S().wheels.emplace_back(w);
}

ShapeDesc PhysicsRegistry::Describe(const Collider& c) { return c.Describe(); }
Vector3 PhysicsRegistry::ComOverride(const Rigidbody& rb, Vector3 autoCom) { return rb.comSet_ ? rb.com_ : autoCom; }
void PhysicsRegistry::SetCompoundOf(Collider& c, Rigidbody* rb) { c.compoundOf_ = rb ? Ref<Rigidbody>(rb) : Ref<Rigidbody>(); }
void PhysicsRegistry::SetBodyRecord(Rigidbody& rb, BodyRecord* r) { rb.record_ = r; }
void PhysicsRegistry::SetColliderRecord(Collider& c, BodyRecord* r) { c.record_ = r; }

namespace {

void SyncSingle(BodyRecord& r) {
  Collider* c = r.collider.get();
  if (!c || !r.object) return;
  Transform& t = c->transform();
  // Re-parenting can change the owner without moving the collider in the world, so it is tested
  // before the pose. The collider is only queued here; Flush handles it in a second pass once the
  // poses are done.
  if (t.parent() != r.syncedParent) {
    r.syncedParent = t.parent();
    PhysicsRegistry::ColliderChanged(*c);  // may belong to a body now
  }
  // Most colliders never move: nothing up their chain changed, so their pose still reads
  // equal to the synced one.
  const uint64_t stamp = t.worldStamp();
  if (stamp == r.syncedStamp) return;
  Vector3 pos = t.position();
  Quaternion rot = t.rotation();
  if (SameVec(pos, r.syncedPos) && SameRot(rot, r.syncedRot)) {
    r.syncedStamp = stamp;
    return;
  }
  Vector3 scale = t.lossyScale();
  if (!SameVec(scale, r.syncedScale)) {
    BuildSingle(r);
    return;
  }
  r.syncedPos = pos;
  r.syncedRot = rot;
  // A pose that never reads equal to itself (NaN) is written again at every step.
  r.syncedStamp = SameVec(pos, pos) && SameRot(rot, rot) ? stamp : 0;
  r.object->setWorldTransform(PoseOf(t.TransformPoint(c->center()), rot));
  // Bullet finds objects through their bounding boxes. Without this update, a ray cast before the
  // next step would still look for the collider at its old place.
  r.world->world->updateSingleAabb(r.object.get());
}

void SyncRigid(BodyRecord& r) {
  Rigidbody* rb = r.body.get();
  btRigidBody* b = r.rigid();
  if (!rb || !b) return;
  for (size_t i = 0; i < r.parts.size(); ++i) {
    Collider* c = r.parts[i].get();
    // A part that moves to another parent may no longer lie under this body. The new parent is
    // noted first, so the change is queued once and not at every sync.
    if (c && c->transform().parent() != r.partParents[i]) {
      r.partParents[i] = c->transform().parent();
      PhysicsRegistry::ColliderChanged(*c);  // may have left the body
    }
  }
  Transform& t = rb->transform();
  Vector3 pos = t.position();
  Quaternion rot = t.rotation();
  // WriteBack stores the pose as the transform reads it back, so a difference here means that
  // something other than the simulation moved the object.
  if (SameVec(pos, r.syncedPos) && SameRot(rot, r.syncedRot)) return;
  // Game code moved the transform: a dynamic body teleports there; a kinematic body moves
  // there during the step (Bullet derives its velocity from the two poses).
  btTransform pose = PoseOf(pos + rot * r.com, rot);
  b->setWorldTransform(pose);
  if (!r.kinematic) {
    // A teleport must not look like motion, so the interpolation pose jumps along with the body.
    // For a kinematic body it stays behind, because Bullet computes the velocity from the gap
    // between the two poses.
    b->setInterpolationWorldTransform(pose);
    b->activate(true);
  }
  r.world->world->updateSingleAabb(b);
  r.syncedPos = pos;
  r.syncedRot = rot;
}

}  // namespace

// Brings Bullet in line with the components: bodies first, then a sweep over the existing records,
// then the queued colliders, and last the compounds. With syncPoses it also copies transforms that
// game code moved. Step uses the full form, ray casts only the first half.
void PhysicsRegistry::Flush(bool syncPoses) {
  RegistryState& s = S();
  if (s.flushing) return;
  s.flushing = true;
  if (s.dirty) {
    s.dirty = false;
    // Bodies first: colliders below a new body join it instead of standing alone.
    std::vector<Ref<Rigidbody>> bodies;
    // Swapping takes the queue away in one go, so entries added during the loop go to the now
    // empty member and do not disturb the iteration.
    bodies.swap(s.dirtyBodies);
    for (auto& ref : bodies) {
      Rigidbody* rb = ref.get();
      if (!rb) continue;
      BodyRecord* r = rb->record_;
      bool want = rb->isActiveAndEnabled();
      // A body that moved to another scene cannot be carried over between Bullet worlds, so its
      // record is erased and made anew there. Erasing also queues its parts, which lets them find
      // their owner again.
      if (r && (!want || r->world != &WorldFor(rb->gameObject().scene()))) {
        EraseRecord(r);
        r = nullptr;
      }
      if (!want) continue;
      if (!r) {
        r = &NewRecord(WorldFor(rb->gameObject().scene()), BodyRecord::Kind::Rigid);
        r->body = Ref<Rigidbody>(rb);
        rb->record_ = r;
        r->shapeDirty = true;
        // Whatever stands alone below it may belong to it now.
        for (Collider* c : rb->gameObject().GetComponentsInChildren<Collider>()) ColliderChanged(*c);
      } else if (r->kinematic != rb->isKinematic()) {
        r->shapeDirty = true;
      } else {
        ApplyBodyParams(*r);
      }
    }
    // Records whose component went away or changed its mind.
    for (auto& w : s.worlds) {
      // The index advances only when the record is kept, since erasing moves the next record into
      // the same slot.
      for (size_t i = 0; i < w->records.size();) {
        BodyRecord& r = *w->records[i];
        bool keep = true;
        if (r.kind == BodyRecord::Kind::Rigid) {
          Rigidbody* rb = r.body.get();
          // The last test drops a record that its component no longer points back to.
          keep = rb && rb->isActiveAndEnabled() && rb->record_ == &r;
        } else {
          Collider* c = r.collider.get();
          keep = c && c->isActiveAndEnabled() && c->record_ == &r && &WorldFor(c->gameObject().scene()) == w.get();
          if (keep) {
            Rigidbody* attached = AttachedBody(*c);
            // A static record stays while no enabled body is above the collider and it is not a
            // trigger. A trigger's record stays while the same body, or still none, is above it,
            // because the record stores that body.
            if (r.kind == BodyRecord::Kind::Static) keep = attached == nullptr && !c->isTrigger();
            else keep = c->isTrigger() && attached == r.body.get();
          }
          if (!keep && c) ColliderChanged(*c);  // placed again below
        }
        if (keep) {
          ++i;
          continue;
        }
        RemoveRecord(r);
        w->records.erase(w->records.begin() + static_cast<long>(i));
      }
    }
    // Colliders: join a compound, or stand alone as a static collider or trigger.
    std::vector<Ref<Collider>> colliders;
    colliders.swap(s.dirtyColliders);
    // Creation order, once each: the order objects join Bullet decides its pair order.
    auto serial = [](const Ref<Collider>& r) { return r.get() ? Serial(*r.get()) : 0; };
    std::stable_sort(colliders.begin(), colliders.end(),
                     [&](const Ref<Collider>& a, const Ref<Collider>& b) { return serial(a) < serial(b); });
    colliders.erase(std::unique(colliders.begin(), colliders.end(),
                                [&](const Ref<Collider>& a, const Ref<Collider>& b) { return serial(a) == serial(b); }),
                    colliders.end());
    for (auto& ref : colliders) {
      Collider* c = ref.get();
      if (!c) continue;
      // A queued collider is always placed from the beginning, even if its record survived the
      // sweep: its size or shape may be what changed.
      if (c->record_) EraseRecord(c->record_);
      if (!c->isActiveAndEnabled() || Describe(*c).type == ShapeDesc::Type::None) continue;
      Rigidbody* attached = AttachedBody(*c);
      if (attached && !c->isTrigger()) {
        // A solid collider under a body gets no record. Marking the body is enough, as BuildRigid
        // gathers its colliders by itself.
        if (attached->record_) attached->record_->shapeDirty = true;
        continue;
      }
      BodyRecord& r = NewRecord(WorldFor(c->gameObject().scene()),
                                c->isTrigger() ? BodyRecord::Kind::Trigger : BodyRecord::Kind::Static);
      r.collider = Ref<Collider>(c);
      if (c->isTrigger() && attached) r.body = Ref<Rigidbody>(attached);
      c->record_ = &r;
      BuildSingle(r);
    }
    // Compounds come last, so a body is rebuilt once in a flush no matter how many of its
    // colliders changed.
    for (auto& w : s.worlds)
      for (auto& r : w->records)
        if (r->kind == BodyRecord::Kind::Rigid && r->shapeDirty) BuildRigid(*r);
    // The flag is worked out again from the queues, because the sweep above sets it for colliders
    // that this same pass has already placed.
    s.dirty = !s.dirtyBodies.empty() || !s.dirtyColliders.empty();
  }
  if (!syncPoses) {
    s.flushing = false;
    return;
  }
  for (auto& w : s.worlds)
    for (auto& r : w->records) {
      if (r->kind == BodyRecord::Kind::Rigid)
        SyncRigid(*r);
      else
        SyncSingle(*r);
    }
  // Cleared before the second call, which would otherwise return immediately. That call passes
  // false: the poses have just been synced and only the queued colliders remain.
  s.flushing = false;
  if (s.dirty) Flush(false);  // colliders found under a new parent
}

// [SECTION] Step
namespace {

// Velocity of the body's material at point p: linear plus angular cross offset. At 5 m/s along x
// and 2 rad/s about y, a point 1 m along x from the centre moves at (5, 0, -2). A trigger takes
// the velocity of the body it hangs on; static colliders count as still.
btVector3 PointVelocity(const BodyRecord* r, const btVector3& p, bool pre) {
  if (!r) return btVector3(0, 0, 0);
  const BodyRecord* owner = r;
  if (r->kind == BodyRecord::Kind::Trigger) {
    Rigidbody* rb = r->body.get();
    owner = rb ? PhysicsRegistry::RecordOf(*rb) : nullptr;
    if (!owner) return btVector3(0, 0, 0);
  }
  if (owner->kind != BodyRecord::Kind::Rigid) return btVector3(0, 0, 0);
  if (pre) return owner->preLin + owner->preAng.cross(p - owner->preCom);
  const btRigidBody* b = owner->rigid();
  return b ? b->getLinearVelocity() + b->getAngularVelocity().cross(p - b->getCenterOfMassPosition()) : btVector3(0, 0, 0);
}

void WriteBack(BodyRecord& r) {
  Rigidbody* rb = r.body.get();
  btRigidBody* b = r.rigid();
  // A kinematic body follows its transform and not the other way round, and a sleeping body has
  // not moved, so neither writes its pose.
  if (!rb || !b || r.kinematic || !b->isActive()) return;
  const btTransform& pose = b->getWorldTransform();
  Quaternion rot = Kq(pose.getRotation()).normalized();
  Vector3 pos = Kv(pose.getOrigin()) - rot * r.com;
  Transform& t = rb->transform();
  t.SetPosition(pos);
  t.SetRotation(rot);
  // The pose is read back from the transform because rounding under a parent can alter what was
  // just set. Storing the computed value would make SyncRigid see a small move at each step and
  // teleport the body.
  r.syncedPos = t.position();
  r.syncedRot = t.rotation();
}

// Clamp for fast bodies. Bullet clamps only bodies with a convex shape, and ours are
// compounds, so the engine does it after the step: when the centre of the body's shape would
// pass through a surface (a ray along its motion; exact normals, unlike a swept sphere on
// triangle edges), the body stops a swept-sphere radius short of it and loses its velocity
// into it; the next step's contacts take over. The shape's centre, not the centre of mass,
// which designers may put low or outside the body. Surfaces the body merely comes close to
// (a slope the wheels are climbing, the road under a low car) are left to the contacts.
void ClampFastMotion(PhysicsWorld& w, BodyRecord& r) {
  btRigidBody* b = r.rigid();
  Rigidbody* rb = r.body.get();
  if (!b || !rb || r.kinematic || !rb->continuousCollision() || !b->isActive()) return;
  float threshold = b->getCcdMotionThreshold();
  btVector3 from = r.prePose * r.shapeCentre, to = b->getWorldTransform() * r.shapeCentre;
  btVector3 motion = to - from;
  // Motions within the threshold are left to the normal contacts. A threshold of zero is the value
  // ApplyBodyParams sets when the clamp is off.
  if (threshold <= 0 || motion.length2() <= threshold * threshold) return;
  RaycastHit hit;
  BodyRecord* other = nullptr;
  if (!PhysicsRegistry::WheelRay(w, r, r.Layer(), Kv(from), Kv(to), hit, other)) return;
  btVector3 n = Bt(hit.normal).normalized();
  // A surface that the body moves along or away from cannot stop it.
  if (n.dot(motion) >= 0) return;
  btTransform pose = b->getWorldTransform();
  // Shifts the whole pose so that the shape's centre ends up the radius above the hit point. With
  // a radius of 0.4, ground at y = 0 and a centre that fell from y = 2 to y = -1, the shift is 0 +
  // 0.4 + 1 = 1.4 and the centre lands at 0.4.
  pose.setOrigin(pose.getOrigin() + (Bt(hit.point) + n * b->getCcdSweptSphereRadius() - to));
  b->setWorldTransform(pose);
  b->setInterpolationWorldTransform(pose);
  btVector3 v = b->getLinearVelocity();
  float into = v.dot(n);
  // Only the part of the velocity that points into the surface is removed: (10, -50, 0) on level
  // ground becomes (10, 0, 0), so the body goes on sliding.
  if (into < 0) b->setLinearVelocity(v - n * into);
  w.world->updateSingleAabb(b);
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void DeliverContacts(PhysicsWorld& w);

}  // namespace

// Runs one fixed step for each world: wheel forces, simulation, clamp, write-back, then callbacks.
// The flush comes first, so changes since the last step are in place, and the state before the
// step is saved for the clamp and the contact velocities.
void PhysicsRegistry::Step(float dt) {
  RegistryState& s = S();
  auto t0 = Clock::now();
  // Worlds of scenes that are gone, once their objects have left.
  std::vector<Scene*> live = SceneManager::loadedScenes();
  Flush();
  s.worlds.erase(std::remove_if(s.worlds.begin(), s.worlds.end(),
                                [&](const auto& w) {
                                  return w->records.empty() &&
                                         std::find(live.begin(), live.end(), w->scene) == live.end();
                                }),
                 s.worlds.end());
  auto t1 = Clock::now();
  double wheelTime = 0, simTime = 0, callbackTime = 0;

  // Wheels whose objects went away leave the list.
  s.wheels.erase(std::remove_if(s.wheels.begin(), s.wheels.end(), [](const Ref<WheelCollider>& w) { return !w; }),
                 s.wheels.end());

  // Walked by index because callbacks run inside the loop and can lead to new worlds being added,
  // which would invalidate an iterator.
  for (size_t wi = 0; wi < s.worlds.size(); ++wi) {
    PhysicsWorld& w = *s.worlds[wi];
    if (w.records.empty()) continue;
    // Once the step has run, the solver has already taken out the speed of an impact. Contacts
    // report the velocities saved here, and ClampFastMotion needs the old pose as the start of its
    // ray.
    for (auto& r : w.records) {
      if (r->kind != BodyRecord::Kind::Rigid) continue;
      if (btRigidBody* b = r->rigid()) {
        r->preLin = b->getLinearVelocity();
        r->preAng = b->getAngularVelocity();
        r->preCom = b->getCenterOfMassPosition();
        r->prePose = b->getWorldTransform();
      }
    }
    auto a = Clock::now();
    // Wheels of this world's bodies, grouped by body in the order the wheels were enabled
    // (gathered here: callbacks of an earlier world may have changed this one).
    std::vector<std::pair<BodyRecord*, std::vector<WheelCollider*>>> groups;
    for (auto& ref : s.wheels) {
      WheelCollider* wc = ref.get();
      if (!wc || !wc->isActiveAndEnabled()) continue;
      Rigidbody* rb = AttachedBody(*wc);
      BodyRecord* r = rb ? rb->record_ : nullptr;
      // A wheel acts only on a dynamic body of this world. Wheels without an enabled body above
      // them, or on a kinematic one, are passed over.
      if (!r || r->world != &w || !r->dynamic() || !r->rigid()) continue;
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == r; });
      if (it == groups.end()) {
        groups.push_back({r, {}});
        it = groups.end() - 1;
      }
      it->second.push_back(wc);
    }
    // The wheels have to be solved before the simulation: they add forces to the bodies, and
    // Bullet integrates and then clears those during the step.
    for (auto& g : groups) WheelSolver::Solve(*g.first, g.second, dt);
    auto b = Clock::now();
    // One step of exactly dt: no internal accumulator, so nothing depends on the clock.
    w.world->stepSimulation(dt, 0, dt);
    for (auto& r : w.records)
      if (r->kind == BodyRecord::Kind::Rigid) {
        // The clamp goes before the write-back, so the transform receives the corrected pose.
        ClampFastMotion(w, *r);
        WriteBack(*r);
      }
    auto c = Clock::now();
    // Callbacks wait until every body of this world has been written back; they then see one
    // consistent set of transforms.
    DeliverContacts(w);
    auto d = Clock::now();
    wheelTime += Seconds(a, b);
    simTime += Seconds(b, c);
    callbackTime += Seconds(c, d);
    if (wi >= s.worlds.size()) break;
  }
  stats().steps += 1;
  stats().syncSeconds += Seconds(t0, t1);
  stats().wheelSeconds += wheelTime;
  stats().simulateSeconds += simTime;
  stats().callbackSeconds += callbackTime;
}

void PhysicsRegistry::SceneActivated() {
  // Persistent objects move to the new active scene's world at the next flush.
  RegistryState& s = S();
  // Everything is queued, and Flush decides what has to move. A body whose world is still right
  // just gets its settings applied again, while a static collider or trigger is built anew.
  for (auto& w : s.worlds)
    for (auto& r : w->records) {
      if (r->kind == BodyRecord::Kind::Rigid) {
        if (Rigidbody* rb = r->body.get()) BodyChanged(*rb);
      } else if (Collider* c = r->collider.get()) {
        ColliderChanged(*c);
      }
    }
}

// Writing through this reference does not reach the Bullet worlds that already exist;
// Physics::SetGravity does both.
Vector3& PhysicsRegistry::gravity() { return S().gravity; }
bool& PhysicsRegistry::queriesHitTriggers() { return S().queriesHitTriggers; }
PhysicsStepStats& PhysicsRegistry::stats() { return S().stats; }

// The components can outlive the worlds, so their raw record pointers are cleared before the
// records are destroyed. Gravity, the layer matrix and the statistics keep their values.
void PhysicsRegistry::Shutdown() {
  RegistryState& s = S();
  for (auto& w : s.worlds)
    for (auto& r : w->records) {
      if (r->kind == BodyRecord::Kind::Rigid) {
        if (Rigidbody* rb = r->body.get()) rb->record_ = nullptr;
        for (auto& p : r->parts)
          if (Collider* c = p.get()) c->compoundOf_ = Ref<Rigidbody>();
      } else if (Collider* c = r->collider.get()) {
        c->record_ = nullptr;
      }
    }
  s.worlds.clear();
  s.dirtyBodies.clear();
  s.dirtyColliders.clear();
  s.wheels.clear();
  s.dirty = false;
}

// [SECTION] Contacts and triggers
namespace {

// What one pair of colliders looks like in this step. Side a is the collider with the lower
// serial, and velocity and normals are stored from its view; SendCollision turns them round for
// side b.
struct PairNow {
  Ref<Collider> a, b;
  bool trigger = false;
  bool haveVelocity = false;
  Vector3 relVelA;                   // velocity of b relative to a
  std::vector<ContactPoint> points;  // seen from a
};

enum class Phase { Enter, Stay, Exit };

// Calls fn for the behaviours on the collider's own object and then for those on its body's
// object, once if the two are the same. The targets are gathered as Refs beforehand, because a
// callback may destroy or disable behaviours that are still waiting.
template <class Fn>
void ForEachTarget(Collider& self, Fn&& fn) {
  std::vector<GameObject*> objects{&self.gameObject()};
  if (Rigidbody* rb = PhysicsRegistry::AttachedBody(self))
    if (&rb->gameObject() != &self.gameObject()) objects.push_back(&rb->gameObject());
  std::vector<Ref<Behaviour>> targets;
  for (GameObject* go : objects)
    for (Behaviour* b : go->GetComponents<Behaviour>()) targets.emplace_back(*b);
  for (auto& ref : targets) {
    Behaviour* b = ref.get();
    if (b && b->isActiveAndEnabled()) fn(*b);
  }
}

void SendCollision(Phase phase, Collider& self, Collider& other, const PairNow& pn, bool selfIsA) {
  Collision col;
  col.collider = &other;
  col.gameObject = &other.gameObject();
  col.rigidbody = PhysicsRegistry::AttachedBody(other);
  col.transform = &other.transform();
  // An exit carries neither contacts nor a velocity, as the colliders no longer touch.
  if (phase != Phase::Exit) {
    col.relativeVelocity = selfIsA ? pn.relVelA : -pn.relVelA;
    col.contacts = pn.points;
    for (ContactPoint& cp : col.contacts) {
      if (!selfIsA) cp.normal = -cp.normal;
      cp.thisCollider = &self;
      cp.otherCollider = &other;
    }
  }
  // The Collision holds plain pointers to the other collider. If a callback destroys it, the
  // remaining behaviours are skipped instead of being handed a dead pointer.
  Ref<Collider> otherRef(other);
  ForEachTarget(self, [&](Behaviour& b) {
    if (!otherRef) return;
    switch (phase) {
      case Phase::Enter: b.OnCollisionEnter(col); break;
      case Phase::Stay: b.OnCollisionStay(col); break;
      case Phase::Exit: b.OnCollisionExit(col); break;
    }
  });
}

void SendTrigger(Phase phase, Collider& self, Collider& other) {
  Ref<Collider> otherRef(other);
  ForEachTarget(self, [&](Behaviour& b) {
    Collider* o = otherRef.get();
    if (!o) return;
    switch (phase) {
      case Phase::Enter: b.OnTriggerEnter(*o); break;
      case Phase::Stay: b.OnTriggerStay(*o); break;
      case Phase::Exit: b.OnTriggerExit(*o); break;
    }
  });
}

bool Participates(Collider* c) { return c && c->isActiveAndEnabled(); }

// Collects the touching pairs of this step and compares them with those of the last one: new pairs
// enter, known ones stay, missing ones exit. Both are keyed by serial numbers, so events go out in
// the same order on each run, and several manifolds between the same two colliders become one
// event.
void DeliverContacts(PhysicsWorld& w) {
  std::map<PairKey, PairNow> now;
  btDispatcher* disp = w.world->getDispatcher();
  for (int i = 0; i < disp->getNumManifolds(); ++i) {
    btPersistentManifold* m = disp->getManifoldByIndexInternal(i);
    BodyRecord* r0 = RecordOf(m->getBody0());
    BodyRecord* r1 = RecordOf(m->getBody1());
    if (!r0 || !r1) continue;
    bool trigger = r0->kind == BodyRecord::Kind::Trigger || r1->kind == BodyRecord::Kind::Trigger;
    for (int j = 0; j < m->getNumContacts(); ++j) {
      const btManifoldPoint& pt = m->getContactPoint(j);
      float dist = pt.getDistance();
      // A trigger needs real overlap, while solid contacts count up to 0.01 m apart. At a gap of
      // 0.005 m a solid pair touches and a trigger pair does not.
      if (trigger ? dist >= 0.0f : dist > kTouchDistance) continue;
      Collider* c0 = r0->PartCollider(pt.m_index0);
      Collider* c1 = r1->PartCollider(pt.m_index1);
      if (!c0 || !c1 || c0 == c1) continue;
      uint64_t s0 = PhysicsRegistry::Serial(*c0), s1 = PhysicsRegistry::Serial(*c1);
      // Bullet may list the two objects in either order. With serials 9 and 4 the key becomes {4,
      // 9}, the second collider is side a, and normal and velocity are turned to match, so the
      // pair is recognised again in the next step.
      bool swapped = s0 > s1;
      PairKey key = swapped ? PairKey{s1, s0} : PairKey{s0, s1};
      PairNow& pn = now[key];
      if (!pn.a) {
        pn.a = Ref<Collider>(swapped ? c1 : c0);
        pn.b = Ref<Collider>(swapped ? c0 : c1);
        pn.trigger = trigger;
      }
      if (trigger) continue;
      btVector3 mid = (pt.m_positionWorldOnA + pt.m_positionWorldOnB) * 0.5f;
      // m_normalWorldOnB points from body 1 towards body 0.
      btVector3 n = swapped ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;
      pn.points.push_back({Kv(mid), Kv(n), dist, nullptr, nullptr});
      // The relative velocity is taken once, at the pair's first accepted point, from the state
      // before the step.
      if (!pn.haveVelocity) {
        btVector3 v0 = PointVelocity(r0, mid, true), v1 = PointVelocity(r1, mid, true);
        pn.relVelA = swapped ? Kv(v0 - v1) : Kv(v1 - v0);
        pn.haveVelocity = true;
      }
    }
  }

  struct Event {
    Phase phase;
    PairNow pair;
  };
  // The events are copied out and w.pairs is replaced before the first callback runs, so game code
  // cannot upset the comparison. Enter and Stay events go out ahead of the Exit events.
  std::vector<Event> events;
  for (auto& [key, pn] : now) events.push_back({w.pairs.count(key) ? Phase::Stay : Phase::Enter, pn});
  for (auto& [key, old] : w.pairs)
    if (!now.count(key)) {
      PairNow gone;
      gone.a = old.a;
      gone.b = old.b;
      gone.trigger = old.trigger;
      events.push_back({Phase::Exit, std::move(gone)});
    }
  w.pairs.clear();
  for (auto& [key, pn] : now) w.pairs[key] = PairState{pn.a, pn.b, pn.trigger};

  for (Event& e : events) {
    Collider* a = e.pair.a.get();
    Collider* b = e.pair.b.get();
    if (!a || !b) continue;  // a destroyed collider ends its pairs silently
    if (e.phase != Phase::Exit) {
      // A callback earlier in this batch may have switched one of them off.
      if (!Participates(a) || !Participates(b)) continue;
      if (e.pair.trigger) {
        SendTrigger(e.phase, *a, *b);
        // The first side's callbacks may have destroyed or disabled a collider, so both are
        // fetched and tested again before the second side hears of the pair.
        if ((b = e.pair.b.get()) && (a = e.pair.a.get()) && Participates(a) && Participates(b))
          SendTrigger(e.phase, *b, *a);
      } else {
        SendCollision(e.phase, *a, *b, e.pair, true);
        if ((b = e.pair.b.get()) && (a = e.pair.a.get()) && Participates(a) && Participates(b))
          SendCollision(e.phase, *b, *a, e.pair, false);
      }
    } else {
      // Only sides still in the game hear about it.
      if (e.pair.trigger) {
        // An exit asks only whether the object is active, not whether the collider is enabled:
        // switching off a collider is itself a reason for the exit, and its object should still be
        // told.
        if (a->gameObject().activeInHierarchy()) SendTrigger(e.phase, *a, *b);
        if ((a = e.pair.a.get()) && (b = e.pair.b.get()) && b->gameObject().activeInHierarchy())
          SendTrigger(e.phase, *b, *a);
      } else {
        if (a->gameObject().activeInHierarchy()) SendCollision(e.phase, *a, *b, e.pair, true);
        if ((a = e.pair.a.get()) && (b = e.pair.b.get()) && b->gameObject().activeInHierarchy())
          SendCollision(e.phase, *b, *a, e.pair, false);
      }
    }
  }
}

}  // namespace

// [SECTION] Ray casts
namespace {

struct RayCollector final : btCollisionWorld::RayResultCallback {
  // Query mode: `mask` of layers; wheel mode: `self` excluded and the layer matrix of `layer`.
  int mask = ~0;
  // A value of 0 or more selects wheel mode and the layer matrix; -1 selects query mode and the
  // mask.
  int wheelLayer = -1;
  const BodyRecord* self = nullptr;
  bool hitTriggers = false;
  bool all = false;
  btVector3 from, to;
  struct Hit {
    float fraction;
    btVector3 normal;
    BodyRecord* record;
    Collider* collider;
  };
  std::vector<Hit> hits;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    BodyRecord* r = RecordOf(static_cast<btCollisionObject*>(proxy->m_clientObject));
    if (!r) return false;
    if (self) {
      if (r == self) return false;
      Rigidbody* own = self->body.get();
      // Also leaves out the triggers attached to the same body, which have records of their own.
      if (own && r->body.get() == own) return false;
    }
    if (r->kind == BodyRecord::Kind::Trigger && !hitTriggers) return false;
    return true;
  }
  // The return value tells Bullet how far the ray still matters. Rejected hits return the fraction
  // unchanged, so the ray goes on to what lies behind them. In closest mode an accepted hit
  // shortens the ray, and later hits can only be nearer.
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& rr, bool normalInWorldSpace) override {
    BodyRecord* r = RecordOf(rr.m_collisionObject);
    if (!r) return m_closestHitFraction;
    // For a compound Bullet puts the child index in this field, which leads to the part that was
    // hit. The layer test below uses that part's own layer, and so it cannot be done in
    // needsCollision.
    int part = rr.m_localShapeInfo ? rr.m_localShapeInfo->m_triangleIndex : 0;
    Collider* c = r->PartCollider(part);
    if (!c) return m_closestHitFraction;
    int layer = c->gameObject().layer & 31;
    bool ok = wheelLayer >= 0 ? PhysicsRegistry::LayersCollide(wheelLayer, layer) : ((mask >> layer) & 1);
    if (!ok) return m_closestHitFraction;
    btVector3 n = normalInWorldSpace ? rr.m_hitNormalLocal
                                     : rr.m_collisionObject->getWorldTransform().getBasis() * rr.m_hitNormalLocal;
    Hit h{static_cast<float>(rr.m_hitFraction), n.normalized(), r, c};
    if (all) {
      hits.push_back(h);
      return m_closestHitFraction;
    }
    hits.assign(1, h);
    m_closestHitFraction = rr.m_hitFraction;
    m_collisionObject = rr.m_collisionObject;
    return rr.m_hitFraction;
  }
};

// Turns a fraction of the ray into metres: 0.25 of a 20 m ray is a distance of 5. dir must have
// unit length for the point to fit.
RaycastHit ToHit(const RayCollector::Hit& h, Vector3 origin, Vector3 dir, float length) {
  RaycastHit out;
  out.collider = h.collider;
  out.distance = h.fraction * length;
  out.point = origin + dir * out.distance;
  out.normal = Kv(h.normal);
  return out;
}

}  // namespace

bool PhysicsRegistry::WheelRay(PhysicsWorld& world, const BodyRecord& self, int layer, Vector3 from, Vector3 to,
                               RaycastHit& hit, BodyRecord*& hitRecord) {
  RayCollector rc;
  rc.self = &self;
  rc.wheelLayer = layer & 31;
  rc.from = Bt(from);
  rc.to = Bt(to);
  world.world->rayTest(rc.from, rc.to, rc);
  if (rc.hits.empty()) return false;
  Vector3 d = to - from;
  float len = d.magnitude();
  // Divides by the ray's length, so from and to must differ. A wheel's ray is at least its 0.01 m
  // minimum radius long, and ClampFastMotion casts only for motions above a positive threshold.
  hit = ToHit(rc.hits[0], from, d / len, len);
  hitRecord = rc.hits[0].record;
  return true;
}

std::vector<RaycastHit> PhysicsRegistry::Cast(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                                              QueryTriggerInteraction triggers, bool all) {
  std::vector<RaycastHit> out;
  Vector3 dir = direction.normalized();
  // Written as a negated comparison so that a NaN distance is refused too. The sum of the origin's
  // components is NaN as soon as one of them is.
  if (dir.sqrMagnitude() == 0.0f || !(maxDistance > 0.0f) || std::isnan(origin.x + origin.y + origin.z)) return out;
  float length = std::min(maxDistance, kMaxRayLength);
  // New and removed colliders count at once; moved transforms from the next step on (or
  // after Physics::SyncTransforms), so a query costs nothing per collider.
  Flush(false);
  std::vector<Scene*> live = SceneManager::loadedScenes();
  for (auto& w : S().worlds) {
    // The world of an unloaded scene can linger until a later Step removes it, and rays must not
    // hit what is left in it.
    if (std::find(live.begin(), live.end(), w->scene) == live.end()) continue;
    RayCollector rc;
    rc.mask = layerMask;
    rc.all = all;
    rc.hitTriggers = triggers == QueryTriggerInteraction::Collide ||
                     (triggers == QueryTriggerInteraction::UseGlobal && queriesHitTriggers());
    rc.from = Bt(origin);
    rc.to = Bt(origin + dir * length);
    w->world->rayTest(rc.from, rc.to, rc);
    for (const auto& h : rc.hits) out.push_back(ToHit(h, origin, dir, length));
  }
  std::stable_sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  // In closest mode each world yields its own nearest hit, so after sorting only the first one is
  // the answer.
  if (!all && out.size() > 1) out.resize(1);
  return out;
}

}  // namespace detail

// [SECTION] Physics (public statics) and PhysicsSystem
using detail::PhysicsRegistry;
using detail::Interpolation;

Vector3 Physics::gravity() { return PhysicsRegistry::gravity(); }
void Physics::SetGravity(Vector3 g) {
  PhysicsRegistry::gravity() = g;
  for (auto& w : detail::S().worlds) {
    w->world->setGravity(detail::Bt(g));
    // Bullet's world setter passes the new value on to bodies that are awake. This loop reaches
    // the sleeping ones as well and wakes them, so that they react to the change.
    for (auto& r : w->records)
      if (btRigidBody* b = r->rigid()) {
        Rigidbody* rb = r->body.get();
        b->setGravity(rb && rb->useGravity() ? detail::Bt(g) : btVector3(0, 0, 0));
        b->activate(true);
      }
  }
}
bool Physics::queriesHitTriggers() { return PhysicsRegistry::queriesHitTriggers(); }
void Physics::SetQueriesHitTriggers(bool hit) { PhysicsRegistry::queriesHitTriggers() = hit; }

bool Physics::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
  auto hits = PhysicsRegistry::Cast(origin, direction, maxDistance, layerMask, triggers, false);
  if (hits.empty()) return false;
  hit = hits[0];
  return true;
}
bool Physics::Raycast(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
  return !PhysicsRegistry::Cast(origin, direction, maxDistance, layerMask, triggers, false).empty();
}
std::vector<RaycastHit> Physics::RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                                            QueryTriggerInteraction triggers) {
  return PhysicsRegistry::Cast(origin, direction, maxDistance, layerMask, triggers, true);
}

void Physics::IgnoreLayerCollision(int a, int b, bool ignore) {
  // Refused here because shifting a 32-bit value by 32 or more, or by a negative count, is
  // undefined.
  if (a < 0 || a > 31 || b < 0 || b > 31) {
    KLOG_ERROR("Physics::IgnoreLayerCollision: layers must be 0..31 (got %d and %d)", a, b);
    return;
  }
  auto& m = detail::S().collideMask;
  if (ignore) {
    // Both directions are written: for layers 3 and 5 this clears bit 5 of row 3 and bit 3 of row
    // 5. LayersCollide reads a single row and relies on that.
    m[a] &= ~(1u << b);
    m[b] &= ~(1u << a);
  } else {
    m[a] |= 1u << b;
    m[b] |= 1u << a;
  }
}
bool Physics::GetIgnoreLayerCollision(int a, int b) {
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return !PhysicsRegistry::LayersCollide(a, b);
}
// Makes transforms moved since the last step visible to ray casts, which by themselves flush only
// added, removed and changed components.
void Physics::SyncTransforms() { PhysicsRegistry::Flush(); }

PhysicsSystem::PhysicsSystem() = default;
PhysicsSystem::~PhysicsSystem() { PhysicsRegistry::Shutdown(); }
void PhysicsSystem::OnFrameStart() { Interpolation::Restore(); }
void PhysicsSystem::OnFixedStep(float fixedDeltaTime) {
  Interpolation::BeforeStep();
  PhysicsRegistry::Step(fixedDeltaTime);
  Interpolation::AfterStep();
}
void PhysicsSystem::OnFixedStepsDone() { Interpolation::Show(); }
void PhysicsSystem::OnSceneActivated(Scene&) { PhysicsRegistry::SceneActivated(); }
const PhysicsStepStats& PhysicsSystem::stats() const { return PhysicsRegistry::stats(); }
void PhysicsSystem::ResetStats() { PhysicsRegistry::stats() = PhysicsStepStats{}; }

}  // namespace kelvo
