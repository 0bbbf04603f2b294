// [Menus] the main menu and the level list in the real main-menu scene, reached from the
// boot scene: the first screen by game mode, the unlock rule and the greyed levels of the
// level list, the options switches reaching the sound manager and the save file, screen
// switching, a level that cannot load, and a data directory that cannot be written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound_manager.h"
#include "data/data_manager.h"
#include "data/save_files.h"
#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "flow/flow.h"
#include "menus/menu_manager.h"
#include "menus/menu_prefs.h"
#include "notify/notifications.h"
#include "race/race_prefs.h"
#include "tests/support/headless_game.h"
#include "tools/autopilot/ui_tap.h"

namespace {

using namespace kelvo;

// Runs the menu inside a full headless game and checks it through its widgets, the stored data and
// the save file. SetUp builds a new game for each test, steps it from the boot scene to the main
// menu and keeps raw pointers to the data and the menu. Tests change the data in memory, then tap
// buttons by name or call the menu directly, and run frames where a tap, a scene load or a screen
// animation has to finish before the result is read. The data pointer stays in use across a scene
// load, while the menu pointer has to be looked up again.
class MainMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = std::make_unique<test_support::HeadlessGame>("menu");
    ASSERT_TRUE(game->Boot("Boot"));
    // The loop is bounded at 600 frames, so a boot that never reaches the menu fails the next
    // assertion instead of hanging the run.
    for (int i = 0; i < 600 && SceneManager::GetActiveScene().name() != "Levels/MainMenu"; ++i) Frames(1);
    ASSERT_EQ(SceneManager::GetActiveScene().name(), "Levels/MainMenu");
    Frames(40);  // the cover has opened
    data = test_support::HeadlessGame::data();
    ASSERT_TRUE(data);
    FindMenu();
  }
  void TearDown() override { game.reset(); }
  void FindMenu() {
    GameObject* root = GameObject::Find("MainMenu");
    ASSERT_TRUE(root);
    menu = root->GetComponent<MenuManager>();
    ASSERT_TRUE(menu);
  }
  // Comes back to the main menu, as after a race in game mode `mode`.
  void Reenter(int mode) {
    // Set before the load, because the menu picks its first screen from the mode as the scene
    // comes up.
    data->gameMode = mode;
    SceneManager::LoadScene("Levels/MainMenu");
    Frames(60);
    // The load brings a new MenuManager, so the old pointer must not be used past this point.
    FindMenu();
  }
  void Frames(int n) { game->Frames(n); }
  // A finger tap on a button by name; false when it is missing or covered.
  bool Tap(const char* name) {
    autopilot::UiTapper tap;
    if (!tap.Tap(name)) {
      // ADD_FAILURE records the failure without returning, which lets this helper return a bool;
      // callers wrap it in ASSERT_TRUE to stop the test there.
      ADD_FAILURE() << tap.error();
      return false;
    }
    Frames(1);
    tap.Step();
    Frames(30);  // the tap lands and the screens' animations end
    return true;
  }
  // False for a null reference and also when a parent is off, so a part of a closed screen does
  // not count as shown.
  bool Shown(const Ref<GameObject>& g) { return g && g->activeInHierarchy(); }
  // The index counts from 0, so level 1 is Button(0); `at` throws on an index past the list
  // instead of reading beyond it.
  LevelButton& Button(int i) { return *menu->levelManager->levelButtons.at(size_t(i)).get(); }
  bool Playable(int i) { return Button(i).button->interactable; }
  // The list's screen may be closed: its parts' own switches tell.
  static bool On(const Ref<GameObject>& g) { return g && g->activeSelf(); }
  bool Locked(int i) { return On(Button(i).locked); }
  // An empty string means that no toast is on screen: there is no manager, no canvas, or the
  // canvas is hidden.
  std::string ToastText() {
    NotificationManager* n = NotificationManager::instance.get();
    if (!n || !n->canvasToast || !n->canvasToast->activeInHierarchy()) return "";
    return n->canvasToast->GetComponentInChildren<Toast>(true)->message->text;
  }

  // Owns the running game; the two raw pointers below point into it and are dead once TearDown
  // resets it.
  std::unique_ptr<test_support::HeadlessGame> game;
  DataManager* data = nullptr;
  MenuManager* menu = nullptr;
};

