#include "ads/ad_manager.h"

#include "ads/house_ads.h"
#include "engine/core/core.h"
#include "notify/notifications.h"

using namespace kelvo;

Ref<AdManager> AdManager::instance;

namespace {
// Cool-down values written to lastAd, in seconds of race time.
constexpr float kAfterStart = 60;
constexpr float kAfterInterstitial = 180;
constexpr float kAfterFailedLoad = 60;
constexpr float kAfterRewarded = 180;

// Null while there is no notification manager, so callers test the result before they use it.
NotificationManager* Notifications() { return NotificationManager::instance.get(); }
int ActiveBuildIndex() { return SceneManager::GetActiveScene().buildIndex(); }
}  // namespace

AdManager::AdManager()
    : appId(Settings::GetString("ads.app_id", "kelvo-house")),
      placementInterstitialId(Settings::GetString("ads.interstitial_id", "house-interstitial")),
      placementBannerId(Settings::GetString("ads.banner_id", "")),
      placementRewardedId(Settings::GetString("ads.rewarded_id", "house-rewarded")),
      lastAd(kAfterStart) {}

void AdManager::Awake() {
  // A second manager leaves here, perhaps without a network; Start and Update compare themselves
  // with instance so that it stays idle.
  if (!ClaimSingleton(instance, *this)) return;
  if (!network) network = std::make_shared<ads::HouseAdNetwork>(ads::HouseAdNetwork::FailModeFromSettings());
  network->Initialize(appId);
}

void AdManager::Start() {
  // started_ makes a repeated Start do nothing; otherwise the views would be replaced and the
  // banner loaded again.
  if (instance.get() != this || started_) return;
  started_ = true;
  Ref<AdManager> self(*this);
  if (!placementBannerId.empty()) {
    bannerView = network->CreateBanner(placementBannerId);
    if (bannerView) bannerView->LoadAd();
  }
  if (!placementInterstitialId.empty()) {
    // Made but not loaded: the first ShowInterstitial after the cool-down asks for the load.
    interstitialView = network->CreateInterstitial(placementInterstitialId);
    if (interstitialView) {
      interstitialView->OnAdClosed = [self] {
        if (AdManager* m = self.get()) m->HandleOnIntersticialAdClosed();
      };
      interstitialView->OnAdFailedToLoad = [self](const std::string& msg) {
        if (AdManager* m = self.get()) m->HandleOnIntersticialAdFailed(msg);
      };
    }
  }
  if (!placementRewardedId.empty()) startRewarded();
}

void AdManager::OnDestroy() {
  // Only the manager that holds the slot clears it, so destroying a duplicate leaves the live one
  // reachable.
  if (instance.get() == this) instance = nullptr;
}

void AdManager::Update() {
  if (instance.get() != this) return;
  // Runs first, so a handler's new lastAd or video value already counts in this frame.
  ads::RunMainThreadEvents();
  const int index = ActiveBuildIndex();
  if (!placementBannerId.empty()) {
    // The banner flag limits the calls to changes of scene: going from index 0 to 1 shows it, 1 to
    // 2 hides it, and staying at 1 calls nothing.
    if (index == 1 && !banner) {
      ShowBanner();
      banner = true;
    } else if (index != 1 && banner) {
      HideBanner();
      banner = false;
    }
  }
  // Scaled time: the cool-down stands still in the menus and while a race is frozen.
  if (!placementInterstitialId.empty() && index > 1) lastAd -= Time::deltaTime();
}

bool AdManager::ownsEscape() const { return video || Time::frameCount() - videoEndedFrame <= 1; }

void AdManager::ShowInterstitial() {
  // lastAd goes on falling below zero, so zero or less means the gate is open; from the initial 60
  // that takes 60 s of race time.
  if (lastAd > 0 || !interstitialView) return;
  if (!interstitialView->IsLoaded()) {
    interstitialView->LoadAd();  // shown at a later call
    return;
  }
  // Tested after the load request, so an interstitial may load behind another ad but not show over
  // it.
  if (video) return;
  video = true;
  interstitialView->Show();
}

