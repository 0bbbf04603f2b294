#include "hud/ui_manager.h"

#include <cmath>
#include <string>

#include "ads/ad_manager.h"
#include "audio/sound_manager.h"
#include "career/race_finish.h"
#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/core/number_text.h"
#include "engine/ui/ui.h"
#include "flow/flow.h"
#include "flow/palette.h"
#include "hud/result_card.h"
#include "notify/notifications.h"
#include "notify/save_notice.h"
#include "race/race.h"

using namespace kelvo;

namespace {

using palette::kMet;
using palette::kMissed;
using palette::kStarGold;
using palette::kStarGrey;
constexpr float kVictoryDelay = 2.0f;   // s of frame time after the finish
constexpr float kGameOverDelay = 3.0f;  // s of frame time after the wreck

SoundManager* Sound() { return SoundManager::instance.get(); }
void Click() {
  if (SoundManager* s = Sound()) s->PlayButtonClick();
}
void MusicVolume(float v) {
  if (SoundManager* s = Sound()) s->MusicVolume(v);
}
void AskForInterstitial() {
  if (AdManager* ads = AdManager::instance.get()) ads->ShowInterstitial();
}
MenuTransitonManager* TransitionOf(const Ref<GameObject>& panel) {
  GameObject* g = panel.get();
  return g ? g->GetComponent<MenuTransitonManager>() : nullptr;
}
void ShowPanel(const Ref<GameObject>& panel, std::function<void()> end = [] {}) {
  GameObject* g = panel.get();
  if (!g) return;
  g->SetActive(true);
  if (MenuTransitonManager* t = TransitionOf(panel))
    t->open(std::move(end));
  else if (end)
    end();
}
bool Active(const Ref<GameObject>& panel) {
  GameObject* g = panel.get();
  return g && g->activeInHierarchy();
}


}  // namespace

namespace {
Ref<UiManager> currentInterface;
}

UiManager* UiManager::current() { return currentInterface.get(); }
void UiManager::Awake() { currentInterface = Ref<UiManager>(*this); }
// Clears the reference only if it still names this object, so an interface that has already
// registered in its place is kept.
void UiManager::OnDestroy() {
  if (currentInterface.get() == this) currentInterface = nullptr;
}

// For example 12.34 becomes 12.3, while the exact halves 12.25 and 12.75 become 12.2 and 12.8. The
// result is both displayed and judged, so the player is never failed on hidden digits.
float UiManager::TimerTenths(float raceTime) {
  // nearbyint follows the default rounding mode: to nearest, halves to the even neighbour.
  return static_cast<float>(std::nearbyint(double(raceTime) * 10.0) / 10.0);
}

void UiManager::Start() {
  Time::SetTimeScale(0);
  if (GameObject* cover = menuTransition.get()) {
    cover->SetActive(true);
    Ref<UiManager> self(*this);
    Ref<GameObject> coverRef = menuTransition;
    if (MenuTransitonManager* t = TransitionOf(menuTransition)) {
      // The cover is switched off only after it has opened, and the objectives appear at that same
      // moment. A cover with no transition is switched off directly below and the code falls
      // through to the objectives.
      t->open([self, coverRef] {
        if (UiManager* m = self.get()) m->objectives();
        if (GameObject* c = coverRef.get()) c->SetActive(false);
      });
      return;
    }
    cover->SetActive(false);
  }
  objectives();
}

void UiManager::objectives() {
  Time::SetTimeScale(0);
  ShowPanel(menuObjectives);
  DataManager* data = DataManager::instance.get();
  GameManager* gm = GameManager::instance.get();
  if (!data || !data->currentLevel) return;
  const LevelData& level = *data->currentLevel;
  SetText(menuLevel, "Level " + level.levelName);
  if (menuStartObjectives.size() >= 3) {
    SetText(menuStartObjectives[0], "<" + ShortDecimal(level.time) + "s");
    SetText(menuStartObjectives[1], std::to_string(gm ? gm->trackChepoints.size() : 0));
    SetText(menuStartObjectives[2], "<" + ShortDecimal(level.damage) + "%");
  }
}

void UiManager::play() {
  MusicVolume(0.4f);
  Click();
  // Hiding comes before showing. If the game or timer panel is still active, its close stores an
  // action that would switch it off; the open requested by ShowPanel then replaces that action,
  // and the panel stays.
  hideAll([] {});
  Time::SetTimeScale(1);
  ShowPanel(menuGame);
  ShowPanel(menuTimer);
}

void UiManager::pause() {
  AskForInterstitial();
  if (SoundManager* s = Sound()) s->PauseSfx();
  MusicVolume(0.2f);
  Click();
  Time::SetTimeScale(0);
  Ref<UiManager> self(*this);
  hideAll([self] {
    if (UiManager* m = self.get()) m->objectives();
  });
}

