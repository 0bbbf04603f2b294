// "Levels/MainMenu": the menu scene. Until the menus land it is a placeholder that loads in
// several steps (so that the boot progress bar has something to show) and starts the menu
// music.
#include "content/scenes/scenes_internal.h"

#include "audio/sound_manager.h"

using namespace kelvo;

namespace content {
namespace {
class MenuMusic : public Behaviour {
 public:
  void Start() override {
    if (SoundManager* sound = SoundManager::instance.get()) sound->PlayMenuMusic();
  }
};
}  // namespace

void BuildMainMenuScene(SceneBuildContext& ctx) {
  GameObject* root = GameObject::Create("MainMenu");
  root->AddComponent<MenuMusic>();
  Ref<GameObject> rootRef(root);
  for (int i = 0; i < 9; ++i) {
    ctx.Step([rootRef, i] {
      if (GameObject* r = rootRef.get()) GameObject::Create("Section" + std::to_string(i), &r->transform());
    });
  }
}

}  // namespace content
