// Scenes, the build list and background loading.
//
// A scene is built by a registered builder. `LoadSceneAsync` creates the new scene hidden:
// the builder runs and then its queued steps, one step per frame, into that scene; nothing
// in it is awake yet. `progress` climbs to 0.9 as the steps finish. If activation is allowed
// the scene then activates at the end of a frame: every object of the old active scene is
// destroyed (OnDisable, OnDestroy) except those kept with DontDestroyOnLoad, then the new
// scene's objects get Awake and OnEnable, and `isDone` turns true. Loads run one at a time in
// the order they were asked for; a held load keeps the later ones waiting.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

class GameObject;
namespace detail {
struct SceneAccess;
}

class Scene {
 public:
  const std::string& name() const { return name_; }
  int buildIndex() const { return buildIndex_; }
  // True once activated (and for the persistent scene).
  bool isLoaded() const { return live_; }
  std::vector<GameObject*> GetRootGameObjects() const;
  size_t objectCount() const { return objects_.size(); }

  Scene(std::string name, int buildIndex) : name_(std::move(name)), buildIndex_(buildIndex) {}
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

 private:
  friend class GameObject;
  friend class SceneManager;
  friend struct detail::SceneAccess;
  std::string name_;
  int buildIndex_;
  bool live_ = false;
  std::vector<std::unique_ptr<GameObject>> objects_;
};

// Handed to a scene builder: queue the remaining work as steps so that it spreads over frames.
class SceneBuildContext {
 public:
  void Step(std::function<void()> step) { steps_.push_back(std::move(step)); }
  const std::string& sceneName() const { return sceneName_; }

 private:
  friend class SceneManager;
  std::string sceneName_;
  std::vector<std::function<void()>> steps_;
};
using SceneBuilder = std::function<void(SceneBuildContext&)>;

class AsyncOperation {
 public:
  // 0..0.9 while building, 0.9 while held, 1 once activated.
  float progress() const { return progress_; }
  bool isDone() const { return done_; }
  bool allowSceneActivation = true;
  // An unknown scene name gives a failed operation: done at once, nothing loads.
  bool failed() const { return failed_; }
  const std::string& sceneName() const { return sceneName_; }

 private:
  friend class SceneManager;
  std::string sceneName_;
  float progress_ = 0.0f;
  bool done_ = false;
  bool failed_ = false;
};

class SceneManager {
 public:
  // Appends a scene to the build list; its index is its position. Names are unique.
  static int RegisterScene(std::string name, SceneBuilder builder);
  // Registers a scene that is not in the build list (index -1): demos and test scenes.
  static void RegisterExtraScene(std::string name, SceneBuilder builder);
  static bool HasScene(std::string_view name);
  static int sceneCountInBuildSettings();
  static std::string GetSceneNameByBuildIndex(int index);
  static int GetBuildIndexByName(std::string_view name);
  // Every registered name: the build list in order, then the extra scenes.
  static std::vector<std::string> sceneNames();

  static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name);
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex);
  // Builds and activates at the end of this frame (all steps at once).
  static void LoadScene(std::string_view name);

  static Scene& GetActiveScene();
  // Where new objects go: the scene under construction while a builder step runs, else the
  // active scene.
  static Scene& creationScene();
  // The scene that holds DontDestroyOnLoad objects.
  static Scene& persistentScene();
  // Live scenes in update order: persistent first, then active.
  static std::vector<Scene*> loadedScenes();
  static bool isLoading();

  // Frame-loop entry points (engine only).
  static void ProcessLoads();
  static void Shutdown();
  static void ClearRegistry();
  // Called on each activation with the scene that just became active.
  static void AddActivationListener(std::function<void(Scene&)> listener);
};

}  // namespace kelvo
