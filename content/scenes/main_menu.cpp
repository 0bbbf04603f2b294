// "Levels/MainMenu": the menu scene. Until the menus land it is a placeholder that loads in
// several steps, so that the boot progress bar has something to show.
#include "content/scenes/scenes_internal.h"

using namespace kelvo;

namespace content {

void BuildMainMenuScene(SceneBuildContext& ctx) {
  GameObject* root = GameObject::Create("MainMenu");
  Ref<GameObject> rootRef(root);
  for (int i = 0; i < 9; ++i) {
    ctx.Step([rootRef, i] {
      if (GameObject* r = rootRef.get()) GameObject::Create("Section" + std::to_string(i), &r->transform());
    });
  }
}

}  // namespace content
