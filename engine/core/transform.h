// Transform: position, rotation and scale relative to the parent, and the hierarchy.
// World values are derived on demand from the parent chain (hierarchies here are shallow).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace kelvo {

enum class Space { World, Self };

namespace detail {
struct SceneAccess;
}

class Transform final : public Component {
 public:
  Transform* parent() const { return parent_; }
  // Keeps the world pose when `worldPositionStays`, else keeps the local values.
  // A child moves into its parent's scene. Refuses (logged) to create a cycle.
  void SetParent(Transform* newParent, bool worldPositionStays = true);
  Transform& root();
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;
  // Direct child by name, or a path "a/b/c" of names.
  Transform* Find(std::string_view path) const;
  bool IsChildOf(const Transform& other) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  void SetAsFirstSibling() { SetSiblingIndex(0); }

  Vector3 localPosition() const { return localPosition_; }
  void SetLocalPosition(Vector3 p) {
    localPosition_ = p;
    Touch();
  }
  Quaternion localRotation() const { return localRotation_; }
  void SetLocalRotation(Quaternion q) {
    localRotation_ = q.normalized();
    Touch();
  }
  // Puts back a local pose read earlier from localPosition/localRotation, bit for bit (no
  // normalising): engine code that shows another pose for a while (render interpolation)
  // must hand the simulation exactly the pose it had.
  void RestoreLocalPose(Vector3 p, Quaternion q) {
    localPosition_ = p;
    localRotation_ = q;
    Touch();
  }
  Vector3 localScale() const { return localScale_; }
  void SetLocalScale(Vector3 s) {
    localScale_ = s;
    Touch();
  }
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) {
    localRotation_ = Quaternion::Euler(e);
    Touch();
  }

  Vector3 position() const;
  void SetPosition(Vector3 world);
  Quaternion rotation() const;
  void SetRotation(Quaternion world);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
  void SetPositionAndRotation(Vector3 p, Quaternion q) { SetPosition(p); SetRotation(q); }
  // Product of the scales up the chain (exact without rotated, non-uniformly scaled parents).
  Vector3 lossyScale() const;

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }
  void SetForward(Vector3 f) { SetRotation(Quaternion::LookRotation(f)); }

  // Local point -> world point (position, rotation and scale).
  Vector3 TransformPoint(Vector3 p) const;
  Vector3 InverseTransformPoint(Vector3 p) const;
  // Local direction -> world direction (rotation only).
  Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
  Vector3 InverseTransformDirection(Vector3 d) const { return rotation().inverse() * d; }
  // Local vector -> world vector (rotation and scale, no translation).
  Vector3 TransformVector(Vector3 v) const;
  Vector3 InverseTransformVector(Vector3 v) const;

  void Translate(Vector3 t, Space relativeTo = Space::Self);
  void Rotate(Vector3 eulerDeg, Space relativeTo = Space::Self);
  void Rotate(Vector3 axis, float angleDeg, Space relativeTo = Space::Self);
  void Rotate(Quaternion rotation, Space relativeTo = Space::Self);
  void LookAt(Vector3 worldTarget, Vector3 worldUp = Vector3::up());

  glm::mat4 localToWorldMatrix() const;
  glm::mat4 worldToLocalMatrix() const;

  // Changes whenever the world pose may have changed: the newest change of this transform
  // or of any parent up the chain (local values or parent). Equal stamps mean equal world
  // poses, so a reader can skip recomputing them.
  uint64_t worldStamp() const {
    uint64_t s = stamp_;
    for (const Transform* p = parent_; p; p = p->parent_) s = s > p->stamp_ ? s : p->stamp_;
    return s;
  }

  Transform() { Touch(); }

 private:
  friend class GameObject;
  friend struct detail::SceneAccess;
  void DetachFromParent();
  // Every change of the local values or of the parent takes a new, larger stamp.
  void Touch() { stamp_ = ++lastStamp_; }
  static inline uint64_t lastStamp_ = 0;
  uint64_t stamp_ = 0;
  // The last world matrix worked out and the world stamp it was for: the car's wheels, the
  // camera and every UI rectangle ask for it many times a frame while nothing has moved.
  mutable glm::mat4 worldMatrix_{1.0f};
  mutable uint64_t worldMatrixStamp_ = 0;  // 0: none yet (every stamp is at least 1)
  Vector3 localPosition_{};
  Quaternion localRotation_{};
  Vector3 localScale_{1, 1, 1};
  Transform* parent_ = nullptr;         // engine-maintained links; cleared on destroy
  std::vector<Transform*> children_;
};

}  // namespace kelvo