TEST_F(MainMenuTest, TheFirstScreenFollowsTheGameMode) {
  EXPECT_TRUE(Shown(menu->logoMenu)) << "first entry: the welcome screen";
  EXPECT_EQ(menu->menuName->text, "WELCOME");
  data->safeData.coin1 = 250;
  data->safeData.coin2 = 12.5f;
  // The coin labels are refreshed by the running menu, not by the assignment, so a frame has to
  // pass first.
  Frames(1);
  EXPECT_EQ(menu->coinsA->text, "250") << "whole values without a fraction or an exponent";
  EXPECT_EQ(menu->coinsB->text, "12.5");
  Reenter(0);
  EXPECT_TRUE(Shown(menu->levelMenu)) << "back from a level: the level list";
  EXPECT_FALSE(Shown(menu->logoMenu));
  EXPECT_EQ(menu->menuName->text, "SINGLE PLAYER");
  Reenter(1);
  EXPECT_TRUE(Shown(menu->leaderMenu)) << "back from an online race: the multiplayer screen";
  EXPECT_EQ(menu->menuName->text, "MULTIPLAYER");
  Reenter(7);
  EXPECT_FALSE(Shown(menu->logoMenu) || Shown(menu->levelMenu) || Shown(menu->leaderMenu)) << "any other value opens nothing";
}

// The multiplayer button draws attention once the tenth level is finished and no online name
// is registered yet, and only then.
TEST_F(MainMenuTest, TheOnlineButtonBlinksOnlyForAPlayerWithoutANameWhoFinishedTheTenthLevel) {
  struct Case {
    const char* name;
    float tenthTime;
    bool blink;
  };
  for (const Case& c : {Case{"", 31.5f, true}, Case{"", 0.0f, false}, Case{"Ann", 31.5f, false}, Case{"Ann", 0.0f, false}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.tenthTime));
    data->safeData.userName = c.name;
    data->playerData.times[9] = c.tenthTime;
    Reenter(-1);
    ASSERT_TRUE(menu->onlineButton);
    EXPECT_EQ(menu->onlineButton->GetBool("Blink"), c.blink);
  }
}

// The options beyond the saved switches: the levels reach the sound manager and
// options.json, vibration is kept there too, the own-best ghost in the race preferences, and
// a new start of the menu shows what was chosen.
TEST_F(MainMenuTest, TheOptionsLevelsVibrationAndGhostAreAppliedKeptAndShownAgain) {
  ASSERT_TRUE(Tap("OptionsButton"));
  ASSERT_TRUE(menu->musicLevel && menu->effectsLevel && menu->vibration && menu->ownBestGhost);
  menu->musicLevel->SetValue(0.25f);
  menu->effectsLevel->SetValue(0.5f);
  MenuManager::SwitchOf(menu->vibration.get())->SetValue(0);
  MenuManager::SwitchOf(menu->ownBestGhost.get())->SetValue(0);
  Frames(2);
  SoundManager* sound = SoundManager::instance.get();
  ASSERT_TRUE(sound);
  EXPECT_FLOAT_EQ(sound->musicLevel(), 0.25f);
  EXPECT_FLOAT_EQ(sound->effectsLevel, 0.5f);
  EXPECT_FALSE(sound->vibration);
  EXPECT_FALSE(RacePrefs::Get().ownBestGhost());
  MenuPrefs saved;
  saved.LoadFrom(MenuPrefs::PathIn(Application::persistentDataPath()));
  EXPECT_FLOAT_EQ(saved.musicLevel, 0.25f);
  EXPECT_FLOAT_EQ(saved.effectsLevel, 0.5f);
  EXPECT_FALSE(saved.vibration);
  Reenter(-1);
  ASSERT_TRUE(menu->musicLevel);
  EXPECT_FLOAT_EQ(menu->musicLevel->value(), 0.25f) << "the menu shows the kept choice";
  EXPECT_EQ(MenuManager::SwitchOf(menu->vibration.get())->value(), 0.0f);
  EXPECT_EQ(MenuManager::SwitchOf(menu->ownBestGhost.get())->value(), 0.0f);
}

