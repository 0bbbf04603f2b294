// UiManager: the in-race interface of a single-player level (game mode 0).
//
// The race controller instantiates it from its `canvas` template when the level scene
// starts. It shows the level's objectives over a frozen world, the race timer and the pause
// button while racing, and at the end the game-over panel or the result panel, where it
// judges the run against the level's row (one star each for the time, every checkpoint and
// the damage limit), keeps the best time, pays coins and diamonds, saves "sav.dat" then
// "saf.dat" and offers the next level when enough stars have been collected.
//
// Buttons call play, pause, reset, respawn, quit and next. Escape (the phone's back button)
// and the window losing focus (the app going to the background) pause a running race;
// coming back shows the objectives with the "PAUSED" ribbon, and PLAY continues.
//
// The practice row ("LevelSetup", reached by an index past the level table) shares level
// index 0 with level 1; a finish there pays the track coins only and stores nothing in level
// 1's stars or best time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "career/race_finish.h"
#include "engine/core/component.h"
#include "engine/core/object.h"

namespace kelvo {
class GameObject;
class Image;
class Text;
}  // namespace kelvo

class UiManager : public kelvo::Behaviour {
 public:
  kelvo::Ref<kelvo::Text> timer;
  float lastTime = 0;
  kelvo::Ref<kelvo::GameObject> menuPause;
  kelvo::Ref<kelvo::GameObject> menuGameOver;
  kelvo::Ref<kelvo::GameObject> menuVictory;
  kelvo::Ref<kelvo::GameObject> menuGame;
  kelvo::Ref<kelvo::GameObject> menuObjectives;
  kelvo::Ref<kelvo::GameObject> menuTimer;
  kelvo::Ref<kelvo::GameObject> menuTransition;
  std::vector<kelvo::Ref<kelvo::Text>> menuVictoryValues;        // [0] time, [1] checkpoints, [2] damage
  std::vector<kelvo::Ref<kelvo::Image>> menuVictoryObjectives;   // the three stars
  std::vector<kelvo::Ref<kelvo::Text>> menuStartObjectives;      // [0] time, [1] checkpoints, [2] damage
  kelvo::Ref<kelvo::Text> coinsA;
  kelvo::Ref<kelvo::Text> coinsB;
  kelvo::Ref<kelvo::Text> menuLevel;
  kelvo::Ref<kelvo::GameObject> nextButton;
  // Beyond the result texts: the stored best time and the "new best" mark.
  kelvo::Ref<kelvo::Text> bestTime;
  kelvo::Ref<kelvo::GameObject> newBest;

  // What the last result panel showed (the autopilot's report and tests read it).
  struct Result {
    bool shown = false;
    int stars = 0;
    float lastTime = 0;
    int coins = 0;     // the "+" coin figure
    int diamonds = 0;
    bool next = false;  // the next-level button is shown
    bool newBest = false;
    bool practice = false;
    float improvement = 0;   // s faster than the best before (0: none before, or not faster)
    std::string unlocked;    // "Level 6 unlocked" when this result reached a level's stars
  };
  const Result& result() const { return result_; }
  // The rules' whole verdict on the last finish (objectives met, stars before, the level
  // opened next, ...), for the results card.
  const kelvo::career::LevelResult& levelResult() const { return level_; }
  // The interface of the active race scene, or null (the autopilot watches it).
  static UiManager* current();

  void Awake() override;
  void OnDestroy() override;
  void Start() override;
  void Update() override;

  void play();
  void pause();
  void reset();
  void respawn();
  void quit();
  void next();

  void objectives();
  void gameover();
  void victory();
  void hideAll(std::function<void()> onEnd);

  // The timer's value for a race time: tenths rounded to the nearest, halves to even.
  static float TimerTenths(float raceTime);

 private:
  void LeaveTo(const std::string& scene);
  bool Racing() const;
  float menuShowTimer = 0;
  Result result_;
  kelvo::career::LevelResult level_;
  bool leaving_ = false;
  bool hadFocus_ = true;
};
