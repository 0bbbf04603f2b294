#include "hud/ui_manager_circuit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ads/ad_manager.h"
#include "audio/sound_manager.h"
#include "career/race_finish.h"
#include "data/data_manager.h"
#include "data/touch_timeline.h"
#include "engine/platform/compat.h"
#include "flow/flow.h"
#include "hud/result_card.h"
#include "notify/save_notice.h"
#include "online/kelvo_network_manager.h"
#include "race/race.h"

using namespace kelvo;

namespace {

const Color kWonColor = Color::Hex(0x3ccf6e), kLostColor = Color::Hex(0xe8483b);

std::string FloatText(float v) { return ShortestFloatText(v); }
SoundManager* Sound() { return SoundManager::instance.get(); }
void AskForInterstitial() {
  if (AdManager* ads = AdManager::instance.get()) ads->ShowInterstitial();
}

}  // namespace

// Works in double so that the scaling adds no float error. A time of 12.25 gives 122.5, which
// rounds to the even 122 and so to 12.2.
float UiManagerCircuit::Tenth(float raceTime) { return float(std::nearbyint(double(raceTime) * 10.0) / 10.0); }

int32_t UiManagerCircuit::Milliseconds(float raceTime) {
  KelvoNetworkManager* net = KelvoNetworkManager::instance.get();
  // Without a network manager, or with a resolution of zero or less, one second counts as 1000
  // units. victory picks its divisor by the same rule, and the two must stay in step.
  double res = net && net->timeResolution > 0 ? net->timeResolution : 1000.0;
  return int32_t(std::nearbyint(double(raceTime) * res));
}

std::string UiManagerCircuit::TimerText(float t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", double(t));
  return buf;
}

std::string UiManagerCircuit::DuelTimeText(float t) {
  if (!(t > 0) || t >= 999.0f) return kNoTimeText;
  // To the millisecond, as the service keeps times (a stored float may carry more digits).
  return FloatText(float(std::round(double(t) * 1000.0) / 1000.0));
}

bool UiManagerCircuit::RacingOwnBest(const CircuitData& c) {
  return !c.playerName.empty() && c.oponentName == c.playerName;
}

std::string UiManagerCircuit::RivalName(const CircuitData& c) {
  return c.oponentName.empty() ? kNoRivalText : c.oponentName;
}

std::string UiManagerCircuit::MarginText(float time, const CircuitData& c) {
  const float rival = c.oponentTime;
  if (c.oponentName.empty() || !(rival > 0) || rival >= 999.0f) return kFirstLine;
  // In the cards' milliseconds, so the line agrees with the two times shown.
  const int ms = int(std::lround(double(time) * 1000.0)) - int(std::lround(double(rival) * 1000.0));
  char gap[32];
  std::snprintf(gap, sizeof gap, "%d.%03d s", std::abs(ms) / 1000, std::abs(ms) % 1000);
  if (RacingOwnBest(c)) {
    if (ms == 0) return "Level with your own best";
    return std::string(gap) + (ms < 0 ? " better than your own best" : " short of your own best");
  }
  if (ms == 0) return "Level with " + c.oponentName;
  return std::string(gap) + (ms < 0 ? " ahead of " : " behind ") + c.oponentName;
}

int UiManagerCircuit::Reward(float finalTime) { return career::CircuitReward(finalTime); }

void UiManagerCircuit::Show(GameObject* panel) {
  if (!panel) return;
  panel->SetActive(true);
  if (auto* m = panel->GetComponent<MenuTransitonManager>()) m->open([] {});
}

void UiManagerCircuit::Start() {
  Time::SetTimeScale(0);
  GameObject* cover = menuTransition.get();
  if (!cover) {
    objectives();
    return;
  }
  cover->SetActive(true);
  // The callback runs when the transition ends, so it captures Refs and tests them then instead of
  // keeping raw pointers.
  Ref<UiManagerCircuit> self(this);
  Ref<GameObject> coverRef(cover);
  auto* m = cover->GetComponent<MenuTransitonManager>();
  if (!m) {
    objectives();
    cover->SetActive(false);
    return;
  }
  m->open([self, coverRef] {
    if (UiManagerCircuit* ui = self.get()) ui->objectives();
    if (GameObject* c = coverRef.get()) c->SetActive(false);
  });
}

