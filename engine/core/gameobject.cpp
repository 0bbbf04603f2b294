// GameObject, Transform, Component and Behaviour, with the lifecycle bookkeeping.
//
// [SECTION] Lifecycle lists
// [SECTION] Waking and sleeping
// [SECTION] Destruction
// [SECTION] GameObject
// [SECTION] Component and Behaviour
// [SECTION] Transform
#include "engine/core/gameobject.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/engine_state.h"
#include "engine/core/lifecycle.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace kelvo {
namespace detail {
namespace {

// [SECTION] Lifecycle lists
// One list per phase, each holding only the behaviours whose class implements that phase,
// in the order they were added: a phase walks just its own (a scene holds hundreds of
// renderers with no phase at all).
constexpr int kPhases = 3;
// Indexed like phases and listIndex_; RunPhase maps FixedUpdate, Update and LateUpdate to 0, 1 and
// 2, so the order here must match.
constexpr unsigned kPhaseBit[kPhases] = {kPhaseFixedUpdate, kPhaseUpdate, kPhaseLateUpdate};
struct PhaseList {
  std::vector<Behaviour*> behaviours;  // null slots are compacted after destroys
  size_t nullSlots = 0;
};
// The queues hold Ref handles because a target can be freed before its turn, and get() then yields
// null. The phase lists hold raw pointers, so Unlist must clear a behaviour's slots before it is
// freed.
struct LifecycleState {
  PhaseList phases[kPhases];
  size_t listed = 0;  // behaviours registered and not yet unlisted
  std::vector<Ref<Behaviour>> startQueue;
  int wakeSuspended = 0;
  std::vector<Ref<Behaviour>> pendingWake;
  std::vector<Ref<GameObject>> destroyObjects;
  std::vector<Ref<Component>> destroyComponents;
  int phaseDepth = 0;  // >0 while a phase iterates its list
};
LifecycleState& S() { return EngineState<LifecycleState>(); }

bool SceneLive(const GameObject& go) { return go.scene() && go.scene()->isLoaded(); }

// Appends parents before their children, an order PropagateActive depends on. It does not clear
// `out`, so several roots can be gathered into one vector.
void CollectSubtree(GameObject& root, std::vector<GameObject*>& out) {
  out.push_back(&root);
  Transform& t = root.transform();
  for (int i = 0; i < t.childCount(); ++i) CollectSubtree(t.GetChild(i)->gameObject(), out);
}

// Returns a copy, so that callbacks may add components without invalidating the caller's loop.
std::vector<Behaviour*> BehavioursOf(const GameObject& go) {
  std::vector<Behaviour*> out;
  for (const auto& c : go.components())
    if (auto* b = dynamic_cast<Behaviour*>(c.get())) out.push_back(b);
  return out;
}

}  // namespace

// Attach must have set phases_ first. The slot number is stored in listIndex_ so that Unlist can
// clear it without a search; a behaviour with just the Update bit enters list 1 alone.
void Lifecycle::Register(Behaviour& b) {
  LifecycleState& s = S();
  b.listed_ = true;
  ++s.listed;
  for (int k = 0; k < kPhases; ++k) {
    if (!(b.phases_ & kPhaseBit[k])) continue;
    b.listIndex_[k] = static_cast<int>(s.phases[k].behaviours.size());
    s.phases[k].behaviours.push_back(&b);
  }
}

size_t Lifecycle::behaviourCount() { return S().listed; }

void Lifecycle::Reset() {
  LifecycleState& s = S();
  s = LifecycleState{};
}

// [SECTION] Waking and sleeping
void Lifecycle::Wake(Behaviour& b) {
  // Carries a behaviour as far as its state allows: Awake once, OnEnable whenever it becomes
  // enabled, then a queued Start. The flags make a repeated call harmless, and `self` shows
  // whether a callback freed the behaviour.
  Ref<Behaviour> self(b);
  GameObject& go = b.gameObject();
  // Nothing is recorded here; a later WakeTree brings the behaviour back. enabled_ is not tested,
  // so Awake also runs on a disabled behaviour of an active object.
  if (!go.activeInHierarchy() || !SceneLive(go)) return;
  if (S().wakeSuspended > 0) {
    S().pendingWake.push_back(self);
    return;
  }
  if (!b.awoken_) {
    b.awoken_ = true;
    b.Awake();
    if (!self) return;
  }
  // Awake may have deactivated the object or disabled the behaviour.
  if (b.enabled_ && !b.enableCalled_ && go.activeInHierarchy()) {
    // Set before the call so that OnEnable may disable its own behaviour: SetEnabled(false) then
    // sees the flag, clears it and calls OnDisable, and no Start is queued below.
    b.enableCalled_ = true;
    b.OnEnable();
    if (!self) return;
  }
  if (b.enableCalled_ && !b.started_) QueueStart(b);
}

// Wakes an object's own behaviours before its children. An inactive child returns at once, which
// leaves its whole branch asleep.
void Lifecycle::WakeTree(GameObject& object) {
  Ref<GameObject> self(object);
  if (!object.activeInHierarchy()) return;
  for (Behaviour* b : BehavioursOf(object)) {
    Ref<Behaviour> rb(b);
    if (rb) Wake(*b);
    if (!self) return;
  }
  // Children may change under callbacks; walk a snapshot of handles.
  std::vector<Ref<GameObject>> kids;
  for (int i = 0; i < object.transform().childCount(); ++i) kids.emplace_back(object.transform().GetChild(i)->gameObject());
  for (auto& k : kids)
    if (GameObject* g = k.get()) WakeTree(*g);
}

// Does not test activity, as enableCalled_ already keeps OnDisable from running on behaviours that
// were not enabled. awoken_ and started_ stay set, so reactivation brings OnEnable but no second
// Awake or Start.
void Lifecycle::SleepTree(GameObject& object) {
  for (Behaviour* b : BehavioursOf(object)) {
    Ref<Behaviour> rb(b);
    if (b->enableCalled_) {
      b->enableCalled_ = false;
      b->OnDisable();
    }
    if (rb) CoroutineScheduler::StopAll(*b);
  }
  std::vector<Ref<GameObject>> kids;
  for (int i = 0; i < object.transform().childCount(); ++i) kids.emplace_back(object.transform().GetChild(i)->gameObject());
  for (auto& k : kids)
    if (GameObject* g = k.get()) SleepTree(*g);
}

// The caller passes the parent's activeInHierarchy, or true for a root. Activating a root whose
// child is switched off itself gives root true, child false and grandchild false, whatever the
// grandchild's own flag says.
void Lifecycle::PropagateActive(GameObject& object, bool parentActive) {
  bool now = parentActive && object.activeSelf_;
  if (now == object.activeInHierarchy_) {
    return;  // children's state depends only on ours, so they are unchanged too
  }
  std::vector<GameObject*> subtree;
  CollectSubtree(object, subtree);
  // Flags first, callbacks after, so that callbacks see a consistent hierarchy.
  for (GameObject* g : subtree) {
    Transform* p = g->transform().parent();
    // CollectSubtree lists parents first, so the parent's flag is already the new one when a child
    // reads it.
    bool pa = (g == &object) ? parentActive : (p && p->gameObject().activeInHierarchy_);
    g->activeInHierarchy_ = pa && g->activeSelf_;
  }
  if (now) {
    WakeTree(object);
  } else {
    SleepTree(object);
  }
}

// Suspensions nest through a counter, so each needs its own ResumeWake. After two suspends the
// first resume leaves the count at 1 and wakes nothing.
void Lifecycle::SuspendWake() { ++S().wakeSuspended; }
bool Lifecycle::wakeSuspended() { return S().wakeSuspended > 0; }
void Lifecycle::ResumeWake() {
  LifecycleState& s = S();
  if (--s.wakeSuspended > 0) return;
  std::vector<Ref<Behaviour>> pending;
  // Emptied before the callbacks run, since these may suspend again and add entries. Wake repeats
  // the activity check, so a behaviour deactivated in the meantime stays asleep.
  pending.swap(s.pendingWake);
  for (auto& r : pending)
    if (Behaviour* b = r.get()) Wake(*b);
}

void Lifecycle::QueueStart(Behaviour& b) {
  if (b.startQueued_) return;
  // Limits a behaviour to one entry in the queue; FlushStarts clears the flag when it takes the
  // entry out.
  b.startQueued_ = true;
  S().startQueue.emplace_back(b);
}

void Lifecycle::FlushStarts() {
  LifecycleState& s = S();
  if (s.startQueue.empty()) return;
  std::vector<Ref<Behaviour>> batch;
  // Behaviours queued by a Start callback go into the emptied queue and wait for the next flush,
  // so this loop is bounded.
  batch.swap(s.startQueue);
  for (auto& r : batch) {
    Behaviour* b = r.get();
    if (!b) continue;
    b->startQueued_ = false;
    if (b->started_ || !b->enableCalled_) continue;  // a later OnEnable queues it again
    b->started_ = true;
    b->Start();
  }
}

void Lifecycle::RunPhase(Phase phase) {
  LifecycleState& s = S();
  const int k = phase == Phase::FixedUpdate ? 0 : (phase == Phase::Update ? 1 : 2);
  std::vector<Behaviour*>& list = s.phases[k].behaviours;
  // Keeps CompactBehaviours from moving entries while the index loops below are running.
  ++s.phaseDepth;
  const size_t n = list.size();  // behaviours added during the phase wait for the next one
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = list[i];  // by index: the list may grow (never shrink) under the calls
    // Tested at the moment of the call, so a behaviour disabled or unlisted by an earlier one in
    // the same phase is skipped at once.
    if (!b || !b->enableCalled_ || !b->started_) continue;
    switch (phase) {
      case Phase::FixedUpdate: b->FixedUpdate(); break;
      case Phase::Update: b->Update(); break;
      case Phase::LateUpdate: b->LateUpdate(); break;
    }
  }
  --s.phaseDepth;
}

