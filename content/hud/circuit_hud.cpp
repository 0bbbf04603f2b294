// The circuit race's interface template (UiManagerCircuit and its panels) and the circuit
// scene's ghost. Buttons are named for the autopilot's taps: "Play", "Pause", "Retry",
// "Quit". Reference canvas 1920 x 1080.
#include "content/hud/circuit_hud.h"

#include "content/hud/race_cursor.h"
#include "content/hud/race_hud_parts.h"

#include "content/cars/cars.h"
#include "content/panels.h"
#include "content/ui_kit.h"
#include "flow/flow.h"
#include "hud/result_card.h"
#include "hud/ui_manager_circuit.h"
#include "race/ghost.h"
#include "race/race.h"

using namespace kelvo;

namespace content {
namespace {

using namespace palette;


// Builds a full-screen panel and returns it switched off, so callers can fill it before anything
// shows. The rect starts at zero size in the centre and gets its extent from Stretch. The fade
// drives the CanvasGroup's alpha, and both clips end by calling onEnd on the MenuTransitonManager,
// so the two components must sit on the same object as the animator.
GameObject* MakePanel(Transform* root, const char* name) {
  auto* rt = MakeRect(root, name, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  rt->Stretch();
  GameObject& go = rt->gameObject();
  go.AddComponent<CanvasGroup>();
  go.AddComponent<MenuTransitonManager>();
  AddPanelAnimator(go, PanelAnimation{.openSeconds = 0.3f, .closeSeconds = 0.25f, .fade = true, .scale = false});
  go.SetActive(false);
  return &go;
}

// Renames the button's object and hands the same button back, so the click listener can be chained
// on. Names repeat across panels: "Retry" and "Quit" exist under both GameOver and Result, so a
// name alone does not single out one button.
Button* NamedButton(Button* b, const char* name) {
  b->gameObject().name = name;
  return b;
}

// One side of the duel: a coloured badge, the name and the time.
void DuelSide(Transform* card, const char* who, const char* caption, Color c, float x, Ref<Text>& name,
              Ref<Text>& time) {
  auto* side = MakeRect(card, who, {0.5f, 0.5f}, {0.5f, 0.5f}, {520, 300}, {x, 20});
  AddPanel(side, Color::white(), 30, false)->outlineColor = kCardOutline;
  auto* badge = MakeRect(&side->transform(), "Badge", {0.5f, 1}, {0.5f, 0.5f}, {260, 64}, {0, 0});
  AddPanel(badge, c, 32, false)->shade = 0.2f;
  MakeLabel(&badge->transform(), who, 34, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
            {260, 64}, {0, 2});
  name = Ref<Text>(FitOneLine(MakeLabel(&side->transform(), "", 52, kInk, TextAnchor::MiddleCenter, {0.5f, 0.5f},
                                        {0.5f, 0.5f}, {480, 80}, {0, 30})));
  MakeLabel(&side->transform(), caption, 28, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
            {500, 40}, {0, -30}, FontStyle::Normal);
  time = Ref<Text>(MakeLabel(&side->transform(), "", 56, kInk, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
                             {500, 80}, {0, -85}));
}

void BuildInterface(GameObject& root) {
  root.AddComponent<Canvas>()->fitReference = true;  // the cards whole on any screen shape
  root.AddComponent<RectTransform>();
  auto* ui = root.AddComponent<UiManagerCircuit>();
  root.AddComponent<RaceCursor>();
  Transform* t = &root.transform();
  Ref<UiManagerCircuit> ref(ui);
  auto on = [ref](void (UiManagerCircuit::*op)()) {
    return [ref, op] {
      if (UiManagerCircuit* u = ref.get()) (u->*op)();
    };
  };

  // In-race controls: only the pause button catches the pointer, so a hold anywhere else
  // drives the car.
  GameObject* game = MakePanel(t, "Controls");
  MakePauseButton(&game->transform(), "Pause")->onClick.AddListener(on(&UiManagerCircuit::pause));
  RaceProgress* progress = BuildRaceProgress(root, &game->transform());
  ui->menuGame = Ref<GameObject>(game);

  GameObject* timerPanel = MakePanel(t, "Timer");
  auto* pill = MakeRect(&timerPanel->transform(), "TimerPill", {0.5f, 1}, {0.5f, 1}, {300, 110}, {0, -30});
  auto* pillImg = AddPanel(pill, Color(0.14f, 0.19f, 0.27f, 0.85f), 55, false);
  pillImg->raycastTarget = false;
  ui->timer = Ref<Text>(MakeLabel(&pill->transform(), "0.0", 64, Color::white(), TextAnchor::MiddleCenter,
                                  {0.5f, 0.5f}, {0.5f, 0.5f}, {300, 110}, {0, 2}));
  ui->menuTimer = Ref<GameObject>(timerPanel);
  BuildHudClearance(root, pill, *progress);

  // The duel's objectives (also the pause screen: its play button continues the race).
  GameObject* obj = MakePanel(t, "Objectives");
  obj->AddComponent<Image>()->color = Color(0.05f, 0.08f, 0.15f, 0.45f);
  auto* card = MakeRect(&obj->transform(), "Card", {0.5f, 0.5f}, {0.5f, 0.5f}, {1300, 760}, {0, 0});
  AddPanel(card, kPanel, 44);
  MakeLabel(&card->transform(), "ONLINE DUEL", 76, kInk, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1}, {1200, 100},
            {0, -30});
  ui->objectiveSubtitle = Ref<Text>(MakeLabel(&card->transform(), "", 36, kInkSoft, TextAnchor::MiddleCenter,
                                              {0.5f, 1}, {0.5f, 1}, {1200, 60}, {0, -120}, FontStyle::Normal));
  DuelSide(&card->transform(), "YOU", "BEST TIME", kBlue, -300, ui->objectivePlayerName, ui->objectivePlayerScore);
  DuelSide(&card->transform(), "RIVAL", "BEST TIME", kOrange, 300, ui->objectiveOponentName,
           ui->objectiveOponentScore);
  MakeLabel(&card->transform(), "VS", 64, kRed, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f}, {120, 100},
            {0, 20});
  NamedButton(MakePillButton(&card->transform(), "PLAY", kPlay, {0.5f, 0}, {420, 130}, {0, 100}, 64), "Play")
      ->onClick.AddListener(on(&UiManagerCircuit::play));
  ui->menuObjectives = Ref<GameObject>(obj);

