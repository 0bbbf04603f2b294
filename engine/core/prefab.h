// Prefabs: named factories that build a fresh object hierarchy.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/math.h"

namespace kelvo {

class GameObject;
class Transform;

class Prefab {
 public:
  using Build = std::function<void(GameObject& root)>;
  Prefab(std::string name, Build build, Vector3 position = {}, Quaternion rotation = Quaternion::identity());

  const std::string& name() const { return name_; }
  Vector3 position;     // default pose of a fresh instance
  Quaternion rotation;

  // A part that can also be instantiated on its own (for example a car's graphics).
  void SetSubPrefab(const std::string& key, std::shared_ptr<const Prefab> part);
  const Prefab* subPrefab(const std::string& key) const;

  // Builds into `root` (already named, posed and parented); used by Instantiate.
  void BuildInto(GameObject& root) const;

 private:
  std::string name_;
  Build build_;
  std::map<std::string, std::shared_ptr<const Prefab>> parts_;
};

// Builds the hierarchy, then wakes it (Awake/OnEnable for active objects) as one unit.
GameObject* Instantiate(const Prefab& prefab);
GameObject* Instantiate(const Prefab& prefab, Transform* parent);
GameObject* Instantiate(const Prefab& prefab, Vector3 position, Quaternion rotation, Transform* parent = nullptr);

}  // namespace kelvo