// [SECTION] Destruction
void Lifecycle::QueueDestroy(GameObject& object) {
  // A second request is dropped. The object stays usable until FlushDestroys, which also reads
  // this flag to leave the object's components to it.
  if (object.destroyQueued_) return;
  object.destroyQueued_ = true;
  S().destroyObjects.emplace_back(object);
}

// Duplicates need no flag: the first entry removes the component, after which the handle of the
// second yields null and is skipped.
void Lifecycle::QueueDestroy(Component& component) { S().destroyComponents.emplace_back(component); }

// May be called twice, since listed_ and an index of -1 mark what is already undone.
void Lifecycle::Unlist(Behaviour& b) {
  LifecycleState& s = S();
  if (b.listed_) {
    b.listed_ = false;
    --s.listed;
  }
  for (int k = 0; k < kPhases; ++k) {
    if (b.listIndex_[k] < 0) continue;
    // Nulled, not erased: erasing would shift the slots that other behaviours remember and upset a
    // phase walking the list.
    s.phases[k].behaviours[static_cast<size_t>(b.listIndex_[k])] = nullptr;
    ++s.phases[k].nullSlots;
    b.listIndex_[k] = -1;
  }
  CoroutineScheduler::StopAll(b);
}

// Works in two passes, so every OnDisable in the set comes before the first OnDestroy, and
// OnDestroy still finds its relatives in memory. Behaviours that were never awoken get no
// OnDestroy.
void Lifecycle::EndCallbacks(const std::vector<GameObject*>& subtree) {
  std::vector<Ref<GameObject>> handles(subtree.begin(), subtree.end());
  for (auto& h : handles) {
    GameObject* g = h.get();
    if (!g) continue;
    for (Behaviour* b : BehavioursOf(*g)) {
      Ref<Behaviour> rb(b);
      if (b->enableCalled_) {
        b->enableCalled_ = false;
        b->OnDisable();
      }
      if (rb) CoroutineScheduler::StopAll(*b);
    }
  }
  for (auto& h : handles) {
    GameObject* g = h.get();
    if (!g) continue;
    for (Behaviour* b : BehavioursOf(*g)) {
      if (b->awoken_) {
        b->awoken_ = false;  // OnDestroy runs once even if teardown is re-entered
        b->OnDestroy();
      }
    }
  }
}

