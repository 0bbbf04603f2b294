// [Online][LeaderScreen] The leaderboard screen against a stand-in service: registration
// refused and accepted, replies that arrive after their screen has gone (a registration, a
// name change, a race start), the season toggle with an empty board, the profile's texts
// and closing, a refused race start, and the service down, then up again behind RETRY.
#include <gtest/gtest.h>

#include <map>

#include "content/cars/cars.h"
#include "data/data_manager.h"
#include "engine/ui/ui.h"
#include "menus/menu_manager.h"
#include "online/leader_manager.h"
#include "tests/online/online_fixture.h"

namespace kelvo {
namespace {

using testing::StandInService;
using testing::TestCertificates;

constexpr const char* kBoard =
    R"({"c":1,"m":"","d":[{"name":"Ace","score":40000,"rank":1},{"name":"Me","score":41500,"rank":2},)"
    R"({"name":"Cy","score":43000,"rank":3}]})";
constexpr const char* kPrize = R"({"c":1,"m":"","d":{"racetime":3725,"seasontime":90061}})";

class LeaderScreenTest : public testing::OnlineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(certs.ok) << "openssl could not make the test certificates";
    service = std::make_unique<StandInService>(certs);
    service->SetAnswer([this](const StandInService::Seen& seen, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = answers.find(seen.selector);
      res.status = down ? 503 : 200;
      res.set_content(it == answers.end() ? R"({"c":1,"m":"","d":""})" : it->second, "application/json");
    });
    Answer("getlocaltable", kBoard);
    Answer("getlocalseasontable", R"({"c":1,"m":"","d":[]})");
    Answer("getprize", kPrize);
    StartGame(service->url(), certs.ca);
    data = GameObject::Create("DataManager")->AddComponent<DataManager>();
    content::FillCarTable(*data);
    data->reset();
    BuildScreen();
  }
  void TearDown() override {
    OnlineTest::TearDown();
    service.reset();
  }
  void Answer(const std::string& selector, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex);
    answers[selector] = body;
  }
  void Down(bool d) {
    std::lock_guard<std::mutex> lock(mutex);
    down = d;
  }
  // The screen's parts the tests read, on an inactive object (activating it starts it).
  void BuildScreen() {
    screen = GameObject::Create("LeaderboardScreen");
    screen->SetActive(false);
    lm = screen->AddComponent<LeaderManager>();
    lm->slot = std::make_shared<Prefab>("Row", [](GameObject& root) {
      auto* s = root.AddComponent<LeaderPlayerSlot>();
      auto text = [&](const char* n) { return Ref<Text>(GameObject::Create(n, &root.transform())->AddComponent<Text>()); };
      s->leaderRanks = text("Rank");
      s->leaderNames = text("Name");
      s->leaderScores = text("Score");
      s->background = Ref<Image>(root.AddComponent<Image>());
    });
    auto text = [&](const char* n) { return Ref<Text>(GameObject::Create(n, &screen->transform())->AddComponent<Text>()); };
    lm->raceScrollContent = Ref<RectTransform>(GameObject::Create("Content", &screen->transform())->AddComponent<RectTransform>());
    lm->viewText = text("Title");
    lm->timerLabel = text("TimerLabel");
    lm->timer = text("Timer");
    lm->offlineText = text("OfflineText");
    lm->profileName = text("ProfileName");
    lm->profileRank = text("ProfileRank");
    lm->profileTime = text("ProfileTime");
    lm->profileWRank = text("ProfileWRank");
    lm->profileWTime = text("ProfileWTime");
    for (auto& m : lm->profilemedals) m = text("Medal");
    auto child = [&](const char* n) {
      GameObject* go = GameObject::Create(n, &screen->transform());
      go->SetActive(false);
      return Ref<GameObject>(go);
    };
    lm->emptyBoard = child("EmptyBoard");
    lm->offlineBox = child("Offline");
    lm->inputNameBox = child("NameEntry");
    lm->profile = child("Profile");
    lm->profile->AddComponent<profileLeader>()->leaderManager = Ref<LeaderManager>(lm);
    lm->inputName = Ref<InputField>(GameObject::Create("NameField", &lm->inputNameBox->transform())->AddComponent<InputField>());
    race = GameObject::Create("RaceButton", &screen->transform())->AddComponent<Button>();
    lm->onlineButtons = {Ref<Button>(race)};
  }
  // Starts the screen and waits until every request it sent has been answered.
  void Open() {
    screen->SetActive(true);
    Settle();
  }
  // Runs frames until no request is on its way any more (replies can send new ones).
  void Settle() {
    Frame();
    ASSERT_TRUE(Until([&] { return WebClient::current()->running() == 0 && !spinnerShown(); }));
    Frame();
  }
  std::vector<std::string> shownNames() const {
    std::vector<std::string> names;
    for (auto& r : lm->pool)
      if (r && r->gameObject().activeSelf()) names.push_back(r->name);
    return names;
  }
  std::string savedName() {
    GameObject* probe = GameObject::Create("Probe");
    auto* d = probe->AddComponent<DataManager>();
    content::FillCarTable(*d);
    d->loadData();
    std::string name = d->safeData.userName;
    Destroy(probe);
    return name;
  }
  size_t sent(const std::string& selector) {
    size_t n = 0;
    for (const auto& s : service->seen()) n += s.selector == selector;
    return n;
  }

  TestCertificates certs;
  std::unique_ptr<StandInService> service;
  std::mutex mutex;
  std::map<std::string, std::string> answers;
  bool down = false;
  DataManager* data = nullptr;
  GameObject* screen = nullptr;
  LeaderManager* lm = nullptr;
  Button* race = nullptr;
};

