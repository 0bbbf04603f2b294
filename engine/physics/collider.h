// Colliders: the shapes of the physics world, and what a contact reports.
//
// A collider on an object with a Rigidbody, or below one in the hierarchy, is part of that
// body's compound shape and moves with it; any other collider is static and follows its
// transform (moving a static collider each step works but costs a broadphase update).
// Triggers never push anything: they report OnTriggerEnter/Stay/Exit and are not hit by ray
// casts unless asked. Shape sizes are in the object's local space and scale with it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace kelvo {

class Rigidbody;
class GameObject;
class Transform;

namespace detail {
struct BodyRecord;
class PhysicsRegistry;

// Immutable triangle data, shared between a MeshCollider and the world's copy of its shape.
struct TriangleMesh {
  std::vector<Vector3> vertices;
  std::vector<int32_t> indices;  // three per triangle
};

// What the world needs to build a collider's Bullet shape.
struct ShapeDesc {
  enum class Type { None, Box, Sphere, Capsule, Mesh, ConvexMesh } type = Type::None;
  Vector3 center;
  Vector3 size;      // box: full extents
  float radius = 0;  // sphere, capsule
  float height = 0;  // capsule: full height including both caps
  int direction = 1; // capsule axis: 0 = x, 1 = y, 2 = z
  std::shared_ptr<const TriangleMesh> mesh;
};
}  // namespace detail

class Collider : public Behaviour {
 public:
  Collider();
  // A trigger reports overlaps and lets everything pass.
  bool isTrigger() const { return isTrigger_; }
  void SetIsTrigger(bool trigger);
  // Centre of the shape in the object's local space.
  Vector3 center() const { return center_; }
  void SetCenter(Vector3 c);
  // The Rigidbody this collider moves with (the nearest enabled one up the hierarchy), or null.
  Rigidbody* attachedRigidbody() const;

  void OnEnable() override;
  void OnDisable() override;

 protected:
  // Shape parameters changed: the world rebuilds this collider's shape before it next runs.
  void MarkShapeChanged();

 private:
  friend class detail::PhysicsRegistry;
  virtual detail::ShapeDesc Describe() const = 0;
  bool isTrigger_ = false;
  Vector3 center_;
  // World bookkeeping: the collider's own world object (static or trigger), which the world
  // owns and unlinks here when it goes, or the body whose compound holds this collider.
  detail::BodyRecord* record_ = nullptr;
  Ref<Rigidbody> compoundOf_;
  // Creation order, for the order of contact callbacks (instance ids follow slot reuse).
  uint64_t serial_ = 0;
};

class BoxCollider final : public Collider {
 public:
  explicit BoxCollider(Vector3 size = Vector3::one()) : size_(size) {}
  Vector3 size() const { return size_; }
  void SetSize(Vector3 s);

 private:
  detail::ShapeDesc Describe() const override;
  Vector3 size_;
};

class SphereCollider final : public Collider {
 public:
  explicit SphereCollider(float radius = 0.5f) : radius_(radius) {}
  float radius() const { return radius_; }
  void SetRadius(float r);

 private:
  detail::ShapeDesc Describe() const override;
  float radius_;
};

class CapsuleCollider final : public Collider {
 public:
  // `height` is the full length including both caps; `direction` 0 = x, 1 = y, 2 = z.
  explicit CapsuleCollider(float radius = 0.5f, float height = 2.0f, int direction = 1)
      : radius_(radius), height_(height), direction_(direction) {}
  float radius() const { return radius_; }
  float height() const { return height_; }
  int direction() const { return direction_; }
  void SetRadius(float r);
  void SetHeight(float h);
  void SetDirection(int axis);

 private:
  detail::ShapeDesc Describe() const override;
  float radius_, height_;
  int direction_;
};

// A triangle mesh in the object's local space: static track and terrain geometry. Under a
// Rigidbody (or with `convex`) it collides as the convex hull of its vertices instead.
class MeshCollider final : public Collider {
 public:
  // Replaces the mesh. Triangles with an index out of range are dropped (logged).
  void SetMesh(std::vector<Vector3> vertices, std::vector<int32_t> indices);
  int triangleCount() const;
  bool convex() const { return convex_; }
  void SetConvex(bool c);

 private:
  detail::ShapeDesc Describe() const override;
  std::shared_ptr<const detail::TriangleMesh> mesh_;
  bool convex_ = false;
};

// One point of a contact, seen from the object that receives the callback.
struct ContactPoint {
  Vector3 point;       // world space, midway between the two surfaces
  Vector3 normal;      // world space, from the other collider towards this one
  float separation = 0;  // negative while the shapes overlap
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
};

// What OnCollisionEnter/Stay/Exit receive. Pointers are valid during the callback only.
class Collision {
 public:
  Collider* collider = nullptr;      // the other collider
  GameObject* gameObject = nullptr;  // the other collider's object
  Rigidbody* rigidbody = nullptr;    // the other collider's body, or null for a static collider
  Transform* transform = nullptr;    // the other collider's transform
  // Velocity of the other body relative to this one at the first contact point, taken before
  // the step that solved the contact (so an impact reports its closing speed). Zero on exit.
  Vector3 relativeVelocity;
  std::vector<ContactPoint> contacts;  // empty on exit

  int contactCount() const { return static_cast<int>(contacts.size()); }
  const ContactPoint& GetContact(int i) const { return contacts.at(static_cast<size_t>(i)); }
};

}  // namespace kelvo