void AdManager::loadRewarded(ads::RewardedAd::RewardHandler handler) {
  if (!rewardedView) {
    // Rewarded ads are switched off (empty unit id): say so instead of spinning forever.
    if (NotificationManager* n = Notifications()) n->showToast("Failed to load ad (no rewarded ad unit)");
    return;
  }
  // The loading sign stays up until the opening, failure or close handler hides it.
  if (NotificationManager* n = Notifications()) n->showLoad();
  rewardedView->OnUserEarnedReward.push_back(std::move(handler));
  rewardedView->LoadAd();
}

void AdManager::ShowBanner() {
  if (bannerView) bannerView->Show();
}
void AdManager::HideBanner() {
  if (bannerView) bannerView->Hide();
}

void AdManager::ShowRewarded() {
  // Set at the request rather than at the opening event, so no interstitial can slip in between.
  video = true;
  if (rewardedView) rewardedView->Show();
}

void AdManager::startRewarded() {
  // When a close event leads here, this drops the manager's reference to the ad raising it; the
  // network contract keeps that ad alive until the event returns.
  rewardedView = network->CreateRewarded(placementRewardedId);
  if (!rewardedView) return;
  Ref<AdManager> self(*this);
  rewardedView->OnAdLoaded = [self] {
    if (AdManager* m = self.get()) m->HandleRewardedAdLoaded();
  };
  rewardedView->OnAdFailedToLoad = [self](const std::string& msg) {
    if (AdManager* m = self.get()) m->HandleRewardedAdFailedToLoad(msg);
  };
  rewardedView->OnAdOpening = [self] {
    if (AdManager* m = self.get()) m->HandleRewardedAdOpening();
  };
  rewardedView->OnAdFailedToShow = [self](const std::string& msg) {
    if (AdManager* m = self.get()) m->HandleRewardedAdFailedToShow(msg);
  };
  rewardedView->OnAdClosed = [self] {
    if (AdManager* m = self.get()) m->HandleRewardedAdClosed();
  };
}

void AdManager::HandleOnIntersticialAdClosed() {
  lastAd = kAfterInterstitial;
  video = false;
  videoEndedFrame = Time::frameCount();
}

void AdManager::HandleOnIntersticialAdFailed(const std::string& message) {
  KLOG_INFO("ads: interstitial failed to load: %s", message.c_str());
  lastAd = kAfterFailedLoad;
  video = false;
  videoEndedFrame = Time::frameCount();
}

// A load is requested only by loadRewarded, so the ad is shown as soon as it arrives.
void AdManager::HandleRewardedAdLoaded() { ShowRewarded(); }

void AdManager::HandleRewardedAdOpening() {
  if (NotificationManager* n = Notifications()) n->hideLoad();
}

void AdManager::HandleRewardedAdFailedToLoad(const std::string& message) {
  if (NotificationManager* n = Notifications()) {
    n->hideLoad();
    n->showToast("Failed to load ad " + message);
  }
  video = false;
  videoEndedFrame = Time::frameCount();
}

void AdManager::HandleRewardedAdFailedToShow(const std::string& message) {
  if (NotificationManager* n = Notifications()) {
    n->hideLoad();
    n->showToast("Failed to show ad " + message);
  }
  video = false;
  videoEndedFrame = Time::frameCount();
}

void AdManager::HandleRewardedAdClosed() {
  startRewarded();  // a fresh ad with fresh subscriptions: reward handlers are not carried over
  if (NotificationManager* n = Notifications()) n->hideLoad();
  lastAd = kAfterRewarded;
  video = false;
  videoEndedFrame = Time::frameCount();
}

GameObject* CreateAdManager() {
  GameObject* go = GameObject::Create("AdManager");
  go->AddComponent<AdManager>();
  return go;
}