// Frees a subtree whose callbacks have run. Its objects are removed from their scenes.
void Lifecycle::FreeSubtree(GameObject& root) {
  // Collected afresh, because the callbacks may have added or removed children since the caller's
  // own list was made.
  std::vector<GameObject*> subtree;
  CollectSubtree(root, subtree);
  // Only the root needs detaching, so that a surviving parent keeps no pointer to it; links inside
  // the subtree are cut by Unlink below.
  SceneAccess::DetachFromParent(root);
  for (GameObject* g : subtree)
    for (const auto& c : g->components())
      if (auto* b = dynamic_cast<Behaviour*>(c.get())) Unlist(*b);
  // Remove from the owning scenes in one pass per scene, then delete.
  std::vector<std::unique_ptr<GameObject>> owned;
  owned.reserve(subtree.size());
  for (GameObject* g : subtree) g->freeing_ = true;  // marks this batch for TakeMarked
  std::vector<Scene*> scenes;
  for (GameObject* g : subtree)
    if (g->scene() && std::find(scenes.begin(), scenes.end(), g->scene()) == scenes.end()) scenes.push_back(g->scene());
  for (Scene* sc : scenes) SceneAccess::TakeMarked(*sc, owned);
  // Parent and child links are cleared throughout the batch before the first object is deleted, so
  // no destructor can follow one into freed memory.
  for (auto& g : owned) SceneAccess::Unlink(*g);
  owned.clear();
}