  // Pause: the objectives panel stands in for it; this panel is only ever closed here.
  ui->menuPause = Ref<GameObject>(MakePanel(t, "Pause"));

  GameObject* over = MakePanel(t, "GameOver");
  over->AddComponent<Image>()->color = Color(0.1f, 0.02f, 0.02f, 0.3f);
  // Low: the wrecked car stays in view above the card.
  auto* oc = MakeRect(&over->transform(), "Card", {0.5f, 0.5f}, {0.5f, 0.5f}, {900, 560}, {0, -190});
  AddPanel(oc, kPanel, 44);
  MakeLabel(&oc->transform(), "GAME OVER", 90, kRed, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1}, {860, 120}, {0, -50});
  MakeLabel(&oc->transform(), "Your car is wrecked.", 40, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
            {860, 60}, {0, 40}, FontStyle::Normal);
  NamedButton(MakePillButton(&oc->transform(), "RETRY", kPlay, {0.5f, 0}, {340, 120}, {-190, 90}, 52), "Retry")
      ->onClick.AddListener(on(&UiManagerCircuit::reset));
  NamedButton(MakePillButton(&oc->transform(), "MENU", kMuted, {0.5f, 0}, {300, 120}, {190, 90}, 48), "Quit")
      ->onClick.AddListener(on(&UiManagerCircuit::quit));
  ui->menuGameOver = Ref<GameObject>(over);

