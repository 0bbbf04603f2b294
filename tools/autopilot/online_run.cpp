#include "tools/autopilot/online_run.h"

#include <cstdio>
#include <cstdlib>

#include "data/data_manager.h"
#include "data/save_files.h"
#include "engine/core/core.h"
#include "engine/render/render_system.h"
#include "engine/ui/ui.h"
#include "hud/ui_manager_circuit.h"
#include "notify/notifications.h"
#include "online/kelvo_network_manager.h"
#include "online/leader_manager.h"
#include "online/prize_claims.h"
#include "race/race.h"

using namespace kelvo;

namespace autopilot {

namespace {

// Frames a step may take before the run gives up on it (60 frames a second).
constexpr int kStepFrames = 60 * 40;
// Frames between two taps of a button that did not lead on (a covered button, a cover still
// closing).
constexpr int kRetapFrames = 45;
// Frames a tour lingers on the duel's objectives and on the result.
constexpr int kLinger = 150;

// A hidden object counts as absent, so null means that a player could not see it now.
GameObject* Active(const char* name) {
  GameObject* go = GameObject::Find(name);
  return go && go->activeInHierarchy() ? go : nullptr;
}

// Empty means no toast is showing or it has no text. Callers then keep waiting, since a toast is
// their sign of a refusal.
std::string ToastText() {
  NotificationManager* n = NotificationManager::instance.get();
  if (!n || !n->canvasToast || !n->canvasToast->activeInHierarchy()) return {};
  Toast* t = n->canvasToast->GetComponentInChildren<Toast>();
  return t && t->message ? t->message->text : std::string();
}

// Judged by the loading canvas alone; without a notification manager the answer is no.
bool RequestRunning() {
  NotificationManager* n = NotificationManager::instance.get();
  return n && n->canvasLoad && n->canvasLoad->activeInHierarchy();
}

LeaderManager* Screen() {
  GameObject* go = Active("LeaderboardScreen");
  return go ? go->GetComponent<LeaderManager>() : nullptr;
}

UiManagerCircuit* Hud() {
  for (GameObject* go : {GameObject::Find("CircuitInterface")})
    if (go) return go->GetComponent<UiManagerCircuit>();
  return nullptr;
}

// A tour with KELVO_ONLINE_SHOTS=DIR also writes each screen it lingers on as DIR/NAME.png
// (the frame counts of a run vary with the service's answers, so --at cannot find them), in
// the next frame drawn; a headless run has a renderer only with --screenshot.
void TourShot(const char* name) {
  const char* dir = std::getenv("KELVO_ONLINE_SHOTS");
  if (!dir || !*dir) return;
  if (RenderSystem* rs = RenderSystem::instance())
    rs->ScreenshotAt(std::string(dir) + "/" + name + ".png", Time::frameCount() + 1, false);
  else
    KLOG_WARN("online run: no renderer for the tour's screenshots (a headless run needs --screenshot)");
}

}  // namespace

RegistrationState RegistrationVerdict(bool nameStored, bool requestRunning, const std::string& toast,
                                      double secondsWaited, double timeout) {
  if (nameStored) return RegistrationState::Registered;
  if (!requestRunning && !toast.empty()) return RegistrationState::Refused;
  // The client gives up on the request after `timeout`; its failure toast follows at once,
  // so the margin only covers the frames in between.
  if (secondsWaited > timeout + 5) return RegistrationState::NoAnswer;
  return RegistrationState::Waiting;
}

// The press and its release need separate frames, so the release is booked for the next one. When
// TapButton finds nothing to press, no release is booked.
bool OnlineRunner::Tap(const char* objectName) {
  if (!TapButton(objectName)) return false;
  releaseAt_ = frames_ + 1;
  KLOG_INFO("online run: tap %s (frame %d)", objectName, Time::frameCount());
  return true;
}

// The done_ guard keeps the first failure: a second call reports nothing and leaves the exit code
// alone.
void OnlineRunner::Fail(const std::string& message) {
  if (done_) return;
  done_ = true;
  exitCode_ = 1;
  if (onFailure) onFailure(message);
  if (Engine* e = Engine::instance()) e->RequestQuit(1);
}

void OnlineRunner::Report(bool gameOver) {
  done_ = true;
  DataManager* data = DataManager::instance.get();
  UiManagerCircuit* hud = Hud();
  float coin1 = 0, coin2 = 0;
  if (data) {
    // The currencies as saved, not as held in memory.
    auto bytes = ReadWholeFile(Application::persistentDataPath() + data->safeDataFilename, 1 << 20);
    // A missing file becomes an error result, so it takes the same path as one that does not
    // decode: an error is logged and both coins are reported as 0.
    auto safe = bytes ? DecodeSafeFile(*bytes, data->saveSettings()) : nrbf::Result<SafeData>(nrbf::Error{});
    if (safe) {
      coin1 = safe->coin1;
      coin2 = safe->coin2;
    } else {
      KLOG_ERROR("online run: the saved safe record does not read back");
    }
  }
  const CircuitData c = data ? data->currentCircuit : CircuitData();
  // After a game over, time is 0 and won and posted are false whatever the interface holds, so
  // such a line cannot pass for a finished race.
  std::string json = "{\"online\":true,\"circuit\":" + std::to_string(c.circuitid) + ",\"opponent\":\"" +
                     JsonEscape(c.oponentName) + "\",\"opponentTime\":" + JsonNumber(c.oponentTime) +
                     ",\"time\":" + JsonNumber(hud && !gameOver ? hud->finalTime : 0) +
                     ",\"won\":" + (hud && hud->won && !gameOver ? "true" : "false") +
                     ",\"posted\":" + (hud && hud->postAccepted && !gameOver ? "true" : "false") +
                     ",\"coin1\":" + JsonNumber(coin1) + ",\"coin2\":" + JsonNumber(coin2) +
                     (gameOver ? ",\"gameOver\":true}" : "}");
  KLOG_INFO("online run: reported at frame %d", Time::frameCount());
  if (onReport) onReport(json);
  if (Engine* e = Engine::instance()) e->RequestQuit(0);
}

void OnlineRunner::OnFrameEnd() {
  if (done_) return;
  ++frames_;
  ++stepFrames_;
  if (releaseAt_ >= 0 && frames_ >= releaseAt_) {
    Input::InjectMouseButton(0, false);
    releaseAt_ = -1;
    return;
  }
  if (frames_ > options_.maxFrames) return Fail("online run: gave up after " + std::to_string(frames_) + " frames");
  DataManager* data = DataManager::instance.get();
  const bool retap = stepFrames_ % kRetapFrames == 1;
  switch (step_) {
    case Step::Menu:
      if (Screen()) return Go(Step::Screen);
      if (retap) Tap("MultiplayerButton");
      if (stepFrames_ > kStepFrames) return Fail("online run: no multiplayer entry (\"MultiplayerButton\") to tap");
      return;
    case Step::Screen: {
      if (!data) return Fail("online run: no DataManager");
      if (!data->safeData.userName.empty()) return Go(Step::Board);
      if (options_.name.empty()) return Fail("online run: the player has no name yet; give one with --name NAME");
      if (!Active("NameField")) {
        if (stepFrames_ > kStepFrames) return Fail("online run: no name entry (\"NameField\") shown");
        return;
      }
      if (stepFrames_ == 10) Tap("NameField");
      if (stepFrames_ == 14) Input::InjectText(options_.name);
      if (stepFrames_ == 18) {
        Tap("NameOk");
        Go(Step::Registering);
      }
      return;
    }
    case Step::Registering: {
      const double waited =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStart_).count();
      const std::string toast = stepFrames_ > 5 ? ToastText() : std::string();
      switch (RegistrationVerdict(data && !data->safeData.userName.empty(), stepFrames_ <= 5 || RequestRunning(),
                                  toast, waited, KelvoNetworkManager::requestTimeoutSeconds)) {
        case RegistrationState::Registered:
          return Go(Step::Board);
        case RegistrationState::Refused:
          return Fail("online run: the name \"" + options_.name + "\" was not registered: " + toast);
        case RegistrationState::NoAnswer:
          return Fail("online run: no answer to the registration");
        case RegistrationState::Waiting:
          return;
      }
      return;
    }
    case Step::Board: {
      LeaderManager* lm = Screen();
      if (!lm) return Fail("online run: the leaderboard screen closed");
      if (Active("ResultClose") || Active("ResultClose2")) {
        if (retap) Tap(Active("ResultClose") ? "ResultClose" : "ResultClose2");
        return;
      }
      if (lm->raceLeader && !PrizeClaims::inFlight() && !RequestRunning() && stepFrames_ > 30) {
        if (Active("RaceResult") || Active("SeasonResult")) return;  // closing
        if (options_.tour && !toured_) {
          toured_ = true;
          return Go(Step::Tour);
        }
        Tap("LeaderRace");
        ++racePresses_;
        return Go(Step::Starting);
      }
      if (stepFrames_ > 60 && !RequestRunning() && !lm->raceLeader) {
        std::string toast = ToastText();
        if (!toast.empty()) return Fail("online run: the leaderboard did not load: " + toast);
      }
      if (stepFrames_ > kStepFrames) return Fail("online run: the race board never came");
      return;
    }
    case Step::Tour: {
      constexpr int kLook = kLinger;
      if (stepFrames_ == 1) {
        TourShot("board");
        Tap("LeaderSeason");
      }
      if (stepFrames_ == kLook) TourShot("season");
      if (stepFrames_ == 1 + kLook) Tap("LeaderSeason");
      if (stepFrames_ == 1 + 2 * kLook) Tap("LeaderProfile");
      if (stepFrames_ == 3 * kLook) TourShot("profile");
      if (stepFrames_ == 1 + 3 * kLook) Tap("Close");
      if (stepFrames_ > 4 * kLook) Go(Step::Board);
      return;
    }
    case Step::Starting: {
      if (GameManager::instance) return Go(Step::Objectives);
      LeaderManager* lm = Screen();
      if (lm && !lm->starting && stepFrames_ > 5 && !RequestRunning()) {
        // Refused (no run of that opponent): press again, as a player would.
        if (racePresses_ >= 3) return Fail("online run: the race did not start: " + lm->lastStartError);
        if (stepFrames_ > 40 && SceneManager::GetActiveScene().name() == "Levels/MainMenu") {
          Tap("LeaderRace");
          ++racePresses_;
          stepFrames_ = 0;
        }
      }
      if (stepFrames_ > kStepFrames) return Fail("online run: the circuit never loaded");
      return;
    }
    case Step::Objectives:
      if (Active("Play")) {
        // The shot once the card has popped in (the autopilot may press its Play first).
        if (playShownAt_ < 0) playShownAt_ = stepFrames_;
        if (options_.tour && stepFrames_ - playShownAt_ == 16) TourShot("objectives");
        if (options_.tour && stepFrames_ - playShownAt_ < kLinger) return;
        if (retap) Tap("Play");
      } else if (stepFrames_ > 30 && Time::timeScale() > 0) {
        return Go(Step::Racing);
      }
      if (stepFrames_ > kStepFrames) return Fail("online run: no \"Play\" button on the duel's objectives");
      return;
    case Step::Racing: {
      UiManagerCircuit* hud = Hud();
      if (!hud) return Fail("online run: the circuit has no race interface");
      if (hud->menuGameOver && hud->menuGameOver->activeSelf()) return Report(true);
      if (hud->menuVictory && hud->menuVictory->activeSelf()) return Go(Step::Result);
      if (stepFrames_ > 60 * 180) return Fail("online run: the race did not end");
      return;
    }
    case Step::Result: {
      UiManagerCircuit* hud = Hud();
      if (!hud) return Fail("online run: the race interface went away");
      if (hud->postSent && !hud->postAnswered && RequestRunning() && stepFrames_ < kStepFrames) return;
      if (options_.tour && stepFrames_ == kLinger - 1) TourShot("result");
      if (options_.tour && stepFrames_ < kLinger) return;
      return Report(false);
    }
    case Step::Done:
      return;
  }
}

void InstallOnline(Engine& engine, OnlineOptions options) {
  AutopilotSystem::Options pilot;
  pilot.quitWhenDone = false;
  pilot.maxFramesWithoutRace = 1 << 30;  // the menus come first
  // At 60 frames a second this is over 200 days, so the runner's own maxFrames is the limit that
  // ends the run.
  pilot.maxFrames = 1 << 30;
  pilot.skill = options.skill;
  pilot.seed = options.seed;
  engine.AddSystem(std::make_unique<AutopilotSystem>(pilot));
  // Looks at the first character only, and can switch the tour on but not off.
  if (const char* tour = std::getenv("KELVO_ONLINE_TOUR"); tour && *tour == '1') options.tour = true;
  auto runner = std::make_unique<OnlineRunner>(std::move(options));
  runner->onReport = [](const std::string& json) {
    // Standard output gets the JSON line, while failures go to standard error, so a caller can
    // parse the one without filtering the other.
    std::printf("%s\n", json.c_str());
    std::fflush(stdout);
  };
  runner->onFailure = [](const std::string& message) { std::fprintf(stderr, "kelvo-rally: %s\n", message.c_str()); };
  engine.AddSystem(std::move(runner));
}

}  // namespace autopilot