void Lifecycle::CompactBehaviours() {
  LifecycleState& s = S();
  // Null slots stay until a call made outside a phase.
  if (s.phaseDepth > 0) return;
  for (int k = 0; k < kPhases; ++k) {
    PhaseList& list = s.phases[k];
    if (list.nullSlots == 0) continue;
    auto& v = list.behaviours;
    size_t w = 0;
    for (size_t r = 0; r < v.size(); ++r) {
      if (!v[r]) continue;
      // Survivors keep their order and learn their new slot: [A, null, C] becomes [A, C], and C's
      // index goes from 2 to 1.
      v[r]->listIndex_[k] = static_cast<int>(w);
      v[w++] = v[r];
    }
    v.resize(w);
    list.nullSlots = 0;
  }
}

void Lifecycle::FlushDestroys() {
  LifecycleState& s = S();
  // Callbacks may queue more; loop until nothing is left.
  for (int guard = 0; guard < 64 && (!s.destroyObjects.empty() || !s.destroyComponents.empty()); ++guard) {
    std::vector<Ref<Component>> comps;
    comps.swap(s.destroyComponents);
    for (auto& rc : comps) {
      Component* c = rc.get();
      if (!c) continue;
      GameObject& go = c->gameObject();
      if (go.destroyQueued_) continue;  // goes with its object
      if (auto* b = dynamic_cast<Behaviour*>(c)) {
        Ref<Behaviour> rb(b);
        if (b->enableCalled_) {
          b->enableCalled_ = false;
          b->OnDisable();
        }
        if (!rb) continue;
        if (b->awoken_) {
          b->awoken_ = false;
          b->OnDestroy();
        }
        if (!rb) continue;
        // Must come before RemoveComponent, which frees the behaviour while the phase lists would
        // still point at it.
        Unlist(*b);
      }
      SceneAccess::RemoveComponent(go, *c);
    }
    std::vector<Ref<GameObject>> objs;
    objs.swap(s.destroyObjects);
    // Callbacks for the whole round run before anything is freed, so an OnDestroy can still reach
    // other objects doomed with it.
    for (auto& ro : objs) {
      GameObject* g = ro.get();
      if (!g) continue;
      std::vector<GameObject*> subtree;
      CollectSubtree(*g, subtree);
      EndCallbacks(subtree);
    }
    // If a parent and its child were both queued, freeing the parent empties the child's handle
    // and the child is skipped. Its callbacks did not run twice either, as awoken_ was already
    // cleared.
    for (auto& ro : objs)
      if (GameObject* g = ro.get()) FreeSubtree(*g);
  }
  CompactBehaviours();
}

