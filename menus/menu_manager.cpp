#include "menus/menu_manager.h"

#include <cmath>

#include "audio/sound_manager.h"
#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/core/number_text.h"
#include "engine/ui/ui.h"
#include "flow/flow.h"
#include "menus/menu_prefs.h"
#include "notify/notifications.h"
#include "notify/save_notice.h"
#include "race/race_prefs.h"
#include "online/kelvo_network_manager.h"

using namespace kelvo;

namespace {

SoundManager* Sound() { return SoundManager::instance.get(); }
DataManager* Data() { return DataManager::instance.get(); }
void Click() {
  if (SoundManager* s = Sound()) s->PlayButtonClick();
}

}  // namespace

MenuManager::MenuManager()
    : feedbackUrl(Settings::GetString("menu.feedback_url", "https://www.kelvorally.com/feedback")) {}

// Accepts a Slider on the object itself or below it, including one on an inactive child. Null in
// gives null out, so callers can pass an unset reference's get() directly.
Slider* MenuManager::SwitchOf(GameObject* switchObject) {
  if (!switchObject) return nullptr;
  if (auto* s = switchObject->GetComponent<Slider>()) return s;
  return switchObject->GetComponentInChildren<Slider>(true);
}

bool MenuManager::Shown(const Ref<GameObject>& screen) {
  GameObject* g = screen.get();
  return g && g->activeInHierarchy();
}

namespace {
void SaveOptions(MenuPrefs& prefs) {
  if (!prefs.Save()) KLOG_WARN("options: not saved (%s)", LastWriteError().c_str());
}
void SetSwitch(const Ref<GameObject>& row, bool on) {
  if (Slider* s = MenuManager::SwitchOf(row.get())) s->SetValueWithoutNotify(on ? 1.0f : 0.0f);
}
bool SwitchOn(const Ref<GameObject>& row) {
  Slider* s = MenuManager::SwitchOf(row.get());
  return s && s->value() == 1.0f;
}
}  // namespace

// A screen that is not visible is left alone, so hideAll can be called at any time without
// starting closing animations on hidden screens. The callback holds a Ref and checks it again,
// since it may run later than this call.
void MenuManager::CloseAndDeactivate(const Ref<GameObject>& screen) {
  GameObject* g = screen.get();
  if (!g || !g->activeInHierarchy()) return;
  Ref<GameObject> ref = screen;
  if (auto* t = g->GetComponent<MenuTransitonManager>()) {
    t->close([ref] {
      if (GameObject* o = ref.get()) o->SetActive(false);
    });
  } else {
    g->SetActive(false);
  }
}

void MenuManager::Start() {
  if (SoundManager* s = Sound()) {
    s->StopSfx();
    s->PlayMenuMusic();
  }
  if (GameObject* m = mainMenu.get())
    if (auto* t = m->GetComponent<MenuTransitonManager>()) t->open([] {});
  DataManager* data = Data();
  const int mode = data ? data->gameMode : -1;
  if (mode == -1)
    main();
  else if (mode == 0)
    level();
  else if (mode == 1)
    circuit();
  if (data) {
    if (GameObject* stObject = st.get()) {
      if (data->playerData.secret == kSecretUnlockMarker) {
        stObject->SetActive(true);
        if (Slider* s = SwitchOf(stObject)) s->SetValueWithoutNotify(data->st ? 1.0f : 0.0f);
      } else {
        stObject->SetActive(false);
      }
    }
    if (Slider* s = SwitchOf(music.get())) s->SetValueWithoutNotify(data->playerData.music ? 0.0f : 1.0f);
    const MenuPrefs& prefs = MenuPrefs::Get();
    prefs.ApplySound();
    if (Slider* s = musicLevel.get()) s->SetValueWithoutNotify(prefs.musicLevel);
    if (Slider* s = effectsLevel.get()) s->SetValueWithoutNotify(prefs.effectsLevel);
    SetSwitch(vibration, prefs.vibration);
    // The saved choice at the first start of the run (F11 may change it after).
    static bool fullscreenApplied = false;
    if (!fullscreenApplied && prefs.fullscreen && !Application::isHeadless()) Application::SetFullscreen(true);
    fullscreenApplied = true;
    SetSwitch(ownBestGhost, RacePrefs::Get().ownBestGhost());
    if (Slider* s = SwitchOf(sfx.get())) s->SetValueWithoutNotify(data->playerData.sfx ? 0.0f : 1.0f);
    if (Animator* a = onlineButton.get()) {
      const auto& times = data->playerData.times;
      a->SetBool("Blink", data->safeData.userName.empty() && times.size() > 9 && times[9] > 0);
    }
    // A damaged save moved aside is told once, over the first screen; an unwritable data
    // directory then comes with the next save or screen.
    if (!data->movedAside.empty() && saveNotice) {
      if (Text* t = saveNoticeText.get()) t->text = MovedAsideText(data->movedAside);
      data->movedAside.clear();
      saveNotice->SetActive(true);
      if (auto* t = saveNotice->GetComponent<MenuTransitonManager>()) t->open([] {});
    } else {
      ReportUnsavedProgress(*data);
    }
  }
}

