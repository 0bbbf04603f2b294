#include "content/hud/sound_switches.h"

#include "audio/sound_manager.h"
#include "content/ui_kit.h"
#include "data/data_manager.h"
#include "engine/ui/ui.h"
#include "notify/save_notice.h"

using namespace kelvo;

namespace content {
namespace {

class SoundSwitches : public Behaviour {
 public:
  Ref<Text> musicCaption, sfxCaption;
  void Update() override {
    DataManager* data = DataManager::instance.get();
    if (!data) return;
    if (Text* t = musicCaption.get()) t->text = data->playerData.music ? "MUSIC ON" : "MUSIC OFF";
    if (Text* t = sfxCaption.get()) t->text = data->playerData.sfx ? "SOUND ON" : "SOUND OFF";
  }
  static void FlipMusic() {
    DataManager* data = DataManager::instance.get();
    if (!data) return;
    data->playerData.music = !data->playerData.music;
    if (SoundManager* s = SoundManager::instance.get()) {
      if (data->playerData.music) {
        s->PlayGameMusic();
        s->MusicVolume(0.2f);  // the paused level
      } else {
        s->StopMusic();
      }
      s->PlayButtonClick();
    }
    if (!data->saveData()) ReportUnsavedProgress(*data);
  }
  static void FlipSfx() {
    DataManager* data = DataManager::instance.get();
    if (!data) return;
    data->playerData.sfx = !data->playerData.sfx;
    if (SoundManager* s = SoundManager::instance.get()) {
      if (!data->playerData.sfx) s->StopSfx();
      s->PlayButtonClick();  // silent once effects are off
    }
    if (!data->saveData()) ReportUnsavedProgress(*data);
  }
};

}  // namespace

GameObject* AddSoundSwitches(Transform* parent, Vector2 pos) {
  auto* holder = MakeRect(parent, "SoundSwitches", {0.5f, 0}, {0.5f, 1}, {640, 84}, pos);
  auto* switches = holder->gameObject().AddComponent<SoundSwitches>();
  Button* music = MakePillButton(&holder->transform(), "MUSIC ON", palette::kInk, {0, 0.5f}, {300, 84}, {150, 0}, 34);
  music->gameObject().name = "PauseMusicSwitch";
  music->onClick.AddListener([] { SoundSwitches::FlipMusic(); });
  Button* sfx = MakePillButton(&holder->transform(), "SOUND ON", palette::kInk, {1, 0.5f}, {300, 84}, {-150, 0}, 34);
  sfx->gameObject().name = "PauseSoundSwitch";
  sfx->onClick.AddListener([] { SoundSwitches::FlipSfx(); });
  switches->musicCaption = Ref<Text>(music->gameObject().GetComponentInChildren<Text>(true));
  switches->sfxCaption = Ref<Text>(sfx->gameObject().GetComponentInChildren<Text>(true));
  holder->gameObject().SetActive(false);
  return &holder->gameObject();
}

}  // namespace content
