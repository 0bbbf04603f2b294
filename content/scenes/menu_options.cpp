// The options screen: two columns of rows (music and its level, sound effects and their
// level; vibration, full screen, the own-best ghost and, once unlocked, the special camera),
// then the name change and the reset of the race hints.
#include "content/scenes/menu_kit.h"

using namespace kelvo;

namespace content {

void BuildOptionsScreen(MenuBuild& b) {
  GameObject* screen = MakeScreen(b, "OptionsScreen", kScreenSize);
  Transform* t = &screen->transform();
  // No header: the top bar names the screen.
  constexpr float kLeft = -400, kRight = 400, kWidth = 760;
  MenuManager& m = b.menu;
  m.music = Ref<GameObject>(MakeSwitchRow(t, "Music", "Music", -95, true, m, &MenuManager::musicToogle, kLeft, kWidth));
  m.musicLevel = Ref<Slider>(MakeLevelRow(t, "MusicLevel", "Music volume", kLeft, -205, kWidth, m,
                                          &MenuManager::musicLevelChanged));
  m.sfx = Ref<GameObject>(
      MakeSwitchRow(t, "Sfx", "Sound effects", -315, true, m, &MenuManager::sfxToogle, kLeft, kWidth));
  m.effectsLevel = Ref<Slider>(MakeLevelRow(t, "EffectsLevel", "Effects volume", kLeft, -425, kWidth, m,
                                            &MenuManager::effectsLevelChanged));
  m.vibration = Ref<GameObject>(
      MakeSwitchRow(t, "Vibration", "Vibration", -95, false, m, &MenuManager::vibrationToogle, kRight, kWidth));
  m.fullscreen = Ref<GameObject>(
      MakeSwitchRow(t, "Fullscreen", "Full screen (F11)", -205, false, m, &MenuManager::fullscreenToogle, kRight, kWidth));
  m.ownBestGhost = Ref<GameObject>(MakeSwitchRow(t, "OwnBestGhost", "Race my best (ghost)", -315, false, m,
                                                 &MenuManager::ownBestGhostToogle, kRight, kWidth));
  m.st = Ref<GameObject>(MakeSwitchRow(t, "St", "Special camera", -425, false, m, &MenuManager::stToogle, kRight, kWidth));
  Bind(Named(MakePillButton(t, "CHANGE NAME", palette::kBlue, {0.5f, 0}, {420, 100}, {-240, 70}, 42), "ChangeNameButton"),
       m, &MenuManager::showChangeName);
  Bind(Named(MakePillButton(t, "RESET HINTS", palette::kInkSoft, {0.5f, 0}, {420, 100}, {240, 70}, 42),
             "ResetHintsButton"),
       m, &MenuManager::resetHints);
  m.optionsMenu = Ref<GameObject>(screen);
}

}  // namespace content
