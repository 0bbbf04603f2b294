// The level race interface template: the UiManager with its panels.
//
//   timer pill (menuTimer)       top centre, the race clock with one decimal
//   controls (menuGame)          the pause button in the top left corner and the progress
//                                bar (content/hud/race_hud_parts.h); nothing else of the
//                                screen takes the pointer, so a hold anywhere else drives
//   objectives (menuObjectives)  the level's three objectives, PLAY, RESTART and MENU; also
//                                what a pause shows, then with the "PAUSED" ribbon (menuPause)
//   game over (menuGameOver)     RETRY and MENU
//   results (menuVictory)        three stars, the three results, best time and "NEW BEST",
//                                coins and diamonds, MENU, RETRY and NEXT (nextButton)
//   cover (menuTransition)       over everything when the scene starts and when it is left
#include <memory>
#include <string>

#include "content/hud/race_hud_parts.h"
#include "content/hud/race_cursor.h"
#include "content/hud/race_interfaces.h"
#include "content/hud/sound_switches.h"
#include "content/panels.h"
#include "content/ui_kit.h"
#include "engine/core/core.h"
#include "flow/flow.h"
#include "hud/result_card.h"
#include "hud/ui_manager.h"
#include "race/race.h"

using namespace kelvo;

namespace content {
namespace {

using namespace palette;


// Shows the "PAUSED" ribbon whenever the objectives come back during a started race; the
// card's first button then reads RESUME and the music and sound switches stand under it.
class PauseRibbon : public Behaviour {
 public:
  Ref<UiManager> ui;
  Ref<Text> playCaption;
  Ref<GameObject> soundSwitches;
  void LateUpdate() override {
    UiManager* m = ui.get();
    GameManager* gm = GameManager::instance.get();
    if (!m || !gm) return;
    GameObject* objectives = m->menuObjectives.get();
    GameObject* ribbon = m->menuPause.get();
    if (!objectives || !ribbon) return;
    const bool want = objectives->activeSelf() && gm->started && !gm->finished && !gm->gameOver;
    if (Text* t = playCaption.get()) t->text = want ? "RESUME" : "PLAY";
    if (GameObject* s = soundSwitches.get(); s && s->activeSelf() != want) s->SetActive(want);
    if (want && !ribbon->activeSelf()) {
      ribbon->SetActive(true);
      if (auto* t = ribbon->GetComponent<MenuTransitonManager>()) t->open([] {});
    }
  }
};

// Names a button and ties its click to an operation of the UiManager. The listener holds a Ref and
// not the plain reference passed in, so a click after the manager is gone is ignored. The button
// is returned for callers that need to keep it, as BuildVictory does with NEXT.
template <class Op>
Button* Bound(Button* b, const char* name, UiManager& ui, Op op) {
  b->gameObject().name = name;
  Ref<UiManager> ref(ui);
  b->onClick.AddListener([ref, op] {
    if (UiManager* m = ref.get()) (m->*op)();
  });
  return b;
}

// Here the pill is itself the panel that opens and closes, with no full-screen container around
// it.
void BuildTimer(Transform* root, UiManager& ui) {
  auto* pill = MakeRect(root, "TimerPanel", {0.5f, 1}, {0.5f, 1}, {330, 110}, {0, -30});
  AddPanel(pill, Color(0.08f, 0.12f, 0.25f, 0.7f), 55, false)->raycastTarget = false;
  // Switches off pointer blocking for the pill with everything in it, label and clock included, so
  // a hold that starts on the clock still drives.
  pill->gameObject().AddComponent<CanvasGroup>()->blocksRaycasts = false;
  pill->gameObject().AddComponent<MenuTransitonManager>();
  AddPanelAnimator(pill->gameObject(), PanelAnimation{0.3f, 0.2f, true, false});
  // A stopwatch: a gold ring (a gold disc with a dark one inside) and its hand.
  auto* face = MakeRect(&pill->transform(), "Clock", {0, 0.5f}, {0, 0.5f}, {56, 56}, {26, 0});
  AddPanel(face, kGold, 28, false)->raycastTarget = false;
  // The inner disc is 40 wide inside one of 56, which leaves a ring 8 units thick. It is fully
  // opaque, unlike the pill with the same colour, because the gold disc underneath would otherwise
  // shine through.
  AddPanel(MakeRect(&face->transform(), "Face", {0.5f, 0.5f}, {0.5f, 0.5f}, {40, 40}, {0, 0}),
           Color(0.08f, 0.12f, 0.25f, 1), 20, false)
      ->raycastTarget = false;
  // The pivot is at the hand's lower end, so it stands on the centre of the face and points
  // straight up. At 22 units it reaches just past the inner disc's radius of 20 and touches the
  // ring.
  auto* hand = MakeRect(&face->transform(), "Hand", {0.5f, 0.5f}, {0.5f, 0}, {7, 22}, {0, 0});
  AddPanel(hand, kGold, 3, false)->raycastTarget = false;
  Text* t = MakeLabel(&pill->transform(), "0.0", 70, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
                      {0.5f, 0.5f}, {220, 110}, {30, 0});
  t->gameObject().name = "Timer";
  ui.timer = Ref<Text>(t);
  ui.menuTimer = Ref<GameObject>(&pill->gameObject());
  pill->gameObject().SetActive(false);
}

void BuildControls(GameObject& root, UiManager& ui) {
  // A container that takes no pointer: only the pause button does.
  auto* controls = MakeRect(&root.transform(), "Controls", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  controls->Stretch();
  controls->gameObject().AddComponent<CanvasGroup>();
  controls->gameObject().AddComponent<MenuTransitonManager>();
  AddPanelAnimator(controls->gameObject(), PanelAnimation{0.3f, 0.2f, true, false});
  Bound(MakePauseButton(&controls->transform(), "PauseButton"), "PauseButton", ui, &UiManager::pause);
  ui.menuGame = Ref<GameObject>(&controls->gameObject());
  controls->gameObject().SetActive(false);
  RaceProgress* progress = BuildRaceProgress(root, &controls->transform());
  GameObject* timer = ui.menuTimer.get();
  BuildHudClearance(root, timer ? timer->GetComponent<RectTransform>() : nullptr, *progress);
}

void BuildObjectives(Transform* root, UiManager& ui) {
  RectTransform* card = nullptr;
  GameObject* panel = MakeDialog(root, "ObjectivesPanel", {1000, 800}, card);
  Transform* c = &card->transform();
  Text* title = MakeLabel(c, "Level 1", 76, kInk, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1}, {900, 110}, {0, -36});
  ui.menuLevel = Ref<Text>(title);
  MakeLabel(c, "OBJECTIVES", 34, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1}, {900, 50}, {0, -140},
            FontStyle::Normal);
  ui.menuStartObjectives = {
      Ref<Text>(MakeRow(c, "Finish in", "T", kBlue, -250, 820)),
      Ref<Text>(MakeRow(c, "Checkpoints", "C", kOrange, -360, 820)),
      Ref<Text>(MakeRow(c, "Damage", "D", kRed, -470, 820)),
  };
  Bound(MakePillButton(c, "PLAY", kPlay, {0.5f, 0}, {420, 130}, {0, 185}, 64), "PlayButton", ui, &UiManager::play);
  AddSoundSwitches(c, {0, -24});  // shown by the pause ribbon while paused
  Bound(MakePillButton(c, "RESTART", kBlue, {0.5f, 0}, {250, 84}, {-150, 70}, 36), "RestartButton", ui,
        &UiManager::reset);
  Bound(MakePillButton(c, "MENU", kInkSoft, {0.5f, 0}, {250, 84}, {150, 70}, 36), "ObjectivesMenuButton", ui,
        &UiManager::quit);
  ui.menuObjectives = Ref<GameObject>(panel);

