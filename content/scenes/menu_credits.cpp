// The credits.
#include "content/scenes/menu_kit.h"

using namespace kelvo;

namespace content {

// Builds the credits as a closable card and fills it from a local table, one role line with a name
// line beneath it per row, then stores the screen in b.menu.creditsMenu.
void BuildCreditsScreen(MenuBuild& b) {
  Ref<MenuManager> menu(b.menu);
  GameObject* screen = MakeSubScreen(b, "CreditsScreen", {1100, 720}, [menu] {
    if (MenuManager* m = menu.get()) m->hideCredits();
  });
  Transform* card = CardOf(screen);
  MakeHeader(card, "CREDITS", -30);
  const struct {
    const char* role;
    const char* who;
  } rows[] = {
      {"Game, code and levels", "The Kelvo Rally team"},
      {"Music and sounds", "Synthesized in house"},
      {"Font", "Roboto (Apache License 2.0)"},
      {"Physics", "Bullet Physics"},
      {"Thanks", "Everyone who raced the early builds"},
  };
  // Offsets run down from the card's top edge: the fifth row sits at -150 - 4 * 108 = -582 and its
  // name at -626, which still fits the 720 high card.
  float y = -150;
  for (const auto& r : rows) {
    MakeLabel(card, r.role, 34, palette::kInkSoft, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 0.5f}, {1000, 50}, {0, y},
              FontStyle::Normal);
    MakeLabel(card, r.who, 42, palette::kInk, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 0.5f}, {1000, 56},
              {0, y - 44});
    y -= 108;
  }
  b.menu.creditsMenu = Ref<GameObject>(screen);
}

}  // namespace content
