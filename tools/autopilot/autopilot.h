// The autopilot: drives a race through the injected input only, the way a good player does.
//
// Policy: on the ground hold (drive). In the air, predict where the car will land and hold
// or release so that the car's pitch meets the slope of that landing: holding turns the
// nose up, releasing turns it down (the car's own air control). Where the flight leaves room
// for a whole turn that still meets the landing cleanly, it turns one for the boost. The
// decision for a fixed step is injected at the end of the step before, as the Space key.
//
// AutopilotSystem runs the policy on every fixed step once the race scene has its car (so a
// run is the same at every frame rate), works the race interface and reports the result
// once a frame: once when the race ends (finished or game over) or when it gives up, and
// can ask the engine to quit.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/core/engine_system.h"
#include "engine/core/math.h"
#include "tools/autopilot/skill.h"
#include "tools/autopilot/player_models.h"
#include "data/touch_timeline.h"
#include "engine/core/object.h"
#include "tools/autopilot/ui_tap.h"

class Driver;
class GameManager;

namespace autopilot {

struct RaceReport {
  std::string scene;
  std::string policy = "autopilot";  // the hand that drove (player_models.h)
  bool finished = false;
  bool gameOver = false;
  float time = 0;  // GameManager.time, s
  int checkpoints = 0;
  int checkpointsTotal = 0;
  float damage = 0;
  // From the race interface's result panel, when the race had one (hud): this run's stars,
  // the time shown, the "+" coin figure, the diamonds and whether NEXT was offered.
  bool hud = false;
  int stars = 0;
  float lastTime = 0;
  int coins = 0;
  int diamonds = 0;
  bool next = false;
  // A level's own best (race/best_ghost.h): whether its ghost was raced, the ghost's time,
  // this run's time minus it in whole milliseconds at the finish, and whether this run became
  // the stored best.
  bool ownBest = false;  // the level has the own-best component (the fields below are set)
  bool ownBestRaced = false;
  float ownBestTime = 0;
  int ownBestGapMs = 0;
  bool ownBestKept = false;
  // Frames drawn by the engine until the report (the same race at another frame rate draws
  // a different number); 0 leaves it out.
  int64_t frames = 0;
  // With Options::reportRun: the race's touch timeline and its recorded run up to its time,
  // Base64 (data/touch_timeline.h, data/run_codec.h), to compare races across builds.
  std::string touches;
  std::string run;
  // One line of JSON, e.g. {"scene":"Levels/Level3","finished":true,...,"damage":12.5}.
  std::string ToJson() const;
};

// What the policy decided for the next frame, and why (for tests and traces).
struct Decision {
  bool hold = true;
  bool airborne = false;
  float pitchDeg = 0;        // the car's pitch, > 0 nose up; past +-90 when upside down (-180..180)
  float targetPitchDeg = 0;  // the landing's slope along the car's heading, > 0 climbing
  bool landingFound = false;
  float landingSeconds = 0;  // until touch-down, when found
  // A whole turn lands cleanly from here: a backflip held from now on and let go in time.
  bool backflipPossible = false;
  bool turnPlanned = false;  // the plan turns the car a whole turn (for the boost it earns)
};

struct PlanOptions {
  // Plan a whole turn (and the boost it earns) where the flight leaves room for one.
  bool flips = true;
};

// The policy itself: reads the car and the world, returns whether to hold.
Decision Decide(const Driver& car, const PlanOptions& plan = {});

// The car's pitch in degrees, > 0 nose up.
float PitchOf(const kelvo::Quaternion& rotation);

// Presses the button whose object is named `objectName` (active, found by name) at its
// centre on the screen; the caller releases the mouse button a frame later. False when no
// such button is shown.
bool TapButton(const char* objectName);
// JSON text of a number (three decimals at most, no trailing zeros) and of a string's body.
std::string JsonNumber(float v);
std::string JsonEscape(const std::string& text);

// The play button of a race's objectives panel, which a race waits behind, frozen.
inline constexpr const char* kPlayButton = "Play";

class AutopilotSystem final : public kelvo::EngineSystem {
 public:
  struct Options {
    bool quitWhenDone = true;  // RequestQuit once reported
    // Give up after this much race time (s) or this many frames without a race.
    float maxRaceSeconds = 120.0f;
    int maxFramesWithoutRace = 600;
    // ... or after this many frames in all (a world frozen by a screen nobody dismisses).
    int maxFrames = 60 * 300;
    // Driving skill, 0..1 (tools/autopilot/skill.h): 1 drives as well as the policy can;
    // lower drives slower and less exactly. Deterministic for a given skill and seed.
    float skill = 1.0f;
    uint32_t seed = 0;
    // The hand that carries out the plan (the autopilot's own by default).
    PlayerOptions player;
    // Fixed steps the car stands settled before the first touch (tests vary the start with it).
    int settleFrames = 10;
    // With a race interface: tap its PLAY button on the objectives (as a player does), and
    // after the race report only once its result or game-over panel is shown.
    bool useInterface = true;
    int maxFramesForPanels = 60 * 20;
    // Touch timelines to play instead of the policy: from the car's first step in each race
    // scene, a finger goes down and up on the steps the timeline says, through the input
    // (as a player's would, stamped on the race's steps, so every frame rate reads it the
    // same); a circuit plays the timeline of its number, else the first. Their restarts are
    // not played: a timeline with any is the caller's to refuse.
    std::vector<kelvo::TouchTimeline> touches;
    bool reportRun = false;  // the report carries the touches and the recorded run
  };
  AutopilotSystem() : AutopilotSystem(Options{}) {}
  explicit AutopilotSystem(Options options)
      : options_(options), skill_(options.skill, options.seed), hand_(options.player) {}
  const char* name() const override { return "autopilot"; }

