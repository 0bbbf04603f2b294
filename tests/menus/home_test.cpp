// The hidden character in a real race scene with the real car: the park clock, the button
// chain and the typed name through the panel's own buttons and input, the respawn hold,
// and taps on the panel that must not drive the car away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/ui/ui.h"
#include "menus/home.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "vehicle/driver.h"

using namespace kelvo;

namespace {

// The character stands at the start line, so the car waiting there is in its zone.
constexpr const char* kTrack =
    "width 10\nterrain 7\ncharacter\nstraight 80\ncheckpoint\nstraight 40\nfinish\nstraight 80\n";

class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(levels_.path());
    std::ofstream(levels_.path() / "Level1.track") << kTrack;
    ::setenv("KELVO_LEVELS_DIR", levels_.string().c_str(), 1);
    game = std::make_unique<test_support::HeadlessGame>("home");
    ASSERT_TRUE(game->Boot("Levels/Level1"));
    ASSERT_TRUE(game->StartRace());
    Frames(2);
    gm = test_support::HeadlessGame::race();
    ASSERT_TRUE(gm);
    car = Driver::current();
    ASSERT_TRUE(car);
    GameObject* zone = GameObject::Find("Home");
    ASSERT_TRUE(zone);
    home = zone->GetComponent<Home>();
    ASSERT_TRUE(home);
    home->time = 0;  // parked time counts from when the race runs (after PLAY)
    data = test_support::HeadlessGame::data();
    ASSERT_TRUE(data);
  }
  void TearDown() override {
    game.reset();
    ::unsetenv("KELVO_LEVELS_DIR");
  }
  void Frames(int n) { game->Frames(n); }
  void Seconds(float s) { Frames(int(s * 60.0f + 0.5f)); }
  bool PanelShown() const { return home->st && home->st->activeInHierarchy(); }
  bool Shown(const Ref<GameObject>& go) const { return go && go->activeInHierarchy(); }
  std::string Line() const { return home->stResponse ? home->stResponse->text : std::string(); }
  // Moves the car, at rest, `z` metres down the road.
  void PlaceCar(float z) {
    Rigidbody* body = car->rb.get();
    body->SetPosition({0, 0.95f, z});
    body->SetRotation(Quaternion::identity());
    body->SetVelocity({});
    body->SetAngularVelocity({});
    Frames(2);
  }
  Vector2 ScreenCentre(GameObject& go) {
    auto* rt = go.GetComponent<RectTransform>();
    Vector3 c[4];
    rt->GetWorldCorners(c);
    return {(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f};
  }
  // A finger's tap: down for 150 ms, then up.
  void Tap(GameObject& go) {
    Vector2 at = ScreenCentre(go);
    Input::InjectMousePosition(at);
    Input::InjectMouseButton(0, true);
    Frames(9);
    Input::InjectMouseButton(0, false);
    Frames(2);
  }
  void Click(bool yes) { Tap(*(yes ? home->yesButton : home->noButton).get()); }
  // Types into the answer box through the keyboard, Return to finish.
  void Type(const std::string& text) {
    GameObject* field = home->input.get();
    ASSERT_TRUE(field && field->activeInHierarchy());
    auto* input = field->GetComponent<InputField>();
    input->SetText("");
    if (!input->isFocused()) Tap(*field);
    ASSERT_TRUE(input->isFocused());
    for (char c : text) {
      if (c == ' ') {
        // The space bar also drives the car: typing must not.
        Input::InjectKey(KeyCode::Space, true);
        Input::InjectText(" ");
        Frames(3);
        Input::InjectKey(KeyCode::Space, false);
        Frames(1);
      } else {
        Input::InjectText(std::string(1, c));
        Frames(1);
      }
    }
    Input::InjectKey(KeyCode::Return, true);
    Frames(1);
    Input::InjectKey(KeyCode::Return, false);
    Frames(2);
  }
  void OpenDialogue() {
    Seconds(5.2f);
    ASSERT_TRUE(PanelShown());
  }
  void ReachTheName() {
    OpenDialogue();
    for (bool yes : {true, true, false, false, true, true, true, true}) Click(yes);
    ASSERT_EQ(data->stperson, 8);
  }

  test_support::TempDataDir levels_{"home-levels"};
  std::unique_ptr<test_support::HeadlessGame> game;
  GameManager* gm = nullptr;
  Driver* car = nullptr;
  Home* home = nullptr;
  DataManager* data = nullptr;
};

