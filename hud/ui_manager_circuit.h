// UiManagerCircuit: the in-race interface of an online circuit race. It reads the race
// controller (GameManager) and drives the circuit scene's panels: the duel's objectives
// (the player's and the opponent's names and times), the controls and the timer, pause,
// game over and the result panel with "YOU WON!" or "YOU LOST!", the reward in coins and a
// diamond, and the post of an improved time with the recorded run.
//
// WHEN THINGS RUN
//   Start   time scale 0; the cover opens, then the objectives panel shows.
//   Update  game over -> the game-over panel after 3 s; finished -> the result panel after
//           2 s (time, win, post, reward, save); else the timer's tenth.
//
// COINS
//   The reward is added to GameManager.coinsGathered, the whole counter is credited to
//   coin1 once and the counter then set to 0 (a restart in the same scene keeps the coins
//   still uncredited, never the credited ones).
#pragma once

#include <functional>
#include <string>

#include "engine/core/core.h"
#include "engine/ui/ui.h"

class MenuTransitonManager;
namespace kelvo {
struct CircuitData;
}

class UiManagerCircuit : public kelvo::Behaviour {
 public:
  // ---- scene data ----
  kelvo::Ref<kelvo::Text> timer;
  float lastTime = -1;
  kelvo::Ref<kelvo::GameObject> menuObjectives, menuGame, menuTimer, menuPause, menuGameOver, menuVictory,
      menuTransition;
  kelvo::Ref<kelvo::Text> objectivePlayerName, objectivePlayerScore, objectiveOponentName, objectiveOponentScore;
  kelvo::Ref<kelvo::Text> victoryPlayerName, victoryPlayerScore, victoryOponentName, victoryOponentScore;
  kelvo::Ref<kelvo::Text> victoryTitle, coinsA, coinsB;
  kelvo::Ref<kelvo::Image> victoryBanner;  // behind the title: green for a win, red for a loss
  // The line under the objectives' and the result's titles: who the ghost is.
  kelvo::Ref<kelvo::Text> objectiveSubtitle, victorySubtitle;
  // The result's left column: this race's time, large, and how it stands against the rival.
  kelvo::Ref<kelvo::Text> victoryTime, victoryMargin;
  float menuShowTimer = 0;

  // ---- what the last finish did (the headless online run reports it) ----
  float finalTime = 0;         // s, whole milliseconds
  bool won = false;
  bool postSent = false;       // an improved time was posted
  bool postAnswered = false;   // ... and answered (any code)
  bool postAccepted = false;   // ... with c 1

  static constexpr float kVictoryDelay = 2.0f;   // s of frame time after the finish
  static constexpr float kGameOverDelay = 3.0f;  // s after the car's destruction
  static constexpr const char* kWon = "YOU WON!";
  static constexpr const char* kLost = "YOU LOST!";
  static constexpr const char* kRivalLine = "Two laps against the ghost of your rival";
  static constexpr const char* kOwnBestLine = "your own best";
  static constexpr const char* kNoRivalLine = "Nobody on this board yet: two laps to set the time to beat";
  static constexpr const char* kNoTimeText = "no time yet";
  static constexpr const char* kNoRivalText = "no rival yet";
  static constexpr const char* kFirstLine = "The first time on this board";

  void Start() override;
  void Update() override;

  // Buttons.
  void play();
  void pause();
  void reset();
  void respawn() { reset(); }
  void quit();

  // Steps.
  void objectives();
  void gameover();
  void victory();
  // Closes every open panel of the six; `onEnd` runs once per panel closed.
  void hideAll(std::function<void()> onEnd);

  // The race reward for a final time in seconds (the coins added to the counter).
  static int Reward(float finalTime);
  // Race time -> the timer's tenth and the final time's milliseconds, both rounding halves
  // to the even neighbour.
  static float Tenth(float raceTime);
  static int32_t Milliseconds(float raceTime);
  // One decimal, as the timer shows it.
  static std::string TimerText(float t);
  // A duel time as the cards show it: the seconds, or kNoTimeText for a driver without a
  // time (999.999 s, or 0 for no rival).
  static std::string DuelTimeText(float t);
  // True when the ghost is the player's own run (the player leads the board).
  static bool RacingOwnBest(const kelvo::CircuitData& c);
  // The rival's name as the cards show it (kNoRivalText on an empty board).
  static std::string RivalName(const kelvo::CircuitData& c);
  // How `time` stands against the rival's: "0.649 s ahead of Zippy", "... behind ...",
  // "... better than your own best", or kFirstLine without a rival's time.
  static std::string MarginText(float time, const kelvo::CircuitData& c);

 private:
  void Show(kelvo::GameObject* panel);
  bool victoryShown_ = false;
  bool hadFocus_ = true;
};