TEST_F(MainMenuTest, ALevelIsPlayableExactlyWhenEveryEarlierLevelHasAStar) {
  struct Case {
    const char* what;
    std::vector<int> stars;  // the first levels' stars, the rest 0
    int playableUpTo;        // levels 1..this are playable, the rest locked
  };
  // With stars 3, 1, 0, 2, level 3 is playable because levels 1 and 2 have stars, though it has
  // none itself. Level 4 is locked by level 3's 0 despite its own 2 stars, so playableUpTo is 3.
  const Case cases[] = {
      {"a new player", {}, 1},
      {"3, 1, 0, 2: the level after the first without stars is locked, stars or not", {3, 1, 0, 2}, 3},
      {"the first four with stars", {1, 1, 1, 1}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one star list; without the reset, a shorter case would keep the tail of the
    // one before.
    std::fill(data->playerData.stars.begin(), data->playerData.stars.end(), 0);
    for (size_t i = 0; i < c.stars.size(); ++i) data->playerData.stars[i] = c.stars[i];
    menu->setLevelButtons();
    ASSERT_EQ(menu->levelManager->levelButtons.size(), data->levelDatas.size()) << "one button per row of the table";
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(Playable(i), i < c.playableUpTo) << "level " << i + 1;
      EXPECT_EQ(Locked(i), i >= c.playableUpTo) << "level " << i + 1;
      EXPECT_EQ(Button(i).text->text, std::to_string(i + 1));
    }
    // No case unlocks past level 5. Only clickability is checked here, since a level can be
    // unclickable through a lock or through having no scene.
    for (int i = 5; i < int(data->levelDatas.size()); ++i) EXPECT_FALSE(Playable(i)) << "level " << i + 1;
  }
  // Star colours: two earned of three.
  data->playerData.stars[0] = 2;
  menu->setLevelButtons();
  EXPECT_EQ(Button(0).stars[0]->color, menu->starunlocked);
  EXPECT_EQ(Button(0).stars[1]->color, menu->starunlocked);
  EXPECT_EQ(Button(0).stars[2]->color, menu->starlocked);
}

TEST_F(MainMenuTest, ALevelWithoutASceneIsGreyedWithoutBreakingTheChain) {
  data->levelDatas[1]->levelScene = "NotInThisBuild";
  // Stars on levels 1 to 3 open level 4 (index 3), while level 4 has none, so level 5 (index 4) is
  // the first locked one.
  for (int i = 0; i < 3; ++i) data->playerData.stars[size_t(i)] = 1;
  menu->setLevelButtons();
  EXPECT_TRUE(Playable(0));
  EXPECT_FALSE(Playable(1)) << "no scene: not clickable";
  EXPECT_TRUE(On(Button(1).missing));
  EXPECT_FALSE(Locked(1)) << "greyed, not locked";
  EXPECT_TRUE(Playable(2)) << "the levels after it follow the stars as always";
  EXPECT_TRUE(Playable(3));
  EXPECT_TRUE(Locked(4));
  EXPECT_FALSE(On(Button(0).missing));
}

TEST_F(MainMenuTest, ButtonsBeyondTheTableAreHidden) {
  LevelManager& manager = *menu->levelManager.get();
  GameObject* extra = GameObject::Create("Extra", &manager.transform());
  extra->AddComponent<RectTransform>();
  // The fixture's own Button() method hides the widget type of that name, hence the namespace.
  auto* b = extra->AddComponent<kelvo::Button>();
  auto* lb = extra->AddComponent<LevelButton>();
  // Only the button is set: this entry has no text, stars or lock, so it has to be hidden without
  // filling those in.
  lb->button = Ref<kelvo::Button>(b);
  manager.levelButtons.emplace_back(lb);
  menu->setLevelButtons();
  EXPECT_FALSE(extra->activeSelf());
  EXPECT_FALSE(b->interactable);
}

