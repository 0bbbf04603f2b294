// The multiplayer and leaderboard screen (leaderMenu) and the player profile (profileMenu).
// Until online races land it is a clear "coming soon" card.
#include "content/scenes/menu_kit.h"

using namespace kelvo;

namespace content {

void BuildLeaderboardScreen(MenuBuild& b) {
  GameObject* screen = MakeScreen(b, "LeaderboardScreen");
  AddComingSoon(&screen->transform(), "MULTIPLAYER",
                "Race the ghosts of other players on a new circuit every day\nand climb the race and season boards.", b.menu);
  b.menu.leaderMenu = Ref<GameObject>(screen);
}

}  // namespace content
