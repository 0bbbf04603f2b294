// [Hud][UiManagerCircuit] The circuit race's interface in a real circuit scene: frozen behind
// the duel's objectives until play, the timer's tenths, the result after 2 s with the win
// rule and the reward, game over after 3 s paying nothing, restart and pause.
#include <gtest/gtest.h>

#include "data/data_manager.h"
#include "hud/result_card.h"
#include "hud/ui_manager_circuit.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "tools/autopilot/autopilot.h"

namespace kelvo {
namespace {

TEST(UiManagerCircuitRules, RewardAndRounding) {
  struct Case {
    float time;
    int reward;
  };
  for (const Case& c : {Case{45.7f, 22}, Case{78.9f, 6}, Case{79.2f, 5}, Case{85.0f, 5}, Case{30.0f, 30}})
    EXPECT_EQ(UiManagerCircuit::Reward(c.time), c.reward) << c.time;
  struct Round {
    float raceTime;
    int32_t ms;
    const char* timer;
  };
  // Halves go to the even neighbour: 12.0625 s is 12062.5 ms, 0.25 s is 2.5 tenths.
  for (const Round& r : {Round{12.0625f, 12062, "12.1"}, Round{27.7835f, 27784, "27.8"}, Round{0.25f, 250, "0.2"},
                         Round{0.75f, 750, "0.8"}, Round{59.99949f, 59999, "60.0"}}) {
    EXPECT_EQ(UiManagerCircuit::Milliseconds(r.raceTime), r.ms) << r.raceTime;
    EXPECT_EQ(UiManagerCircuit::TimerText(UiManagerCircuit::Tenth(r.raceTime)), r.timer) << r.raceTime;
  }
}

class CircuitHudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(game.Boot("Levels/Circuit1"));
    game.Frames(5, 1.0f / 60);
    gm = game.race();
    ASSERT_TRUE(gm);
    GameObject* root = GameObject::Find("CircuitInterface");
    ASSERT_TRUE(root);
    ui = root->GetComponent<UiManagerCircuit>();
    ASSERT_TRUE(ui);
    data = game.data();
    // No post: the player's best is better than any of these times.
    data->currentCircuit.playerName = "Me";
    data->currentCircuit.playerTime = 1.0f;
    data->currentCircuit.oponentName = "Rival";
    data->currentCircuit.oponentTime = 42.5f;
  }
  void Play() {
    for (int i = 0; i < 120 && Time::timeScale() == 0; ++i) {
      if (i % 20 == 10) autopilot::TapButton(autopilot::kPlayButton);
      if (i % 20 == 11) Input::InjectMouseButton(0, false);
      game.Frames(1, 1.0f / 60);
    }
    Input::InjectMouseButton(0, false);
    game.Frames(30, 1.0f / 60);
  }
  void Seconds(float s) { game.Frames(int(s * 60), 1.0f / 60); }

  test_support::HeadlessGame game{"circuit-hud"};
  GameManager* gm = nullptr;
  UiManagerCircuit* ui = nullptr;
  DataManager* data = nullptr;
};

TEST_F(CircuitHudTest, TheDuelWaitsFrozenBehindItsObjectivesUntilPlay) {
  Seconds(1);
  EXPECT_EQ(Time::timeScale(), 0.0f);
  ASSERT_TRUE(ui->menuObjectives->activeSelf());
  ui->objectives();  // the texts as the current race holds them now
  EXPECT_EQ(ui->objectiveOponentName->text, "Rival");
  EXPECT_EQ(ui->objectiveOponentScore->text, "42.5");
  EXPECT_EQ(ui->objectivePlayerScore->text, "1");
  EXPECT_EQ(gm->time, 0.0f);
  Play();
  EXPECT_EQ(Time::timeScale(), 1.0f);
  EXPECT_FALSE(ui->menuObjectives->activeSelf());
  EXPECT_TRUE(ui->menuGame->activeSelf());
  EXPECT_TRUE(ui->menuTimer->activeSelf());
  // The timer writes only a changed tenth.
  gm->started = true;
  ui->timer->text = "untouched";
  gm->time = 3.21f;
  game.Frames(1, 0.0f);
  EXPECT_EQ(ui->timer->text, "3.2");
  ui->timer->text = "untouched";
  gm->time = 3.24f;
  game.Frames(1, 0.0f);
  EXPECT_EQ(ui->timer->text, "untouched") << "same tenth";
  // Pause brings the objectives back over a frozen world.
  ui->pause();
  Seconds(1);
  EXPECT_EQ(Time::timeScale(), 0.0f);
  EXPECT_TRUE(ui->menuObjectives->activeSelf());
  EXPECT_FALSE(ui->menuGame->activeSelf());
}