// The nav bar's buttons for what is already open stand aside: PLAY while the level list is
// up, PLAY and MULTIPLAYER while the board is; they come back when it closes, whatever order
// the screens' animations end in.
TEST_F(MainMenuTest, TheNavBarHidesWhatTheOpenScreenMakesUseless) {
  auto shown = [](const char* name) {
    GameObject* go = GameObject::Find(name);
    return go && go->activeInHierarchy();
  };
  ASSERT_TRUE(shown("PlayButton") && shown("MultiplayerButton"));
  ASSERT_TRUE(Tap("PlayButton"));
  EXPECT_FALSE(shown("PlayButton")) << "the level list is open";
  EXPECT_TRUE(shown("MultiplayerButton"));
  // Straight from the list to the board: the list closes while the board opens.
  menu->circuit();
  Frames(1);
  EXPECT_FALSE(shown("PlayButton"));
  Frames(40);
  ASSERT_TRUE(Shown(menu->leaderMenu));
  EXPECT_FALSE(shown("PlayButton")) << "the board is open";
  EXPECT_FALSE(shown("MultiplayerButton"));
  EXPECT_TRUE(shown("GarageButton"));
  menu->back();
  Frames(40);
  EXPECT_TRUE(shown("PlayButton")) << "back on the welcome screen";
  EXPECT_TRUE(shown("MultiplayerButton"));
}

// The top bar names the screen shown; the screen itself does not say it again.
TEST_F(MainMenuTest, NoScreenRepeatsTheTopBarsTitle) {
  const struct {
    const char* button;
    Ref<GameObject> MenuManager::*screen;
  } screens[] = {{"OptionsButton", &MenuManager::optionsMenu},
                 {"PlayButton", &MenuManager::levelMenu},
                 {"GarageButton", &MenuManager::carMenu}};
  for (const auto& s : screens) {
    SCOPED_TRACE(s.button);
    ASSERT_TRUE(Tap(s.button));
    const Ref<GameObject>& screen = menu->*s.screen;
    ASSERT_TRUE(Shown(screen));
    const std::string title = menu->menuName->text;
    ASSERT_FALSE(title.empty());
    for (kelvo::Text* t : screen->GetComponentsInChildren<kelvo::Text>(false))
      EXPECT_NE(t->text, title) << t->gameObject().name;
    menu->back();
    Frames(30);
  }
}

TEST_F(MainMenuTest, TheMusicAndEffectsSwitchesReachTheSoundManagerAndTheSaveFile) {
  ASSERT_TRUE(Tap("OptionsButton"));
  ASSERT_TRUE(Shown(menu->optionsMenu));
  EXPECT_EQ(menu->menuName->text, "OPTIONS");
  SoundManager* sound = SoundManager::instance.get();
  ASSERT_TRUE(sound && sound->musicSource);
  Slider* music = MenuManager::SwitchOf(menu->music.get());
  Slider* sfx = MenuManager::SwitchOf(menu->sfx.get());
  ASSERT_TRUE(music && sfx);
  EXPECT_EQ(music->value(), 0.0f) << "music stored as on shows the switch at 0";
  EXPECT_TRUE(sound->musicSource->isPlaying());
  // Built from the game's own save settings, so it reads the same files that the game writes.
  SaveFiles files(data->saveSettings());
  struct Case {
    Slider* slider;
    float value;
    bool musicOn, sfxOn;
  };
  // The rows build on each other: each moves one switch and expects the other to keep its state
  // from the row before. Slider value 1 means off, so after both are off, music back to 0 gives
  // music on and effects still off.
  for (const Case& c : {Case{music, 1, false, true}, Case{sfx, 1, false, false}, Case{music, 0, true, false},
                        Case{sfx, 0, true, true}}) {
    SCOPED_TRACE(std::string(c.slider == music ? "music" : "sfx") + " -> " + std::to_string(int(c.value)));
    c.slider->SetValue(c.value);  // the switch's change runs the toggle
    Frames(2);
    EXPECT_EQ(data->playerData.music, c.musicOn);
    EXPECT_EQ(data->playerData.sfx, c.sfxOn);
    EXPECT_EQ(sound->musicSource->isPlaying(), c.musicOn);
    // Read from disk again on each row, so a change that only reached memory fails here.
    auto saved = files.readPlayer();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->music, c.musicOn);
    EXPECT_EQ(saved->sfx, c.sfxOn);
  }
}