  // The pause ribbon over the card's top edge.
  auto* ribbon = MakeRect(c, "PausedRibbon", {0.5f, 1}, {0.5f, 0.5f}, {360, 80}, {0, 0});
  AddPanel(ribbon, kOrange, 40)->raycastTarget = false;
  MakeLabel(&ribbon->transform(), "PAUSED", 44, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
            {360, 80}, {0, 2});
  ribbon->gameObject().AddComponent<CanvasGroup>();
  ribbon->gameObject().AddComponent<MenuTransitonManager>();
  AddPanelAnimator(ribbon->gameObject(), PanelAnimation{0.25f, 0.2f, true, true});
  ribbon->gameObject().SetActive(false);
  ui.menuPause = Ref<GameObject>(&ribbon->gameObject());
}

void BuildGameOver(Transform* root, UiManager& ui) {
  RectTransform* card = nullptr;
  GameObject* panel = MakeDialog(root, "GameOverPanel", {1000, 600}, card);
  // Low, under a lighter dim: the wrecked car stays in view above it.
  panel->GetComponent<Image>()->color = Color(kDim.r, kDim.g, kDim.b, 0.3f);
  card->SetAnchoredPosition({0, -190});
  Transform* c = &card->transform();
  auto* banner = MakeRect(c, "Banner", {0.5f, 1}, {0.5f, 0.5f}, {560, 120}, {0, 0});
  AddPanel(banner, kRed, 60)->shade = 0.2f;
  Text* head = MakeLabel(&banner->transform(), "WRECKED!", 72, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
                         {0.5f, 0.5f}, {560, 120}, {0, 2});
  head->shadowColor = kTextShadow;
  MakeLabel(c, "Your car could not take any more damage.", 42, kInk, TextAnchor::MiddleCenter, {0.5f, 0.5f},
            {0.5f, 0.5f}, {900, 80}, {0, 70}, FontStyle::Normal);
  MakeLabel(c, "Land on all four wheels and stay on the road.", 36, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 0.5f},
            {0.5f, 0.5f}, {900, 60}, {0, 10}, FontStyle::Normal);
  Bound(MakePillButton(c, "RETRY", kPlay, {0.5f, 0}, {360, 120}, {-200, 110}, 56), "GameOverRetryButton", ui,
        &UiManager::reset);
  Bound(MakePillButton(c, "MENU", kInkSoft, {0.5f, 0}, {300, 120}, {200, 110}, 50), "GameOverMenuButton", ui,
        &UiManager::quit);
  ui.menuGameOver = Ref<GameObject>(panel);
}