void Lifecycle::DestroySceneObjects(Scene& scene) {
  std::vector<Ref<GameObject>> roots;
  for (GameObject* g : scene.GetRootGameObjects()) roots.emplace_back(*g);
  std::vector<GameObject*> all;
  for (auto& r : roots)
    if (GameObject* g = r.get()) CollectSubtree(*g, all);
  // The scene's objects all get their callbacks before the first tree is freed, so they may still
  // refer to each other across roots.
  EndCallbacks(all);
  for (auto& r : roots)
    if (GameObject* g = r.get()) FreeSubtree(*g);
  // Objects the callbacks created in this scene go too, without callbacks of their own
  // beyond the usual ones.
  while (scene.objectCount() > 0) {
    auto rest = scene.GetRootGameObjects();
    // Without this exit the loop would spin if objects remained but none of them was a root.
    if (rest.empty()) break;
    std::vector<GameObject*> more;
    for (GameObject* g : rest) CollectSubtree(*g, more);
    EndCallbacks(more);
    for (GameObject* g : rest) {
      Ref<GameObject> rg(*g);
      if (rg) FreeSubtree(*g);
    }
  }
  CompactBehaviours();
}

}  // namespace detail

namespace detail {
// Hands ownership to the caller and keeps the order of the rest. Returns null if the object is not
// in `scene`; Put dereferences what it gets, so callers pass the object's own scene.
std::unique_ptr<GameObject> SceneAccess::Take(Scene& scene, GameObject& object) {
  auto& v = scene.objects_;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->get() == &object) {
      std::unique_ptr<GameObject> out = std::move(*it);
      v.erase(it);
      object.scene_ = nullptr;
      return out;
    }
  }
  return nullptr;
}

// Removes the marked objects in one pass instead of one search and erase per object. With 5
// objects and 2 marked, w ends at 3 and resize drops the moved-out tail.
void SceneAccess::TakeMarked(Scene& scene, std::vector<std::unique_ptr<GameObject>>& out) {
  auto& v = scene.objects_;
  size_t w = 0;
  for (size_t r = 0; r < v.size(); ++r) {
    if (v[r]->freeing_) {
      v[r]->scene_ = nullptr;
      out.push_back(std::move(v[r]));
    } else {
      if (w != r) v[w] = std::move(v[r]);
      ++w;
    }
  }
  v.resize(w);
}

void SceneAccess::Put(Scene& scene, std::unique_ptr<GameObject> object) {
  object->scene_ = &scene;
  scene.objects_.push_back(std::move(object));
}

void SceneAccess::DetachFromParent(GameObject& object) { object.transform().DetachFromParent(); }

void SceneAccess::Unlink(GameObject& object) {
  Transform& t = object.transform();
  t.parent_ = nullptr;
  t.children_.clear();
  t.Touch();
}

void SceneAccess::RemoveComponent(GameObject& object, Component& component) {
  auto& v = object.components_;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->get() == &component) {
      // Moved out before the erase, so the component's destructor runs when the vector no longer
      // lists it.
      std::unique_ptr<Component> doomed = std::move(*it);
      v.erase(it);
      return;  // `doomed` frees the component here
    }
  }
}

void SceneAccess::SetLive(Scene& scene, bool live) { scene.live_ = live; }

GameObject* SceneAccess::NewObject(std::string name, Scene& scene) {
  std::unique_ptr<GameObject> go(new GameObject(std::move(name), &scene));
  GameObject* raw = go.get();
  scene.objects_.push_back(std::move(go));
  return raw;
}
}  // namespace detail

// [SECTION] GameObject
GameObject::GameObject(std::string n, Scene* scene) : name(std::move(n)), scene_(scene) {
  // The Transform is the first component and skips Attach, as it has no lifecycle to register.
  // transform_ is a plain pointer into components_, which owns it.
  auto t = std::make_unique<Transform>();
  t->gameObject_ = this;
  transform_ = t.get();
  components_.push_back(std::move(t));
}

GameObject::~GameObject() {
  // Components go in reverse order of addition; the Transform last.
  while (!components_.empty()) components_.pop_back();
}

GameObject* GameObject::Create(std::string name) {
  return detail::SceneAccess::NewObject(std::move(name), SceneManager::creationScene());
}

GameObject* GameObject::Create(std::string name, Transform* parent) {
  GameObject* go = Create(std::move(name));
  // With false the local values are kept, so the new object sits at its parent's origin offset by
  // them. SetParent also moves it into the parent's scene.
  if (parent) go->transform().SetParent(parent, false);
  return go;
}

