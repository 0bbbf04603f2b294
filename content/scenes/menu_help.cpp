// The help page: how the one-touch driving works and what the stars ask.
#include "content/scenes/menu_kit.h"

using namespace kelvo;

namespace content {

void BuildHelpScreen(MenuBuild& b) {
  Ref<MenuManager> menu(b.menu);
  GameObject* screen = MakeSubScreen(b, "HelpScreen", {1300, 760}, [menu] {
    if (MenuManager* m = menu.get()) m->hideHelp();
  });
  Transform* card = CardOf(screen);
  MakeHeader(card, "HOW TO PLAY", -30);
  const char* lines[] = {
      "Hold anywhere on the screen to drive. Let go to brake.",
      "In the air, holding turns the nose up and letting go turns it down:\nland on all four wheels.",
      "The car steers itself along the road. Leave the road and it comes\nback at the last checkpoint.",
      "Three stars per level: beat the time, pass every checkpoint and\nstay under the damage limit.",
  };
  float y = -150;
  for (const char* line : lines) {
    auto* dot = MakeRect(card, "Bullet", {0, 1}, {0.5f, 0.5f}, {22, 22}, {80, y});
    AddPanel(dot, palette::kGold, 11, false);
    MakeLabel(card, line, 38, palette::kInk, TextAnchor::MiddleLeft, {0, 1}, {0, 0.5f}, {1120, 120}, {110, y},
              FontStyle::Normal);
    y -= 140;
  }
  b.menu.help = Ref<GameObject>(screen);
}

}  // namespace content