void MenuManager::Update() {
  if (fullscreen && fullscreen->activeInHierarchy())
    if (Slider* s = SwitchOf(fullscreen.get()); s && (s->value() == 1.0f) != Application::isFullscreen())
      s->SetValueWithoutNotify(Application::isFullscreen() ? 1.0f : 0.0f);
  if (DataManager* data = Data()) {
    if (Text* a = coinsA.get()) a->text = ShortDecimal(data->safeData.coin1);
    if (Text* b = coinsB.get()) b->text = ShortDecimal(data->safeData.coin2);
  }
  if (Input::GetKeyDown(KeyCode::Escape)) back();
}

void MenuManager::main() {
  if (GameObject* m = mainMenu.get()) m->SetActive(true);
  if (GameObject* l = logoMenu.get()) l->SetActive(true);
  if (Text* t = menuName.get()) t->text = "WELCOME";
}

void MenuManager::OpenScreen(const Ref<GameObject>& target, const char* title, bool fillLevels) {
  hideAllSub();
  // Asking for the screen already shown does nothing more than close its sub-screens: no click and
  // no restarted animation.
  if (Shown(target)) return;
  Click();
  if (Text* t = menuName.get()) t->text = title;
  if (fillLevels) setLevelButtons();
  // The target is itself in hideAll's list, so this must run before it is activated, or it would
  // be closed again. The levels are filled before that, so the list is current when it appears.
  hideAll();
  if (GameObject* g = target.get()) {
    g->SetActive(true);
    if (auto* t = g->GetComponent<MenuTransitonManager>()) t->open([] {});
  }
}

void MenuManager::level() { OpenScreen(levelMenu, "SINGLE PLAYER", true); }
void MenuManager::circuit() { OpenScreen(leaderMenu, "MULTIPLAYER", false); }
void MenuManager::car() { OpenScreen(carMenu, "GARAGE", false); }
void MenuManager::options() { OpenScreen(optionsMenu, "OPTIONS", false); }
void MenuManager::showExit() { OpenScreen(exitMenu, "EXIT", false); }

void MenuManager::open(const Ref<GameObject>& screen, const char* title) { OpenScreen(screen, title, false); }

bool MenuManager::MoreShown(const std::vector<Ref<GameObject>>& screens) {
  for (const Ref<GameObject>& s : screens)
    if (Shown(s)) return true;
  return false;
}

void MenuManager::exit() {
  if (Shown(levelMenu) || Shown(carMenu) || Shown(leaderMenu) || MoreShown(moreScreens)) hideAll();
}

void MenuManager::hideAll() {
  for (const auto* s : {&logoMenu, &levelMenu, &leaderMenu, &carMenu, &optionsMenu, &exitMenu}) CloseAndDeactivate(*s);
  for (const Ref<GameObject>& s : moreScreens) CloseAndDeactivate(s);
}

void MenuManager::hideAllSub() {
  for (const auto* s : {&profileMenu, &creditsMenu, &changeName, &help, &saveNotice}) CloseAndDeactivate(*s);
  for (const Ref<GameObject>& s : moreSubScreens) CloseAndDeactivate(s);
}

namespace {
void OpenSub(const Ref<GameObject>& screen) {
  if (GameObject* g = screen.get()) {
    g->SetActive(true);
    if (auto* t = g->GetComponent<MenuTransitonManager>()) t->open([] {});
  }
}
}  // namespace

void MenuManager::openSub(const Ref<GameObject>& screen) { OpenSub(screen); }
void MenuManager::showHelp() { OpenSub(help); }
void MenuManager::showCredits() { OpenSub(creditsMenu); }
void MenuManager::hideCredits() {
  if (GameObject* g = creditsMenu.get()) g->SetActive(false);
}
void MenuManager::showChangeName() {
  Click();
  OpenSub(changeName);
}
void MenuManager::hideHelp() {
  Click();
  CloseAndDeactivate(help);
}
void MenuManager::hideSaveNotice() {
  Click();
  CloseAndDeactivate(saveNotice);
}
void MenuManager::hideChangeName() {
  Click();
  CloseAndDeactivate(changeName);
}

