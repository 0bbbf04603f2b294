/*
 * Keeps the scene registry and carries each load from request to activation. A request only queues
 * a PendingLoad; ProcessLoads, called from the frame loop, works on the front of that queue,
 * running its builder and steps and then swapping the finished scene in for the active one. The
 * shared state also records which scene is under construction, and that decides where new objects
 * land.
 */
#include "engine/core/scene.h"

#include <deque>

#include "engine/core/gameobject.h"
#include "engine/core/engine_state.h"
#include "engine/core/lifecycle.h"
#include "engine/core/log.h"

namespace kelvo {
namespace {

struct BuildEntry {
  std::string name;
  SceneBuilder builder;
  int buildIndex;  // -1 for scenes outside the build list
};

struct PendingLoad {
  std::shared_ptr<AsyncOperation> op;
  const BuildEntry* entry = nullptr;
  std::unique_ptr<Scene> scene;
  std::vector<std::function<void()>> steps;
  size_t nextStep = 0;
  bool builderRan = false;
  bool immediate = false;  // LoadScene: everything in one frame
};

struct SceneState {
  std::deque<BuildEntry> entries;  // deque: PendingLoad keeps pointers into it
  int buildCount = 0;
  std::unique_ptr<Scene> persistent;
  std::unique_ptr<Scene> active;
  std::deque<PendingLoad> loads;
  // Set only while a builder or step runs, or while the outgoing scene is torn down; creationScene
  // prefers it to the active scene.
  Scene* building = nullptr;
  std::vector<std::function<void(Scene&)>> listeners;
};

SceneState& S() { return EngineState<SceneState>(); }

// The unnamed scene is replaced like any other: the first activation destroys the objects in it.
Scene& EnsureActive() {
  SceneState& s = S();
  if (!s.active) {
    // Before the first load, objects live in an unnamed scene so that tests and tools can
    // build objects without registering scenes.
    s.active = std::make_unique<Scene>("", -1);
    detail::SceneAccess::SetLive(*s.active, true);
  }
  return *s.active;
}

const BuildEntry* FindEntry(std::string_view name) {
  for (const BuildEntry& e : S().entries)
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace

std::vector<GameObject*> Scene::GetRootGameObjects() const {
  std::vector<GameObject*> out;
  for (const auto& g : objects_)
    if (g && !g->transform().parent()) out.push_back(g.get());
  return out;
}

// Two passes: every object is unlinked while all of them still exist, and only then are they
// freed, last to first.
Scene::~Scene() {
  for (auto& g : objects_) detail::SceneAccess::Unlink(*g);
  while (!objects_.empty()) objects_.pop_back();
}

// The index comes from its own counter, not from the size of entries, because extra scenes share
// that container. Registering A, extra X, then B gives 0, -1 and 1. A duplicate name returns the
// index it already has, which is -1 if it was registered as an extra scene.
int SceneManager::RegisterScene(std::string name, SceneBuilder builder) {
  SceneState& s = S();
  if (FindEntry(name)) {
    KLOG_ERROR("SceneManager: scene \"%s\" is registered twice; the second registration is ignored", name.c_str());
    return GetBuildIndexByName(name);
  }
  int index = s.buildCount++;
  s.entries.push_back(BuildEntry{std::move(name), std::move(builder), index});
  return index;
}

void SceneManager::RegisterExtraScene(std::string name, SceneBuilder builder) {
  if (FindEntry(name)) {
    KLOG_ERROR("SceneManager: scene \"%s\" is registered twice; the second registration is ignored", name.c_str());
    return;
  }
  S().entries.push_back(BuildEntry{std::move(name), std::move(builder), -1});
}

bool SceneManager::HasScene(std::string_view name) { return FindEntry(name) != nullptr; }
int SceneManager::sceneCountInBuildSettings() { return S().buildCount; }

std::string SceneManager::GetSceneNameByBuildIndex(int index) {
  // The index >= 0 test keeps -1 from matching the first extra scene.
  for (const BuildEntry& e : S().entries)
    if (e.buildIndex == index && index >= 0) return e.name;
  return {};
}

std::vector<std::string> SceneManager::sceneNames() {
  std::vector<std::string> names;
  for (bool build : {true, false})
    for (const BuildEntry& e : S().entries)
      if ((e.buildIndex >= 0) == build) names.push_back(e.name);
  return names;
}

int SceneManager::GetBuildIndexByName(std::string_view name) {
  const BuildEntry* e = FindEntry(name);
  return e ? e->buildIndex : -1;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name) {
  auto op = std::make_shared<AsyncOperation>();
  op->sceneName_ = std::string(name);
  const BuildEntry* entry = FindEntry(name);
  if (!entry) {
    KLOG_ERROR("SceneManager: cannot load scene \"%.*s\": no scene of that name is registered; staying in \"%s\"",
               static_cast<int>(name.size()), name.data(), GetActiveScene().name().c_str());
    op->failed_ = true;
    op->done_ = true;
    return op;
  }
  PendingLoad load;
  load.op = op;
  load.entry = entry;
  // The scene exists from here on but is not live, and its builder first runs in ProcessLoads.
  load.scene = std::make_unique<Scene>(entry->name, entry->buildIndex);
  S().loads.push_back(std::move(load));
  return op;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex) {
  std::string name = GetSceneNameByBuildIndex(buildIndex);
  if (name.empty()) {
    KLOG_ERROR("SceneManager: no scene at build index %d", buildIndex);
    auto op = std::make_shared<AsyncOperation>();
    op->failed_ = true;
    op->done_ = true;
    return op;
  }
  return LoadSceneAsync(name);
}

void SceneManager::LoadScene(std::string_view name) {
  auto op = LoadSceneAsync(name);
  // The load just queued is at the back. It still waits for the loads ahead of it, but once its
  // turn comes it ignores allowSceneActivation.
  if (!op->failed()) S().loads.back().immediate = true;
}

Scene& SceneManager::GetActiveScene() { return EnsureActive(); }

Scene& SceneManager::creationScene() {
  SceneState& s = S();
  return s.building ? *s.building : EnsureActive();
}

Scene& SceneManager::persistentScene() {
  SceneState& s = S();
  if (!s.persistent) {
    s.persistent = std::make_unique<Scene>("DontDestroyOnLoad", -1);
    detail::SceneAccess::SetLive(*s.persistent, true);
  }
  return *s.persistent;
}

std::vector<Scene*> SceneManager::loadedScenes() {
  SceneState& s = S();
  std::vector<Scene*> out;
  if (s.persistent) out.push_back(s.persistent.get());
  out.push_back(&EnsureActive());
  return out;
}

bool SceneManager::isLoading() { return !S().loads.empty(); }

void SceneManager::AddActivationListener(std::function<void(Scene&)> listener) {
  S().listeners.push_back(std::move(listener));
}

void SceneManager::ProcessLoads() {
  SceneState& s = S();
  if (s.loads.empty()) return;
  // A builder or step may queue further loads while this reference is in use: push_back on a deque
  // leaves references to its elements valid.
  PendingLoad& load = s.loads.front();
  auto runUnit = [&](const std::function<void()>& fn) {
    s.building = load.scene.get();
    fn();
    s.building = nullptr;
  };
  // One unit of building per frame (all of them for LoadScene).
  do {
    if (!load.builderRan) {
      load.builderRan = true;
      SceneBuildContext ctx;
      ctx.sceneName_ = load.entry->name;
      runUnit([&] { load.entry->builder(ctx); });
      load.steps = std::move(ctx.steps_);
    } else if (load.nextStep < load.steps.size()) {
      // The step is taken out and counted before it runs, so progress below already includes it.
      std::function<void()> step = std::move(load.steps[load.nextStep++]);
      runUnit(step);
    }
    float done = static_cast<float>(1 + load.nextStep);
    float total = static_cast<float>(1 + load.steps.size());
    // With three steps, progress reads 0.225 after the builder, then 0.45, 0.675 and 0.9. A held
    // load comes through here every frame, runs neither branch and stays at 0.9.
    load.op->progress_ = 0.9f * done / total;
  } while (load.immediate && load.nextStep < load.steps.size());

  bool built = load.builderRan && load.nextStep >= load.steps.size();
  if (!built || !(load.op->allowSceneActivation || load.immediate)) return;

  // Activation: the old scene goes, the new one wakes.
  PendingLoad finished = std::move(load);
  // The entry leaves the queue before any callback runs, so loads requested during teardown or
  // waking line up as usual. The reference load is dead after this; use finished.
  s.loads.pop_front();
  std::unique_ptr<Scene> old = std::move(s.active);
  // The new scene is already the active one while the old scene's objects are destroyed, so
  // GetActiveScene called from OnDestroy returns the new scene.
  s.active = std::move(finished.scene);
  if (old) {
    // Objects created by OnDestroy callbacks of the old scene must not land in the new one.
    s.building = old.get();
    detail::Lifecycle::DestroySceneObjects(*old);
    s.building = nullptr;
    old.reset();
  }
  // The scene is live and the operation done before the first object wakes, so Awake code sees a
  // completed load.
  detail::SceneAccess::SetLive(*s.active, true);
  finished.op->progress_ = 1.0f;
  finished.op->done_ = true;
  KLOG_INFO("scene activated: %s (build index %d)", s.active->name().c_str(), s.active->buildIndex());
  for (GameObject* root : s.active->GetRootGameObjects()) {
    Ref<GameObject> r(*root);
    if (r) detail::Lifecycle::WakeTree(*root);
  }
  // Iterates over a copy because a listener may add another, which could reallocate the vector.
  // One added here is first called at the next activation.
  auto listeners = s.listeners;
  for (auto& l : listeners) l(*s.active);
}

// Drops queued loads from newest to oldest, then the active scene, then the persistent one.
// Operations of dropped loads never turn done. Registered scenes stay; ClearRegistry removes
// those.
void SceneManager::Shutdown() {
  SceneState& s = S();
  while (!s.loads.empty()) {
    PendingLoad l = std::move(s.loads.back());
    s.loads.pop_back();
    if (l.scene) detail::Lifecycle::DestroySceneObjects(*l.scene);
  }
  if (s.active) detail::Lifecycle::DestroySceneObjects(*s.active);
  if (s.persistent) detail::Lifecycle::DestroySceneObjects(*s.persistent);
  s.active.reset();
  s.persistent.reset();
  s.listeners.clear();
}

// Call this only with no loads queued: a PendingLoad points into entries until its builder has
// run.
void SceneManager::ClearRegistry() {
  SceneState& s = S();
  s.entries.clear();
  s.buildCount = 0;
}

}  // namespace kelvo
