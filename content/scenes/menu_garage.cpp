// The garage screen (carMenu). Until the garage lands it is a clear "coming soon" card.
#include "content/scenes/menu_kit.h"

using namespace kelvo;

namespace content {

void BuildGarageScreen(MenuBuild& b) {
  GameObject* screen = MakeScreen(b, "GarageScreen");
  AddComingSoon(&screen->transform(), "GARAGE", "Buy new cars and colours with diamonds,\nand spin for prizes with your coins.",
                b.menu);
  b.menu.carMenu = Ref<GameObject>(screen);
}

}  // namespace content
