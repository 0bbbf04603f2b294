// Headless online play (kelvo-rally --headless --autoplay --online --name NAME): from the
// boot scene through the real buttons, as a player with one finger would:
//   1. the multiplayer entry of the main menu ("MultiplayerButton");
//   2. without a name yet: the name field, NAME typed, "NameOk"; a refusal ends the run
//      with the service's message;
//   3. prize panels closed ("ResultClose", "ResultClose2") once the board has come;
//   4. the race button ("LeaderRace"); a refused start (no run of the chosen opponent) is
//      pressed again, which asks for a circuit without an opponent;
//   5. in the circuit, "Play" on the duel's objectives, then the autopilot drives;
//   6. on the result (or game-over) panel, once the post is answered: one JSON line
//        {"online":true,"circuit":K,"opponent":"...","opponentTime":T,"time":T2,
//         "won":true|false,"posted":true|false,"coin1":X,"coin2":Y}
//      (plus "gameOver":true after a game over; coins read back from "saf.dat"), exit 0.
// Anything that does not come (a button, the service) ends the run with a message naming
// it and exit code 1.
// `tour` (KELVO_ONLINE_TOUR=1, for screenshots and demos): before the race, the season board
// ("LeaderSeason"), back to the race board, and the player's own profile ("LeaderProfile",
// closed with its "Close"), then the duel's objectives and the result, each shown for
// 150 frames; with KELVO_ONLINE_SHOTS=DIR each of them is also written as DIR/NAME.png
// (board, season, profile, objectives, result).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/engine_system.h"
#include "tools/autopilot/autopilot.h"

namespace autopilot {

// What a run waiting on its registration makes of this frame: the service's answer is taken
// whenever it comes (the name stored, or its refusal on the toast); "no answer" only once
// `secondsWaited` of real time exceed the client's request time-out `timeout` (plus a
// margin), however many frames ran meanwhile.
enum class RegistrationState { Waiting, Registered, Refused, NoAnswer };
RegistrationState RegistrationVerdict(bool nameStored, bool requestRunning, const std::string& toast,
                                      double secondsWaited, double timeout);

struct OnlineOptions {
  std::string name;        // registered when the player has no name yet
  float skill = 1.0f;      // the autopilot's driving skill (AutopilotSystem::Options::skill)
  uint32_t seed = 0;
  int maxFrames = 60 * 240;  // the whole run
  bool tour = false;
};

class OnlineRunner final : public kelvo::EngineSystem {
 public:
  explicit OnlineRunner(OnlineOptions options) : options_(std::move(options)) {}
  const char* name() const override { return "online-runner"; }
  void OnFrameEnd() override;

  // The JSON line (default: printed by the app) and the failure message.
  std::function<void(const std::string& json)> onReport;
  std::function<void(const std::string& message)> onFailure;
  bool done() const { return done_; }
  int exitCode() const { return exitCode_; }

 private:
  enum class Step { Menu, Screen, Registering, Board, Tour, Starting, Objectives, Racing, Result, Done };
  bool Tap(const char* objectName);
  void Fail(const std::string& message);
  void Report(bool gameOver);

  OnlineOptions options_;
  Step step_ = Step::Menu;
  int frames_ = 0;
  int stepFrames_ = 0;  // frames in the current step
  std::chrono::steady_clock::time_point stepStart_ = std::chrono::steady_clock::now();
  int racePresses_ = 0;
  int releaseAt_ = -1;  // frame at which an injected press is released
  bool toured_ = false;
  int playShownAt_ = -1;  // the objectives step's frame at which its "Play" showed
  bool done_ = false;
  int exitCode_ = 0;
  AutopilotSystem* pilot_ = nullptr;
  void Go(Step s) {
    step_ = s;
    stepFrames_ = 0;
    stepStart_ = std::chrono::steady_clock::now();
  }
};

// Adds the autopilot (driving once a race runs, never quitting by itself) and the runner,
// which prints the JSON line or the failure and quits the engine with its exit code.
void InstallOnline(kelvo::Engine& engine, OnlineOptions options);

}  // namespace autopilot