TEST_F(CircuitHudTest, AFinishShowsTheResultAfterTwoSecondsWithTheWinRuleAndTheReward) {
  struct Case {
    float opponent;
    const char* title;
  };
  const Case cases[] = {{42.5f, "YOU LOST!"}, {45.7f, "YOU LOST!"}, {50.0f, "YOU WON!"}, {0.0f, "YOU WON!"}};
  Play();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opponent);
    data->currentCircuit.oponentTime = c.opponent;
    const float coin1 = data->safeData.coin1, coin2 = data->safeData.coin2;
    gm->coinsGathered = 3;
    gm->started = true;
    gm->time = 45.7f;
    gm->finished = true;
    Seconds(1.9f);
    EXPECT_FALSE(ui->menuVictory->activeSelf()) << "not before 2 s";
    EXPECT_FALSE(ui->menuGame->activeSelf()) << "the controls close at the finish";
    Seconds(0.3f);
    ASSERT_TRUE(ui->menuVictory->activeSelf());
    EXPECT_EQ(ui->victoryTitle->text, c.title);
    EXPECT_EQ(ui->victoryPlayerScore->text, "45.7");
    ResultCard* card = ui->GetComponent<ResultCard>();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->counting()) << "the reward counts up";
    Seconds(1.5f);
    EXPECT_FALSE(card->counting());
    EXPECT_EQ(ui->coinsA->text, "+25") << "3 on the track, 5, and (80 - 45) / 2";
    EXPECT_EQ(ui->coinsB->text, "+1");
    EXPECT_EQ(card->coinTotal->text, std::to_string(int(data->safeData.coin1))) << "into the top bar's total";
    EXPECT_EQ(data->safeData.coin1, coin1 + 25);
    EXPECT_EQ(data->safeData.coin2, coin2 + 1);
    EXPECT_EQ(gm->coinsGathered, 0) << "credited, so a restart does not credit them again";
    EXPECT_FALSE(gm->recordRace) << "the recording stops";
    EXPECT_FALSE(ui->postSent) << "no better than the player's best";
    // A restart: the controls again, no objectives, the delay cleared.
    ui->reset();
    Seconds(1);
    EXPECT_FALSE(ui->menuVictory->activeSelf());
    EXPECT_TRUE(ui->menuGame->activeSelf());
    EXPECT_FALSE(ui->menuObjectives->activeSelf());
    EXPECT_TRUE(gm->recordRace) << "a new recording";
    EXPECT_EQ(ui->menuShowTimer, 0.0f);
  }
}

TEST_F(CircuitHudTest, EscapeAndLosingFocusPauseTheRaceAsInALevel) {
  Play();
  gm->started = true;
  for (const char* how : {"Escape", "focus lost"}) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(ui->menuGame->activeSelf());
    ASSERT_EQ(Time::timeScale(), 1.0f);
    if (std::string(how) == "Escape") {
      Input::InjectKey(KeyCode::Escape, true);
      game.Frames(1, 1.0f / 60);
      Input::InjectKey(KeyCode::Escape, false);
    } else {
      Application::SetFocused(false);
      game.Frames(1, 1.0f / 60);
      Application::SetFocused(true);
    }
    EXPECT_EQ(Time::timeScale(), 0.0f);
    Seconds(0.5f);
    EXPECT_TRUE(ui->menuObjectives->activeSelf());
    EXPECT_FALSE(ui->menuGame->activeSelf());
    // Escape on the paused card resumes.
    Input::InjectKey(KeyCode::Escape, true);
    game.Frames(1, 1.0f / 60);
    Input::InjectKey(KeyCode::Escape, false);
    Seconds(0.5f);
    EXPECT_EQ(Time::timeScale(), 1.0f);
    EXPECT_TRUE(ui->menuGame->activeSelf());
  }
}

