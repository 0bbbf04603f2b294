// Collider and Rigidbody components: parameters on the component, state in the world.
#include <algorithm>
#include <cmath>

#include "engine/core/gameobject.h"
#include "engine/core/log.h"
#include "engine/physics/physics_internal.h"

namespace kelvo {

using detail::Bt;
using detail::Kq;
using detail::Kv;
using detail::PhysicsRegistry;
using detail::Interpolation;
using detail::ShapeDesc;

// [SECTION] Colliders
Collider::Collider() {
  static uint64_t next = 0;
  // The counter is incremented before use, so the first collider gets 1 and serials are not
  // reused, unlike instance ids. Contact pairs are keyed by these values.
  serial_ = ++next;
}
void Collider::OnEnable() { PhysicsRegistry::ColliderChanged(*this); }
void Collider::OnDisable() { PhysicsRegistry::ColliderGone(*this); }
void Collider::MarkShapeChanged() {
  // A disabled collider needs no notice here: its new parameters stay in the component, and
  // OnEnable reports it when it comes back.
  if (isActiveAndEnabled()) PhysicsRegistry::ColliderChanged(*this);
}
void Collider::SetIsTrigger(bool trigger) {
  if (trigger == isTrigger_) return;
  isTrigger_ = trigger;
  MarkShapeChanged();
}
void Collider::SetCenter(Vector3 c) {
  center_ = c;
  MarkShapeChanged();
}
Rigidbody* Collider::attachedRigidbody() const { return PhysicsRegistry::AttachedBody(*this); }

namespace {
// Negative, infinite and NaN sizes become 0 instead of reaching Bullet. NaN fails every
// comparison, so the negated `>=` catches it where `v < 0` would let it through. Zero itself is
// accepted.
float Positive(float v, const char* what) {
  if (!(v >= 0.0f) || !std::isfinite(v)) {
    KLOG_ERROR("collider %s must be a finite value >= 0 (got %g); using 0", what, static_cast<double>(v));
    return 0.0f;
  }
  return v;
}
}  // namespace

void BoxCollider::SetSize(Vector3 s) {
  // Each axis is checked separately, so (2, -1, 3) is stored as (2, 0, 3) with one error logged.
  size_ = Vector3(Positive(s.x, "size"), Positive(s.y, "size"), Positive(s.z, "size"));
  MarkShapeChanged();
}
ShapeDesc BoxCollider::Describe() const {
  ShapeDesc d;
  d.type = ShapeDesc::Type::Box;
  d.center = center();
  d.size = size_;
  return d;
}

void SphereCollider::SetRadius(float r) {
  radius_ = Positive(r, "radius");
  MarkShapeChanged();
}
ShapeDesc SphereCollider::Describe() const {
  ShapeDesc d;
  d.type = ShapeDesc::Type::Sphere;
  d.center = center();
  d.radius = radius_;
  return d;
}

void CapsuleCollider::SetRadius(float r) {
  radius_ = Positive(r, "radius");
  MarkShapeChanged();
}
void CapsuleCollider::SetHeight(float h) {
  height_ = Positive(h, "height");
  MarkShapeChanged();
}
void CapsuleCollider::SetDirection(int axis) {
  // A bad axis keeps the previous direction, whereas a bad radius or height is replaced by 0.
  if (axis < 0 || axis > 2) {
    KLOG_ERROR("CapsuleCollider direction must be 0 (x), 1 (y) or 2 (z); got %d", axis);
    return;
  }
  direction_ = axis;
  MarkShapeChanged();
}
ShapeDesc CapsuleCollider::Describe() const {
  ShapeDesc d;
  d.type = ShapeDesc::Type::Capsule;
  d.center = center();
  d.radius = radius_;
  d.height = height_;
  d.direction = direction_;
  return d;
}

void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<int32_t> indices) {
  // A fresh mesh is built each time because the world's shape may still share the old one, whose
  // data must not change under it.
  auto mesh = std::make_shared<detail::TriangleMesh>();
  mesh->vertices = std::move(vertices);
  if (indices.size() % 3 != 0)
    KLOG_WARN("MeshCollider %s: %zu indices is not a whole number of triangles; the rest is dropped",
                 gameObject().name.c_str(), indices.size());
  const auto n = static_cast<int64_t>(mesh->vertices.size());
  size_t dropped = 0;
  mesh->indices.reserve(indices.size() - indices.size() % 3);
  // Adding to `i` rather than subtracting from the unsigned size keeps an empty list from wrapping
  // round. With 8 indices the loop handles i = 0 and i = 3 and stops at 6, leaving the last two
  // unused.
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    int32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) {
      ++dropped;
      continue;
    }
    mesh->indices.insert(mesh->indices.end(), {a, b, c});
  }
  // All vertices are checked, even ones no kept triangle uses, because a convex hull is made from
  // the whole vertex list. One bad vertex empties the index list, which makes Describe report no
  // shape.
  for (const Vector3& v : mesh->vertices)
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
      KLOG_ERROR("MeshCollider %s: the mesh has a non-finite vertex; it is not used", gameObject().name.c_str());
      mesh->indices.clear();
      break;
    }
  if (dropped)
    KLOG_WARN("MeshCollider %s: dropped %zu triangles with indices outside the %lld vertices",
                 gameObject().name.c_str(), dropped, static_cast<long long>(n));
  // The new mesh is installed even when no triangle survived, so a failed call removes the
  // previous shape rather than keeping it.
  mesh_ = std::move(mesh);
  MarkShapeChanged();
}
int MeshCollider::triangleCount() const { return mesh_ ? static_cast<int>(mesh_->indices.size() / 3) : 0; }
void MeshCollider::SetConvex(bool c) {
  if (c == convex_) return;
  convex_ = c;
  MarkShapeChanged();
}
ShapeDesc MeshCollider::Describe() const {
  ShapeDesc d;
  // Without triangles the type stays None. This holds for convex meshes too: vertices alone do not
  // produce a hull.
  if (!mesh_ || mesh_->indices.empty()) return d;
  // Only the collider's own flag is consulted; whether a Rigidbody sits above it is not visible in
  // the result.
  d.type = convex_ ? ShapeDesc::Type::ConvexMesh : ShapeDesc::Type::Mesh;
  d.center = center();
  d.mesh = mesh_;
  return d;
}