  // The result in the level's card style (content/hud/race_hud_parts.h): the verdict on the
  // banner, the rewards at the left, the duel's two times at the right, low and wide under a
  // light dim so that the car stays in view above it.
  RectTransform* wc = nullptr;
  GameObject* win = MakeDialog(t, "Result", {1500, 620}, wc);
  win->GetComponent<Image>()->color = Color(kDim.r, kDim.g, kDim.b, 0.22f);
  wc->SetAnchoredPosition({0, -200});
  Transform* c = &wc->transform();
  auto* banner = MakeRect(c, "Banner", {0.5f, 1}, {0.5f, 0.5f}, {620, 110}, {0, 0});
  Image* bannerImg = AddPanel(banner, kPlay, 55);
  bannerImg->shade = 0.2f;
  ui->victoryBanner = Ref<Image>(bannerImg);
  ui->victoryTitle = Ref<Text>(MakeLabel(&banner->transform(), "", 66, Color::white(), TextAnchor::MiddleCenter,
                                         {0.5f, 0.5f}, {0.5f, 0.5f}, {620, 110}, {0, 2}));
  ui->victoryTitle->shadowColor = kTextShadow;
  // The left column: this race's time, large, how it stands against the rival's, and the line
  // when the ghost is the player's own best; the rewards below.
  const float colX = -390;
  MakeLabel(c, "THIS RACE", 34, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 0.5f}, {660, 50}, {colX, -105});
  ui->victoryTime = Ref<Text>(MakeLabel(c, "", 100, kInk, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 0.5f},
                                        {660, 120}, {colX, -185}));
  Text* margin = MakeLabel(c, "", 36, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 0.5f}, {660, 56},
                           {colX, -262}, FontStyle::Normal);
  margin->wrap = false;
  margin->resizeTextForBestFit = true;
  margin->resizeTextMinSize = 26;
  margin->ellipsis = true;  // a rival's long name
  ui->victoryMargin = Ref<Text>(margin);
  ui->victorySubtitle = Ref<Text>(MakeLabel(c, "", 32, kBlue, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 0.5f},
                                            {660, 46}, {colX, -310}, FontStyle::Normal));
  ui->coinsA = Ref<Text>(MakeRewardPill(c, "CoinsEarned", kGold, {-600, 190}));
  ui->coinsB = Ref<Text>(MakeRewardPill(c, "DiamondsEarned", kDiamond, {-335, 190}));
  // The duel: the player's name and this race's time, the rival's name and time.
  const float rowX = 300;
  struct Side {
    const char* glyph;
    Color color;
    float y;
    Ref<Text>* name;
    Ref<Text>* time;
  } sides[2] = {{"Y", kBlue, -130, &ui->victoryPlayerName, &ui->victoryPlayerScore},
                {"R", kOrange, -250, &ui->victoryOponentName, &ui->victoryOponentScore}};
  for (const Side& side : sides) {
    Text* time = MakeRow(c, "", side.glyph, side.color, side.y, 760);
    RectTransform& row = *time->transform().parent()->gameObject().GetComponent<RectTransform>();
    row.SetAnchoredPosition({rowX, row.anchoredPosition().y});
    *side.time = Ref<Text>(time);
    // The row's caption label carries the name.
    for (Text* label : row.gameObject().GetComponentsInChildren<Text>(true))
      if (label != time && label->transform().parent() == &row.transform()) *side.name = Ref<Text>(label);
  }
  auto* count = root.AddComponent<ResultCard>();
  count->coins = ui->coinsA;
  count->diamonds = ui->coinsB;
  FinishResultCard(*win, *wc, *count);
  NamedButton(MakePillButton(c, "MENU", kInkSoft, {0.5f, 0}, {280, 104}, {-90, 70}, 44), "Quit")
      ->onClick.AddListener(on(&UiManagerCircuit::quit));
  NamedButton(MakePillButton(c, "RACE AGAIN", kPlay, {0.5f, 0}, {380, 104}, {270, 70}, 44), "Retry")
      ->onClick.AddListener(on(&UiManagerCircuit::reset));
  ui->menuVictory = Ref<GameObject>(win);

  // The cover, last so that it lies over everything while it can be seen.
  auto* cover = MakeRect(t, "Cover", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  cover->Stretch();
  cover->gameObject().AddComponent<Image>()->color = kInk;
  cover->gameObject().AddComponent<CanvasGroup>();
  cover->gameObject().AddComponent<MenuTransitonManager>();
  AddCoverAnimator(cover->gameObject(), 0.4f);
  ui->menuTransition = Ref<GameObject>(&cover->gameObject());
}

}  // namespace

// The prefab is made on the first call and shared by later ones. It is given BuildInterface as the
// function that fills a root object, so nothing is built here yet.
std::shared_ptr<const Prefab> CircuitRaceInterface() {
  static const auto prefab = std::make_shared<Prefab>("CircuitInterface", BuildInterface);
  return prefab;
}

// A canvas the scene has already chosen is kept. The ghost has no such check: each call creates
// another one, so call this once per scene.
void AddCircuitParts(GameManager& gm) {
  if (!gm.canvas) gm.canvas = CircuitRaceInterface();
  GameObject* ghost = GameObject::Create("Ghost");
  auto* rider = ghost->AddComponent<GhostRider>();
  rider->graphicsPart = kGraphicsPart;
  // Both colours share one tint and differ in opacity, 0.55 against 0.12.
  rider->normal = Color(0.7f, 0.85f, 1.0f, 0.55f);
  rider->transparent = Color(0.7f, 0.85f, 1.0f, 0.12f);
  // Created after `normal` is set because it takes that colour as its start. The transparent blend
  // mode is what lets the alpha values show.
  rider->material = Material::Create("ghost", rider->normal, BlendMode::Transparent);
}

}  // namespace content