TEST_F(MainMenuTest, TheSpecialCameraSwitchShowsOnlyOnceUnlockedAndIsNotSaved) {
  Reenter(-1);
  EXPECT_FALSE(Shown(menu->st)) << "locked: hidden";
  // Both values are set before re-entering, so the menu finds them when it comes up.
  data->playerData.secret = kSecretUnlockMarker;
  data->st = true;
  Reenter(-1);
  ASSERT_TRUE(Tap("OptionsButton"));
  ASSERT_TRUE(Shown(menu->st));
  Slider* st = MenuManager::SwitchOf(menu->st.get());
  EXPECT_EQ(st->value(), 1.0f) << "reflects the mode in memory";
  st->SetValue(0);
  EXPECT_FALSE(data->st);
  SaveFiles files(data->saveSettings());
  auto saved = files.readPlayer();
  ASSERT_TRUE(saved);
  // The marker sits in the player data in memory, so a save triggered by the switch would have
  // carried it into the file.
  EXPECT_NE(saved->secret, kSecretUnlockMarker) << "the switch saves nothing (the marker came from this test)";
}

// A screen added by a layout without a MenuManager field of its own (menu_screens.h): it
// opens like the garage, closes the others, and Escape leaves it.
TEST_F(MainMenuTest, AScreenWithoutAFieldOfItsOwnOpensAndClosesLikeTheOthers) {
  GameObject* extra = CreateUIObject("ExtraScreen", &menu->mainMenu->transform());
  extra->AddComponent<MenuTransitonManager>();
  extra->SetActive(false);
  GameObject* dialog = CreateUIObject("ExtraDialog", &menu->mainMenu->transform());
  dialog->SetActive(false);
  const Ref<GameObject> screen(extra), sub(dialog);
  menu->moreScreens.push_back(screen);
  menu->moreSubScreens.push_back(sub);
  menu->open(screen, "EXTRA");  // what its entry button, bound by its layout, does
  Frames(30);
  EXPECT_TRUE(Shown(screen));
  EXPECT_FALSE(Shown(menu->logoMenu)) << "the other screens close";
  EXPECT_EQ(menu->menuName->text, "EXTRA");
  menu->openSub(sub);
  Frames(30);
  ASSERT_TRUE(Shown(sub));
  auto escape = [&] {
    Input::InjectKey(KeyCode::Escape, true);
    Frames(1);
    Input::InjectKey(KeyCode::Escape, false);
    Frames(30);
  };
  escape();
  EXPECT_FALSE(Shown(sub)) << "Escape closes the added sub-screen first";
  EXPECT_TRUE(Shown(screen));
  escape();
  EXPECT_FALSE(Shown(screen));
  EXPECT_TRUE(Shown(menu->logoMenu)) << "then goes back to the welcome screen, as from the garage";
  menu->open(screen, "EXTRA");
  Frames(30);
  ASSERT_TRUE(Tap("GarageButton"));
  EXPECT_FALSE(Shown(screen)) << "another screen closes it";
}

TEST_F(MainMenuTest, TheShownScreensButtonClosesSubScreensAndLeavesTheTitle) {
  ASSERT_TRUE(Tap("OptionsButton"));
  menu->showHelp();
  Frames(30);
  ASSERT_TRUE(Shown(menu->help));
  // Opening the options afresh would set the title to OPTIONS; a marker that survives shows that
  // the call only closed the help page.
  menu->menuName->text = "marker";
  menu->options();  // what the options button does; the help page's dim covers the bar
  Frames(30);
  EXPECT_FALSE(Shown(menu->help));
  EXPECT_TRUE(Shown(menu->optionsMenu));
  EXPECT_EQ(menu->menuName->text, "marker");
  // exit with only the options shown does nothing; from the level list it closes it.
  menu->exit();
  Frames(30);
  EXPECT_TRUE(Shown(menu->optionsMenu));
  ASSERT_TRUE(Tap("PlayButton"));
  EXPECT_TRUE(Shown(menu->levelMenu));
  EXPECT_FALSE(Shown(menu->optionsMenu));
  ASSERT_TRUE(Tap("LevelBackButton"));
  EXPECT_FALSE(Shown(menu->levelMenu));
  EXPECT_TRUE(Shown(menu->logoMenu)) << "the back button goes on to the welcome screen";
}

TEST_F(MainMenuTest, EscapeClosesASubScreenThenGoesBackThenAsksToExit) {
  ASSERT_TRUE(Tap("PlayButton"));
  menu->showCredits();
  Frames(30);
  // The key is released after one frame so that the next call counts as a new press, and the 30
  // frames let the closing screen settle before it.
  auto escape = [&] {
    Input::InjectKey(KeyCode::Escape, true);
    Frames(1);
    Input::InjectKey(KeyCode::Escape, false);
    Frames(30);
  };
  escape();
  EXPECT_FALSE(Shown(menu->creditsMenu));
  EXPECT_TRUE(Shown(menu->levelMenu));
  escape();
  EXPECT_FALSE(Shown(menu->levelMenu));
  EXPECT_TRUE(Shown(menu->logoMenu));
  escape();
  EXPECT_TRUE(Shown(menu->exitMenu));
}

