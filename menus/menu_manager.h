// The main menu's controller and the level list.
//
//   MenuManager  switches the menu's screens (welcome, single player, multiplayer, garage,
//                options, exit) and sub-screens (profile, credits, name change, help), keeps
//                the title and the two currency counters current, runs the options switches,
//                the feedback page, quitting and the online name change.
//   LevelManager the list of level buttons.
//   LevelButton  one level: name, three stars, lock; starts its level.
//
// Every field is a reference to an object of the main-menu scene, set by its builder
// (content/scenes/main_menu.cpp); the buttons call the public operations. The first screen
// comes from DataManager.gameMode: -1 welcome, 0 the level list, 1 the multiplayer screen.
// Escape (the phone's back button) closes a sub-screen, else goes back from the level list,
// the garage or the multiplayer screen, else from options to the welcome screen, and on the
// welcome screen opens the exit screen.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "flow/palette.h"

namespace kelvo {
class Animator;
class Button;
class GameObject;
class Image;
class InputField;
class Slider;
class Text;
}  // namespace kelvo
class MenuTransitonManager;
class LevelManager;

class MenuManager : public kelvo::Behaviour {
 public:
  // ---- screens (each carries a MenuTransitonManager) ----
  kelvo::Ref<kelvo::GameObject> mainMenu;  // root screen; its transition covers scene changes
  kelvo::Ref<kelvo::GameObject> logoMenu;
  kelvo::Ref<kelvo::GameObject> levelMenu;
  kelvo::Ref<kelvo::GameObject> carMenu;
  kelvo::Ref<kelvo::GameObject> leaderMenu;
  kelvo::Ref<kelvo::GameObject> optionsMenu;
  kelvo::Ref<kelvo::GameObject> exitMenu;
  kelvo::Ref<kelvo::GameObject> profileMenu;
  kelvo::Ref<kelvo::GameObject> creditsMenu;
  kelvo::Ref<kelvo::Text> coinsA;
  kelvo::Ref<kelvo::Text> coinsB;
  kelvo::Ref<kelvo::Text> menuName;
  kelvo::Ref<kelvo::GameObject> st;     // special camera switch (a Slider on it or below it)
  kelvo::Ref<kelvo::GameObject> music;  // 0 on, 1 off
  kelvo::Ref<kelvo::GameObject> sfx;    // 0 on, 1 off
  // More options (options.json, menus/menu_prefs.h; the own-best ghost in race.json):
  // sliders 0..1 for the music and effects levels, switches 1 = on.
  kelvo::Ref<kelvo::Slider> musicLevel, effectsLevel;
  kelvo::Ref<kelvo::GameObject> vibration, fullscreen, ownBestGhost;
  kelvo::Ref<kelvo::GameObject> changeName;
  kelvo::Ref<kelvo::GameObject> help;
  kelvo::Ref<kelvo::InputField> inputName;
  kelvo::Ref<kelvo::Animator> onlineButton;  // "Blink"
  kelvo::Ref<LevelManager> levelManager;
  // A notice shown over the first screen when the start-up load moved a damaged save aside.
  kelvo::Ref<kelvo::GameObject> saveNotice;
  kelvo::Ref<kelvo::Text> saveNoticeText;
  // Screens a layout adds without a field of its own (content/scenes/menu_screens.h): hidden
  // with the others, opened by open()/openSub(), and Escape leaves them as it leaves the
  // garage (first rank) or a dialog (sub-screens).
  std::vector<kelvo::Ref<kelvo::GameObject>> moreScreens, moreSubScreens;
  kelvo::Color starlocked = kelvo::palette::kStarLocked;
  kelvo::Color starunlocked = kelvo::palette::kStarGold;

  // The feedback page ("menu.feedback_url").
  std::string feedbackUrl;

  MenuManager();
  void Start() override;
  void Update() override;

  void main();
  void level();
  void circuit();
  void car();
  void options();
  void showExit();
  // Opens a first-rank screen under `title` (the others close), or a sub-screen over the
  // screen shown.
  void open(const kelvo::Ref<kelvo::GameObject>& screen, const char* title);
  void openSub(const kelvo::Ref<kelvo::GameObject>& screen);
  void exit();
  void hideAll();
  void hideAllSub();
  void showHelp();
  void showCredits();
  void hideCredits();
  void showChangeName();
  void musicToogle();
  void sfxToogle();
  void stToogle();
  void musicLevelChanged();
  void effectsLevelChanged();
  void vibrationToogle();
  void fullscreenToogle();
  void ownBestGhostToogle();
  // Every learnt race hint shows again.
  void resetHints();
  void requestChangeName();
  void support();
  void quit();
  void setLevelButtons();

  // Escape / the phone's back button (see the header comment).
  void back();
  // Closes the help page or the name-change dialog (their close buttons).
  void hideHelp();
  void hideChangeName();
  void hideSaveNotice();

  static kelvo::Slider* SwitchOf(kelvo::GameObject* switchObject);

 private:
  void OpenScreen(const kelvo::Ref<kelvo::GameObject>& target, const char* title, bool fillLevels);
  static bool Shown(const kelvo::Ref<kelvo::GameObject>& screen);
  static bool MoreShown(const std::vector<kelvo::Ref<kelvo::GameObject>>& screens);
  static void CloseAndDeactivate(const kelvo::Ref<kelvo::GameObject>& screen);
};

class LevelButton : public kelvo::Behaviour {
 public:
  int level = 0;
  kelvo::Ref<kelvo::Text> text;
  std::vector<kelvo::Ref<kelvo::Image>> stars;  // exactly three
  kelvo::Ref<kelvo::Button> button;
  kelvo::Ref<kelvo::GameObject> locked;
  kelvo::Ref<kelvo::GameObject> lockStars;  // on the lock: the stars that open the level
  kelvo::Ref<kelvo::Text> lockStarsText;
  kelvo::Ref<MenuTransitonManager> transiton;
  // Shown instead of the stars when the level's scene is not in this build.
  kelvo::Ref<kelvo::GameObject> missing;

  void loadLevel();
};

class LevelManager : public kelvo::Behaviour {
 public:
  std::vector<kelvo::Ref<LevelButton>> levelButtons;
  bool setLevelButtons = false;  // editor-only refill flag; see Refill
  // Refills levelButtons with the LevelButtons below this object whose objects are switched
  // on, in hierarchy order (what the designer's flag does; the scene builder calls it).
  void Refill();
};

// What a scene change does when the scene cannot be loaded: the cover opens again over the
// screen the player came from and a toast names the scene.
void ReopenAfterFailedLoad(MenuTransitonManager* cover, const std::string& sceneName);
