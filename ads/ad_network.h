// The ad network as the game sees it: banners, interstitials and rewarded ads created for an
// ad unit id, each loaded with a default request and shown, and their events.
//
// This is the whole surface AdManager uses, kept narrow so that a phone build can put a real
// advertising SDK behind it: on Android an implementation of AdNetwork wraps the SDK's
// banner, interstitial and rewarded classes (through the platform layer's JNI bridge) and
// forwards each SDK callback with ads::PostToMainThread, because SDKs report on their own
// threads. The built-in house network (house_ads.h) runs on the
// main thread and raises its events directly.
//
// Contract for every implementation:
//   - events are raised on the main thread, from a frame step, never inside the call that
//     caused them (LoadAd, Show), so handlers may create new ads or drop the old one;
//   - an ad object stays alive while it raises an event (callers hold shared_ptrs);
//   - one request at a time: LoadAd while a load is running is ignored.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ads {

// What a rewarded ad grants; the game reads neither field.
struct Reward {
  std::string type;
  double amount = 0;
};

class BannerView {
 public:
  virtual ~BannerView() = default;
  virtual void LoadAd() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
};

class InterstitialAd {
 public:
  virtual ~InterstitialAd() = default;
  virtual bool IsLoaded() const = 0;
  virtual void LoadAd() = 0;
  virtual void Show() = 0;  // only when loaded; a shown ad must be loaded again

  std::function<void()> OnAdClosed;
  std::function<void(const std::string& message)> OnAdFailedToLoad;
};

class RewardedAd {
 public:
  using RewardHandler = std::function<void(RewardedAd& sender, const Reward& reward)>;
  virtual ~RewardedAd() = default;
  virtual void LoadAd() = 0;
  virtual void Show() = 0;

  std::function<void()> OnAdLoaded;
  std::function<void(const std::string& message)> OnAdFailedToLoad;
  std::function<void()> OnAdOpening;
  std::function<void(const std::string& message)> OnAdFailedToShow;
  std::function<void()> OnAdClosed;
  // Every handler added runs when the reward is earned, once per time it was added.
  std::vector<RewardHandler> OnUserEarnedReward;

 protected:
  // For implementations: raise the reward event over a copy (a handler may add handlers).
  void RaiseReward(const Reward& reward);
};

class AdNetwork {
 public:
  virtual ~AdNetwork() = default;
  virtual void Initialize(const std::string& appId) = 0;
  // A smart-size banner at the bottom of the screen, hidden until Show.
  virtual std::shared_ptr<BannerView> CreateBanner(const std::string& unitId) = 0;
  virtual std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& unitId) = 0;
  virtual std::shared_ptr<RewardedAd> CreateRewarded(const std::string& unitId) = 0;
};

// Hand-over of SDK events to the main thread. Post is safe from any thread; AdManager runs
// what was posted once per frame, before its own frame step.
void PostToMainThread(std::function<void()> event);
void RunMainThreadEvents();

}  // namespace ads
