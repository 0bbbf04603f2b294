// [Online][LeaderManager] The leaderboard screen without the network: the opponent choice
// from the race board, the pooled rows, the countdown texts, the prize standing with its
// panels, medals, season points and prize cars.
#include <gtest/gtest.h>

#include "content/cars/cars.h"
#include "data/data_manager.h"
#include "data/save_files.h"
#include "data/streams.h"
#include "engine/net/web_request.h"
#include "online/kelvo_network_manager.h"
#include "online/leader_manager.h"
#include "online/prize_claims.h"
#include "tests/support/headless_game.h"
#include "tools/autopilot/online_run.h"

namespace kelvo {
namespace {

// Calls the leaderboard screen's steps directly on a hand-built screen and checks what they write
// to the player's data and to the widgets. Board rows go through setupLeaderList, which fills the
// pooled rows and, for a race board, the current circuit's opponent. Prize replies go through
// setupPrizeInfo, which credits the balance, opens the panels and gives or takes the prize cars.
// The screen stays inactive, so its Start sends nothing, except in the last test, which switches
// it on and counts the requests over simulated time.
class LeaderManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = GameObject::Create("DataManager")->AddComponent<DataManager>();
    content::FillCarTable(*data);
    data->reset();
    data->safeData.userName = "Me";
    GameObject* screen = GameObject::Create("Screen");
    screen->SetActive(false);  // Start would send requests; these tests call the steps
    lm = screen->AddComponent<LeaderManager>();
    // Stands in for the row prefab. The tests read each row's texts and background through the
    // pool, so the slot needs its own objects for them.
    lm->slot = std::make_shared<Prefab>("Row", [](GameObject& root) {
      auto* s = root.AddComponent<LeaderPlayerSlot>();
      auto text = [&](const char* n) { return Ref<Text>(GameObject::Create(n, &root.transform())->AddComponent<Text>()); };
      s->leaderRanks = text("Rank");
      s->leaderNames = text("Name");
      s->leaderScores = text("Score");
      s->background = Ref<Image>(root.AddComponent<Image>());
    });
    content = GameObject::Create("Content")->AddComponent<RectTransform>();
    lm->raceScrollContent = Ref<RectTransform>(content);
    // The loop takes the addresses of the members, so each of the seven labels gets a Text of its
    // own and no result can overwrite another.
    for (auto* field : {&lm->resultRank, &lm->resultCoin, &lm->resultDiamond, &lm->seasonRewardpoints, &lm->resultRank2,
                        &lm->resultCoin2, &lm->resultDiamond2})
      *field = Ref<Text>(GameObject::Create("Text")->AddComponent<Text>());
    lm->resultMenu = Ref<GameObject>(GameObject::Create("RaceResult"));
    lm->resultMenu2 = Ref<GameObject>(GameObject::Create("SeasonResult"));
    // Both panels start closed, so an open one can only be the work of setupPrizeInfo.
    lm->resultMenu->SetActive(false);
    lm->resultMenu2->SetActive(false);
    lm->resultMedal = Ref<Image>(GameObject::Create("Medal")->AddComponent<Image>());
    lm->resultCar = Ref<Image>(GameObject::Create("Car")->AddComponent<Image>());
    // Six different reds, 0.0 to 0.5, so the colour found on the medal tells which index was
    // chosen.
    for (int i = 0; i < 6; ++i) lm->medalsColor[size_t(i)] = Color(float(i) / 10, 0, 0, 1);
  }

  // Makes a board sorted from the best time, 500 apart: row 2 has score 41000 and rank 3. The row
  // at playerRow carries the player's name; -1 leaves the player out.
  static std::vector<VXScore> Board(int rows, int playerRow = -1) {
    std::vector<VXScore> b;
    for (int i = 0; i < rows; ++i)
      b.push_back({i == playerRow ? "Me" : "P" + std::to_string(i + 1), 40000 + 500 * i, i + 1});
    return b;
  }
  // Counts only active rows, since the pool also keeps spare ones that are switched off.
  int shownRows() const {
    int n = 0;
    for (auto& r : lm->pool)
      if (r && r->gameObject().activeSelf()) ++n;
    return n;
  }

  // Declared first so that the game exists before SetUp creates objects. It has no systems, which
  // is why the request test adds its own.
  test_support::HeadlessGame game{"leader", {.scenes = false, .systems = test_support::HeadlessGameOptions::Systems::None}};
  DataManager* data = nullptr;
  LeaderManager* lm = nullptr;
  RectTransform* content = nullptr;
};

