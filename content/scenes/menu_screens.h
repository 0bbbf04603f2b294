// The screens of the main-menu scene. content/scenes/main_menu.cpp is the one builder of the
// scene: it makes the canvas, the MenuManager, the root screen (top bar, navigation bar,
// cover) and then runs the builders of kMenuScreens below in order, each defined in its own
// file content/scenes/menu_<screen>.cpp.
//
// A screen function builds its screen below `b.screens` with MakeScreen or MakeSubScreen
// (menu_kit.h) and stores it where the menu switches it: a MenuManager field of the screens
// the menu's own operations name (`b.menu.carMenu`, ...), or, for a new screen, its entry in
// `b.menu.moreScreens` / `moreSubScreens`, opened by a button bound to `menu.open(screen,
// title)` / `menu.openSub(screen)`. The screen starts inactive; MenuManager opens and closes
// it through its MenuTransitonManager ("open"/"close"). Buttons call MenuManager's operations
// through Bind (menu_kit.h); a screen's own component (menus/) can live on its root object.
// So a new screen is its component, its layout file and its two lines here.
#pragma once

#include "engine/core/core.h"
#include "menus/menu_manager.h"

namespace content {

struct MenuBuild {
  kelvo::SceneBuildContext& ctx;
  MenuManager& menu;
  kelvo::Transform* screens;  // the root screen (MenuManager.mainMenu); screens go below it
  kelvo::Transform* navBar;   // the bottom bar of the root screen (entry buttons)
};

// First-rank screens.
void BuildWelcomeScreen(MenuBuild& b);      // menu_welcome.cpp      -> logoMenu
void BuildLevelListScreen(MenuBuild& b);    // menu_levels.cpp       -> levelMenu, levelManager
void BuildOptionsScreen(MenuBuild& b);      // menu_options.cpp      -> optionsMenu, music, sfx, st
void BuildExitScreen(MenuBuild& b);         // menu_exit.cpp         -> exitMenu
void BuildSaveNotice(MenuBuild& b);         // menu_exit.cpp         -> saveNotice, saveNoticeText
void BuildGarageScreen(MenuBuild& b);       // menu_garage.cpp       -> carMenu
void BuildLeaderboardScreen(MenuBuild& b);  // menu_leaderboard.cpp  -> leaderMenu, profileMenu
// The multiplayer entry of the navigation bar (the blinking button, onlineButton).
void BuildMultiplayerEntry(MenuBuild& b);   // menu_multiplayer.cpp
// Sub-screens.
void BuildHelpScreen(MenuBuild& b);         // menu_help.cpp         -> help
void BuildCreditsScreen(MenuBuild& b);      // menu_credits.cpp      -> creditsMenu
void BuildNameChangeScreen(MenuBuild& b);   // menu_name.cpp         -> changeName, inputName

// The builders in build order: later screens draw over earlier ones, the save notice over all.
using MenuScreenBuilder = void (*)(MenuBuild&);
inline constexpr MenuScreenBuilder kMenuScreens[] = {
    BuildMultiplayerEntry, BuildWelcomeScreen, BuildLevelListScreen, BuildGarageScreen,
    BuildLeaderboardScreen, BuildOptionsScreen, BuildExitScreen, BuildHelpScreen,
    BuildCreditsScreen, BuildNameChangeScreen, BuildSaveNotice,
};

}  // namespace content