TEST_F(HomeTest, ThePanelOpensOnlyAfterMoreThanFiveSecondsParkedAndLeavingRestartsTheCount) {
  EXPECT_EQ(Line(), "hi!");
  Seconds(4.8f);
  EXPECT_FALSE(PanelShown()) << "5 s or less never opens it";
  PlaceCar(45.0f);  // out of the zone
  EXPECT_FALSE(PanelShown());
  EXPECT_EQ(home->time, 0.0f);
  PlaceCar(0.0f);
  Seconds(4.8f);
  EXPECT_FALSE(PanelShown()) << "coming back counts from 0";
  Seconds(0.4f);
  EXPECT_TRUE(PanelShown());
  EXPECT_EQ(Line(), "hi!");
  EXPECT_EQ(home->yes->text, "Hi");
  EXPECT_EQ(home->no->text, "Bye");
  EXPECT_TRUE(Shown(home->yesButton) && Shown(home->noButton));
  EXPECT_FALSE(Shown(home->input));
}

TEST_F(HomeTest, ButtonSequencesThroughThePanel) {
  struct Case {
    std::vector<bool> clicks;  // true: the yes button
    int step;                  // stperson after them
    const char* line;          // the character's line
  };
  const Case cases[] = {
      {{false}, -1, "see you"},
      {{true}, 1, "do you need help?"},
      {{true, false}, -1, "have a good day"},
      {{true, true, true}, -1, "sure... have fun"},
      {{true, true, false, true}, -1, "i call it a feature"},
      {{true, true, false, false}, 4, "I can give you a new perspective"},
      {{true, true, false, false, false}, -1, "well, good luck then"},
      {{true, true, false, false, true, false}, -1, "be gone heretic"},
      {{true, true, false, false, true, true, false}, -1, "this is no place for greed"},
      {{true, true, false, false, true, true, true}, 7, "Are you sure? \n (ALL YOUR PROGRESS WILL BE DELETED)"},
      {{true, true, false, false, true, true, true, false}, -1, "pathetic, you lack discipline"},
      {{true, true, false, false, true, true, true, true}, 8, "NOW NAME YOUR MASTER!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.clicks));
    data->stperson = 0;  // a new run of the game
    home->st->SetActive(false);
    home->yesButton->SetActive(true);
    home->noButton->SetActive(true);
    home->input->SetActive(false);
    PlaceCar(45.0f);
    PlaceCar(0.0f);
    OpenDialogue();
    for (bool yes : c.clicks) Click(yes);
    EXPECT_EQ(data->stperson, c.step);
    EXPECT_EQ(Line(), c.line);
    EXPECT_TRUE(PanelShown()) << "the panel stays until the player drives off";
    EXPECT_EQ(Shown(home->yesButton), c.step >= 0 && c.step < 8);
    EXPECT_EQ(Shown(home->input), c.step == 8);
    // The buttons do nothing once the chain is over.
    if (c.step == -1 || c.step == 8) {
      home->yesClick();
      home->noClick();
      EXPECT_EQ(data->stperson, c.step);
    }
  }
}

TEST_F(HomeTest, TypedAnswers) {
  struct Case {
    const char* typed;
    const char* reply;  // null: one of the nine wrong-answer lines
    bool unlocked;
  };
  const Case cases[] = {
      {"nothing", nullptr, false},
      {"", "NOW NAME YOUR MASTER!", false},
      {" tovel", "hummm, maybe...", false},
      {"tovel ", "hummm, maybe...", false},
      {"tov", "hummm, maybe...", false},
      {"TOVEL", "YES! \n I'M GLAD YOU KNOW YOUR PLACE!", true},
  };
  ReachTheName();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    data->st = true;  // as if the menu switch had turned it on
    Type(c.typed);
    if (c.reply) {
      EXPECT_EQ(Line(), c.reply);
    } else {
      EXPECT_NE(std::find(Home::kWrongReplies.begin(), Home::kWrongReplies.end(), Line()), Home::kWrongReplies.end())
          << Line();
    }
    EXPECT_EQ(data->st, c.unlocked) << "every attempt switches the mode off until the answer is right";
    EXPECT_EQ(data->playerData.secret == kSecretUnlockMarker, c.unlocked);
    EXPECT_EQ(data->stperson, c.unlocked ? -1 : 8);
    EXPECT_EQ(Shown(home->input), !c.unlocked) << "the input stays open after a wrong answer";
    ASSERT_TRUE(home->stUnlocked);
    EXPECT_EQ(Shown(Ref<GameObject>(&home->stUnlocked->gameObject())), c.unlocked)
        << "a success says what it has unlocked";
    if (c.unlocked) EXPECT_EQ(home->stUnlocked->text, Home::kUnlocked);
  }
  // The marker was saved: a new start of the game reads it back.
  DataManager::PlayerData saved = data->playerData;
  data->playerData.secret = 0;
  data->loadData();
  EXPECT_EQ(data->playerData.secret, kSecretUnlockMarker);
  EXPECT_EQ(data->playerData.stars, saved.stars) << "nothing else changes";
}