TEST_F(LeaderScreenTest, ARegistrationIsRefusedWithTheServicesWordsOrAcceptedAndOpensTheBoard) {
  Open();
  ASSERT_TRUE(lm->inputNameBox->activeSelf()) << "no name yet: the name entry";
  EXPECT_EQ(service->seen().size(), 0u) << "nothing is asked before a name is registered";
  Answer("postuser", R"({"c":0,"m":"This name is already taken.","d":""})");
  lm->inputName->SetText("Me");
  lm->registUser();
  Settle();
  EXPECT_EQ(toastText(), "This name is already taken.");
  EXPECT_EQ(data->safeData.userName, "");
  EXPECT_EQ(savedName(), "");
  EXPECT_TRUE(lm->inputNameBox->activeSelf()) << "the entry stays for another name";

  Answer("postuser", R"({"c":1,"m":"","d":"secret-token"})");
  lm->registUser();
  Settle();
  EXPECT_EQ(data->safeData.userName, "Me");
  EXPECT_EQ(savedName(), "Me");
  EXPECT_EQ(sent("getprize"), 1u);
  EXPECT_EQ(sent("getlocaltable"), 1u);
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Ace", "Me", "Cy"}));
  EXPECT_EQ(data->currentCircuit.oponentName, "Ace");
}

TEST_F(LeaderScreenTest, AReplyThatChangesThePlayersNameIsKeptAfterItsScreenHasGone) {
  struct Case {
    const char* what;
    std::function<void()> send;
  };
  MenuManager* menu = nullptr;
  const Case cases[] = {
      {"a registration, the multiplayer screen closed",
       [&] {
         data->safeData.userName = "";
         screen->SetActive(true);
         Frame();
         lm->inputName->SetText("Bo");
         lm->registUser();
         lm->inputName->SetText("Bob");  // typing on after OK does not change what was registered
         screen->SetActive(false);
       }},
      {"a name change, the menu gone",
       [&] {
         data->safeData.userName = "Ann";
         GameObject* root = GameObject::Create("Menu");
         menu = root->AddComponent<MenuManager>();
         menu->changeName = Ref<GameObject>(GameObject::Create("ChangeName", &root->transform()));
         auto* field = GameObject::Create("Field", &menu->changeName->transform())->AddComponent<InputField>();
         menu->inputName = Ref<InputField>(field);
         field->SetText("Bo");
         menu->requestChangeName();
         Destroy(root);
       }},
  };
  Answer("postuser", R"({"c":1,"m":"","d":"secret-token"})");
  Answer("updateuser", R"({"c":1,"m":"","d":""})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.send();
    Settle();
    EXPECT_EQ(data->safeData.userName, "Bo");
    EXPECT_EQ(savedName(), "Bo") << "the save holds the name the service now knows";
  }
}

TEST_F(LeaderScreenTest, TheSeasonToggleShowsTheSeasonsRowsTitleAndCountdownEvenWhenItIsEmpty) {
  data->safeData.userName = "Me";
  Open();
  EXPECT_EQ(lm->viewText->text, LeaderManager::kRaceTitle);
  EXPECT_EQ(lm->timerLabel->text, LeaderManager::kRaceTimerLabel);
  EXPECT_EQ(shownNames().size(), 3u);
  lm->togleSeason();
  Settle();
  EXPECT_TRUE(lm->isSeason);
  EXPECT_EQ(toastText(), "No Scores");
  EXPECT_EQ(lm->viewText->text, LeaderManager::kSeasonTitle);
  EXPECT_EQ(lm->timerLabel->text, LeaderManager::kSeasonTimerLabel);
  EXPECT_TRUE(shownNames().empty()) << "the race rows do not stand under the season's title";
  EXPECT_TRUE(lm->emptyBoard->activeSelf());
  EXPECT_EQ(lm->timer->text.size(), std::string("01:01:01:01").size()) << lm->timer->text;
  EXPECT_EQ(lm->timer->text.substr(0, 6), "01:01:") << "the season's days and hours";
  // Back: the held race rows at once, without asking again.
  const size_t asked = service->seen().size();
  lm->togleSeason();
  EXPECT_FALSE(lm->isSeason);
  EXPECT_EQ(shownNames().size(), 3u);
  EXPECT_FALSE(lm->emptyBoard->activeSelf());
  EXPECT_EQ(lm->viewText->text, LeaderManager::kRaceTitle);
  EXPECT_EQ(lm->timer->text.substr(0, 6), "01:02:") << "the race period's hours and minutes";
  EXPECT_EQ(service->seen().size(), asked);
}

