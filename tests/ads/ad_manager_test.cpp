// [Ads] when interstitials and rewarded ads are loaded and shown: the cool-down that runs only
// in races on scaled time, the first eligible call that only loads, `video` blocking, the
// rewarded ad's spinner, toasts and fresh ad after closing, the banner only in the main menu
// and not at all with an empty id; and the house network's cards through their buttons.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/ad_manager.h"
#include "ads/house_ads.h"
#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "notify/notifications.h"
#include "tests/engine/engine_fixture.h"

namespace {

using namespace kelvo;

constexpr float kDt = 1.0f / 60.0f;

// An ad network that records what the scheduler asks of it; the test raises the events.
struct FakeInterstitial : ads::InterstitialAd {
  // Set by the tests: LoadAd only counts, so a load never completes by itself.
  bool loaded = false;
  int loads = 0, shows = 0;
  bool IsLoaded() const override { return loaded; }
  void LoadAd() override { ++loads; }
  void Show() override {
    ++shows;
    // A shown ad is used up and reads as not loaded until the test sets the flag again.
    loaded = false;
  }
};
struct FakeRewarded : ads::RewardedAd {
  int loads = 0, shows = 0;
  void LoadAd() override { ++loads; }
  void Show() override { ++shows; }
  // Plays the network's part when the reward falls due, running the handlers gathered in
  // OnUserEarnedReward.
  void Earn() { RaiseReward({"coins", 1}); }
};
struct FakeBanner : ads::BannerView {
  int loads = 0;
  bool shown = false;
  void LoadAd() override { ++loads; }
  void Show() override { shown = true; }
  void Hide() override { shown = false; }
};
// Keeps each ad it hands out, in order of creation, so a test can raise events on the very objects
// AdManager holds and count how many were made. The unit ids are ignored.
struct FakeNetwork : ads::AdNetwork {
  std::vector<std::shared_ptr<FakeBanner>> banners;
  std::vector<std::shared_ptr<FakeInterstitial>> interstitials;
  std::vector<std::shared_ptr<FakeRewarded>> rewarded;
  void Initialize(const std::string&) override {}
  std::shared_ptr<ads::BannerView> CreateBanner(const std::string&) override {
    banners.push_back(std::make_shared<FakeBanner>());
    return banners.back();
  }
  std::shared_ptr<ads::InterstitialAd> CreateInterstitial(const std::string&) override {
    interstitials.push_back(std::make_shared<FakeInterstitial>());
    return interstitials.back();
  }
  std::shared_ptr<ads::RewardedAd> CreateRewarded(const std::string&) override {
    rewarded.push_back(std::make_shared<FakeRewarded>());
    return rewarded.back();
  }
};

// Build list as the game's: 0 boot (holds the managers), 1 main menu, 2 a race.
class AdsTest : public kelvo::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Settings::Clear();
    Time::SetTimeScale(1);
  }
  void TearDown() override {
    Time::SetTimeScale(1);
    Settings::Clear();
    EngineTest::TearDown();
  }
  // Boots with the given unit ids; `network` null: the house network.
  void Boot(std::shared_ptr<ads::AdNetwork> network, const std::string& bannerId = "") {
    Settings::Set("ads.banner_id", bannerId);
    SceneManager::RegisterScene("Boot", [network](SceneBuildContext&) {
      GameObject::Create("Notifications")->AddComponent<NotificationManager>();
      GameObject* go = GameObject::Create("Ads");
      auto* m = go->AddComponent<AdManager>();
      if (network) m->network = network;
    });
    SceneManager::RegisterScene("Levels/MainMenu", [](SceneBuildContext&) { GameObject::Create("menu"); });
    SceneManager::RegisterScene("Race", [](SceneBuildContext&) { GameObject::Create("race"); });
    ASSERT_TRUE(engine->Boot("Boot"));
    Frames(1);
    ads = AdManager::instance.get();
    ASSERT_NE(ads, nullptr);
  }
  void Go(const char* scene) {
    SceneManager::LoadScene(scene);
    Frames(2);  // the switch, then a frame of the new scene
    ASSERT_EQ(SceneManager::GetActiveScene().name(), scene);
  }
  void Seconds(float s) { Frames(static_cast<int>(s / kDt + 0.5f), kDt); }
  std::string ToastText() {
    NotificationManager* n = NotificationManager::instance.get();
    if (!n || !n->canvasToast || !n->canvasToast->activeInHierarchy()) return "";
    return n->canvasToast->GetComponentInChildren<Toast>(true)->message->text;
  }
  bool SpinnerShown() {
    NotificationManager* n = NotificationManager::instance.get();
    return n && n->canvasLoad && n->canvasLoad->activeInHierarchy();
  }
  AdManager* ads = nullptr;
};

