/*
 * Plays a run of races through the game's on-screen buttons, as a state machine that is advanced
 * once at the end of each frame. The normal round goes from menu to level list to race to results,
 * then straight into another race or back to the menu. The driving itself belongs to the
 * autopilot: it is rearmed before each race, and its report ends the race state and decides which
 * results button is tapped. Both end states ask the engine to quit, with exit code 0 for a
 * completed run and 1 for a failure.
 */
#include "tools/autopilot/career.h"

#include <cstdio>

#include "ads/house_ads.h"
#include "data/data_manager.h"
#include "data/save_files.h"
#include "engine/core/core.h"
#include "engine/core/number_text.h"
#include "tools/autopilot/autopilot.h"

using namespace kelvo;

namespace autopilot {

namespace {
const char* kMainMenu = "Levels/MainMenu";
std::string LevelLabel(int index) { return "level " + std::to_string(index + 1); }
}  // namespace

// An empty plan leaves garage_ null, which is how the menu state knows to go straight on to the
// levels.
CareerSystem::CareerSystem(Options options, AutopilotSystem& pilot) : options_(options), pilot_(pilot) {
  if (!options_.garage.empty()) garage_ = std::make_unique<GarageRun>(options_.garage, options_.maxWaitFrames);
}

// State changes other than a failure go through here, so wait_ counts frames since the last entry,
// even when a state enters itself again.
void CareerSystem::Enter(State s) {
  state_ = s;
  wait_ = 0;
  lastTapError_.clear();
  if (s == State::Done) {
    std::string line = SummaryFromSaves(races_);
    // The two fields are spliced in before the closing brace, so {"career":true} would become
    // {"career":true,"racedCar":1,"racedColor":2}.
    if (racedCar_ && !line.empty() && line.back() == '}')
      line.insert(line.size() - 1, ",\"racedCar\":" + std::to_string(racedCar_->first) +
                                       ",\"racedColor\":" + std::to_string(racedCar_->second));
    if (onLine) onLine(line);
    if (Engine* e = Engine::instance()) e->RequestQuit(0);
  }
}

// Callers must return right after this, because a later Enter would overwrite the Failed state.
void CareerSystem::Fail(const std::string& why) {
  failure_ = why;
  state_ = State::Failed;
  std::fprintf(stderr, "kelvo-rally: career: %s\n", why.c_str());
  if (Engine* e = Engine::instance()) e->RequestQuit(1);
}

// True means the tap was accepted and the caller may change state. False means either try again
// next frame or, past maxWaitFrames, that the run has just failed.
bool CareerSystem::TapOrWait(const char* name) {
  if (tap_.busy()) return false;
  if (tap_.Tap(name)) return true;
  lastTapError_ = tap_.error();
  if (wait_ > options_.maxWaitFrames) Fail(lastTapError_);
  return false;
}

// Reads the files back instead of using the data in memory, so the line shows what was really
// saved. An unreadable file gives empty stars or null coins plus an error field.
std::string CareerSystem::SummaryFromSaves(int races) {
  DataManager* data = DataManager::instance.get();
  if (!data) return "{\"career\":true,\"levels\":" + std::to_string(races) + ",\"error\":\"no game data\"}";
  SaveFiles files(data->saveSettings());
  auto player = files.readPlayer();
  auto safe = files.readSafe();
  std::string stars = "[";
  if (player) {
    for (size_t i = 0; i < player->stars.size(); ++i) stars += (i ? "," : "") + std::to_string(player->stars[i]);
  }
  stars += "]";
  std::string line = "{\"career\":true,\"levels\":" + std::to_string(races) + ",\"stars\":" + stars;
  line += ",\"coin1\":" + (safe ? ShortDecimal(safe->coin1) : std::string("null"));
  line += ",\"coin2\":" + (safe ? ShortDecimal(safe->coin2) : std::string("null"));
  line += "," + GarageFieldsFromSaves();
  if (!player || !safe) line += ",\"error\":\"the saved files cannot be read\"";
  return line + "}";
}

void CareerSystem::ChooseLevel() {
  DataManager* data = DataManager::instance.get();
  if (!data) return Fail("no game data");
  const auto& stars = data->playerData.stars;
  int target = -1;
  // A level without a stars entry counts as unfinished. Stars of {3, 3, 1} give target 2, whose
  // button is LevelButton3.
  for (size_t i = 0; i < data->levelDatas.size(); ++i)
    if (i >= stars.size() || stars[i] < 3) {
      target = int(i);
      break;
    }
  if (target < 0) {
    Enter(State::Done);
    return;
  }
  const std::string scene = "Levels/" + data->levelDatas[size_t(target)]->levelScene;
  if (!SceneManager::HasScene(scene)) return Fail(LevelLabel(target) + " must be played next but " + scene + " is not in this build");
  const std::string button = "LevelButton" + std::to_string(target + 1);
  if (!TapOrWait(button.c_str())) return;
  if (level_ != target) attempts_ = 0;
  level_ = target;
  // Clears the pilot's reported flag, which would otherwise make the race state count an old
  // report as this race.
  pilot_.Rearm();
  Enter(State::Race);
}

void CareerSystem::AfterRace() {
  // An interstitial meets the career as it meets a player: wait for its close button.
  if (IsShown(ads::kHouseAdCardName)) {
    if (IsShown(ads::kHouseAdCloseName)) TapOrWait(ads::kHouseAdCloseName);
    else if (wait_ > options_.maxWaitFrames) Fail("the advert's close button never appeared");
    return;
  }
  const RaceReport& r = pilot_.report();
  const bool threeStars = r.finished && r.hud && r.stars == 3;
  if (races_ >= options_.races) {
    Enter(State::Done);
    return;
  }
  if (threeStars) {
    if (r.next) {
      if (!TapOrWait("NextButton")) return;
      ++level_;
      attempts_ = 0;
      pilot_.Rearm();
      Enter(State::Race);
    } else {
      if (!TapOrWait("VictoryMenuButton")) return;
      Enter(State::Menu);
    }
    return;
  }
  // attempts_ already includes the race just run: with maxRetries at 3, the first three misses are
  // retried and the fourth fails.
  if (attempts_ >= 1 + options_.maxRetries)
    return Fail(LevelLabel(level_) + ": no three stars after " + std::to_string(options_.maxRetries) + " retries");
  const char* retry = r.gameOver ? "GameOverRetryButton" : r.finished ? "VictoryRetryButton" : nullptr;
  if (!retry) return Fail(LevelLabel(level_) + ": the race did not end (" + r.ToJson() + ")");
  if (!TapOrWait(retry)) return;
  pilot_.Rearm();
  Enter(State::Race);
}

void CareerSystem::OnFrameEnd() {
  tap_.Step();
  if (finished()) return;
  ++wait_;
  const std::string scene = SceneManager::GetActiveScene().name();
  switch (state_) {
    case State::Menu:
      if (scene != kMainMenu) {
        if (wait_ > options_.maxWaitFrames) Fail("the main menu never came (" + scene + ")");
        return;
      }
      if (garage_) {
        const GarageRun::Result g = garage_->Step();
        if (g == GarageRun::Result::Failed) return Fail(garage_->failure());
        if (g == GarageRun::Result::Running) return;
        garage_.reset();
        Enter(State::Menu);
        return;
      }
      if (IsShown("LevelListScreen")) {
        Enter(State::LevelList);
        return;
      }
      if (TapOrWait("PlayButton")) Enter(State::LevelList);
      return;
    case State::LevelList:
      if (tap_.busy()) return;
      if (!IsShown("LevelListScreen")) {
        if (wait_ > options_.maxWaitFrames) Fail("the level list never opened");
        return;
      }
      ChooseLevel();
      return;
    case State::Race:
      // The race is driven in the car and colour chosen in the garage, as the scene shows it.
      if (!raceCarChecked_) {
        // Gives nothing until a car can be recognised in the scene, so the check is repeated each
        // frame until it has been made once for this race.
        if (auto seen = RacedCarAndColour()) {
          raceCarChecked_ = true;
          racedCar_ = seen;
          DataManager* data = DataManager::instance.get();
          const int car = data ? data->playerData.selectedCar : -1, colour = data ? data->playerData.selectedColor : -1;
          if (data && !data->st && (seen->first != car || seen->second != colour))
            return Fail(LevelLabel(level_) + " is raced in car " + std::to_string(seen->first) + " colour " +
                        std::to_string(seen->second) + ", not in the chosen car " + std::to_string(car) + " colour " +
                        std::to_string(colour));
        }
      }
      if (!pilot_.reported()) return;
      raceCarChecked_ = false;
      ++races_;
      ++attempts_;
      Enter(State::Results);
      return;
    case State::Results:
      AfterRace();
      return;
    case State::Done:
    case State::Failed:
      return;
  }
}

}  // namespace autopilot
