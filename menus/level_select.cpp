// The level list: MenuManager::setLevelButtons and the level buttons.
#include <string>

#include "audio/sound_manager.h"
#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "flow/flow.h"
#include "menus/menu_manager.h"
#include "notify/notifications.h"

using namespace kelvo;

namespace {
bool SceneInBuild(const LevelData& row) { return SceneManager::HasScene("Levels/" + row.levelScene); }
void Show(const Ref<GameObject>& g, bool on) {
  if (GameObject* o = g.get()) o->SetActive(on);
}
}  // namespace

void MenuManager::setLevelButtons() {
  LevelManager* manager = levelManager.get();
  DataManager* data = DataManager::instance.get();
  if (!manager || !data) return;
  MenuTransitonManager* cover = mainMenu ? mainMenu->GetComponent<MenuTransitonManager>() : nullptr;
  bool unlocked = true;
  const auto& rows = data->levelDatas;
  const auto& stars = data->playerData.stars;
  for (size_t i = 0; i < manager->levelButtons.size(); ++i) {
    LevelButton* b = manager->levelButtons[i].get();
    if (!b) continue;
    if (i >= rows.size()) {
      if (Button* button = b->button.get()) button->interactable = false;
      b->gameObject().SetActive(false);
      continue;
    }
    const LevelData& row = *rows[i];
    const int earned = i < stars.size() ? stars[i] : 0;
    if (Text* t = b->text.get()) t->text = row.levelName;
    for (size_t j = 0; j < b->stars.size(); ++j)
      if (Image* s = b->stars[j].get()) s->color = int(j) < earned ? starunlocked : starlocked;
    // A level whose scene is not in this build cannot be started; it is greyed out but the
    // chain of locks after it follows the stars as always.
    const bool inBuild = SceneInBuild(row);
    Show(b->missing, !inBuild && unlocked);  // a locked level shows its lock
    if (unlocked) {
      if (Button* button = b->button.get()) button->interactable = inBuild;
      Show(b->locked, false);
      unlocked = earned > 0;
    } else {
      if (Button* button = b->button.get()) button->interactable = false;
      Show(b->locked, true);
      // The lock says what opens it: the stars the level asks for.
      Show(b->lockStars, true);
      if (Text* t = b->lockStarsText.get()) t->text = std::to_string(int(row.unlock));
    }
    b->level = int(i);
    b->transiton = Ref<MenuTransitonManager>(cover);
  }
}

// Starts the load at once and lets it run while the cover closes; StartLevel is called only when
// the cover reports that it is closed. Without a cover both happen back to back.
void LevelButton::loadLevel() {
  DataManager* data = DataManager::instance.get();
  LevelLoader* loader = LevelLoader::instance.get();
  if (!data || !loader) {
    KLOG_ERROR("level button: no %s; cannot start a level", data ? "LevelLoader" : "DataManager");
    return;
  }
  if (SoundManager* s = SoundManager::instance.get()) s->PlayButtonClick();
  // Has to come before the scene name is built, which reads currentLevel. Game mode 0 makes
  // MenuManager::Start open the level list when the menu is next entered.
  data->SelectLevel(level);
  data->gameMode = 0;
  const std::string scene = "Levels/" + data->currentLevel->levelScene;
  loader->StartCoroutine(loader->LoadAsyncLevel(scene));
  // The callback captures this local Ref and the scene name by value, so it does not depend on
  // this button when it runs.
  Ref<MenuTransitonManager> cover = transiton;
  if (MenuTransitonManager* t = cover.get()) {
    t->close([cover, scene] {
      LevelLoader* l = LevelLoader::instance.get();
      if (!l) return;
      l->StartLevel();
      const auto& op = l->currentOperation();
      if (op && op->failed()) ReopenAfterFailedLoad(cover.get(), scene);
    });
  } else {
    loader->StartLevel();
  }
}

void ReopenAfterFailedLoad(MenuTransitonManager* cover, const std::string& sceneName) {
  KLOG_ERROR("%s could not be loaded; back to the screen the player came from", sceneName.c_str());
  if (cover) cover->open([] {});
  // Cuts the seven characters of "Levels/" so the toast shows the bare scene name; a name without
  // that prefix is shown whole.
  std::string shown = sceneName.rfind("Levels/", 0) == 0 ? sceneName.substr(7) : sceneName;
  if (NotificationManager* n = NotificationManager::instance.get()) n->showToast("Cannot load " + shown);
}

void LevelManager::Refill() {
  levelButtons.clear();
  // The list's own screen is usually closed while it is filled: take every button whose own
  // object is switched on, in hierarchy order.
  for (LevelButton* b : gameObject().GetComponentsInChildren<LevelButton>(true))
    if (b->gameObject().activeSelf()) levelButtons.emplace_back(b);
  setLevelButtons = false;
}