TEST_F(AdsTest, TheCoolDownRunsOnlyInRacesAndOnlyWhileTheRaceRuns) {
  auto net = std::make_shared<FakeNetwork>();
  Boot(net);
  // lastAd holds the seconds still to wait before an interstitial is allowed. It counts down from
  // 60 after boot.
  EXPECT_FLOAT_EQ(ads->lastAd, 60.0f);
  Go("Levels/MainMenu");
  Seconds(90);
  EXPECT_FLOAT_EQ(ads->lastAd, 60.0f) << "the main menu does not count";
  // Frozen before the race is entered, so not even the frames inside Go count.
  Time::SetTimeScale(0);
  Go("Race");
  Seconds(90);
  EXPECT_FLOAT_EQ(ads->lastAd, 60.0f) << "a paused race does not count";
  Time::SetTimeScale(1);
  Seconds(30);
  // 60 less 30 s of running race; the tolerance takes up rounding over 1800 small steps.
  EXPECT_NEAR(ads->lastAd, 30.0f, 0.05f);
  // Game overs inside the first minute show nothing and load nothing.
  ads->ShowInterstitial();
  EXPECT_EQ(net->interstitials[0]->loads, 0);
  Seconds(31);
  // About 30 left less 31 gives roughly -1, so the count is not clamped at zero.
  EXPECT_LT(ads->lastAd, 0.0f) << "it may go below zero";
}

TEST_F(AdsTest, TheFirstEligibleCallOnlyLoadsALaterOneShowsAndVideoBlocks) {
  auto net = std::make_shared<FakeNetwork>();
  Boot(net);
  Go("Race");
  // Skips the opening minute's wait.
  ads->lastAd = 0;
  FakeInterstitial& ad = *net->interstitials.at(0);
  ads->ShowInterstitial();
  EXPECT_EQ(ad.loads, 1);
  EXPECT_EQ(ad.shows, 0);
  EXPECT_FALSE(ads->video);
  // Stands in for a finished load. No event is raised, so the show further down rests on IsLoaded
  // alone.
  ad.loaded = true;
  ads->video = true;  // a rewarded ad's reward is being handed out
  ads->ShowInterstitial();
  EXPECT_EQ(ad.shows, 0) << "video blocks even a loaded ad after the cool-down";
  ads->video = false;
  ads->ShowInterstitial();
  EXPECT_EQ(ad.shows, 1);
  EXPECT_TRUE(ads->video);
  // The fake never closes by itself. This event is what clears `video` and starts the 180 s wait.
  ad.OnAdClosed();
  EXPECT_FLOAT_EQ(ads->lastAd, 180.0f);
  EXPECT_FALSE(ads->video);
  // Show has cleared `loaded`, so without the wait this call would ask for a second load and
  // `loads` would be 2.
  ads->ShowInterstitial();
  EXPECT_EQ(ad.loads, 1) << "held back for 180 s after an interstitial";
  // Moved off 180 so that the 60 checked next can only come from the failure event.
  ads->lastAd = 0;
  ad.OnAdFailedToLoad("no fill");
  EXPECT_FLOAT_EQ(ads->lastAd, 60.0f) << "a failed load is eligible again after 60 s";
  EXPECT_EQ(ToastText(), "") << "an interstitial failure shows nothing";
  EXPECT_EQ(net->interstitials.size(), 1u) << "one interstitial, reused";
}

TEST_F(AdsTest, ARewardedAdSpinsWhileLoadingPaysEveryHandlerAndIsMadeAnewWhenClosed) {
  auto net = std::make_shared<FakeNetwork>();
  Boot(net);
  // The rewarded ad is created during boot, before anyone asks for one.
  ASSERT_EQ(net->rewarded.size(), 1u);
  auto first = net->rewarded[0];
  int paid = 0;
  ads->loadRewarded([&](ads::RewardedAd&, const ads::Reward&) { ++paid; });
  EXPECT_TRUE(SpinnerShown());
  EXPECT_EQ(first->loads, 1);
  ads->loadRewarded([&](ads::RewardedAd&, const ads::Reward&) { ++paid; });  // a second tap before it closes
  // Unlike the interstitial, a rewarded ad is shown as soon as it has loaded, with no further
  // call.
  first->OnAdLoaded();
  EXPECT_EQ(first->shows, 1);
  EXPECT_TRUE(ads->video);
  first->OnAdOpening();
  EXPECT_FALSE(SpinnerShown());
  first->Earn();
  EXPECT_EQ(paid, 2) << "the handler was added twice, so it runs twice";
  first->OnAdClosed();
  EXPECT_FALSE(ads->video);
  EXPECT_FLOAT_EQ(ads->lastAd, 180.0f) << "interstitials are held back after a rewarded ad too";
  // Closing makes a second ad, while `first` and the fake network still hold the old one.
  ASSERT_EQ(net->rewarded.size(), 2u);
  EXPECT_TRUE(net->rewarded[1]->OnUserEarnedReward.empty()) << "handlers are not carried over";
  // Had the two handlers moved to the new ad, `paid` would now be 4.
  net->rewarded[1]->Earn();
  EXPECT_EQ(paid, 2);
}