TEST_F(HomeTest, TheRespawnTimerIsHeldOnlyWhileTheDialogueWaitsOrRuns) {
  struct Case {
    int step;
    bool held;
  };
  for (const Case& c : {Case{0, true}, Case{3, true}, Case{8, true}, Case{-1, false}}) {
    SCOPED_TRACE(c.step);
    data->stperson = c.step;
    car->respawnTimer = 1.5f;
    Frames(2);  // two frames of 1/60 s always hold a physics step
    EXPECT_EQ(car->respawnTimer == 0.0f, c.held);
  }
  // Left in the middle of the chain: the panel goes and does not come back, but the hold stays.
  data->stperson = 0;
  OpenDialogue();
  Click(true);
  PlaceCar(45.0f);
  EXPECT_FALSE(PanelShown());
  PlaceCar(0.0f);
  Seconds(6.0f);
  EXPECT_FALSE(PanelShown()) << "the panel opens only at step 0";
  car->respawnTimer = 1.5f;
  Frames(2);  // two frames of 1/60 s always hold a physics step
  EXPECT_EQ(car->respawnTimer, 0.0f);
  // After a failure, staying neither reopens the panel nor holds the timer.
  home->noClick();
  PlaceCar(45.0f);
  PlaceCar(0.0f);
  Seconds(6.0f);
  EXPECT_FALSE(PanelShown());
  car->respawnTimer = 1.5f;
  Frames(2);  // two frames of 1/60 s always hold a physics step
  EXPECT_EQ(car->respawnTimer, 1.5f);
}

// One-touch driving: a tap on the panel's buttons or typing a space must not drive the car
// away from the character, which would end the dialogue.
TEST_F(HomeTest, TapsAndTypingOnThePanelDoNotDrive) {
  gm->started = true;  // the player drove here and stopped
  Seconds(0.5f);
  const Vector3 parked = car->transform().position();
  ReachTheName();
  Type("tov el");
  EXPECT_EQ(Line(), "hummm, maybe...");
  EXPECT_LT(Vector3::Distance(car->transform().position(), parked), 0.05f);
  EXPECT_LT(car->currentSpeed, 0.5f);
  EXPECT_TRUE(PanelShown());
  // A touch beside the panel still drives.
  Input::InjectMousePosition({640, 650});
  Input::InjectMouseButton(0, true);
  Seconds(1.0f);
  Input::InjectMouseButton(0, false);
  Frames(1);
  EXPECT_GT(car->currentSpeed, 10.0f);
}

}  // namespace