void UiManager::reset() {
  Click();
  result_ = Result{};
  level_ = {};
  if (GameManager* gm = GameManager::instance.get()) gm->Reset();
  menuShowTimer = 0;
  Ref<UiManager> self(*this);
  hideAll([self] {
    if (UiManager* m = self.get()) m->play();
  });
}

void UiManager::respawn() { reset(); }

void UiManager::LeaveTo(const std::string& scene) {
  LevelLoader* loader = LevelLoader::instance.get();
  if (!loader) {
    KLOG_ERROR("race interface: no LevelLoader; cannot load %s", scene.c_str());
    return;
  }
  // From here Racing is false, so Escape or a lost focus cannot pause the race while the cover
  // closes.
  leaving_ = true;
  loader->StartCoroutine(loader->LoadAsyncLevel(scene));
  Ref<UiManager> self(*this);
  // Runs once the cover has closed, or at once without one. It looks the loader up again and
  // checks the interface through its Ref, since either may be gone by then.
  auto letIn = [self, scene] {
    LevelLoader* l = LevelLoader::instance.get();
    if (!l) return;
    l->StartLevel();
    const auto& op = l->currentOperation();
    if (op && op->failed()) {
      // Back to the result panel the player came from, with a toast naming the scene.
      KLOG_ERROR("%s could not be loaded; staying in the race", scene.c_str());
      if (UiManager* m = self.get()) {
        m->leaving_ = false;
        if (MenuTransitonManager* t = TransitionOf(m->menuTransition)) {
          Ref<GameObject> cover = m->menuTransition;
          t->open([cover] {
            if (GameObject* c = cover.get()) c->SetActive(false);
          });
        }
      }
      // Drops the seven characters of the folder prefix, so "Levels/MainMenu" is shown as
      // "MainMenu".
      std::string shown = scene.rfind("Levels/", 0) == 0 ? scene.substr(7) : scene;
      if (NotificationManager* n = NotificationManager::instance.get()) n->showToast("Cannot load " + shown);
    }
  };
  if (GameObject* cover = menuTransition.get()) {
    cover->SetActive(true);
    if (MenuTransitonManager* t = TransitionOf(menuTransition)) {
      t->close(letIn);
      return;
    }
  }
  letIn();
}

void UiManager::quit() {
  Click();
  Time::SetTimeScale(1);
  LeaveTo("Levels/MainMenu");
}

void UiManager::next() {
  Click();
  DataManager* data = DataManager::instance.get();
  if (!data || !data->currentLevel) return;
  // SelectLevel must run first, because the scene name below is read from the level it makes
  // current.
  data->SelectLevel(data->currentLevel->levelIndex + 1);
  LeaveTo("Levels/" + data->currentLevel->levelScene);
}

// The end action runs once for each panel that was active, and not at all if none was, so it has
// to tolerate being repeated. The transition cover is not among these panels.
void UiManager::hideAll(std::function<void()> onEnd) {
  for (const auto* panel : {&menuObjectives, &menuGame, &menuPause, &menuGameOver, &menuVictory, &menuTimer}) {
    if (!Active(*panel)) continue;
    Ref<GameObject> ref = *panel;
    std::function<void()> end = onEnd;
    auto done = [ref, end] {
      if (GameObject* g = ref.get()) g->SetActive(false);
      if (end) end();
    };
    if (MenuTransitonManager* t = TransitionOf(ref))
      t->close(done);
    else
      done();
  }
}

bool UiManager::Racing() const { return Active(menuGame) && !leaving_; }

void UiManager::Update() {
  GameManager* gm = GameManager::instance.get();
  if (!gm) return;
  // The timer shows the race clock; at the end it stands at the race's own time, which the
  // result reads (not the tenth shown in whatever frame came before the finish).
  const float t = TimerTenths(gm->time);
  if (t != lastTime) {
    SetText(timer, FixedDecimal(t, 1));
    lastTime = t;
  }
  // Escape is the way back on every card: the results and game over go to the menu, the
  // objectives before the start too, a paused race resumes, a running one pauses.
  AdManager* ads = AdManager::instance.get();
  const bool escape = Input::GetKeyDown(KeyCode::Escape) && !(ads && ads->ownsEscape()) && !leaving_;
  if (gm->gameOver) {
    if (!Active(menuGameOver)) gameover();
    else if (escape) quit();
    return;
  }
  if (gm->finished) {
    if (!Active(menuVictory)) victory();
    else if (escape) quit();
    return;
  }
  const bool focused = Application::isFocused();
  const bool focusLost = hadFocus_ && !focused;
  hadFocus_ = focused;
  if ((escape || focusLost) && Racing() && Time::timeScale() > 0) {
    pause();
    return;
  }
  if (escape && Active(menuObjectives) && Time::timeScale() == 0) {
    if (gm->started) play();
    else quit();
    return;
  }
}

// Called every frame after a wreck until the panel is active. Each call adds to the delay and
// closes whatever is still showing; the panel opens once more than 3 seconds have built up.
void UiManager::gameover() {
  menuShowTimer += Time::deltaTime();
  hideAll([] {});
  if (menuShowTimer > kGameOverDelay) {
    ShowPanel(menuGameOver);
    AskForInterstitial();
  }
}

