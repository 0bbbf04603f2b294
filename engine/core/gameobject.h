// GameObject: a named, tagged, layered node of a scene that owns its components.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/transform.h"

namespace kelvo {

class Scene;
class Prefab;

namespace detail {
struct SceneAccess;
// A component as T, or null. A final class is known by its exact type, which costs far less
// than the general cast (that walks the class tree, comparing type names).
template <class T>
T* ComponentAs(Component* c) {
  if constexpr (std::is_final_v<T>)
    return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
  else
    return dynamic_cast<T*>(c);
}

// Where a search for T among an object's components starts: [0] is always the Transform,
// which no other final class can be.
template <class T>
constexpr size_t FirstCandidate() {
  return std::is_final_v<T> && !std::is_same_v<T, Transform> ? 1 : 0;
}

template <class T>
unsigned PhasesOf() {
  // A class that does not override a phase keeps Behaviour's member, whose pointer type
  // names Behaviour; an override anywhere below names its own class.
  unsigned mask = 0;
  if constexpr (std::is_base_of_v<Behaviour, T>) {
    if (!std::is_same_v<decltype(&T::Update), void (Behaviour::*)()>) mask |= kPhaseUpdate;
    if (!std::is_same_v<decltype(&T::FixedUpdate), void (Behaviour::*)()>) mask |= kPhaseFixedUpdate;
    if (!std::is_same_v<decltype(&T::LateUpdate), void (Behaviour::*)()>) mask |= kPhaseLateUpdate;
  }
  return mask;
}
}  // namespace detail

class GameObject final : public Object {
 public:
  // Creates an empty object in the scene being built (during a scene load) or the active scene.
  static GameObject* Create(std::string name = "GameObject");
  static GameObject* Create(std::string name, Transform* parent);

  std::string name;
  std::string tag = "Untagged";
  int layer = 0;  // 0..31

  Transform& transform() { return *transform_; }
  const Transform& transform() const { return *transform_; }
  Scene* scene() const { return scene_; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool value);
  bool CompareTag(std::string_view t) const { return tag == t; }

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
    static_assert(!std::is_same_v<T, Transform>, "every GameObject already has its Transform");
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    Attach(std::move(owned), detail::PhasesOf<T>());
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    for (size_t i = detail::FirstCandidate<T>(); i < components_.size(); ++i)
      if (auto* t = detail::ComponentAs<T>(components_[i].get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (size_t i = detail::FirstCandidate<T>(); i < components_.size(); ++i)
      if (auto* t = detail::ComponentAs<T>(components_[i].get())) out.push_back(t);
    return out;
  }
  // Depth first, this object first; inactive objects only with `includeInactive`.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (int i = 0; i < transform_->childCount(); ++i)
      if (T* t = transform_->GetChild(i)->gameObject().template GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  template <class T>
  T* GetComponentInParent() const {
    for (const Transform* t = transform_; t; t = t->parent())
      if (T* c = t->gameObject().template GetComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Searches active objects of every loaded scene.
  static GameObject* Find(std::string_view name);
  static GameObject* FindWithTag(std::string_view tag);
  static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);

  ~GameObject() override;

 private:
  friend class Transform;
  friend class Scene;
  friend class SceneManager;
  friend class detail::Lifecycle;
  friend struct detail::SceneAccess;
  GameObject(std::string name, Scene* scene);
  void Attach(std::unique_ptr<Component> component, unsigned phases);
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return;
    for (size_t i = detail::FirstCandidate<T>(); i < components_.size(); ++i)
      if (auto* t = detail::ComponentAs<T>(components_[i].get())) out.push_back(t);
    for (int i = 0; i < transform_->childCount(); ++i)
      transform_->GetChild(i)->gameObject().template CollectInChildren<T>(out, includeInactive);
  }

  std::vector<std::unique_ptr<Component>> components_;  // [0] is the Transform
  Transform* transform_ = nullptr;
  Scene* scene_ = nullptr;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyQueued_ = false;
  bool freeing_ = false;  // set only while its subtree is being freed
};

template <class T>
T* Component::GetComponent() const {
  return gameObject_->template GetComponent<T>();
}

// Queues the object (with its children) or a component for destruction at the end of the
// frame. Destroying twice, or a null pointer, is harmless.
void Destroy(GameObject* object);
void Destroy(Component* component);
// Keeps a root object (the root of the given object) alive across scene loads.
void DontDestroyOnLoad(GameObject& object);

}  // namespace kelvo