TEST_F(AdsTest, ARewardedFailureHidesTheSpinnerAndToastsThePrefixAndTheMessage) {
  struct Case {
    bool atLoad;
    const char* message;
    const char* toast;
  };
  // The expected toast is a fixed prefix with the network's message added: "Failed to load ad "
  // and "No fill".
  for (const Case& c : {Case{true, "No fill", "Failed to load ad No fill"},
                        Case{false, "Ad already shown", "Failed to show ad Ad already shown"}}) {
    SCOPED_TRACE(c.toast);
    auto net = std::make_shared<FakeNetwork>();
    Boot(net);
    bool paid = false;
    ads->loadRewarded([&](ads::RewardedAd&, const ads::Reward&) { paid = true; });
    // No ad has been shown yet, so the flag is raised by hand to prove that a failure clears it.
    ads->video = true;
    auto& ad = *net->rewarded[0];
    if (c.atLoad)
      ad.OnAdFailedToLoad(c.message);
    else
      ad.OnAdFailedToShow(c.message);
    EXPECT_FALSE(SpinnerShown());
    EXPECT_EQ(ToastText(), c.toast);
    EXPECT_FALSE(ads->video);
    EXPECT_FALSE(paid);
    EXPECT_EQ(net->rewarded.size(), 1u) << "the same ad is used for the next try";
    // Gives the next case a fresh engine, settings and scene registry. The SetUp after the last
    // case is matched by the TearDown that gtest runs itself.
    TearDown();
    SetUp();
  }
}

TEST_F(AdsTest, TheBannerStandsOnlyInTheMainMenuAndAnEmptyIdSwitchesItOff) {
  auto none = std::make_shared<FakeNetwork>();
  Boot(none, "");
  Go("Levels/MainMenu");
  // An empty id means CreateBanner is not called at all, rather than a banner being made and kept
  // hidden.
  EXPECT_TRUE(none->banners.empty());
  EXPECT_FALSE(ads->banner);
  TearDown();
  SetUp();
  auto net = std::make_shared<FakeNetwork>();
  Boot(net, "house-banner");
  ASSERT_EQ(net->banners.size(), 1u);
  // Loaded at boot while still hidden; entering the menu then only has to show it.
  EXPECT_EQ(net->banners[0]->loads, 1);
  EXPECT_FALSE(net->banners[0]->shown) << "not in the boot scene";
  Go("Levels/MainMenu");
  EXPECT_TRUE(net->banners[0]->shown);
  EXPECT_TRUE(ads->banner);
  Go("Race");
  EXPECT_FALSE(net->banners[0]->shown);
  EXPECT_FALSE(ads->banner);
}

TEST_F(AdsTest, AnEmptyInterstitialIdCreatesAndCountsNothing) {
  // Has to come after SetUp, which clears the settings, and before Boot creates the manager.
  Settings::Set("ads.interstitial_id", "");
  auto net = std::make_shared<FakeNetwork>();
  Boot(net);
  Go("Race");
  Seconds(10);
  EXPECT_TRUE(net->interstitials.empty());
  // Without an interstitial the countdown stands still even in a running race: 60 after 10 s, not
  // 50.
  EXPECT_FLOAT_EQ(ads->lastAd, 60.0f);
  ads->lastAd = 0;
  ads->ShowInterstitial();  // nothing to show, no crash
  EXPECT_FALSE(ads->video);
}

