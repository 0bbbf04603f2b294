// The options screen: the music, sound-effects and (once unlocked) special camera switches,
// and the name change.
#include "content/scenes/menu_kit.h"

using namespace kelvo;

namespace content {

void BuildOptionsScreen(MenuBuild& b) {
  GameObject* screen = MakeScreen(b, "OptionsScreen", {1040, 700});
  Transform* t = &screen->transform();
  MakeHeader(t, "OPTIONS", -24);
  b.menu.music = Ref<GameObject>(MakeSwitchRow(t, "Music", "Music", -170, true, b.menu, &MenuManager::musicToogle));
  b.menu.sfx = Ref<GameObject>(MakeSwitchRow(t, "Sfx", "Sound effects", -290, true, b.menu, &MenuManager::sfxToogle));
  b.menu.st = Ref<GameObject>(MakeSwitchRow(t, "St", "Special camera", -410, false, b.menu, &MenuManager::stToogle));
  Bind(Named(MakePillButton(t, "CHANGE NAME", palette::kBlue, {0.5f, 0}, {420, 100}, {0, 90}, 42), "ChangeNameButton"),
       b.menu, &MenuManager::showChangeName);
  b.menu.optionsMenu = Ref<GameObject>(screen);
}

}  // namespace content