void UiManagerCircuit::objectives() {
  Time::SetTimeScale(0);
  Show(menuObjectives.get());
  if (DataManager* data = DataManager::instance.get()) {
    const CircuitData& c = data->currentCircuit;
    SetText(objectivePlayerName, c.playerName);
    SetText(objectiveOponentName, RivalName(c));
    SetText(objectivePlayerScore, DuelTimeText(c.playerTime));
    SetText(objectiveOponentScore, DuelTimeText(c.oponentTime));
    SetText(objectiveSubtitle, RacingOwnBest(c) ? kOwnBestLine : c.oponentName.empty() ? kNoRivalLine : kRivalLine);
  }
}

void UiManagerCircuit::play() {
  if (SoundManager* s = Sound()) {
    s->MusicVolume(0.4f);
    s->PlayButtonClick();
  }
  // Has to come before the two Show calls, because menuGame and menuTimer are among the panels
  // hideAll closes.
  hideAll([] {});
  Time::SetTimeScale(1);
  Show(menuGame.get());
  Show(menuTimer.get());
}

void UiManagerCircuit::pause() {
  AskForInterstitial();
  if (SoundManager* s = Sound()) {
    s->PauseSfx();
    s->MusicVolume(0.2f);
    s->PlayButtonClick();
  }
  Time::SetTimeScale(0);
  Ref<UiManagerCircuit> self(this);
  // With both the game and timer panels open, objectives runs twice. That does no harm, as it only
  // sets the same state and texts again.
  hideAll([self] {
    if (UiManagerCircuit* ui = self.get()) ui->objectives();
  });
}

void UiManagerCircuit::reset() {
  if (SoundManager* s = Sound()) s->PlayButtonClick();
  if (GameManager* gm = GameManager::instance.get()) gm->Reset();
  // Without these two resets the next finish would skip its delay, or never show a result at all.
  menuShowTimer = 0;
  victoryShown_ = false;
  Ref<UiManagerCircuit> self(this);
  hideAll([self] {
    if (UiManagerCircuit* ui = self.get()) ui->play();
  });
}

void UiManagerCircuit::quit() {
  if (SoundManager* s = Sound()) s->PlayButtonClick();
  // The objectives panel leaves time stopped, so the scale is restored before the scene is left.
  Time::SetTimeScale(1);
  LevelLoader* loader = LevelLoader::instance.get();
  if (!loader) return;
  // The level is loaded first and started only once the cover has closed, or at once when there is
  // no transition to wait for.
  loader->LoadLevel("Levels/MainMenu");
  GameObject* cover = menuTransition.get();
  auto* m = cover ? cover->GetComponent<MenuTransitonManager>() : nullptr;
  if (!m) {
    loader->StartLevel();
    return;
  }
  cover->SetActive(true);
  m->close([] {
    if (LevelLoader* l = LevelLoader::instance.get()) l->StartLevel();
  });
}

void UiManagerCircuit::hideAll(std::function<void()> onEnd) {
  for (const Ref<GameObject>* panel : {&menuObjectives, &menuGame, &menuPause, &menuGameOver, &menuVictory, &menuTimer}) {
    GameObject* p = panel->get();
    // Panels already off are skipped, so repeated calls cost little. With no panel open, onEnd
    // never runs.
    if (!p || !p->activeSelf()) continue;
    auto* m = p->GetComponent<MenuTransitonManager>();
    Ref<GameObject> ref(p);
    auto end = [ref, onEnd] {
      // The panel goes off before onEnd runs, so a nested hideAll, as in reset followed by play,
      // does not close it again.
      if (GameObject* q = ref.get()) q->SetActive(false);
      if (onEnd) onEnd();
    };
    if (m) m->close(end);
    else end();
  }
}