// [SECTION] Rigidbody
void Rigidbody::OnEnable() { PhysicsRegistry::BodyChanged(*this); }
void Rigidbody::OnDisable() { PhysicsRegistry::BodyGone(*this); }

// A body enabled since the last flush has no record yet, so a getter or setter called right away
// creates it here, without syncing poses. The result can still be null, for instance when
// disabled, so callers test it and `rigid()`. The world owns the record.
detail::BodyRecord* Rigidbody::Live() const {
  if (!record_ && isActiveAndEnabled()) PhysicsRegistry::Flush(false);
  return record_;
}

void Rigidbody::SetMass(float kg) {
  if (!(kg > 0.0f) || !std::isfinite(kg)) {
    KLOG_ERROR("Rigidbody %s: mass must be > 0 (got %g); kept %g", gameObject().name.c_str(), static_cast<double>(kg),
               static_cast<double>(mass_));
    return;
  }
  mass_ = kg;
  if (isActiveAndEnabled()) PhysicsRegistry::BodyChanged(*this);
}
void Rigidbody::SetDrag(float d) {
  drag_ = std::max(0.0f, d);
  if (isActiveAndEnabled()) PhysicsRegistry::BodyChanged(*this);
}
void Rigidbody::SetAngularDrag(float d) {
  angularDrag_ = std::max(0.0f, d);
  if (isActiveAndEnabled()) PhysicsRegistry::BodyChanged(*this);
}
void Rigidbody::SetUseGravity(bool g) {
  useGravity_ = g;
  if (isActiveAndEnabled()) PhysicsRegistry::BodyChanged(*this);
}
void Rigidbody::SetKinematic(bool k) {
  if (k == isKinematic_) return;
  isKinematic_ = k;
  if (isActiveAndEnabled()) PhysicsRegistry::BodyChanged(*this);
}
void Rigidbody::SetInterpolate(bool on) {
  interpolate_ = on;
  if (on)
    Interpolation::Add(*this);
  else
    Interpolation::Remove(*this);
}

void Rigidbody::SetContinuousCollision(bool on) {
  continuous_ = on;
  if (isActiveAndEnabled()) PhysicsRegistry::BodyChanged(*this);
}

Vector3 Rigidbody::velocity() const {
  auto* r = Live();
  return r && r->rigid() ? Kv(r->rigid()->getLinearVelocity()) : Vector3();
}
void Rigidbody::SetVelocity(Vector3 v) {
  auto* r = Live();
  // A kinematic body takes its velocity from its motion, so a value set by hand is ignored.
  if (!r || !r->rigid() || r->kinematic) return;
  r->rigid()->setLinearVelocity(Bt(v));
  // Setting a velocity does not wake a Bullet body, and a sleeping one is not integrated, so
  // without this call it would stay put.
  r->rigid()->activate(true);
}
Vector3 Rigidbody::angularVelocity() const {
  auto* r = Live();
  return r && r->rigid() ? Kv(r->rigid()->getAngularVelocity()) : Vector3();
}
void Rigidbody::SetAngularVelocity(Vector3 w) {
  auto* r = Live();
  if (!r || !r->rigid() || r->kinematic) return;
  r->rigid()->setAngularVelocity(Bt(w));
  r->rigid()->activate(true);
}