void UiManager::victory() {
  menuShowTimer += Time::deltaTime();
  hideAll([] {});
  if (menuShowTimer <= kVictoryDelay) return;
  // The fanfare over the music lowered as on the pause screen: at the racing volume the
  // two can meet at the top of the scale (how they line up depends on the race's length).
  MusicVolume(0.2f);
  if (SoundManager* s = Sound()) s->PlayVictory();
  ShowPanel(menuVictory);

  GameManager* gm = GameManager::instance.get();
  DataManager* data = DataManager::instance.get();
  if (!gm || !data || !data->currentLevel) return;
  const LevelData& level = *data->currentLevel;
  career::LevelOutcome outcome;
  outcome.time = lastTime;
  outcome.checkpoints = gm->activatedCheckpoints();
  outcome.checkpointTotal = int(gm->trackChepoints.size());
  outcome.damage = gm->driver ? gm->driver->damage : 0.0f;
  outcome.trackCoins = gm->coinsGathered;
  // Before the finish is judged: the best time and the stars it may improve on.
  const int index = level.levelIndex;
  const float oldBest =
      index >= 0 && size_t(index) < data->playerData.times.size() ? data->playerData.times[size_t(index)] : 0.0f;
  int starsBefore = 0;
  for (int s : data->playerData.stars) starsBefore += s;
  career::World world = data->world();
  const career::LevelResult r = career::FinishLevel(world, level, outcome);
  gm->coinsGathered = 0;  // credited once, however often the race restarts
  if (!r.saved) ReportUnsavedProgress(*data);

  if (menuVictoryValues.size() >= 3) {
    // The race time as the timer showed it (one decimal, "8.0/7 s" as "7.7/7 s"), the goal whole.
    SetText(menuVictoryValues[0], FixedDecimal(lastTime, 1) + "/" + ShortDecimal(level.time) + " s");
    SetText(menuVictoryValues[1], std::to_string(outcome.checkpoints) + "/" + std::to_string(outcome.checkpointTotal));
    SetText(menuVictoryValues[2], std::to_string(r.damageShown) + "/" + ShortDecimal(level.damage) + "%");
  }
  const bool met[3] = {r.timeMet, r.checkpointsMet, r.damageMet};
  for (size_t i = 0; i < menuVictoryValues.size() && i < 3; ++i)
    if (Text* x = menuVictoryValues[i].get()) x->color = met[i] ? kMet : kMissed;
  for (size_t i = 0; i < menuVictoryObjectives.size() && i < 3; ++i)
    if (Image* img = menuVictoryObjectives[i].get()) img->color = int(i) < r.stars ? kStarGold : kStarGrey;
  SetText(coinsA, "+" + std::to_string(r.coins));
  SetText(coinsB, "+" + std::to_string(r.diamonds));
  SetText(bestTime, "Best " + ShortDecimal(r.bestTime) + " s");
  if (GameObject* nb = newBest.get()) nb->SetActive(r.newBest);

  // A next level whose scene is not in this build is not offered (it could not load).
  const bool offerNext =
      r.nextLevel >= 0 && SceneManager::HasScene("Levels/" + data->levelDatas[size_t(r.nextLevel)]->levelScene);
  if (GameObject* nb = nextButton.get()) nb->SetActive(offerNext);

  result_ = Result{true, r.stars, lastTime, r.coins, r.diamonds, offerNext, r.newBest, r.practice, 0.0f, {}};
  level_ = r;

  // What the card makes of it: the improvement on the old best and the level it unlocked.
  const float improvement = r.newBest && !r.practice && oldBest > 0 ? oldBest - lastTime : 0.0f;
  std::string unlocked;
  if (!r.practice) {
    int starsAfter = 0;
    for (int s : data->playerData.stars) starsAfter += s;
    for (size_t row = size_t(level.levelIndex) + 1; row < data->levelDatas.size() && unlocked.empty(); ++row) {
      const float need = data->levelDatas[row]->unlock;
      if (need > float(starsBefore) && need <= float(starsAfter))
        unlocked = "Level " + data->levelDatas[row]->levelName + " unlocked";
    }
  }
  result_.improvement = improvement;
  result_.unlocked = unlocked;
  if (ResultCard* card = GetComponent<ResultCard>()) {
    ResultCard::Payout pay;
    pay.stars = r.stars;
    pay.coins = r.coins;
    pay.diamonds = r.diamonds;
    pay.coinTotal = int(data->safeData.coin1);
    pay.diamondTotal = int(data->safeData.coin2);
    pay.newBest = r.newBest;
    pay.improvement = improvement;
    pay.unlocked = unlocked;
    if (r.stars < 3) pay.missed = {!met[0], !met[1], !met[2]};
    card->Begin(pay);
  }
  AskForInterstitial();
}