void GameObject::Attach(std::unique_ptr<Component> component, unsigned phases) {
  Component* c = component.get();
  // The owner and phases_ must be set before Register and Wake use them. Wake comes last because
  // it may run Awake and OnEnable right here, before Attach returns.
  c->gameObject_ = this;
  components_.push_back(std::move(component));
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    b->phases_ = phases;
    detail::Lifecycle::Register(*b);
    detail::Lifecycle::Wake(*b);
  }
}

void GameObject::SetActive(bool value) {
  if (activeSelf_ == value) return;
  // Under an inactive parent only this wish is recorded: PropagateActive finds the effective state
  // unchanged and returns, and the flag counts once the parent is activated.
  activeSelf_ = value;
  Transform* p = transform_->parent();
  bool parentActive = p ? p->gameObject().activeInHierarchy() : true;
  detail::Lifecycle::PropagateActive(*this, parentActive);
}

namespace {
// Visits active objects depth first, parents before children, until `pred` returns true. An
// inactive object hides its whole branch, so the Find functions do not see it.
template <class Pred>
void ForEachLoadedObject(Pred&& pred) {
  for (Scene* sc : SceneManager::loadedScenes())
    for (GameObject* root : sc->GetRootGameObjects()) {
      std::vector<GameObject*> stack{root};
      while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        if (!g->activeInHierarchy()) continue;
        if (pred(*g)) return;
        Transform& t = g->transform();
        // Pushed in reverse so that child 0 is popped first: A, B, C go on as C, B, A.
        for (int i = t.childCount() - 1; i >= 0; --i) stack.push_back(&t.GetChild(i)->gameObject());
      }
    }
}
}  // namespace

GameObject* GameObject::Find(std::string_view n) {
  GameObject* found = nullptr;
  ForEachLoadedObject([&](GameObject& g) {
    if (g.name == n) found = &g;
    return found != nullptr;
  });
  return found;
}

GameObject* GameObject::FindWithTag(std::string_view t) {
  GameObject* found = nullptr;
  ForEachLoadedObject([&](GameObject& g) {
    if (g.tag == t) found = &g;
    return found != nullptr;
  });
  return found;
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view t) {
  std::vector<GameObject*> out;
  ForEachLoadedObject([&](GameObject& g) {
    if (g.tag == t) out.push_back(&g);
    return false;
  });
  return out;
}

void Destroy(GameObject* object) {
  if (object) detail::Lifecycle::QueueDestroy(*object);
}

void Destroy(Component* component) {
  if (!component) return;
  // The object keeps a plain pointer to its Transform, and its other code relies on that pointer
  // being valid.
  if (dynamic_cast<Transform*>(component)) {
    KLOG_ERROR("Destroy: a Transform cannot be destroyed on its own; destroy its GameObject \"%s\"",
               component->gameObject().name.c_str());
    return;
  }
  detail::Lifecycle::QueueDestroy(*component);
}

void DontDestroyOnLoad(GameObject& object) {
  // Moves the whole tree from its root, since a child has to be in its parent's scene.
  GameObject& root = object.transform().root().gameObject();
  Scene& persistent = SceneManager::persistentScene();
  if (root.scene() == &persistent) return;
  std::vector<GameObject*> subtree;
  std::vector<GameObject*> stack{&root};
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    subtree.push_back(g);
    for (int i = 0; i < g->transform().childCount(); ++i) stack.push_back(&g->transform().GetChild(i)->gameObject());
  }
  // Moved after the walk is complete; Take clears scene_ and Put sets it to the persistent scene.
  for (GameObject* g : subtree) {
    Scene* from = g->scene();
    if (!from) continue;
    detail::SceneAccess::Put(persistent, detail::SceneAccess::Take(*from, *g));
  }
}

// [SECTION] Component and Behaviour
Transform& Component::transform() const { return gameObject_->transform(); }
const std::string& Component::tag() const { return gameObject_->tag; }
bool Component::CompareTag(std::string_view t) const { return gameObject_->tag == t; }

// Enabling under an inactive object just stores the flag, for Wake to use later. Disabling leaves
// coroutines running, unlike deactivating the object, where SleepTree stops them.
void Behaviour::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  if (value) {
    detail::Lifecycle::Wake(*this);
  } else if (enableCalled_) {
    enableCalled_ = false;
    OnDisable();
  }
}