// Takes the new state from the slider rather than flipping the stored flag, so the two cannot
// drift apart. If either the data or the slider is absent, nothing is changed or saved.
void MenuManager::musicToogle() {
  DataManager* data = Data();
  Slider* s = SwitchOf(music.get());
  if (!data || !s) return;
  if (s->value() == 0.0f) {
    data->playerData.music = true;
    if (SoundManager* m = Sound()) m->PlayMenuMusic();
  } else {
    data->playerData.music = false;
    if (SoundManager* m = Sound()) m->StopMusic();
  }
  data->saveData();
  ReportUnsavedProgress(*data);
  Click();
}

void MenuManager::sfxToogle() {
  DataManager* data = Data();
  Slider* s = SwitchOf(sfx.get());
  if (!data || !s) return;
  if (s->value() != 0.0f) {
    data->playerData.sfx = false;
    if (SoundManager* m = Sound()) m->StopSfx();
  } else {
    data->playerData.sfx = true;
  }
  data->saveData();
  ReportUnsavedProgress(*data);
  Click();  // silent when effects were just turned off
}


void MenuManager::musicLevelChanged() {
  MenuPrefs& prefs = MenuPrefs::Get();
  if (Slider* s = musicLevel.get()) prefs.musicLevel = s->value();
  prefs.ApplySound();
  SaveOptions(prefs);
}

void MenuManager::effectsLevelChanged() {
  MenuPrefs& prefs = MenuPrefs::Get();
  if (Slider* s = effectsLevel.get()) prefs.effectsLevel = s->value();
  prefs.ApplySound();
  SaveOptions(prefs);
  Click();  // at the new level
}

void MenuManager::vibrationToogle() {
  MenuPrefs& prefs = MenuPrefs::Get();
  prefs.vibration = SwitchOn(vibration);
  prefs.ApplySound();
  SaveOptions(prefs);
  Click();
  if (prefs.vibration) Application::Vibrate(0.6f, 0.2f);  // so the player feels what it does
}

void MenuManager::fullscreenToogle() {
  MenuPrefs& prefs = MenuPrefs::Get();
  prefs.fullscreen = SwitchOn(fullscreen);
  if (!Application::SetFullscreen(prefs.fullscreen)) prefs.fullscreen = Application::isFullscreen();
  SaveOptions(prefs);
  Click();
}

void MenuManager::ownBestGhostToogle() {
  RacePrefs::Get().SetOwnBestGhost(SwitchOn(ownBestGhost));
  Click();
}

void MenuManager::resetHints() {
  Click();
  RacePrefs::Get().ResetHints();
  if (NotificationManager* n = NotificationManager::instance.get()) n->showToast("The race hints will show again.");
}

// Changes the running state only; unlike the two switches above it saves nothing.
void MenuManager::stToogle() {
  Click();
  Slider* s = SwitchOf(st.get());
  if (DataManager* data = Data(); data && s) data->st = s->value() == 1.0f;
}

void MenuManager::requestChangeName() {
  Click();
  DataManager* data = Data();
  KelvoNetworkManager* net = KelvoNetworkManager::instance.get();
  InputField* field = inputName.get();
  if (!data || !net || !field) return;
  Ref<MenuManager> self(*this);
  // The service renames to what was sent: that name is kept, whatever the field reads by
  // the time the answer comes and even when the menu has gone meanwhile.
  const std::string sent = field->text();
  net->updateUser(data->safeData.userName, sent, [self, sent](const std::string& reply) {
    DataManager* d = Data();
    if (!d) return;
    KelvoResponse r;
    DecodeResponse(reply, r);
    if (r.c != 1) {
      if (NotificationManager* n = NotificationManager::instance.get()) n->showToast(r.m);
      return;
    }
    d->safeData.userName = sent;
    d->saveSafe();
    ReportUnsavedProgress(*d);
    if (MenuManager* m = self.get()) CloseAndDeactivate(m->changeName);
  });
}

void MenuManager::support() {
  Click();
  Application::OpenURL(feedbackUrl);
}

void MenuManager::quit() {
  Click();
  Application::Quit();
}

void MenuManager::back() {
  bool subShown = MoreShown(moreSubScreens);
  for (const auto* s : {&profileMenu, &creditsMenu, &changeName, &help, &saveNotice}) subShown = subShown || Shown(*s);
  if (subShown) {
    hideAllSub();
    return;
  }
  if (Shown(levelMenu) || Shown(carMenu) || Shown(leaderMenu) || MoreShown(moreScreens)) {
    exit();
    main();
    return;
  }
  if (Shown(optionsMenu) || Shown(exitMenu)) {
    hideAll();
    main();
    return;
  }
  showExit();
}
