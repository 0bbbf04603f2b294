// The exit screen: leave the game, or stay.
#include "content/scenes/menu_kit.h"

using namespace kelvo;

namespace content {

// Builds the exit question as a plain card with two buttons, one bound straight to
// MenuManager::quit and the other to a pair of menu calls, and stores it in b.menu.exitMenu.
void BuildExitScreen(MenuBuild& b) {
  GameObject* screen = MakeScreen(b, "ExitScreen", {960, 480});
  Transform* t = &screen->transform();
  MakeHeader(t, "LEAVING ALREADY?", -40);
  MakeLabel(t, "Your stars and coins are saved.", 40, palette::kInkSoft, TextAnchor::MiddleCenter, {0.5f, 0.5f},
            {0.5f, 0.5f}, {900, 70}, {0, 30}, FontStyle::Normal);
  Bind(Named(MakePillButton(t, "QUIT", palette::kOrange, {0.5f, 0}, {300, 110}, {-180, 100}), "QuitButton"), b.menu,
       &MenuManager::quit);
  // Two calls in a fixed order need the std::function form of Bind; QUIT gets by with a member
  // pointer.
  Bind(Named(MakePillButton(t, "STAY", palette::kPlay, {0.5f, 0}, {300, 110}, {180, 100}), "StayButton"), b.menu,
       [](MenuManager& m) {
         m.hideAll();
         m.main();
       });
  b.menu.exitMenu = Ref<GameObject>(screen);
}

}  // namespace content
