#include "content/scenes.h"

#include "content/demo/demo_ui.h"
#include "content/scenes/scenes_internal.h"
#include "content/tracks/track.h"

using namespace kelvo;

namespace content {

void RegisterScenes() {
  // Build list: the order is the build index (0 boot, 1 main menu, then the races).
  SceneManager::RegisterScene(kBootScene, BuildBootScene);
  SceneManager::RegisterScene(kMainMenuScene, BuildMainMenuScene);
  // The levels in table order, then the circuits, then "Levels/LevelSetup" (those with a file).
  RegisterRaceScenes();

  // Extra scenes (not in the build list).
  SceneManager::RegisterExtraScene(kUIDemoScene, BuildUIDemoScene);
}

}  // namespace content
