// AdManager: decides when adverts are loaded and shown.
//
//   AdManager::instance->ShowInterstitial();          // race screens: game over, victory, pause
//   AdManager::instance->loadRewarded([](ads::RewardedAd&, const ads::Reward&) { ... });
//                                                     // garage: reward when the ad was watched;
//                                                     // the handler clears `video` when done
//
// A process-wide singleton over an ads::AdNetwork (the house network unless one is given
// before Awake). Interstitials are held back by the cool-down `lastAd`, which runs on scaled
// time in race scenes only (build index 2 and above); `video` blocks further interstitials
// while an ad is on screen or its reward is being handed out. The banner stands only in the
// main menu (build index 1). An empty unit id switches its kind of ad off entirely.
//
// Settings: "ads.app_id", "ads.interstitial_id", "ads.rewarded_id", "ads.banner_id" (empty
// by default: no banner) and, for the house network, "ads.fail" (none, load, show).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ads/ad_network.h"
#include "engine/core/component.h"
#include "engine/core/object.h"

namespace kelvo {
class GameObject;
}

class AdManager : public kelvo::Behaviour {
 public:
  static kelvo::Ref<AdManager> instance;

  // ---- settings (read when the component is made) ----
  std::string appId;
  std::string placementInterstitialId;
  std::string placementBannerId;
  std::string placementRewardedId;

  // ---- SDK objects ----
  std::shared_ptr<ads::BannerView> bannerView;
  std::shared_ptr<ads::InterstitialAd> interstitialView;
  std::shared_ptr<ads::RewardedAd> rewardedView;

  float lastAd = 60;    // s of race time until an interstitial may show
  bool banner = false;  // the banner is shown
  bool video = false;   // an ad is on screen or its reward is being handed out
  // Escape belongs to an ad while one is up and in the frame it closed (Escape closes a
  // card once it may be closed): the screens below leave that key alone then.
  bool ownsEscape() const;
  int videoEndedFrame = -1000;

  // The network the views are made by; set before Awake to replace the house network.
  std::shared_ptr<ads::AdNetwork> network;

  AdManager();
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void ShowInterstitial();
  void loadRewarded(ads::RewardedAd::RewardHandler handler);

  void ShowBanner();
  void HideBanner();
  void ShowRewarded();
  void startRewarded();

  void HandleOnIntersticialAdClosed();
  void HandleOnIntersticialAdFailed(const std::string& message);
  void HandleRewardedAdLoaded();
  void HandleRewardedAdFailedToLoad(const std::string& message);
  void HandleRewardedAdOpening();
  void HandleRewardedAdFailedToShow(const std::string& message);
  void HandleRewardedAdClosed();

 private:
  bool started_ = false;
};

// Makes the AdManager object the boot scene holds (house network, settings applied).
kelvo::GameObject* CreateAdManager();