TEST_F(MainMenuTest, ALevelThatCannotLoadReturnsToTheMenuWithAToast) {
  ASSERT_TRUE(Tap("PlayButton"));
  // Changed before the list was filled, the name would have greyed the button and left nothing to
  // tap.
  data->levelDatas[0]->levelScene = "Vanished";  // gone after the list was filled
  ASSERT_TRUE(Tap("LevelButton1"));
  Frames(90);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Levels/MainMenu");
  EXPECT_EQ(ToastText(), "Cannot load Vanished");
  // A fresh tapper is used only to ask whether the button can be reached; no frames run after it.
  autopilot::UiTapper tap;
  EXPECT_TRUE(tap.Tap("LevelButton1")) << "the cover is open again: " << tap.error();
}

TEST_F(MainMenuTest, AnUnwritableDataDirectoryIsToldOnce) {
  // Nothing can be created beneath a device file, whatever the user's rights, so this fails even
  // for root, unlike a read-only directory.
  data->dataDir = "/dev/null/kelvo";  // a path under a file: every save fails
  ASSERT_TRUE(Tap("OptionsButton"));
  MenuManager::SwitchOf(menu->music.get())->SetValue(1);
  Frames(2);
  const std::string toast = ToastText();
  // rfind with position 0 can match only at the very start, so this is a "starts with" test.
  EXPECT_EQ(toast.rfind("Progress cannot be saved: ", 0), 0u) << toast;
  EXPECT_NE(toast.find("/dev/null/kelvo/sav.dat"), std::string::npos) << toast;
  // Hidden by hand, so that an empty text after the second failed save proves that no new toast
  // was raised.
  NotificationManager::instance->hideToast();
  MenuManager::SwitchOf(menu->music.get())->SetValue(0);
  Frames(2);
  EXPECT_EQ(ToastText(), "") << "once per run";
  EXPECT_TRUE(data->playerData.music) << "the game goes on with the change in memory";
}

// A damaged "saf.dat" is moved aside at start-up and a new account starts: the menu says what
// was lost and where the old file is kept, and the file is there, unchanged.
TEST(MainMenuStart, ADamagedAccountMovedAsideIsToldWithWhereTheOldFileIs) {
  test_support::HeadlessGame game("menu-damaged");
  const std::string garbage = "not an account at all";
  {
    std::ofstream out(game.dir.path() / "saf.dat", std::ios::binary);
    out << garbage;
  }
  ASSERT_TRUE(game.Boot("Boot"));
  for (int i = 0; i < 600 && SceneManager::GetActiveScene().name() != "Levels/MainMenu"; ++i) game.Frames(1);
  game.Frames(40);
  GameObject* root = GameObject::Find("MainMenu");
  ASSERT_TRUE(root);
  MenuManager* menu = root->GetComponent<MenuManager>();
  ASSERT_TRUE(menu && menu->saveNotice && menu->saveNoticeText);
  EXPECT_TRUE(menu->saveNotice->activeInHierarchy());
  const std::string text = menu->saveNoticeText->text;
  EXPECT_NE(text.find("coins, diamonds and cars"), std::string::npos) << text;
  const size_t at = text.find(game.dir.string() + "/saf.dat.bad");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string path = text.substr(at, text.find('\n', at) - at);
  std::ifstream kept(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, garbage) << "the old file is kept as it was: " << path;
  // Told once: OK closes it, and a return to the menu does not show it again.
  autopilot::UiTapper tap;
  ASSERT_TRUE(tap.Tap("SaveNoticeOk")) << tap.error();
  game.Frames(1);
  tap.Step();
  game.Frames(40);
  EXPECT_FALSE(menu->saveNotice->activeInHierarchy());
  SceneManager::LoadScene("Levels/MainMenu");
  game.Frames(60);
  menu = GameObject::Find("MainMenu")->GetComponent<MenuManager>();
  EXPECT_FALSE(menu->saveNotice->activeInHierarchy());
}

}  // namespace