TEST_F(CircuitHudTest, TheCardsSayWhatEachTimeIsAndWhenTheGhostIsThePlayersOwnBest) {
  struct Case {
    const char* what;
    std::string opponent;
    float playerTime, opponentTime;
    std::string playerText, opponentText, objectiveLine, resultLine;
  };
  const Case cases[] = {
      {"a rival", "Rival", 30.5f, 42.5f, "30.5", "42.5", UiManagerCircuit::kRivalLine, ""},
      {"the player's own run", "Me", 27.65f, 27.65f, "27.65", "27.65", UiManagerCircuit::kOwnBestLine,
       UiManagerCircuit::kOwnBestLine},
      {"no time yet on either side", "N/A", 999.999f, 999.999f, UiManagerCircuit::kNoTimeText,
       UiManagerCircuit::kNoTimeText, UiManagerCircuit::kRivalLine, ""},
      {"an empty board: no rival", "", 999.999f, 0.0f, UiManagerCircuit::kNoTimeText, UiManagerCircuit::kNoTimeText,
       UiManagerCircuit::kNoRivalLine, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    data->currentCircuit.oponentName = c.opponent;
    data->currentCircuit.playerTime = c.playerTime;
    data->currentCircuit.oponentTime = c.opponentTime;
    ui->objectives();
    EXPECT_EQ(ui->objectivePlayerScore->text, c.playerText);
    EXPECT_EQ(ui->objectiveOponentScore->text, c.opponentText);
    EXPECT_EQ(ui->objectiveSubtitle->text, c.objectiveLine);
    EXPECT_EQ(ui->objectiveOponentName->text, c.opponent.empty() ? UiManagerCircuit::kNoRivalText : c.opponent)
        << "an empty board names no rival, and says so";
  }
  // The result: this race's time beside the rival's, and the line when racing one's own best.
  Play();
  data->currentCircuit.oponentName = "Me";
  data->currentCircuit.playerTime = 1.0f;
  data->currentCircuit.oponentTime = 27.65f;
  gm->started = true;
  gm->time = 27.666f;
  gm->finished = true;
  Seconds(2.2f);
  ASSERT_TRUE(ui->menuVictory->activeSelf());
  EXPECT_EQ(ui->victoryPlayerScore->text, "27.666") << "this race's time";
  EXPECT_EQ(ui->victoryOponentScore->text, "27.65");
  EXPECT_EQ(ui->victorySubtitle->text, UiManagerCircuit::kOwnBestLine);
  EXPECT_EQ(ui->victoryTitle->text, UiManagerCircuit::kLost);
  EXPECT_EQ(ui->victoryTime->text, "27.666 s") << "large in the card's left half";
  EXPECT_EQ(ui->victoryMargin->text, "0.016 s short of your own best");
}

TEST(UiManagerCircuitRules, TheResultSaysHowTheTimeStandsAgainstTheRival) {
  auto circuit = [](std::string rival, float rivalTime) {
    CircuitData c;
    c.playerName = "Me";
    c.oponentName = std::move(rival);
    c.oponentTime = rivalTime;
    return c;
  };
  const struct {
    const char* what;
    CircuitData c;
    float time;
    std::string line;
  } cases[] = {
      {"ahead", circuit("Zippy", 38.46f), 37.811f, "0.649 s ahead of Zippy"},
      {"behind", circuit("Zippy", 37.5f), 37.811f, "0.311 s behind Zippy"},
      {"level", circuit("Zippy", 37.811f), 37.811f, "Level with Zippy"},
      {"over a second", circuit("Zippy", 40.0f), 37.811f, "2.189 s ahead of Zippy"},
      {"own best beaten", circuit("Me", 38.0f), 37.811f, "0.189 s better than your own best"},
      {"an empty board", circuit("", 0.0f), 37.811f, UiManagerCircuit::kFirstLine},
      {"a rival without a time", circuit("N/A", 999.999f), 37.811f, UiManagerCircuit::kFirstLine},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(UiManagerCircuit::MarginText(k.time, k.c), k.line);
  }
  EXPECT_EQ(UiManagerCircuit::DuelTimeText(44.319435f), "44.319") << "to the millisecond";
  EXPECT_EQ(UiManagerCircuit::DuelTimeText(27.65f), "27.65");
  EXPECT_EQ(UiManagerCircuit::RivalName(circuit("", 0)), UiManagerCircuit::kNoRivalText);
  EXPECT_EQ(UiManagerCircuit::RivalName(circuit("Zippy", 1)), "Zippy");
}

TEST_F(CircuitHudTest, AGameOverShowsItsPanelAfterThreeSecondsAndPaysNothing) {
  Play();
  const float coin1 = data->safeData.coin1;
  gm->started = true;
  gm->gameOver = true;
  gm->finished = true;  // game over takes precedence
  Seconds(2.9f);
  EXPECT_FALSE(ui->menuGameOver->activeSelf());
  Seconds(0.3f);
  EXPECT_TRUE(ui->menuGameOver->activeSelf());
  EXPECT_FALSE(ui->menuVictory->activeSelf());
  EXPECT_FALSE(gm->recordRace);
  EXPECT_EQ(data->safeData.coin1, coin1);
  EXPECT_FALSE(ui->postSent);
}

}  // namespace
}  // namespace kelvo