// The results sit low and wide, under a lighter dim, so that the finished car standing
// past the line stays in view above them.
void BuildVictory(GameObject& root, UiManager& ui) {
  RectTransform* card = nullptr;
  GameObject* panel = MakeDialog(&root.transform(), "VictoryPanel", {1500, 620}, card);
  panel->GetComponent<Image>()->color = Color(kDim.r, kDim.g, kDim.b, 0.22f);
  card->SetAnchoredPosition({0, -200});
  Transform* c = &card->transform();
  auto* banner = MakeRect(c, "Banner", {0.5f, 1}, {0.5f, 0.5f}, {560, 110}, {0, 0});
  AddPanel(banner, kPlay, 55)->shade = 0.2f;
  Text* head = MakeLabel(&banner->transform(), "FINISHED!", 66, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
                         {0.5f, 0.5f}, {560, 110}, {0, 2});
  head->shadowColor = kTextShadow;

  // Left: the stars, the best time and the rewards.
  auto star = StarTexture();
  const float xs[3] = {-620, -470, -320}, ys[3] = {-150, -130, -150}, sizes[3] = {130, 160, 130};
  for (int i = 0; i < 3; ++i) {
    auto* s = MakeRect(c, "Star", {0.5f, 1}, {0.5f, 0.5f}, {sizes[i], sizes[i]}, {xs[i], ys[i]});
    auto* img = s->gameObject().AddComponent<Image>();
    img->sprite = star;
    img->color = Color(0.5f, 0.5f, 0.5f, 1);
    img->raycastTarget = false;
    ui.menuVictoryObjectives.emplace_back(img);
  }
  Text* best = MakeLabel(c, "Best 0 s", 36, kInkSoft, TextAnchor::MiddleRight, {0.5f, 1}, {1, 0.5f}, {300, 56},
                         {-470, -262}, FontStyle::Normal);
  ui.bestTime = Ref<Text>(best);
  auto* mark = MakeRect(c, "NewBest", {0.5f, 1}, {0, 0.5f}, {300, 56}, {-450, -262});
  AddPanel(mark, kGold, 28, false)->raycastTarget = false;
  MakeLabel(&mark->transform(), "NEW BEST", 32, kInk, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f}, {300, 56},
            {0, 1});
  mark->gameObject().SetActive(false);
  ui.newBest = Ref<GameObject>(&mark->gameObject());
  ui.coinsA = Ref<Text>(MakeRewardPill(c, "CoinsEarned", kGold, {-600, 190}));
  ui.coinsB = Ref<Text>(MakeRewardPill(c, "DiamondsEarned", kDiamond, {-335, 190}));

  // Right: the three results.
  const float rowX = 300;
  Text* rows[3] = {MakeRow(c, "Time", "T", kBlue, -110, 760), MakeRow(c, "Checkpoints", "C", kOrange, -216, 760),
                   MakeRow(c, "Damage", "D", kRed, -322, 760)};
  for (Text* r : rows) {
    RectTransform& row = *r->transform().parent()->gameObject().GetComponent<RectTransform>();
    row.SetAnchoredPosition({rowX, row.anchoredPosition().y});
    ui.menuVictoryValues.emplace_back(r);
  }

  // The count (hud/result_card.h): the stars, the rewards into the top bar, what it earned.
  auto* count = root.AddComponent<ResultCard>();
  for (const auto& star : ui.menuVictoryObjectives) count->stars.emplace_back(star->GetComponent<RectTransform>());
  count->coins = ui.coinsA;
  count->diamonds = ui.coinsB;
  count->newBest = ui.newBest;
  count->newBestText = Ref<Text>(ui.newBest->GetComponentInChildren<Text>(true));
  for (Text* r : rows) count->missed.emplace_back(&MakeMissedMark(r->transform().parent())->gameObject());
  auto* unlock = MakeRect(c, "Unlocked", {0.5f, 1}, {0.5f, 0.5f}, {460, 64}, {rowX, -424});
  AddPanel(unlock, kBlue, 32, false)->raycastTarget = false;
  count->unlockedText = Ref<Text>(MakeLabel(&unlock->transform(), "", 36, Color::white(), TextAnchor::MiddleCenter,
                                           {0.5f, 0.5f}, {0.5f, 0.5f}, {460, 64}, {0, 1}));
  unlock->gameObject().SetActive(false);
  count->unlocked = Ref<GameObject>(&unlock->gameObject());
  FinishResultCard(*panel, *card, *count);

  Bound(MakePillButton(c, "MENU", kInkSoft, {0.5f, 0}, {280, 104}, {-90, 70}, 44), "VictoryMenuButton", ui,
        &UiManager::quit);
  Bound(MakePillButton(c, "RETRY", kBlue, {0.5f, 0}, {280, 104}, {220, 70}, 44), "VictoryRetryButton", ui,
        &UiManager::reset);
  Button* next = Bound(MakePillButton(c, "NEXT", kPlay, {0.5f, 0}, {280, 104}, {530, 70}, 48), "NextButton", ui,
                       &UiManager::next);
  ui.nextButton = Ref<GameObject>(&next->gameObject());
  ui.menuVictory = Ref<GameObject>(panel);
}

