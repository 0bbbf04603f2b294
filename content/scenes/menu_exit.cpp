// The exit screen (leave the game, or stay; dimmed over the menu like every dialog) and the
// notice that a damaged save was moved aside.
#include "content/panels.h"
#include "content/scenes/menu_kit.h"

using namespace kelvo;

namespace content {

void BuildExitScreen(MenuBuild& b) {
  // A full-screen first-rank screen: the dim holds the taps meant for the menu below, the
  // card stands in its middle.
  GameObject* screen = MakeScreen(b, "ExitScreen", {0, 0}, {0, 0}, false);
  screen->GetComponent<RectTransform>()->Stretch();
  screen->AddComponent<Image>()->color = Color(0.05f, 0.08f, 0.16f, 0.55f);
  auto* card = MakeRect(&screen->transform(), "Card", {0.5f, 0.5f}, {0.5f, 0.5f}, {960, 480}, {0, 0});
  AddPanel(card, palette::kPanel, 40);
  Transform* t = &card->transform();
  MakeHeader(t, "LEAVING ALREADY?", -40);
  MakeLabel(t, "Your stars and coins are saved.", 40, palette::kInkSoft, TextAnchor::MiddleCenter, {0.5f, 0.5f},
            {0.5f, 0.5f}, {900, 70}, {0, 30}, FontStyle::Normal);
  Bind(Named(MakePillButton(t, "QUIT", palette::kOrange, {0.5f, 0}, {300, 110}, {-180, 100}), "QuitButton"), b.menu,
       &MenuManager::quit);
  Bind(Named(MakePillButton(t, "STAY", palette::kPlay, {0.5f, 0}, {300, 110}, {180, 100}), "StayButton"), b.menu,
       [](MenuManager& m) {
         m.hideAll();
         m.main();
       });
  b.menu.exitMenu = Ref<GameObject>(screen);
}

void BuildSaveNotice(MenuBuild& b) {
  Ref<MenuManager> menu(b.menu);
  GameObject* root = MakeSubScreen(b, "SaveNotice", {1300, 640}, [menu] {
    if (MenuManager* m = menu.get()) m->hideSaveNotice();
  });
  Transform* t = CardOf(root);
  // One way to close it: its OK (the corner button would be a second).
  for (int i = 0; i < t->childCount(); ++i)
    if (t->GetChild(i)->gameObject().name == "Close") t->GetChild(i)->gameObject().SetActive(false);
  MakeHeader(t, "YOUR SAVE COULD NOT BE READ", -40);
  b.menu.saveNoticeText = Ref<Text>(MakeLabel(t, "", 36, palette::kInk, TextAnchor::MiddleCenter, {0.5f, 0.5f},
                                              {0.5f, 0.5f}, {1180, 300}, {0, 20}, FontStyle::Normal));
  Bind(Named(MakePillButton(t, "OK", palette::kPlay, {0.5f, 0}, {300, 110}, {0, 70}), "SaveNoticeOk"), b.menu,
       &MenuManager::hideSaveNotice);
  b.menu.saveNotice = Ref<GameObject>(root);
}

}  // namespace content
