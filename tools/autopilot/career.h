// The career runner (kelvo-rally --headless --autoplay --career N): plays the game from the
// boot scene through its real buttons, as a player with one finger would.
//
//   main menu -> PLAY -> level list -> the first level not yet finished with three stars
//   -> (the autopilot taps PLAY on the objectives and drives) -> results
//   -> NEXT when three stars were earned and it is offered, MENU back to the level list when
//      not, RETRY after fewer than three stars or a game over (at most three retries)
//
// for N races. An interstitial that comes up is waited for and closed with its close button.
// Every race prints the autopilot's JSON line; the end prints one line read back from the
// saved files: {"career":true,"levels":N,"stars":[...],"coin1":X,"coin2":Y}. A button that
// is missing or covered, a level that must be played but has no scene, or a level still
// short of three stars after three retries ends the run with a message and exit code 1.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/core/engine_system.h"
#include "tools/autopilot/garage_run.h"
#include "tools/autopilot/ui_tap.h"

namespace autopilot {

class AutopilotSystem;

class CareerSystem final : public kelvo::EngineSystem {
 public:
  struct Options {
    int races = 1;
    int maxRetries = 3;
    int maxWaitFrames = 60 * 90;  // frames any one step may wait (a button that never comes)
    GaragePlan garage;            // --buy / --spin / --seed: the garage before the first race
  };
  CareerSystem(Options options, AutopilotSystem& pilot);
  const char* name() const override { return "career"; }
  void OnFrameEnd() override;

  // The final line, printed once at the end (default: stdout by the app).
  std::function<void(const std::string& line)> onLine;
  bool finished() const { return state_ == State::Done || state_ == State::Failed; }
  bool failed() const { return state_ == State::Failed; }
  const std::string& failure() const { return failure_; }
  int racesRun() const { return races_; }

  // The end line from the saved files of `dataDir` (public for tests).
  static std::string SummaryFromSaves(int races);

 private:
  enum class State { Menu, LevelList, Race, Results, Done, Failed };
  void Fail(const std::string& why);
  void Enter(State s);
  bool TapOrWait(const char* name);
  void ChooseLevel();
  void AfterRace();
  Options options_;
  AutopilotSystem& pilot_;
  UiTapper tap_;
  State state_ = State::Menu;
  int wait_ = 0;        // frames in the current state
  int races_ = 0;
  int level_ = -1;      // table index of the level being played
  int attempts_ = 0;    // races on this level since the last new level
  std::string failure_;
  std::string lastTapError_;
  std::unique_ptr<GarageRun> garage_;  // until the garage part is done
  bool raceCarChecked_ = false;        // the running race's car was compared with the choice
  std::optional<std::pair<int, int>> racedCar_;  // car and colour seen in the last race scene
};

}  // namespace autopilot
