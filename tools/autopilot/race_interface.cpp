// The autopilot and the race interface: it taps PLAY on the objectives through the UI (the
// race cannot start otherwise: the objectives freeze the world) and, after the race, waits
// for the result or game-over panel and reads what it shows.
#include "engine/core/core.h"
#include "hud/ui_manager.h"
#include "race/best_ghost.h"
#include "race/race.h"
#include "tools/autopilot/autopilot.h"

using namespace kelvo;

namespace autopilot {

namespace {
bool Shown(const Ref<GameObject>& panel) {
  GameObject* g = panel.get();
  return g && g->activeInHierarchy();
}
}  // namespace

bool AutopilotSystem::InterfaceStep(GameManager* gm) {
  UiManager* ui = UiManager::current();
  if (!options_.useInterface || !ui || gm->started) return true;
  // Racing, or the objectives are closing after PLAY (the world runs again): no second tap,
  // which would reach the race as its first touch.
  if (!Shown(ui->menuObjectives) || Time::timeScale() > 0) return Time::timeScale() > 0;
  if (tap_.busy()) return false;
  if (!tap_.Tap("PlayButton")) {
    // Still behind the opening cover or animating in; a button that never becomes tappable
    // ends the run naming it.
    if (++panelFrames_ > options_.maxFramesForPanels) {
      interfaceError_ = tap_.error();
      KLOG_ERROR("autopilot: %s", interfaceError_.c_str());
      Report(gm, false, false);
    }
  }
  return false;
}

bool AutopilotSystem::InterfaceResultReady(GameManager* gm) {
  UiManager* ui = UiManager::current();
  if (!options_.useInterface || !ui) return true;
  const bool ready = gm->gameOver ? Shown(ui->menuGameOver) : ui->result().shown;
  if (ready) return true;
  if (++panelFrames_ > options_.maxFramesForPanels) {
    interfaceError_ = gm->gameOver ? "the game-over panel never opened" : "the result panel never opened";
    KLOG_ERROR("autopilot: %s", interfaceError_.c_str());
    return true;
  }
  return false;
}

void AutopilotSystem::AddInterfaceResult(RaceReport& report) {
  UiManager* ui = UiManager::current();
  if (!ui || !ui->result().shown) return;
  const UiManager::Result& r = ui->result();
  report.hud = true;
  report.stars = r.stars;
  report.lastTime = r.lastTime;
  report.coins = r.coins;
  report.diamonds = r.diamonds;
  report.next = r.next;
  if (const OwnBestGhost* own = OwnBestGhost::current(); own && own->finishedRace) {
    report.ownBest = true;
    report.ownBestRaced = own->raced;
    report.ownBestTime = own->ghostTime;
    report.ownBestGapMs = own->finalGapMs;
    report.ownBestKept = own->stored;
  }
}

}  // namespace autopilot
