// Internal: the frame loop's view of behaviours. Not for game code.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"

namespace kelvo {
class GameObject;
class Scene;

namespace detail {

class Lifecycle {
 public:
  static void Register(Behaviour& b);
  // Awake/OnEnable for a behaviour whose object has just become active in a live scene.
  static void Wake(Behaviour& b);
  // Wakes every behaviour of `object` and its active descendants (parent first).
  static void WakeTree(GameObject& object);
  // OnDisable for every enabled behaviour of the subtree; ends their coroutines.
  static void SleepTree(GameObject& object);
  // Recomputes activeInHierarchy below `object` and runs the matching callbacks.
  static void PropagateActive(GameObject& object, bool parentActive);

  // Instantiate builds a hierarchy with waking suspended, then wakes it as one unit.
  static void SuspendWake();
  static void ResumeWake();
  static bool wakeSuspended();

  static void FlushStarts();
  enum class Phase { FixedUpdate, Update, LateUpdate };
  static void RunPhase(Phase phase);

  static void QueueDestroy(GameObject& object);
  static void QueueDestroy(Component& component);
  // Destroys everything queued (and whatever the callbacks queue meanwhile).
  static void FlushDestroys();
  // Immediate teardown of a whole scene's objects (scene unload, shutdown).
  static void DestroySceneObjects(Scene& scene);
  static size_t behaviourCount();
  static void Reset();

 private:
  static void QueueStart(Behaviour& b);
  static void Unlist(Behaviour& b);
  static void EndCallbacks(const std::vector<GameObject*>& subtree);
  static void FreeSubtree(GameObject& root);
  static void CompactBehaviours();
};

// Ownership moves between scenes and objects; only the lifecycle code does this.
struct SceneAccess {
  static std::unique_ptr<GameObject> Take(Scene& scene, GameObject& object);
  static void Put(Scene& scene, std::unique_ptr<GameObject> object);
  // Moves every object of `scene` that is being freed into `out`, keeping the order
  // of the rest.
  static void TakeMarked(Scene& scene, std::vector<std::unique_ptr<GameObject>>& out);
  // Clears hierarchy links so that a batch of objects can be deleted in any order.
  static void Unlink(GameObject& object);
  // Leaves the parent's child list without any activation callbacks (teardown only).
  static void DetachFromParent(GameObject& object);
  static void RemoveComponent(GameObject& object, Component& component);
  static GameObject* NewObject(std::string name, Scene& scene);
  static void SetLive(Scene& scene, bool live);
};

}  // namespace detail
}  // namespace kelvo