CoroutineHandle Behaviour::StartCoroutine(Coroutine coroutine) {
  if (!gameObject().activeInHierarchy()) {
    KLOG_WARN("StartCoroutine: \"%s\" is inactive; the coroutine was not started", gameObject().name.c_str());
    return {};
  }
  return detail::CoroutineScheduler::Start(*this, std::move(coroutine));
}

void Behaviour::StopCoroutine(CoroutineHandle handle) { detail::CoroutineScheduler::Stop(handle); }
void Behaviour::StopAllCoroutines() { detail::CoroutineScheduler::StopAll(*this); }

// [SECTION] Transform
Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) {
    KLOG_ERROR("Transform::GetChild: index %d out of range (%d children) on \"%s\"", index, childCount(),
               gameObject().name.c_str());
    return nullptr;
  }
  return children_[static_cast<size_t>(index)];
}

// Follows one child name per path part: "Arm/Hand" looks for "Arm" here, then "Hand" below it. The
// first child with a matching name is taken, with no return to try a namesake. An empty path
// yields this transform, and inactive children are found too.
Transform* Transform::Find(std::string_view path) const {
  const Transform* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const Transform* next = nullptr;
    for (Transform* c : cur->children_)
      if (c->gameObject().name == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    cur = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Transform*>(cur);
}

bool Transform::IsChildOf(const Transform& other) const {
  // Starts at this transform, so it counts as its own child; SetParent relies on that to refuse an
  // object as its own parent.
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &other) return true;
  return false;
}

int Transform::GetSiblingIndex() const {
  if (!parent_) {
    auto roots = gameObject().scene() ? gameObject().scene()->GetRootGameObjects() : std::vector<GameObject*>{};
    for (size_t i = 0; i < roots.size(); ++i)
      if (&roots[i]->transform() == this) return static_cast<int>(i);
    return 0;
  }
  auto& v = parent_->children_;
  return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
}

void Transform::SetSiblingIndex(int index) {
  if (!parent_) return;  // root order is creation order
  auto& v = parent_->children_;
  v.erase(std::find(v.begin(), v.end(), this));
  // Clamped after the removal, when the list is one shorter. Moving A to index 2 in [A, B, C]
  // leaves [B, C] and then gives [B, C, A]; SetAsLastSibling passes 3, which becomes 2.
  index = std::clamp(index, 0, static_cast<int>(v.size()));
  v.insert(v.begin() + index, this);
}

void Transform::SetAsLastSibling() {
  if (parent_) SetSiblingIndex(static_cast<int>(parent_->children_.size()));
}

void Transform::DetachFromParent() {
  if (!parent_) return;
  auto& v = parent_->children_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  parent_ = nullptr;
  Touch();
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == parent_) return;
  // A cycle would make the walks up the parent chain endless.
  if (newParent && newParent->IsChildOf(*this)) {
    KLOG_ERROR("Transform::SetParent: \"%s\" cannot become a child of its own descendant \"%s\"",
               gameObject().name.c_str(), newParent->gameObject().name.c_str());
    return;
  }
  // The world pose is computed through the old parent, so it must be read before detaching.
  Vector3 wp = position();
  Quaternion wr = rotation();
  Vector3 ws = lossyScale();
  DetachFromParent();
  if (newParent) {
    parent_ = newParent;
    newParent->children_.push_back(this);
    Touch();
    // A child lives in its parent's scene.
    Scene* target = newParent->gameObject().scene();
    if (target && target != gameObject().scene()) {
      std::vector<GameObject*> subtree;
      std::vector<GameObject*> stack{&gameObject()};
      while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        subtree.push_back(g);
        for (Transform* c : g->transform().children_) stack.push_back(&c->gameObject());
      }
      for (GameObject* g : subtree)
        if (Scene* from = g->scene()) detail::SceneAccess::Put(*target, detail::SceneAccess::Take(*from, *g));
    }
  }
  if (worldPositionStays) {
    SetPosition(wp);
    SetRotation(wr);
    Vector3 ps = parent_ ? parent_->lossyScale() : Vector3::one();
    // A world scale of 6 under a parent scale of 2 gives a local scale of 3. On an axis where the
    // parent's scale is 0 the world value is kept, as no local scale could restore it.
    auto safeDiv = [](float a, float b) { return b != 0.0f ? a / b : a; };
    localScale_ = {safeDiv(ws.x, ps.x), safeDiv(ws.y, ps.y), safeDiv(ws.z, ps.z)};
    Touch();
  }
  // Comes last, because it may run OnEnable or OnDisable, which should see the final parent, scene
  // and pose.
  bool parentActive = parent_ ? parent_->gameObject().activeInHierarchy() : true;
  detail::Lifecycle::PropagateActive(gameObject(), parentActive);
}

