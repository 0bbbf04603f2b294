/*
 * Drives the race screens by switching panels on and off through their open and close animations,
 * with the time scale at 0 while objectives are shown and 1 during play. Update polls the
 * GameManager each frame: it calls gameover or victory until their panel is up, and otherwise
 * handles pausing and the timer text. Victory turns the last displayed time, the checkpoints and
 * the damage into stars, rewards and saved records. Work that must wait for an animation travels
 * as an end action holding a Ref, which is checked again when it runs.
 */
#include "hud/ui_manager.h"

#include <cmath>
#include <string>

#include "ads/ad_manager.h"
#include "audio/sound_manager.h"
#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/core/number_text.h"
#include "engine/ui/ui.h"
#include "flow/flow.h"
#include "menus/notifications.h"
#include "menus/save_notice.h"
#include "race/race.h"

using namespace kelvo;

namespace {

const Color kMet(0, 1, 0, 1);
const Color kMissed(1, 0, 0, 1);
const Color kStarGold(1, 200 / 255.0f, 46 / 255.0f, 1);
const Color kStarGrey(0.5f, 0.5f, 0.5f, 1);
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
void SetText(const Ref<Text>& t, const std::string& s) {
  if (Text* x = t.get()) x->text = s;
}
// A panel without a transition component runs the end action at once, so callers need not care
// whether it is animated. A null panel does nothing and drops the action.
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

// The current level is a row of the table (not the stand-alone practice row).
bool IsTableRow(const DataManager& data) {
  const auto& level = data.currentLevel;
  if (!level) return false;
  const int i = level->levelIndex;
  // The index alone is not enough, because the practice row also carries index 0; the entry itself
  // must match.
  return i >= 0 && i < int(data.levelDatas.size()) && data.levelDatas[size_t(i)] == level;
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
  // The old result, the race state and the delay timer are cleared before the panels close, so the
  // next finish or wreck waits its full delay again.
  result_ = Result{};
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
  // A wreck is tested before a finish, so game over wins if both flags are set. Both branches
  // return early, which freezes lastTime at the last value shown while racing.
  if (gm->gameOver) {
    if (!Active(menuGameOver)) gameover();
    return;
  }
  if (gm->finished) {
    if (!Active(menuVictory)) victory();
    return;
  }
  const bool focused = Application::isFocused();
  // True only on the frame where focus goes away, so staying in the background does not ask for a
  // pause again. The time scale test below keeps an already paused race from being paused twice.
  const bool focusLost = hadFocus_ && !focused;
  hadFocus_ = focused;
  if ((Input::GetKeyDown(KeyCode::Escape) || focusLost) && Racing() && Time::timeScale() > 0) {
    pause();
    return;
  }
  const float t = TimerTenths(gm->time);
  // The label is rewritten only when the tenth changes, not on every frame.
  if (t != lastTime) {
    SetText(timer, FixedDecimal(t, 1));
    lastTime = t;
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

// Repeats each frame until the delay has passed. Showing the victory panel makes it active, which
// stops Update from calling again, so the judging and payment below run once per finish.
void UiManager::victory() {
  menuShowTimer += Time::deltaTime();
  hideAll([] {});
  if (menuShowTimer <= kVictoryDelay) return;
  if (SoundManager* s = Sound()) s->PlayVictory();
  ShowPanel(menuVictory);

  GameManager* gm = GameManager::instance.get();
  DataManager* data = DataManager::instance.get();
  if (!gm || !data || !data->currentLevel) return;
  const LevelData& level = *data->currentLevel;
  const int total = int(gm->trackChepoints.size());
  const int passed = gm->activatedCheckpoints();
  const float damage = gm->driver ? gm->driver->damage : 0.0f;
  // The fraction is dropped before both display and judging: damage of 20.9 reads as 20 and still
  // meets a limit of 20.
  const int dmg = static_cast<int>(std::trunc(damage));
  if (menuVictoryValues.size() >= 3) {
    SetText(menuVictoryValues[0], ShortDecimal(lastTime) + "/" + ShortDecimal(level.time) + " s");
    SetText(menuVictoryValues[1], std::to_string(passed) + "/" + std::to_string(total));
    SetText(menuVictoryValues[2], std::to_string(dmg) + "/" + ShortDecimal(level.damage) + "%");
  }
  const bool timeStar = lastTime <= level.time;
  const bool checkpointStar = passed == total;
  const bool damageStar = static_cast<float>(dmg) <= level.damage;
  const int stars = int(timeStar) + int(checkpointStar) + int(damageStar);
  const bool met[3] = {timeStar, checkpointStar, damageStar};
  for (size_t i = 0; i < menuVictoryValues.size() && i < 3; ++i)
    if (Text* x = menuVictoryValues[i].get()) x->color = met[i] ? kMet : kMissed;
  // Stars fill from the left by count, not by objective. Missing only the time gives a red time
  // value but a grey third star.
  for (size_t i = 0; i < menuVictoryObjectives.size() && i < 3; ++i)
    if (Image* img = menuVictoryObjectives[i].get()) img->color = int(i) < stars ? kStarGold : kStarGrey;

  // A practice course shares level 1's index: it pays the track coins and stores nothing.
  const bool practice = !IsTableRow(*data);
  const int index = level.levelIndex;
  auto& times = data->playerData.times;
  auto& stored = data->playerData.stars;
  const bool inRange = index >= 0 && size_t(index) < times.size() && size_t(index) < stored.size();
  bool improved = false;
  int diamonds = 0;
  if (!practice && inRange) {
    // A stored time of 0 means no finish yet, so the first one counts as an improvement.
    if (lastTime < times[size_t(index)] || times[size_t(index)] == 0) {
      improved = true;
      times[size_t(index)] = lastTime;
    }
    const int old = stored[size_t(index)];
    if (stars > old) {
      // Only stars beyond the stored count pay. Going from 1 to 3 adds 5 * 2 + 10 = 20 coins and 3
      // diamonds; repeating 3 stars adds nothing, and a worse run leaves the stored count alone.
      gm->coinsGathered += 5 * (stars - old);
      if (stars == 3) {
        gm->coinsGathered += 10;
        diamonds = 3;
      }
      stored[size_t(index)] = stars;
    }
  }
  const int coins = gm->coinsGathered;
  SetText(coinsA, "+" + std::to_string(coins));
  data->safeData.coin1 += static_cast<float>(coins);
  SetText(coinsB, "+" + std::to_string(diamonds));
  data->safeData.coin2 += static_cast<float>(diamonds);
  gm->coinsGathered = 0;  // credited once, however often the race restarts
  const bool savedData = data->saveData();
  const std::string dataError = data->saveError;
  const bool savedSafe = data->saveSafe();
  if (!savedData) data->saveError = dataError;  // the first failure names the file
  if (!savedData || !savedSafe) ReportUnsavedProgress(*data);

  if (Text* b = bestTime.get()) {
    // The table was updated above, so a new record already shows here. A practice run has no
    // record and shows its own time.
    const float best = inRange && !practice ? times[size_t(index)] : lastTime;
    b->text = "Best " + ShortDecimal(best) + " s";
  }
  if (GameObject* nb = newBest.get()) nb->SetActive(improved);

  bool offerNext = false;
  // The last row has no successor, and this bound keeps index + 1 inside the table. The star sum
  // already includes what this run has just stored, so a finish can unlock the next level
  // immediately.
  if (!practice && index < int(data->levelDatas.size()) - 1) {
    int sum = 0;
    for (int s : stored) sum += s;
    const LevelData& nextRow = *data->levelDatas[size_t(index + 1)];
    // A next level whose scene is not in this build is not offered (it could not load).
    offerNext = nextRow.unlock <= static_cast<float>(sum) && SceneManager::HasScene("Levels/" + nextRow.levelScene);
  }
  if (GameObject* nb = nextButton.get()) nb->SetActive(offerNext);

  result_ = Result{true, stars, lastTime, coins, diamonds, offerNext, improved, practice};
  AskForInterstitial();
}
