// Scene flow: the animated panels, the background scene loader and the boot screen.
//
//   MenuTransitonManager  on every animated panel and cover: open/close with an end action
//   LevelLoader           process-wide: loads the next scene with its activation held
//   entrylogo             the boot scene: progress bar, cover, switch to the main menu
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/core.h"

class MenuTransitonManager : public kelvo::Behaviour {
 public:
  // Stores `endAction` (replacing any earlier one) and plays "open" / "close"; asking for the
  // state already playing does not restart it.
  void open(std::function<void()> endAction);
  void close(std::function<void()> endAction);
  // Runs the stored end action. Called by the event at the last frame of "open" and "close".
  void onEnd();

 private:
  void PlayState(const char* state, std::function<void()> endAction);
  kelvo::Ref<kelvo::Animator> transitionAnimator;  // not used: requests go to the object's own animator
  std::function<void()> endAction = [] {};
};

class LevelLoader : public kelvo::Behaviour {
 public:
  static kelvo::Ref<LevelLoader> instance;
  kelvo::Ref<kelvo::GameObject> mainMenu;  // not used

  void Awake() override;
  // Starts loading `name` at once with its activation held, then waits frame by frame until
  // the load is done. Start it on the loader so that it outlives the caller's scene:
  //   LevelLoader::instance->StartCoroutine(LevelLoader::instance->LoadAsyncLevel(name));
  // A request while an earlier load is still held is ignored (two quick taps must not leave
  // the game waiting on a load that can never be let in).
  kelvo::Coroutine LoadAsyncLevel(std::string name);
  void LoadLevel(const std::string& name);
  // Lets the held load activate once it has finished loading.
  void StartLevel();

  // The most recent load (tests and the ad scheduler read it).
  const std::shared_ptr<kelvo::AsyncOperation>& currentOperation() const { return operation; }

 private:
  std::shared_ptr<kelvo::AsyncOperation> operation;
};

class entrylogo : public kelvo::Behaviour {
 public:
  kelvo::Ref<kelvo::GameObject> loading;              // the progress bar; x scale is the fill
  kelvo::Ref<MenuTransitonManager> menuTransiton;     // the boot scene's cover

  void Start() override;

 private:
  kelvo::Coroutine LoadMainMenu();
};