glm::mat4 Transform::localToWorldMatrix() const {
  const uint64_t stamp = worldStamp();
  if (stamp == worldMatrixStamp_) return worldMatrix_;
  glm::mat4 local = glm::translate(glm::mat4(1.0f), localPosition_.glm()) * glm::mat4_cast(localRotation_.glm()) *
                    glm::scale(glm::mat4(1.0f), localScale_.glm());
  worldMatrix_ = parent_ ? parent_->localToWorldMatrix() * local : local;
  worldMatrixStamp_ = stamp;
  return worldMatrix_;
}

glm::mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

Vector3 Transform::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void Transform::SetPosition(Vector3 world) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
  Touch();
}

Quaternion Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

void Transform::SetRotation(Quaternion world) {
  // The parent's inverse is multiplied on the left, undoing rotation(), which puts the parent on
  // the left as well. Normalising keeps rounding errors from building up over repeated calls.
  localRotation_ = (parent_ ? parent_->rotation().inverse() * world : world).normalized();
  Touch();
}

// Multiplies the scales axis by axis and ignores rotation, so it is an approximation when a
// rotated child sits under a parent scaled unevenly.
Vector3 Transform::lossyScale() const {
  Vector3 s = localScale_;
  for (const Transform* p = parent_; p; p = p->parent_) s = Vector3::Scale(s, p->localScale_);
  return s;
}

namespace {
// Applies a matrix to a point (w = 1) or a vector (w = 0).
Vector3 Apply(const glm::mat4& m, Vector3 v, float w) {
  glm::vec4 r = m * glm::vec4(v.glm(), w);
  return {r.x, r.y, r.z};
}
}  // namespace

Vector3 Transform::TransformPoint(Vector3 p) const { return Apply(localToWorldMatrix(), p, 1.0f); }
Vector3 Transform::InverseTransformPoint(Vector3 p) const { return Apply(worldToLocalMatrix(), p, 1.0f); }
// With w = 0 the translation drops out while rotation and scale still apply, so a vector's length
// can change.
Vector3 Transform::TransformVector(Vector3 v) const { return Apply(localToWorldMatrix(), v, 0.0f); }
Vector3 Transform::InverseTransformVector(Vector3 v) const { return Apply(worldToLocalMatrix(), v, 0.0f); }

void Transform::Translate(Vector3 t, Space relativeTo) {
  SetPosition(position() + (relativeTo == Space::Self ? TransformDirection(t) : t));
}

void Transform::Rotate(Quaternion q, Space relativeTo) {
  if (relativeTo == Space::Self) {
    // Multiplying on the right turns about the object's own axes; the other branch multiplies the
    // world rotation on the left, which turns about the world's axes.
    localRotation_ = (localRotation_ * q).normalized();
    Touch();
  } else {
    SetRotation(q * rotation());
  }
}

void Transform::Rotate(Vector3 eulerDeg, Space relativeTo) { Rotate(Quaternion::Euler(eulerDeg), relativeTo); }

void Transform::Rotate(Vector3 axis, float angleDeg, Space relativeTo) {
  Rotate(Quaternion::AngleAxis(angleDeg, axis), relativeTo);
}

void Transform::LookAt(Vector3 worldTarget, Vector3 worldUp) {
  Vector3 d = worldTarget - position();
  // A target closer than about 1e-6 units gives no usable direction, so the rotation is left
  // alone.
  if (d.sqrMagnitude() > 1e-12f) SetRotation(Quaternion::LookRotation(d, worldUp));
}

}  // namespace kelvo