TEST_F(LeaderManagerTest, TheRaceBoardChoosesTheOpponentAboveThePlayer) {
  struct Case {
    const char* what;
    std::vector<VXScore> rows;
    std::string opponent;
    float opponentTime, playerTime;
  };
  // The player's name stands in rows 1 and 3. The last one decides, so the opponent is row 2, P3
  // with 41.0, and the player's time is 41.5.
  std::vector<VXScore> twice = Board(5, 1);
  twice[3].name = "Me";
  // Times are the scores divided by 1000, and 999.999 stands for no time. On the board of 20 the
  // last row has 40000 + 500 * 19 = 49500, which gives 49.5.
  const Case cases[] = {
      {"first: the player races their own run", Board(5, 0), "Me", 40.0f, 40.0f},
      {"third: the second row", Board(5, 2), "P2", 40.5f, 41.0f},
      {"not on a board of 20: the last row, no time of the player's", Board(20), "P20", 49.5f, 999.999f},
      {"an empty board", {}, "N/A", 999.999f, 999.999f},
      {"two rows of the player's name: the last decides", twice, "P3", 41.0f, 41.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh circuit keeps the previous case's opponent from passing as this one's result.
    data->currentCircuit = CircuitData();
    lm->setupLeaderList(c.rows, "Me", false);
    EXPECT_EQ(data->currentCircuit.oponentName, c.opponent);
    EXPECT_FLOAT_EQ(data->currentCircuit.oponentTime, c.opponentTime);
    EXPECT_FLOAT_EQ(data->currentCircuit.playerTime, c.playerTime);
    EXPECT_EQ(data->currentCircuit.playerName, "Me");
  }
  // The season board never changes the opponent.
  data->currentCircuit.oponentName = "Kept";
  // As a race board these rows would choose P2, so only the season flag keeps the name.
  lm->setupLeaderList(Board(5, 2), "Me", true);
  EXPECT_EQ(data->currentCircuit.oponentName, "Kept");
}

TEST_F(LeaderManagerTest, RowsArePooledAndThePlayersRowIsMarked) {
  // Row 79 is the player: rank 80, score 40000 + 500 * 79 = 79500, shown as 79.5, with P79 in the
  // row above.
  lm->setupLeaderList(Board(120, 79), "Me", false);
  EXPECT_EQ(lm->pool.size(), 120u);
  EXPECT_EQ(shownRows(), 120);
  ASSERT_TRUE(lm->thisplayerslot);
  EXPECT_EQ(lm->thisplayerslot->rank, 80);
  EXPECT_EQ(lm->thisplayerslot->background->color, lm->playerColor);
  EXPECT_EQ(lm->pool[0]->background->color, lm->nonplayerColor);
  EXPECT_EQ(data->currentCircuit.oponentName, "P79");
  EXPECT_EQ(lm->thisplayerslot->leaderScores->text, "79.5");

  lm->setupLeaderList(Board(30), "Me", true);
  EXPECT_EQ(lm->pool.size(), 120u) << "reused, none made";
  EXPECT_EQ(shownRows(), 30);
  // The player is not on this board, so the handle must be emptied; otherwise it would still point
  // to a row that now belongs to someone else or is hidden.
  EXPECT_FALSE(lm->thisplayerslot);
  EXPECT_EQ(lm->pool[0]->leaderScores->text, "40000") << "season points are not divided";
  EXPECT_EQ(lm->pool[0]->leaderRanks->text, "1");
}

// The board as the screen lays it out: a 560-unit view over a list of 92-unit rows. Wherever
// the player's row is, scrolling to it puts the whole row in view and leaves no gap above
// the first row or below the last.
TEST_F(LeaderManagerTest, ScrollingToThePlayerPutsTheWholeRowInView) {
  GameObject* canvas = GameObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  canvas->AddComponent<RectTransform>();
  auto* view = GameObject::Create("Viewport", &canvas->transform())->AddComponent<RectTransform>();
  view->SetSizeDelta({1060, 560});
  auto* scroll = view->gameObject().AddComponent<ScrollRect>();
  auto* list = GameObject::Create("Content", &view->transform())->AddComponent<RectTransform>();
  list->SetAnchorMin({0.5f, 1});
  list->SetAnchorMax({0.5f, 1});
  list->SetPivot({0.5f, 1});
  list->SetSizeDelta({1060, 100});
  auto* vlg = list->gameObject().AddComponent<VerticalLayoutGroup>();
  vlg->padding = {12, 12, 10, 16};
  vlg->spacing = 10;
  vlg->childControlWidth = true;
  vlg->fitContent = true;
  scroll->content = Ref<RectTransform>(list);
  scroll->horizontal = false;
  lm->raceScrollContent = Ref<RectTransform>(list);
  lm->scrollRect = Ref<ScrollRect>(scroll);
  lm->slot = std::make_shared<Prefab>("Row", [](GameObject& root) {
    root.AddComponent<RectTransform>()->SetSizeDelta({1040, 92});
    auto* s = root.AddComponent<LeaderPlayerSlot>();
    s->leaderRanks = Ref<Text>(root.AddComponent<Text>());
  });
  auto yExtent = [&](RectTransform& rt, float& lo, float& hi) {
    Vector3 c[4];
    rt.GetWorldCorners(c);
    lo = hi = view->transform().InverseTransformPoint(c[0]).y;
    for (const Vector3& p : c) {
      lo = std::min(lo, view->transform().InverseTransformPoint(p).y);
      hi = std::max(hi, view->transform().InverseTransformPoint(p).y);
    }
  };
  struct Case {
    int rows, playerRow;
  };
  for (const Case& c : {Case{120, 0}, Case{120, 1}, Case{120, 5}, Case{120, 79}, Case{120, 118}, Case{120, 119},
                        Case{3, 2}, Case{6, 5}}) {
    SCOPED_TRACE(std::to_string(c.playerRow) + " of " + std::to_string(c.rows));
    list->SetAnchoredPosition({0, 0});
    lm->setupLeaderList(Board(c.rows, c.playerRow), "Me", false);
    ASSERT_TRUE(lm->thisplayerslot);
    LayoutRebuilder::ForceRebuildLayoutImmediate(*list);
    const Rect v = view->rect();
    float lo, hi, listLo, listHi;
    yExtent(*lm->thisplayerslot->gameObject().GetComponent<RectTransform>(), lo, hi);
    yExtent(*list, listLo, listHi);
    EXPECT_GE(lo, v.min().y - 0.01f) << "the row's bottom is in view";
    EXPECT_LE(hi, v.max().y + 0.01f) << "the row's top is in view";
    EXPECT_NEAR(std::max(listHi, v.max().y), listHi, 0.01f) << "no gap above the first row";
    if (listHi - listLo > v.height) EXPECT_LE(listLo, v.min().y + 0.01f) << "no gap below the last row";
  }
}

// The headless online run waiting on its registration: the service's answer counts whenever
// it arrives, however many frames ran first; "no answer" only after the client's time-out.
TEST(OnlineRunRegistration, TheAnswerIsTakenWhenItComesAndNoAnswerOnlyAfterTheTimeOut) {
  using autopilot::RegistrationState;
  struct Case {
    const char* what;
    bool stored, running;
    const char* toast;
    double waited;
    RegistrationState want;
  };
  const Case cases[] = {
      {"accepted quickly", true, false, "", 0.2, RegistrationState::Registered},
      {"accepted after many frames but within the time-out", true, false, "", 25, RegistrationState::Registered},
      {"refused quickly", false, false, "This name is already taken.", 0.2, RegistrationState::Refused},
      {"refused after a long wait", false, false, "This name is already taken.", 29, RegistrationState::Refused},
      {"still on its way after many frames", false, true, "", 20, RegistrationState::Waiting},
      {"a toast from elsewhere while the request runs", false, true, "score submitted", 1, RegistrationState::Waiting},
      {"nothing after the time-out", false, true, "", 40, RegistrationState::NoAnswer},
  };
  for (const Case& c : cases)
    EXPECT_EQ(autopilot::RegistrationVerdict(c.stored, c.running, c.toast, c.waited, 30), c.want) << c.what;
}

TEST(LeaderManagerText, CountdownsAndScoresReadAsThePlayerExpects) {
  struct Case {
    double seconds;
    bool season;
    const char* want;
  };
  // The race form has no day field, so its hours run past 24: 30 hours read 30:00:59. The season
  // form puts days in front. Fractions of a second are cut, not rounded: 59.9 gives 59.
  const Case cases[] = {{3600 + 120 + 5, false, "01:02:05"},  {86400 + 3600 + 60 + 1, true, "01:01:01:01"},
                        {30 * 3600 + 59.9, false, "30:00:59"}, {9.5, false, "00:00:09"},
                        {7 * 86400 - 1, true, "06:23:59:59"}};
  for (const Case& c : cases) EXPECT_EQ(LeaderManager::CountdownText(c.seconds, c.season), c.want) << c.seconds;
  EXPECT_EQ(LeaderManager::FloatText(45.5f), "45.5");
  // A whole number is written without a decimal point or trailing zeros.
  EXPECT_EQ(LeaderManager::FloatText(43.0f), "43");
  EXPECT_EQ(LeaderManager::FloatText(999.999f), "999.999");
}

TEST_F(LeaderManagerTest, PrizeStandingCreditsShowsThePanelsAndSetsThePrizeCars) {
  struct Case {
    const char* what;
    VXUser u;
    float coin1, coin2;
    bool racePanel, seasonPanel;
    std::string points;
    int medal;  // medalsColor index shown, -1: left as it was
    bool car;
  };
  // The first three values describe the race prize and the last three the season prize. The two
  // times are the same in each case; racetime must reach the screen's countdown.
  auto user = [](int32_t cd, int32_t dd, int32_t rank, int32_t cw, int32_t dw, int32_t wrank) {
    VXUser u;
    u.coindprize = cd, u.diamonddprize = dd, u.lastdrank = rank;
    u.coinwprize = cw, u.diamondwprize = dw, u.lastwrank = wrank;
    u.racetime = 3600;
    u.seasontime = 86400;
    return u;
  };
  // The coins decide whether there is a prize, so 5 diamonds with 0 coins credit nothing and open
  // no panel. Two prizes in one reply add up: 200 + 2000 coins and 2 + 20 diamonds. The medal and
  // the points follow the race rank, even when a season prize comes with it.
  const Case cases[] = {
      {"a winner", user(500, 5, 1, 0, 0, 0), 500, 5, true, false, "+25 Season Points", 0, true},
      {"rank 10", user(100, 1, 10, 0, 0, 0), 100, 1, true, false, "+1 Season Points", 3, false},
      {"rank 11", user(50, 0, 11, 0, 0, 0), 50, 0, true, false, "+0 Season Points", 4, false},
      {"0 coins and 5 diamonds: nothing", user(0, 5, 3, 0, 0, 0), 0, 0, false, false, "", -1, false},
      {"race and season at once", user(200, 2, 3, 2000, 20, 1), 2200, 22, true, true, "+15 Season Points", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // setupPrizeInfo adds to the balance, so each case starts from zero to make the sums
    // comparable.
    data->safeData.coin1 = data->safeData.coin2 = 0;
    lm->resultMenu->SetActive(false);
    lm->resultMenu2->SetActive(false);
    lm->seasonRewardpoints->text.clear();
    // This green is not among the medal colours, so finding it afterwards proves that the medal
    // was left alone.
    lm->resultMedal->color = Color(0, 1, 0, 1);
    lm->setupPrizeInfo(c.u);
    EXPECT_EQ(data->safeData.coin1, c.coin1);
    EXPECT_EQ(data->safeData.coin2, c.coin2);
    EXPECT_EQ(lm->resultMenu->activeSelf(), c.racePanel);
    EXPECT_EQ(lm->resultMenu2->activeSelf(), c.seasonPanel);
    EXPECT_EQ(lm->seasonRewardpoints->text, c.points);
    EXPECT_EQ(lm->resultMedal->color, c.medal < 0 ? Color(0, 1, 0, 1) : lm->medalsColor[size_t(c.medal)]);
    // The car picture is checked only with an open race panel; without a prize it may still show
    // the state of the case before.
    if (c.racePanel) {
      EXPECT_EQ(lm->resultCar->gameObject().activeSelf(), c.car);
    }
    EXPECT_EQ(lm->racetime, 3600);
  }
}

TEST_F(LeaderManagerTest, APrizeCarIsOwnedOnlyWhileAFirstPlaceIsReported) {
  VXUser u;
  u.topd1 = 1;
  // 2 gives the car just as 1 does: what matters is that a first place is reported, not how many.
  u.topw1 = 2;
  lm->setupPrizeInfo(u);
  EXPECT_TRUE(data->safeData.ownsCar(data->vxc1));
  // The car comes with its colour 0.
  EXPECT_TRUE(data->safeData.ownedColors.get(data->vxc1, 0));
  EXPECT_TRUE(data->safeData.ownsCar(data->vxc2));
  // Select the prize car, so that losing it must also move the selection off a car the player no
  // longer owns.
  data->playerData.selectedCar = data->vxc1;
  data->playerData.selectedColor = 0;
  u.topd1 = 0;
  lm->setupPrizeInfo(u);
  EXPECT_FALSE(data->safeData.ownsCar(data->vxc1));
  EXPECT_EQ(data->playerData.selectedCar, 0) << "back to the first car";
  EXPECT_TRUE(data->safeData.ownsCar(data->vxc2));
  // Both reached the save files at once.
  const std::string dir = Application::persistentDataPath();
  auto safeBytes = ReadWholeFile(dir + data->safeDataFilename, 1 << 20);
  ASSERT_TRUE(safeBytes);
  auto safe = DecodeSafeFile(*safeBytes, data->saveSettings());
  ASSERT_TRUE(safe);
  EXPECT_FALSE(safe->ownsCar(data->vxc1));
  EXPECT_TRUE(safe->ownsCar(data->vxc2));
  // Ownership and the selected car are kept in two files, so both have to be read back.
  auto playerBytes = ReadWholeFile(dir + data->saveDataFilename, 1 << 20);
  ASSERT_TRUE(playerBytes);
  auto player = ReadPlayerStream(*playerBytes, data->streamNames);
  ASSERT_TRUE(player);
  EXPECT_EQ(player->selectedCar, 0);
}

// The frame step with a service that refuses connections (every request fails at once).
TEST_F(LeaderManagerTest, AnEndedPeriodIsPolledEveryTenSecondsAndTheBoardRefreshedEveryTenMinutes) {
  // The service URL is static and would carry over into later tests, so it is restored at the end.
  const std::string savedUrl = KelvoNetworkManager::VXServiceURL;
  KelvoNetworkManager::VXServiceURL = "https://127.0.0.1:9/service/vx/leaderboard.php";
  game.engine->AddSystem(std::make_unique<WebRequestSystem>());
  // The client builds its request URLs from the service URL, so it is created only after that has
  // been set.
  GameObject::Create("Net")->AddComponent<KelvoNetworkManager>();
  lm->gameObject().SetActive(true);  // Start: getprize and the race board
  game.Frames(1, 1.0f / 60);
  const int opened = lm->requestsSent;
  EXPECT_EQ(opened, 2);
  // Let the opening prize request fail first, so that the requests counted below are new ones.
  for (int i = 0; i < 60 && PrizeClaims::inFlight(); ++i) game.Frames(1, 1.0f / 60);
  ASSERT_FALSE(PrizeClaims::inFlight());
  lm->racetime = -0.5;  // the period has just ended
  game.Frames(1, 1.0f / 60);
  EXPECT_EQ(lm->requestsSent, opened + 1) << "one getprize";
  EXPECT_DOUBLE_EQ(lm->racetime, 10.0) << "the countdown shows ten seconds";
  // 300 frames are 5 s, half of the wait. The 360 frames after them bring it to 11 s, just past
  // the second request.
  game.Frames(60 * 5, 1.0f / 60);
  EXPECT_EQ(lm->requestsSent, opened + 1) << "not before the ten seconds are over";
  game.Frames(60 * 6, 1.0f / 60);
  EXPECT_EQ(lm->requestsSent, opened + 2) << "and again after them";
  // The 600 s refresh drops the held boards and asks for the shown one again.
  lm->raceLeader = std::vector<VXScore>{};
  // At exactly 0 no countdown runs. Otherwise prize requests every ten seconds would add to the
  // count during the 601 s below.
  lm->racetime = 0;
  const int before = lm->requestsSent;
  game.Frames(60 * 601, 1.0f / 60);
  EXPECT_EQ(lm->requestsSent, before + 1);
  EXPECT_FALSE(lm->raceLeader) << "dropped; its reply failed, so nothing is held";
  // The screen goes first, with a frame to finish its destruction, so that it sends no more
  // requests while the static claim state and URL are put back.
  Destroy(&lm->gameObject());
  game.Frames(1, 1.0f / 60);
  PrizeClaims::Failed();
  KelvoNetworkManager::VXServiceURL = savedUrl;
}

}  // namespace
}  // namespace kelvo