Vector3 Rigidbody::centerOfMass() const {
  if (comSet_) return com_;
  auto* r = Live();
  return r ? r->autoCom : Vector3();
}
void Rigidbody::SetCenterOfMass(Vector3 local) {
  comSet_ = true;
  com_ = local;
  // Bullet places a body's origin at its centre of mass, so moving the centre shifts every part of
  // the compound and forces a rebuild. A record made later starts out dirty anyway.
  if (record_) record_->shapeDirty = true;
  if (isActiveAndEnabled()) PhysicsRegistry::BodyChanged(*this);
}
void Rigidbody::ResetCenterOfMass() {
  comSet_ = false;
  if (record_) record_->shapeDirty = true;
  if (isActiveAndEnabled()) PhysicsRegistry::BodyChanged(*this);
}
Vector3 Rigidbody::worldCenterOfMass() const {
  auto* r = Live();
  if (r && r->rigid()) {
    // Pending shape changes and transforms moved by game code must reach Bullet first, or the
    // position read below would be stale.
    PhysicsRegistry::Flush();
    return Kv(r->rigid()->getCenterOfMassPosition());
  }
  // With no live body this uses the centre that was set, or else zero, which gives the object's
  // origin.
  return transform().TransformPoint(centerOfMass());
}
Vector3 Rigidbody::inertiaTensor() const {
  auto* r = Live();
  if (!r || !r->rigid()) return Vector3();
  btVector3 inv = r->rigid()->getInvInertiaDiagLocal();
  // Bullet stores the inverse, so 0.5 reads back as 2. An axis with inverse 0 cannot be turned by
  // torque and is reported as 0 rather than infinity.
  auto f = [](float v) { return v > 0 ? 1.0f / v : 0.0f; };
  return Vector3(f(inv.x()), f(inv.y()), f(inv.z()));
}

Vector3 Rigidbody::position() const { return drawnElsewhere_ ? physicsPosition_ : transform().position(); }
Quaternion Rigidbody::rotation() const { return drawnElsewhere_ ? physicsRotation_ : transform().rotation(); }

namespace {
void Teleport(detail::BodyRecord* r, Transform& t, Vector3 pos, Quaternion rot) {
  t.SetPosition(pos);
  t.SetRotation(rot);
  if (!r || !r->rigid()) return;
  // The pose is read back so that the synced values below match what the transform itself reports;
  // a difference could pass for a move by game code.
  pos = t.position();
  rot = t.rotation();
  // The Bullet pose is that of the centre of mass: with no rotation, position (5, 0, 0) and centre
  // (0, 1, 0) give (5, 1, 0).
  btTransform pose(Bt(rot), Bt(pos + rot * r->com));
  btRigidBody* b = r->rigid();
  b->setWorldTransform(pose);
  b->setInterpolationWorldTransform(pose);  // no sweep, no kinematic velocity
  if (!r->kinematic) b->activate(true);
  // Refreshes the broadphase bounds now, so ray casts before the next step find the body at its
  // new place.
  r->world->world->updateSingleAabb(b);
  // Recording the pose as synced keeps the next step from treating this move as another teleport.
  r->syncedPos = pos;
  r->syncedRot = rot;
}
}  // namespace

void Rigidbody::SetPosition(Vector3 p) {
  auto* r = Live();
  if (r) PhysicsRegistry::Flush(false);
  const Quaternion q = rotation();  // the physics pose's, not the one drawn
  drawnElsewhere_ = false;
  Teleport(r, transform(), p, q);
}
void Rigidbody::SetRotation(Quaternion q) {
  auto* r = Live();
  if (r) PhysicsRegistry::Flush(false);
  const Vector3 p = position();
  drawnElsewhere_ = false;
  Teleport(r, transform(), p, q.normalized());
}
void Rigidbody::MovePosition(Vector3 p) {
  if (isKinematic_)
    transform().SetPosition(p);
  else
    SetPosition(p);
}
void Rigidbody::MoveRotation(Quaternion q) {
  if (isKinematic_)
    transform().SetRotation(q.normalized());
  else
    SetRotation(q);
}

