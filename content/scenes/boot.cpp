// The boot scene (build index 0): the process-wide singletons that must exist before the
// first scene change, and the boot screen that loads the main menu behind its cover.
#include "content/scenes/scenes_internal.h"

#include "audio/sound_manager.h"
#include "content/panels.h"
#include "flow/flow.h"

using namespace kelvo;

namespace content {

void BuildBootScene(SceneBuildContext&) {
  CreateSoundManager();
  GameObject* loaderObject = GameObject::Create("LevelLoader");
  loaderObject->AddComponent<LevelLoader>();

  GameObject* screen = GameObject::Create("BootScreen");
  GameObject* bar = GameObject::Create("LoadingBar", &screen->transform());
  bar->transform().SetLocalScale({0.0f, 1.0f, 1.0f});
  GameObject* cover = GameObject::Create("Cover", &screen->transform());
  auto* transition = cover->AddComponent<MenuTransitonManager>();
  AddCoverAnimator(*cover, 0.5f);

  auto* logo = screen->AddComponent<entrylogo>();
  logo->loading = Ref<GameObject>(bar);
  logo->menuTransiton = Ref<MenuTransitonManager>(transition);
}

}  // namespace content