// The house network through its cards' buttons.
class HouseAdsTest : public AdsTest {
 protected:
  // Presses and releases the pointer over the close button, as a finger would.
  bool TapClose() {
    GameObject* close = GameObject::Find(ads::kHouseAdCloseName);
    // The button does not exist until the card may be closed, so a tap that comes too early
    // returns false.
    if (!close) return false;
    Vector3 c[4];
    close->GetComponent<RectTransform>()->GetWorldCorners(c);
    // Corners 0 and 2 lie opposite each other, so their average is the middle of the button.
    Input::InjectMousePosition({(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f});
    Input::InjectMouseButton(0, true);
    // Press and release fall in separate frames so that the UI sees both changes; the two frames
    // after the release let the close take effect.
    Frames(1);
    Input::InjectMouseButton(0, false);
    Frames(2);
    return true;
  }
};

TEST_F(HouseAdsTest, AnInterstitialCardCanBeClosedOnlyAfterTwoSecondsAndThenStartsTheCoolDown) {
  Boot(nullptr);
  Go("Race");
  ads->lastAd = 0;
  ads->ShowInterstitial();  // loads
  Seconds(0.5f);
  Time::SetTimeScale(0);    // the victory or pause screen freezes the world; the card still runs
  ads->ShowInterstitial();  // shows
  ASSERT_TRUE(GameObject::Find(ads::kHouseAdCardName));
  EXPECT_TRUE(ads->video);
  // The card runs on unscaled time, as the time scale is 0 here: 1.8 s is too early, and 1.8 + 0.4
  // = 2.2 s is past the limit.
  Seconds(1.8f);
  EXPECT_FALSE(GameObject::Find(ads::kHouseAdCloseName)) << "no close button before 2 s";
  Seconds(0.4f);
  ASSERT_TRUE(TapClose());
  EXPECT_FALSE(GameObject::Find(ads::kHouseAdCardName));
  EXPECT_FALSE(ads->video);
  // Exactly 180, because the frozen world keeps the new countdown from moving during the frames
  // TapClose runs.
  EXPECT_FLOAT_EQ(ads->lastAd, 180.0f);
}

TEST_F(HouseAdsTest, ARewardedCardPaysAfterFiveSecondsThenClosesWithItsButton) {
  Boot(nullptr);
  int paid = 0;
  ads->loadRewarded([&](ads::RewardedAd&, const ads::Reward&) { ++paid; });
  EXPECT_TRUE(SpinnerShown());
  Seconds(0.5f);
  ASSERT_TRUE(GameObject::Find(ads::kHouseAdCardName));
  EXPECT_FALSE(SpinnerShown()) << "hidden when the ad opens";
  EXPECT_TRUE(ads->video);
  // 5.2 s have passed since the request, but loading took about 0.25 s of them, so the card has
  // been open for about 4.95 s. The next 0.3 s carry it past 5.
  Seconds(4.7f);
  EXPECT_EQ(paid, 0);
  EXPECT_FALSE(GameObject::Find(ads::kHouseAdCloseName));
  Seconds(0.3f);
  EXPECT_EQ(paid, 1);
  ASSERT_TRUE(TapClose());
  // The reward was paid while the card was open; closing must not pay it again.
  EXPECT_EQ(paid, 1);
  EXPECT_FALSE(ads->video);
  // The test never leaves the boot scene, where the countdown does not run, so the value is exact.
  EXPECT_FLOAT_EQ(ads->lastAd, 180.0f);
}

TEST_F(HouseAdsTest, TheFailureModesFailEveryLoadOrEveryShow) {
  struct Case {
    const char* mode;
    const char* toast;
  };
  for (const Case& c : {Case{"load", "Failed to load ad (no house ad available)"},
                        Case{"show", "Failed to show ad (the house ad could not be shown)"}}) {
    SCOPED_TRACE(c.mode);
    // SetUp clears this at the end of each round, so each case sets its own mode before booting.
    Settings::Set("ads.fail", c.mode);
    Boot(nullptr);
    bool paid = false;
    ads->loadRewarded([&](ads::RewardedAd&, const ads::Reward&) { paid = true; });
    Seconds(0.5f);
    EXPECT_EQ(ToastText(), c.toast);
    EXPECT_FALSE(SpinnerShown());
    EXPECT_FALSE(GameObject::Find(ads::kHouseAdCardName));
    EXPECT_FALSE(ads->video);
    // The interstitial: a failed load resets the cool-down to 60 s; a failed show closes at once.
    Go("Race");
    ads->lastAd = 0;
    ads->ShowInterstitial();
    Seconds(0.5f);
    // With "load" the first call's load has failed and set the wait to 60 s, so this call is held
    // back. With "show" the load succeeded, and this call tries to show the ad and fails.
    ads->ShowInterstitial();
    Frames(2);
    EXPECT_FALSE(ads->video);
    EXPECT_FALSE(GameObject::Find(ads::kHouseAdCardName));
    // For "load", the 60 was set about 0.25 s into the 0.5 s wait, so the other 0.25 s has already
    // run off. For "show", the 180 was set within the last two frames.
    EXPECT_NEAR(ads->lastAd, std::string(c.mode) == "load" ? 60.0f - 0.25f : 180.0f, 0.1f);
    EXPECT_FALSE(paid);
    TearDown();
    SetUp();
  }
}

}  // namespace