// Unlike the other panels, the cover is not switched off after it is built, so it is there from
// the first frame. Its CanvasGroup is needed twice: for the fade, and for the gate that stops it
// from taking taps once it is transparent.
void BuildCover(Transform* root, UiManager& ui) {
  auto* cover = MakeRect(root, "Cover", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  cover->Stretch();
  cover->gameObject().AddComponent<Image>()->color = kInk;
  cover->gameObject().AddComponent<CanvasGroup>();
  cover->gameObject().AddComponent<MenuTransitonManager>();
  AddCoverAnimator(cover->gameObject(), 0.45f);
  ui.menuTransition = Ref<GameObject>(&cover->gameObject());
}

void BuildInterface(GameObject& root) {
  auto* canvas = root.AddComponent<Canvas>();
  canvas->sortingOrder = 10;
  canvas->fitReference = true;  // the cards whole on any screen shape
  root.AddComponent<RectTransform>();
  auto* ui = root.AddComponent<UiManager>();
  Transform* t = &root.transform();
  BuildTimer(t, *ui);
  BuildControls(root, *ui);
  BuildRaceCoach(root);
  BuildObjectives(t, *ui);
  BuildGameOver(t, *ui);
  BuildVictory(root, *ui);
  BuildCover(t, *ui);
  root.AddComponent<RaceCursor>();
  auto* ribbon = root.AddComponent<PauseRibbon>();
  ribbon->ui = Ref<UiManager>(ui);
  if (GameObject* objectives = ui->menuObjectives.get()) {
    for (Text* text : objectives->GetComponentsInChildren<Text>(true))
      if (Transform* p = text->transform().parent(); p && p->gameObject().name == "PlayButton")
        ribbon->playCaption = Ref<Text>(text);
    if (Transform* card = objectives->transform().Find("Card"))
      if (Transform* s = card->Find("SoundSwitches")) ribbon->soundSwitches = Ref<GameObject>(&s->gameObject());
  }
}

}  // namespace

// Built on first use and then shared, so every level scene gets the same immutable template.
std::shared_ptr<const Prefab> LevelRaceInterface() {
  static const auto prefab = std::make_shared<const Prefab>("LevelRaceInterface", BuildInterface);
  return prefab;
}

}  // namespace content
