/*
 * Plays panel animations that finish with a stored callback, and loads scenes whose activation
 * waits for a signal. The two meet in the boot sequence: the cover opens, its end action starts
 * the main menu load, and the closing cover's end action lets that load activate. The boot load
 * keeps its own operation, so LevelLoader's guard and StartLevel do not touch it.
 */
#include "flow/flow.h"

#include <algorithm>

using namespace kelvo;

// MenuTransitonManager ------------------------------------------------------------------

void MenuTransitonManager::PlayState(const char* state, std::function<void()> action) {
  endAction = action ? std::move(action) : std::function<void()>([] {});
  Animator* animator = GetComponent<Animator>();
  if (!animator) {
    KLOG_WARN("MenuTransitonManager on \"%s\": no Animator; running the end action at once", gameObject().name.c_str());
    onEnd();
    return;
  }
  animator->Play(state);
}

void MenuTransitonManager::open(std::function<void()> action) { PlayState("open", std::move(action)); }
void MenuTransitonManager::close(std::function<void()> action) { PlayState("close", std::move(action)); }

void MenuTransitonManager::onEnd() {
  // Copy first: the action may replace itself (a new open/close) or destroy this panel.
  std::function<void()> action = endAction;
  if (action) action();
}

// LevelLoader ---------------------------------------------------------------------------

Ref<LevelLoader> LevelLoader::instance;

void LevelLoader::Awake() { ClaimSingleton(instance, *this); }

// The name is taken by value because a coroutine keeps a copy of a value parameter but not of what
// a reference points to.
Coroutine LevelLoader::LoadAsyncLevel(std::string name) {
  if (operation && !operation->isDone() && !operation->allowSceneActivation) {
    KLOG_WARN("LevelLoader: \"%s\" requested while \"%s\" is still held; ignored", name.c_str(),
              operation->sceneName().c_str());
    co_return;
  }
  operation = SceneManager::LoadSceneAsync(name);
  operation->allowSceneActivation = false;
  // Waiting on a local copy ties this coroutine to its own load even if a later request replaces
  // the member.
  std::shared_ptr<AsyncOperation> op = operation;
  while (!op->isDone()) co_await NextFrame();
}

void LevelLoader::LoadLevel(const std::string& name) { StartCoroutine(LoadAsyncLevel(name)); }

void LevelLoader::StartLevel() {
  if (operation) operation->allowSceneActivation = true;
}

// entrylogo -----------------------------------------------------------------------------

void entrylogo::Start() {
  if (!menuTransiton) {
    KLOG_ERROR("entrylogo: no cover panel set; loading the main menu without it");
    StartCoroutine(LoadMainMenu());
    return;
  }
  Ref<entrylogo> self(*this);
  menuTransiton->open([self] {
    if (entrylogo* e = self.get()) e->StartCoroutine(e->LoadMainMenu());
  });
}

Coroutine entrylogo::LoadMainMenu() {
  co_await NextFrame();
  std::shared_ptr<AsyncOperation> op = SceneManager::LoadSceneAsync("Levels/MainMenu");
  op->allowSceneActivation = false;
  while (!op->isDone()) {
    float p = op->progress();
    // A progress of 0.45 gives half a bar, and the clamp keeps it full from 0.9 on.
    if (GameObject* bar = loading.get()) bar->transform().SetLocalScale({Mathf::Clamp01(p / 0.9f), 1.0f, 1.0f});
    // The loop passes here each frame until the load is done, so close is requested repeatedly;
    // this relies on a repeated request not restarting the animation.
    if (p >= 0.8f) {
      if (MenuTransitonManager* cover = menuTransiton.get())
        cover->close([op] { op->allowSceneActivation = true; });
      else
        op->allowSceneActivation = true;
    }
    co_await NextFrame();
  }
}
