// The multiplayer screen (leaderMenu): the leaderboard with its LeaderManager, the board
// list, the countdown, the race button, and its sub-screens: the name entry, the profile
// (profileMenu) and the two prize result panels. Buttons are named for the autopilot:
// "LeaderRace", "LeaderSeason", "LeaderProfile", "NameOk" (name field "NameField"),
// "ProfileRace", "ResultClose", "ResultClose2".
#include "audio/sound_manager.h"
#include "content/panels.h"
#include "content/scenes/menu_kit.h"
#include "data/data_manager.h"
#include "online/leader_manager.h"

using namespace kelvo;

namespace content {
namespace {

using namespace palette;

const Color kRowPlayer = Color::Hex(0xffe08a);
const Color kRow = Color::Hex(0xffffff);
// Medals by rank bracket: gold, silver, bronze, top 10, top 50, top 100.
const Color kMedals[6] = {kGold, Color::Hex(0xc9d3df), Color::Hex(0xd88a4a),
                          kBlue, kPlay, kMuted};
const char* const kMedalNames[6] = {"1ST", "2ND", "3RD", "TOP 10", "TOP 50", "TOP 100"};

// A sub-screen of the main menu (dimmed, a card, a close button running `onClose`).
RectTransform* MakeDialog(MenuBuild& b, const char* name, Vector2 size, std::function<void()> onClose) {
  // The root is what gets shown and hidden, but the caller receives the card to put content on. To
  // get back to the root, callers take the card's parent, which works only while the card is a
  // direct child of it.
  GameObject* root = MakeSubScreen(b, name, size, std::move(onClose));
  return CardOf(root)->gameObject().GetComponent<RectTransform>();
}

std::shared_ptr<const Prefab> RowPrefab() {
  return std::make_shared<Prefab>("LeaderRow", [](GameObject& root) {
    auto* rt = root.AddComponent<RectTransform>();
    rt->SetSizeDelta({1040, 92});
    auto* bg = AddPanel(rt, kRow, 22, false);
    bg->outlineColor = kCardOutline;
    bg->outlineWidth = 3;
    auto* button = root.AddComponent<Button>();
    button->pressedScale = 0.98f;
    auto* slot = root.AddComponent<LeaderPlayerSlot>();
    slot->background = Ref<Image>(bg);
    auto* badge = MakeRect(&root.transform(), "RankBadge", {0, 0.5f}, {0, 0.5f}, {120, 68}, {18, 0});
    AddPanel(badge, kBlue, 34, false)->shade = 0.2f;
    slot->leaderRanks = Ref<Text>(MakeLabel(&badge->transform(), "", 40, Color::white(), TextAnchor::MiddleCenter,
                                            {0.5f, 0.5f}, {0.5f, 0.5f}, {120, 68}, {0, 2}));
    slot->leaderNames = Ref<Text>(FitOneLine(MakeLabel(&root.transform(), "", 44, kInk, TextAnchor::MiddleLeft,
                                                       {0, 0.5f}, {0, 0.5f}, {620, 80}, {170, 0})));
    slot->leaderScores = Ref<Text>(MakeLabel(&root.transform(), "", 44, kInk, TextAnchor::MiddleRight, {1, 0.5f},
                                             {1, 0.5f}, {260, 80}, {-36, 0}));
    Ref<LeaderPlayerSlot> ref(slot);
    button->onClick.AddListener([ref] {
      if (LeaderPlayerSlot* s = ref.get()) s->setOponent();
    });
  });
}

// A result panel (race or season): title, medal, rank, prize coins and diamonds, the prize
// car's badge, optionally the season points line, and a close button.
void BuildResultPanel(MenuBuild& b, LeaderManager* lm, bool season) {
  Ref<LeaderManager> ref(lm);
  auto* box = MakeDialog(b, season ? "SeasonResult" : "RaceResult", {900, 700}, [ref, season] {
    if (LeaderManager* m = ref.get()) season ? m->hideResultMenu2() : m->hideResultMenu();
  });
  Transform* t = &box->transform();
  MakeLabel(t, season ? "SEASON RESULT" : "RACE RESULT", 64, kInk, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1},
            {800, 90}, {0, -30});
  auto* medal = MakeRect(t, "Medal", {0.5f, 1}, {0.5f, 0.5f}, {170, 170}, {-220, -230});
  auto* medalImg = AddPanel(medal, kMedals[0], 85);
  medalImg->outlineColor = kBadgeOutline;
  medalImg->outlineWidth = 8;
  MakeLabel(&medal->transform(), "#", 56, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
            {170, 170}, {-30, 2});
  Text* rank = MakeLabel(&medal->transform(), "", 64, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
                         {0.5f, 0.5f}, {170, 170}, {22, 2});
  MakeLabel(t, "PRIZE", 40, kInkSoft, TextAnchor::MiddleLeft, {0.5f, 1}, {0, 0.5f}, {300, 60}, {-60, -170});
  auto* coinPill = MakeRect(t, "Coins", {0.5f, 1}, {0, 0.5f}, {300, 80}, {-60, -240});
  AddPanel(coinPill, kGold, 40, false)->shade = 0.15f;
  // The amount right-aligned in the pill's left part, its unit after it.
  Text* coins = MakeLabel(&coinPill->transform(), "", 46, kInk, TextAnchor::MiddleRight, {0, 0.5f}, {0, 0.5f},
                          {130, 80}, {0, 2});
  auto* diaPill = MakeRect(t, "Diamonds", {0.5f, 1}, {0, 0.5f}, {300, 80}, {-60, -335});
  AddPanel(diaPill, kDiamond, 40, false)->shade = 0.15f;
  Text* diamonds = MakeLabel(&diaPill->transform(), "", 46, kInk, TextAnchor::MiddleRight, {0, 0.5f}, {0, 0.5f},
                             {130, 80}, {0, 2});
  MakeLabel(&coinPill->transform(), "coins", 30, kInk, TextAnchor::MiddleLeft, {0, 0.5f}, {0, 0.5f}, {150, 80},
            {145, 0}, FontStyle::Normal);
  MakeLabel(&diaPill->transform(), "diamonds", 30, kInk, TextAnchor::MiddleLeft, {0, 0.5f}, {0, 0.5f}, {150, 80},
            {145, 0}, FontStyle::Normal);
  auto* car = MakeRect(t, "PrizeCar", {0.5f, 0}, {0.5f, 0.5f}, {760, 90}, {0, 250});
  auto* carImg = AddPanel(car, kOrange, 45, false);
  carImg->shade = 0.2f;
  DataManager* data = DataManager::instance.get();
  int prizeCar = season ? (data ? data->vxc2 : 5) : (data ? data->vxc1 : 7);
  std::string carName = data && prizeCar < data->carCount() ? data->carDatas[size_t(prizeCar)].carname : "PRIZE CAR";
  MakeLabel(&car->transform(), "PRIZE CAR WON: " + carName, 40, Color::white(), TextAnchor::MiddleCenter,
            {0.5f, 0.5f}, {0.5f, 0.5f}, {760, 90}, {0, 2});
  car->gameObject().SetActive(false);
  Text* points = nullptr;
  if (!season)
    points = MakeLabel(t, "", 44, kBlue, TextAnchor::MiddleCenter, {0.5f, 0}, {0.5f, 0.5f}, {760, 70}, {0, 170});
  Button* close = Named(MakePillButton(t, "OK", kPlay, {0.5f, 0}, {320, 100}, {0, 80}, 48),
                        season ? "ResultClose2" : "ResultClose");
  close->onClick.AddListener([ref, season] {
    if (LeaderManager* m = ref.get()) season ? m->hideResultMenu2() : m->hideResultMenu();
  });
  GameObject* panel = &box->transform().parent()->gameObject();
  if (season) {
    lm->resultMenu2 = Ref<GameObject>(panel);
    lm->resultRank2 = Ref<Text>(rank);
    lm->resultCoin2 = Ref<Text>(coins);
    lm->resultDiamond2 = Ref<Text>(diamonds);
    lm->resultCar2 = Ref<Image>(carImg);
    lm->resultMedal2 = Ref<Image>(medalImg);
  } else {
    lm->resultMenu = Ref<GameObject>(panel);
    lm->resultRank = Ref<Text>(rank);
    lm->resultCoin = Ref<Text>(coins);
    lm->resultDiamond = Ref<Text>(diamonds);
    lm->resultCar = Ref<Image>(carImg);
    lm->resultMedal = Ref<Image>(medalImg);
    lm->seasonRewardpoints = Ref<Text>(points);
  }
}

void BuildProfile(MenuBuild& b, LeaderManager* lm) {
  Ref<LeaderManager> ref(lm);
  auto* box = MakeDialog(b, "Profile", {1100, 880}, [ref] {
    if (LeaderManager* m = ref.get()) m->hideprofile();
  });
  Transform* t = &box->transform();
  auto* script = box->transform().parent()->gameObject().AddComponent<profileLeader>();
  script->leaderManager = Ref<LeaderManager>(lm);
  lm->profile = Ref<GameObject>(&box->transform().parent()->gameObject());
  lm->profileName = Ref<Text>(FitOneLine(MakeLabel(t, "", 70, kInk, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1},
                                                   {880, 100}, {0, -30})));
  struct Stat {
    const char* caption;
    Ref<Text>* field;
    float x, y;
  };
  const Stat stats[] = {{"RACE RANK", &lm->profileRank, -270, -190}, {"RACE TIME", &lm->profileTime, 270, -190},
                        {"SEASON RANK", &lm->profileWRank, -270, -330}, {"SEASON POINTS", &lm->profileWTime, 270, -330}};
  for (const Stat& s : stats) {
    auto* card = MakeRect(t, "Stat", {0.5f, 1}, {0.5f, 0.5f}, {480, 120}, {s.x, s.y});
    AddPanel(card, Color::white(), 28, false)->outlineColor = kCardOutline;
    MakeLabel(&card->transform(), s.caption, 30, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1}, {480, 44},
              {0, -8}, FontStyle::Normal);
    *s.field = Ref<Text>(MakeLabel(&card->transform(), "", 52, kInk, TextAnchor::MiddleCenter, {0.5f, 0}, {0.5f, 0},
                                   {480, 70}, {0, 8}));
  }
  // Medal counters: race on the first row, season on the second.
  for (int board = 0; board < 2; ++board) {
    MakeLabel(t, board == 0 ? "RACE" : "SEASON", 32, kInkSoft, TextAnchor::MiddleLeft, {0.5f, 1}, {0, 0.5f},
              {200, 60}, {-520, -490.0f - 110 * board}, FontStyle::Normal);
    for (int i = 0; i < 6; ++i) {
      auto* m = MakeRect(t, "Medal", {0.5f, 1}, {0.5f, 0.5f}, {96, 96}, {-300.0f + 132 * i, -490.0f - 110 * board});
      auto* img = AddPanel(m, kMedals[i], 48, false);
      img->outlineColor = kBadgeOutline;
      img->outlineWidth = 5;
      lm->profilemedals[size_t(board * 6 + i)] = Ref<Text>(MakeLabel(
          &m->transform(), "0", 40, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f}, {96, 96}, {0, 2}));
      if (board == 0)
        MakeLabel(t, kMedalNames[i], 22, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 0.5f}, {130, 30},
                  {-300.0f + 132 * i, -425}, FontStyle::Normal);
    }
  }
  b.menu.profileMenu = lm->profile;
  Ref<profileLeader> p(script);
  MakeLabel(t, "Medals are won when a race or a season ends with you in its top 100.", 30, kInkSoft,
            TextAnchor::MiddleCenter, {0.5f, 0}, {0.5f, 0.5f}, {1000, 50}, {0, 175}, FontStyle::Normal);
  Named(MakePillButton(t, "RACE", kPlay, {0.5f, 0}, {340, 110}, {0, 80}, 52), "ProfileRace")
      ->onClick.AddListener([p] {
        if (profileLeader* s = p.get()) s->raceProfile();
      });
}