void Rigidbody::AddForce(Vector3 force, ForceMode mode) {
  auto* r = Live();
  if (!r || !r->rigid() || r->kinematic) return;
  // A single NaN or infinity would spread into the velocity and then the pose, so the whole vector
  // is refused.
  if (!std::isfinite(force.x) || !std::isfinite(force.y) || !std::isfinite(force.z)) {
    KLOG_ERROR("Rigidbody %s: AddForce with a non-finite vector ignored", gameObject().name.c_str());
    return;
  }
  btRigidBody* b = r->rigid();
  btVector3 f = Bt(force);
  switch (mode) {
    case ForceMode::Force: b->applyCentralForce(f); break;
    // Bullet divides force by mass, so multiplying first cancels it: 3 m/s² on 1200 kg is applied
    // as 3600 N.
    case ForceMode::Acceleration: b->applyCentralForce(f * mass_); break;
    case ForceMode::Impulse: b->applyCentralImpulse(f); break;
    case ForceMode::VelocityChange: b->applyCentralImpulse(f * mass_); break;
  }
  b->activate(true);
}
void Rigidbody::AddRelativeForce(Vector3 localForce, ForceMode mode) {
  AddForce(transform().TransformDirection(localForce), mode);
}
void Rigidbody::AddTorque(Vector3 torque, ForceMode mode) {
  auto* r = Live();
  if (!r || !r->rigid() || r->kinematic) return;
  btRigidBody* b = r->rigid();
  btVector3 t = Bt(torque);
  switch (mode) {
    case ForceMode::Force: b->applyTorque(t); break;
    case ForceMode::Impulse: b->applyTorqueImpulse(t); break;
    // Mass-free modes scale by the inertia so that the change in rate is what was asked.
    case ForceMode::Acceleration: b->applyTorque(b->getInvInertiaTensorWorld().inverse() * t); break;
    case ForceMode::VelocityChange: b->applyTorqueImpulse(b->getInvInertiaTensorWorld().inverse() * t); break;
  }
  b->activate(true);
}
void Rigidbody::AddRelativeTorque(Vector3 localTorque, ForceMode mode) {
  AddTorque(transform().TransformDirection(localTorque), mode);
}
void Rigidbody::AddForceAtPosition(Vector3 force, Vector3 worldPoint, ForceMode mode) {
  auto* r = Live();
  if (!r || !r->rigid() || r->kinematic) return;
  btRigidBody* b = r->rigid();
  // Bullet expects the lever arm from the centre of mass, in world axes, not a world point. A
  // force (0, 0, 10) at arm (2, 0, 0) adds the torque (0, -20, 0).
  btVector3 rel = Bt(worldPoint) - b->getCenterOfMassPosition();
  btVector3 f = Bt(force);
  switch (mode) {
    case ForceMode::Force: b->applyForce(f, rel); break;
    // The mass factor cancels for the linear part only; the resulting spin still depends on the
    // inertia.
    case ForceMode::Acceleration: b->applyForce(f * mass_, rel); break;
    case ForceMode::Impulse: b->applyImpulse(f, rel); break;
    case ForceMode::VelocityChange: b->applyImpulse(f * mass_, rel); break;
  }
  b->activate(true);
}
Vector3 Rigidbody::GetPointVelocity(Vector3 worldPoint) const {
  auto* r = Live();
  if (!r || !r->rigid()) return Vector3();
  const btRigidBody* b = r->rigid();
  // Adds the spin's share, angular velocity cross arm. With velocity (0, 0, 10), spin (0, 2, 0)
  // and arm (1, 0, 0) that share is (0, 0, -2), giving (0, 0, 8).
  return Kv(b->getLinearVelocity() + b->getAngularVelocity().cross(Bt(worldPoint) - b->getCenterOfMassPosition()));
}

bool Rigidbody::IsSleeping() const {
  auto* r = Live();
  // Disabled and kinematic bodies report false, so false does not mean the body is being
  // simulated.
  return r && r->rigid() && !r->kinematic && !r->rigid()->isActive();
}
void Rigidbody::Sleep() {
  auto* r = Live();
  if (!r || !r->rigid() || r->kinematic) return;
  // Velocities are cleared before sleeping; otherwise the body would resume its old motion when
  // woken.
  r->rigid()->setLinearVelocity(btVector3(0, 0, 0));
  r->rigid()->setAngularVelocity(btVector3(0, 0, 0));
  r->rigid()->setActivationState(ISLAND_SLEEPING);
}
void Rigidbody::WakeUp() {
  auto* r = Live();
  if (r && r->rigid()) r->rigid()->activate(true);
}

}  // namespace kelvo