TEST_F(LeaderScreenTest, AProfileSaysWhatThePlayerHasNotYetAndCloses) {
  data->safeData.userName = "Me";
  Open();
  struct Case {
    const char* reply;
    std::string rank, time, seasonRank, points;
    float raceScore;
  };
  const Case cases[] = {
      {R"({"c":1,"m":"","d":{"racerank":0,"racescore":0,"seasonrank":0,"seasonscore":0}})", LeaderManager::kNoRank,
       LeaderManager::kNoRaceTime, LeaderManager::kNoRank, LeaderManager::kNoPoints, 999.0f},
      {R"({"c":1,"m":"","d":{"racerank":4,"racescore":41500,"seasonrank":2,"seasonscore":43,"topd1":3}})", "4",
       "41.5", "2", "43", 41.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Answer("getuserinfo", c.reply);
    lm->showprofile("Cy");
    Settle();
    ASSERT_TRUE(lm->profile->activeSelf());
    EXPECT_EQ(lm->profileName->text, "Cy");
    EXPECT_EQ(lm->profileRank->text, c.rank);
    EXPECT_EQ(lm->profileTime->text, c.time);
    EXPECT_EQ(lm->profileWRank->text, c.seasonRank);
    EXPECT_EQ(lm->profileWTime->text, c.points);
    auto* p = lm->profile->GetComponent<profileLeader>();
    EXPECT_EQ(p->name, "Cy");
    EXPECT_FLOAT_EQ(p->score, c.raceScore) << "the race button's opponent time";
    lm->hideprofile();
    EXPECT_FALSE(lm->profile->activeSelf());
  }
}

TEST_F(LeaderScreenTest, ARaceStartIsRefusedOrAnsweredTooLateAndLoadsNoScene) {
  data->safeData.userName = "Me";
  Open();
  ASSERT_EQ(data->currentCircuit.oponentName, "Ace");
  // Refused: the opponent is cleared, so that the next press asks for a circuit alone.
  Answer("getrecord", R"({"c":0,"m":"No run of that player yet.","d":{}})");
  lm->startRace();
  Settle();
  EXPECT_EQ(toastText(), "No run of that player yet.");
  EXPECT_EQ(data->currentCircuit.oponentName, "");
  EXPECT_EQ(data->currentCircuit.oponentTime, 0.0f);
  EXPECT_EQ(data->gameMode, -1);
  EXPECT_FALSE(lm->starting);
  // Accepted, but the screen closed before the answer came: no scene change.
  Answer("getcircuit", R"({"c":1,"m":"","d":"1"})");
  lm->startRace();
  screen->SetActive(false);
  Settle();
  EXPECT_EQ(sent("getcircuit"), 1u);
  EXPECT_EQ(data->gameMode, -1) << "a stale start sets no game mode";
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Menu");
  EXPECT_FALSE(lm->starting);
  // With the screen shown the same answer starts the race.
  screen->SetActive(true);
  Settle();
  lm->startRace();
  Settle();
  EXPECT_EQ(data->gameMode, 1);
  EXPECT_EQ(data->currentCircuit.circuitid, 1);
}

TEST_F(LeaderScreenTest, WithTheServiceDownTheScreenSaysSoDisablesTheRaceAndRetrySucceedsOnceItIsBack) {
  data->safeData.userName = "Me";
  Down(true);
  Open();
  EXPECT_TRUE(lm->offline());
  EXPECT_TRUE(lm->offlineBox->activeSelf());
  EXPECT_EQ(lm->offlineText->text, LeaderManager::kOfflineText);
  EXPECT_EQ(toastText(), KelvoNetworkManager::kServiceTroubleText) << "the player's words, not the transport's";
  EXPECT_FALSE(race->interactable) << "RACE! cannot work offline";
  EXPECT_TRUE(shownNames().empty());
  // Still down: RETRY says so again.
  lm->retry();
  Settle();
  EXPECT_TRUE(lm->offlineBox->activeSelf());
  EXPECT_FALSE(race->interactable);
  // Back up.
  Down(false);
  lm->retry();
  Settle();
  EXPECT_FALSE(lm->offline());
  EXPECT_FALSE(lm->offlineBox->activeSelf());
  EXPECT_TRUE(race->interactable);
  EXPECT_EQ(shownNames().size(), 3u);
  EXPECT_EQ(data->currentCircuit.oponentName, "Ace");
}

}  // namespace
}  // namespace kelvo