void UiManagerCircuit::Update() {
  GameManager* gm = GameManager::instance.get();
  if (!gm) return;
  // Escape is the way back on every card, as in a level.
  AdManager* ads = AdManager::instance.get();
  const bool escape = Input::GetKeyDown(KeyCode::Escape) && !(ads && ads->ownsEscape());
  if (gm->gameOver) {
    if (!(menuGameOver && menuGameOver->activeSelf())) gameover();
    else if (escape) quit();
  } else if (gm->finished) {
    if (!victoryShown_) victory();
    else if (escape) quit();
  } else if (escape && menuObjectives && menuObjectives->activeSelf() && Time::timeScale() == 0) {
    if (gm->started) play();
    else quit();
  } else {
    // Escape or the window losing focus pauses a running race, as in a level.
    const bool focused = Application::isFocused();
    const bool focusLost = hadFocus_ && !focused;
    hadFocus_ = focused;
    GameObject* controls = menuGame.get();
    if ((escape || focusLost) && controls && controls->activeSelf() &&
        Time::timeScale() > 0) {
      pause();
      return;
    }
    float t = Tenth(gm->time);
    if (t != lastTime) {
      SetText(timer, TimerText(t));
      lastTime = t;
    }
  }
}

void UiManagerCircuit::gameover() {
  menuShowTimer += Time::deltaTime();
  hideAll([] {});
  if (menuShowTimer <= kGameOverDelay) return;
  if (GameManager* gm = GameManager::instance.get()) gm->recordRace = false;
  Show(menuGameOver.get());
  AskForInterstitial();
}

void UiManagerCircuit::victory() {
  menuShowTimer += Time::deltaTime();
  hideAll([] {});
  if (menuShowTimer <= kVictoryDelay) return;
  GameManager* gm = GameManager::instance.get();
  DataManager* data = DataManager::instance.get();
  if (!gm || !data) return;
  victoryShown_ = true;
  const int32_t ms = Milliseconds(gm->time);
  KelvoNetworkManager* net = KelvoNetworkManager::instance.get();
  const float res = net && net->timeResolution > 0 ? net->timeResolution : 1000.0f;
  finalTime = float(ms) / res;
  gm->recordRace = false;
  CircuitData& c = data->currentCircuit;
  SetText(victoryPlayerName, c.playerName);
  SetText(victoryOponentName, RivalName(c));
  SetText(victoryPlayerScore, FloatText(finalTime));
  SetText(victoryTime, FloatText(finalTime) + " s");
  SetText(victoryMargin, MarginText(finalTime, c));
  SetText(victoryOponentScore, DuelTimeText(c.oponentTime));
  SetText(victorySubtitle, RacingOwnBest(c) ? kOwnBestLine : "");
  career::World world = data->world();
  const career::CircuitResult r =
      career::FinishCircuit(world, finalTime, c.oponentTime, c.playerTime, gm->coinsGathered);
  gm->coinsGathered = 0;  // credited: a restart must not credit these again
  if (!r.saved) ReportUnsavedProgress(*data);
  won = r.won;
  SetText(victoryTitle, won ? kWon : kLost);
  if (won)
    if (SoundManager* s = Sound()) s->PlayVictory();
  postSent = postAnswered = postAccepted = false;
  if (r.post && net) {
    postSent = true;
    Ref<UiManagerCircuit> self(this);
    net->SubmitRun(c.circuitid, ms, finalTime, gm->recordList ? *gm->recordList : kelvo::Run(), gm->touchTimeline,
                   [self](bool accepted) {
      if (UiManagerCircuit* ui = self.get()) {
        ui->postAnswered = true;
        ui->postAccepted = accepted;
      }
    });
  }
  SetText(coinsA, "+" + std::to_string(r.coins));
  SetText(coinsB, "+" + std::to_string(r.diamonds));
  if (Image* b = victoryBanner.get()) b->color = won ? kWonColor : kLostColor;
  if (ResultCard* card = GetComponent<ResultCard>()) {
    ResultCard::Payout pay;
    pay.coins = r.coins;
    pay.diamonds = r.diamonds;
    pay.coinTotal = int(data->safeData.coin1);
    pay.diamondTotal = int(data->safeData.coin2);
    card->Begin(pay);
  }
  Show(menuVictory.get());
  AskForInterstitial();
}