  void OnFrameEnd() override;
  void OnFixedStep(float fixedDeltaTime) override;

  // Called once with the result (default: nothing; the app prints the JSON line).
  std::function<void(const RaceReport&)> onReport;
  bool reported() const { return reported_; }
  const RaceReport& report() const { return report_; }
  const Decision& lastDecision() const { return last_; }
  const PlayerModel& hand() const { return hand_; }
  // Ready for another race (the career runner): the race that was reported is ignored until
  // it restarts or another race scene takes over.
  void Rearm();
  // Why the interface could not be used (a PLAY button that is missing or covered), or "".
  const std::string& interfaceError() const { return interfaceError_; }

 private:
  void Report(GameManager* gm, bool finished, bool gameOver);
  void PlayTimeline();
  Options options_;
  kelvo::Ref<GameManager> timelineRace_;  // the race the timeline plays in...
  const kelvo::TouchTimeline* timeline_ = nullptr;  // ... the one it plays
  size_t timelineNext_ = 0;               // ... its next event
  bool timelineHeld_ = false;
  SkillModel skill_;
  bool tapping_ = false;  // the mouse button is down for a tap
  bool reported_ = false;
  int framesWithoutRace_ = 0;
  int frames_ = 0;
  int settledFrames_ = 0;     // fixed steps on its wheels before the start
  bool interfaceDone_ = false;  // the objectives are behind it (the race can start)...
  kelvo::Ref<GameManager> interfaceRace_;  // ... in this race
  RaceReport report_;
  Decision last_;
  PlayerModel hand_;
  // The race interface (tools/autopilot/race_interface.cpp).
  bool InterfaceStep(GameManager* gm);
  bool InterfaceResultReady(GameManager* gm);
  static void AddInterfaceResult(RaceReport& report);
  UiTapper tap_;
  int panelFrames_ = 0;
  kelvo::Ref<GameManager> reportedRace_;
  bool waitRestart_ = false;
  std::string interfaceError_;
};

}  // namespace autopilot