void BuildNameEntry(MenuBuild& b, LeaderManager* lm) {
  // Closing the name entry leaves online play: back to the main menu.
  auto* box = MakeDialog(b, "NameEntry", {1000, 560}, [&menu = b.menu] {
    menu.exit();
    menu.main();
  });
  Transform* t = &box->transform();
  // Clear of the close button in the corner.
  MakeLabel(t, "CHOOSE YOUR RACING NAME", 50, kInk, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1}, {780, 90}, {0, -40});
  MakeLabel(t, "Other players see it on the boards and race your ghost.", 34, kInkSoft, TextAnchor::MiddleCenter,
            {0.5f, 1}, {0.5f, 1}, {940, 60}, {0, -125}, FontStyle::Normal);
  auto* field = MakeRect(t, "NameField", {0.5f, 0.5f}, {0.5f, 0.5f}, {720, 100}, {0, 10});
  auto* fieldImg = AddPanel(field, Color::white(), 24, false);
  fieldImg->outlineColor = kBlue;
  fieldImg->outlineWidth = 4;
  auto* text = MakeLabel(&field->transform(), "", 46, kInk, TextAnchor::MiddleLeft, {0.5f, 0.5f}, {0.5f, 0.5f},
                         {660, 100}, {0, 0});
  auto* placeholder = MakeLabel(&field->transform(), "Your name", 46, kInkSoft, TextAnchor::MiddleLeft, {0.5f, 0.5f},
                                {0.5f, 0.5f}, {660, 100}, {0, 0}, FontStyle::Normal);
  auto* input = field->gameObject().AddComponent<InputField>();
  input->textComponent = Ref<Text>(text);
  input->placeholder = Ref<Graphic>(placeholder);
  input->characterLimit = 20;
  lm->inputName = Ref<InputField>(input);
  lm->inputNameBox = Ref<GameObject>(&box->transform().parent()->gameObject());
  Ref<LeaderManager> ref(lm);
  Named(MakePillButton(t, "OK", kPlay, {0.5f, 0}, {320, 110}, {0, 90}, 52), "NameOk")->onClick.AddListener([ref] {
    if (LeaderManager* m = ref.get()) m->registUser();
  });
  input->onSubmit.AddListener([ref](const std::string&) {
    if (LeaderManager* m = ref.get()) m->registUser();
  });
}

}  // namespace

