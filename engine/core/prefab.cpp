/*
 * Turns stored build functions into object hierarchies. Instantiation follows a fixed order:
 * suspend waking, create the root, parent it, pose it, run the builder, resume waking. The builder
 * therefore finds the root already in place, and nothing wakes while the hierarchy is half built.
 */
#include "engine/core/prefab.h"

#include "engine/core/gameobject.h"
#include "engine/core/lifecycle.h"

namespace kelvo {

Prefab::Prefab(std::string name, Build build, Vector3 pos, Quaternion rot)
    : position(pos), rotation(rot), name_(std::move(name)), build_(std::move(build)) {}

void Prefab::SetSubPrefab(const std::string& key, std::shared_ptr<const Prefab> part) { parts_[key] = std::move(part); }

// Returns null for an unknown key. The pointer is borrowed: this prefab keeps its share of the
// part only until the same key is set again or the prefab itself is destroyed.
const Prefab* Prefab::subPrefab(const std::string& key) const {
  auto it = parts_.find(key);
  return it == parts_.end() ? nullptr : it->second.get();
}

void Prefab::BuildInto(GameObject& root) const {
  if (build_) build_(root);
}

GameObject* Instantiate(const Prefab& prefab, Vector3 position, Quaternion rotation, Transform* parent) {
  detail::Lifecycle::SuspendWake();
  GameObject* root = GameObject::Create(prefab.name());
  if (parent) root->transform().SetParent(parent, false);
  root->transform().SetPosition(position);
  root->transform().SetRotation(rotation);
  prefab.BuildInto(*root);
  detail::Lifecycle::ResumeWake();
  return root;
}

GameObject* Instantiate(const Prefab& prefab) {
  return Instantiate(prefab, prefab.position, prefab.rotation, nullptr);
}

GameObject* Instantiate(const Prefab& prefab, Transform* parent) {
  detail::Lifecycle::SuspendWake();
  GameObject* root = GameObject::Create(prefab.name());
  if (parent) root->transform().SetParent(parent, false);
  // Like an asset's own transform: the stored pose is relative to the parent.
  root->transform().SetLocalPosition(prefab.position);
  root->transform().SetLocalRotation(prefab.rotation);
  prefab.BuildInto(*root);
  detail::Lifecycle::ResumeWake();
  return root;
}

}  // namespace kelvo
