// "Levels/MainMenu": until the real menus land, a simple start screen that plays the menu
// music and lists the levels that exist, each started the way the level select will start
// it: select the level, game mode 0, a held load, then the cover closes and lets it in.
#include "content/scenes/scenes_internal.h"

#include <string>

#include "audio/sound_manager.h"
#include "content/panels.h"
#include "content/ui_kit.h"
#include "data/data_manager.h"
#include "flow/flow.h"

using namespace kelvo;

namespace content {
namespace {

using palette::kInk;
using palette::kInkSoft;
using palette::kPanel;
using palette::kPlay;

class StartScreen : public Behaviour {
 public:
  Ref<MenuTransitonManager> cover;

  void Start() override {
    if (SoundManager* sound = SoundManager::instance.get()) sound->PlayMenuMusic();
    if (MenuTransitonManager* c = cover.get()) c->open([] {});
  }

  void StartLevel(int levelIndex) {
    DataManager* data = DataManager::instance.get();
    LevelLoader* loader = LevelLoader::instance.get();
    if (!data || !loader) {
      KLOG_ERROR("main menu: no %s; cannot start a level", data ? "LevelLoader" : "DataManager");
      return;
    }
    if (SoundManager* sound = SoundManager::instance.get()) sound->PlayButtonClick();
    data->SelectLevel(levelIndex);
    data->gameMode = 0;
    loader->LoadLevel("Levels/" + data->currentLevel->levelScene);
    if (MenuTransitonManager* c = cover.get())
      c->close([] {
        if (LevelLoader* l = LevelLoader::instance.get()) l->StartLevel();
      });
    else
      loader->StartLevel();
  }
};

void BuildScreen(SceneBuildContext& ctx) {
  GameObject* screen = GameObject::Create("MainMenu");
  screen->AddComponent<Canvas>();
  screen->AddComponent<RectTransform>();
  auto* menu = screen->AddComponent<StartScreen>();
  AddSkyBackdrop(&screen->transform());

  Text* title = MakeLabel(&screen->transform(), "KELVO RALLY", 130, Color::white(), TextAnchor::MiddleCenter,
                          {0.5f, 1.0f}, {0.5f, 1.0f}, {1600, 200}, {0, -60});
  title->outlineColor = kInk;
  title->outlineWidth = 5;
  title->shadowColor = Color(0, 0, 0, 0.3f);
  title->shadowOffset = {0, -8};

  auto* panel = MakeRect(&screen->transform(), "Levels", {0.5f, 0.5f}, {0.5f, 0.5f}, {900, 560}, {0, -40});
  AddPanel(panel, kPanel, 36);
  MakeLabel(&panel->transform(), "LEVELS", 60, kInk, TextAnchor::MiddleCenter, {0.5f, 1.0f}, {0.5f, 1.0f}, {800, 90},
            {0, -24});
  MakeLabel(&panel->transform(), "hold to drive, release to brake, hold in the air to flip", 34,
            kInkSoft, TextAnchor::MiddleCenter, {0.5f, 0.0f}, {0.5f, 0.0f}, {860, 60}, {0, 28},
            FontStyle::Normal);

  // One step per level button, so that the boot screen's bar has something to show.
  Ref<RectTransform> panelRef(panel);
  Ref<StartScreen> menuRef(menu);
  for (int i = 0; i < 5; ++i) {
    ctx.Step([panelRef, menuRef, i] {
      RectTransform* p = panelRef.get();
      if (!p || !SceneManager::HasScene("Levels/Level" + std::to_string(i + 1))) return;
      float x = (i % 3 - 1) * 270.0f - (i >= 3 ? -135.0f : 0.0f);
      float y = i < 3 ? 50.0f : -110.0f;
      Button* b = MakePillButton(&p->transform(), "LEVEL " + std::to_string(i + 1), kPlay, {0.5f, 0.5f}, {240, 110},
                                 {x, y}, 44);
      b->onClick.AddListener([menuRef, i] {
        if (StartScreen* m = menuRef.get()) m->StartLevel(i);
      });
    });
  }

  auto* cover = MakeRect(&screen->transform(), "Cover", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  cover->Stretch();
  cover->gameObject().AddComponent<Image>()->color = kInk;
  cover->gameObject().AddComponent<CanvasGroup>();
  menu->cover = Ref<MenuTransitonManager>(cover->gameObject().AddComponent<MenuTransitonManager>());
  AddCoverAnimator(cover->gameObject(), 0.4f);
}

}  // namespace

void BuildMainMenuScene(SceneBuildContext& ctx) { BuildScreen(ctx); }

}  // namespace content