void BuildLeaderboardScreen(MenuBuild& b) {
  GameObject* screen = MakeScreen(b, "LeaderboardScreen", {1640, 720}, {0, 0});
  auto* lm = screen->AddComponent<LeaderManager>();
  b.menu.leaderMenu = Ref<GameObject>(screen);
  // The board reaches below the screens' area: PLAY and MULTIPLAYER (this screen) step aside.
  HideNavWhileOpen(b, screen, {"PlayButton", "MultiplayerButton"});
  lm->slot = RowPrefab();
  lm->playerColor = kRowPlayer;
  lm->nonplayerColor = kRow;
  for (int i = 0; i < 6; ++i) lm->medalsColor[size_t(i)] = kMedals[i];
  Transform* t = &screen->transform();

  // The board at the left, the countdown and the race button at the right.
  auto* board = MakeRect(t, "Board", {0, 0.5f}, {0, 0.5f}, {1080, 680}, {20, 0});
  auto* tabs = MakeRect(&board->transform(), "Tabs", {0.5f, 1}, {0.5f, 1}, {1040, 90}, {0, -14});
  Button* toggle = Named(MakePillButton(&tabs->transform(), "RACE  |  SEASON", kBlue, {0, 0.5f}, {420, 84}, {220, 0}, 38),
                         "LeaderSeason");
  lm->viewText = Ref<Text>(MakeLabel(&tabs->transform(), "RACE BOARD", 40, kInk, TextAnchor::MiddleRight,
                                     {1, 0.5f}, {1, 0.5f}, {500, 84}, {-20, 0}));
  auto* view = MakeRect(&board->transform(), "Viewport", {0.5f, 1}, {0.5f, 1}, {1060, 560}, {0, -112});
  auto* viewImg = AddPanel(view, Color::Hex(0xe9eef5), 28, false);
  (void)viewImg;
  view->gameObject().AddComponent<RectMask>();
  auto* content = MakeRect(&view->transform(), "Content", {0.5f, 1}, {0.5f, 1}, {1060, 100}, {0, 0});
  auto* vlg = content->gameObject().AddComponent<VerticalLayoutGroup>();
  vlg->padding = {12, 12, 10, 16};
  vlg->spacing = 10;
  vlg->childControlWidth = true;
  vlg->fitContent = true;
  auto* scroll = view->gameObject().AddComponent<ScrollRect>();
  scroll->content = Ref<RectTransform>(content);
  scroll->horizontal = false;
  lm->raceScrollContent = Ref<RectTransform>(content);
  lm->scrollRect = Ref<ScrollRect>(scroll);

  auto* side = MakeRect(t, "Side", {1, 0.5f}, {1, 0.5f}, {500, 680}, {-20, 0});
  lm->timerLabel = Ref<Text>(MakeLabel(&side->transform(), LeaderManager::kRaceTimerLabel, 34, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1},
            {480, 60}, {0, -30}, FontStyle::Normal));
  auto* clock = MakeRect(&side->transform(), "Countdown", {0.5f, 1}, {0.5f, 1}, {440, 110}, {0, -95});
  AddPanel(clock, kInk, 55, false);
  lm->timer = Ref<Text>(MakeLabel(&clock->transform(), "--:--:--", 64, kGold, TextAnchor::MiddleCenter, {0.5f, 0.5f},
                                  {0.5f, 0.5f}, {440, 110}, {0, 2}));
  MakeLabel(&side->transform(), "Beat the driver above you:\nrace their ghost over two laps.", 32, kInkSoft,
            TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f}, {480, 120}, {0, 40}, FontStyle::Normal);

  Ref<LeaderManager> ref(lm);
  toggle->onClick.AddListener([ref] {
    if (LeaderManager* m = ref.get()) m->togleSeason();
  });
  Button* race = Named(MakePillButton(&side->transform(), "RACE!", kPlay, {0.5f, 0}, {420, 140}, {0, 200}, 70),
                       "LeaderRace");
  race->onClick.AddListener([ref] {
    if (LeaderManager* m = ref.get()) m->startRace();
  });
  Button* mine = Named(MakePillButton(&side->transform(), "MY PROFILE", kOrange, {0.5f, 0}, {360, 100}, {0, 70}, 40),
                       "LeaderProfile");
  mine->onClick.AddListener([ref] {
    if (LeaderManager* m = ref.get()) m->myProfile();
  });
  lm->onlineButtons = {Ref<Button>(toggle), Ref<Button>(race), Ref<Button>(mine)};

  // Over the list: a board without rows, and the service out of reach with its RETRY.
  auto* empty = MakeRect(&board->transform(), "EmptyBoard", {0.5f, 1}, {0.5f, 0.5f}, {1000, 140}, {0, -300});
  MakeLabel(&empty->transform(), "No scores on this board yet.\nFinish a race to be the first!", 38, kInkSoft,
            TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f}, {1000, 140}, {0, 0}, FontStyle::Normal);
  empty->gameObject().SetActive(false);
  lm->emptyBoard = Ref<GameObject>(&empty->gameObject());
  auto* off = MakeRect(&board->transform(), "Offline", {0.5f, 1}, {0.5f, 0.5f}, {900, 360}, {0, -390});
  auto* offImg = AddPanel(off, Color::white(), 34, false);
  offImg->outlineColor = kOrange;
  offImg->outlineWidth = 5;
  lm->offlineText = Ref<Text>(MakeLabel(&off->transform(), LeaderManager::kOfflineText, 38, kInk,
                                        TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1}, {820, 170}, {0, -25},
                                        FontStyle::Normal));
  Named(MakePillButton(&off->transform(), "RETRY", kBlue, {0.5f, 0}, {320, 110}, {0, 40}, 50), "LeaderRetry")
      ->onClick.AddListener([ref] {
        if (LeaderManager* m = ref.get()) m->retry();
      });
  off->gameObject().SetActive(false);
  lm->offlineBox = Ref<GameObject>(&off->gameObject());

  BuildResultPanel(b, lm, false);
  BuildResultPanel(b, lm, true);
  BuildProfile(b, lm);
  BuildNameEntry(b, lm);
}

}  // namespace content
