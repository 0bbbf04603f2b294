#include "content/scenes.h"

#include "content/scenes/scenes_internal.h"

using namespace kelvo;

namespace content {

void RegisterScenes() {
  // Build list: the order is the build index (0 boot, 1 main menu, then the races).
  SceneManager::RegisterScene(kBootScene, BuildBootScene);
  SceneManager::RegisterScene(kMainMenuScene, BuildMainMenuScene);

  // Extra scenes (not in the build list).
}

}  // namespace content
