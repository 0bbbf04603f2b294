// The house-ad network: the game's own adverts behind the ad network interface, used where
// no advertising SDK exists (desktop builds, tests, offline play).
//
//   interstitial  a full-screen card (a car of the garage or the online race prize) whose
//                 close button ("AdClose") appears after 2 s; closing raises OnAdClosed
//   rewarded      a 5 s card with a progress ring; then the reward is granted and the close
//                 button appears; closing raises OnAdClosed
//   banner        a slim strip along the bottom of the screen
//
// Loads take a quarter of a second. Cards and timers run on unscaled time (ads show over a
// frozen world) and survive scene changes. "ads.fail" turns on failures for tests and
// offline use: "load" fails every load (interstitial and rewarded), "show" fails every show
// (a rewarded ad raises OnAdFailedToShow; an interstitial, which has no such event, closes at
// once without a card).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/ad_network.h"
#include "engine/core/math.h"

namespace kelvo {
class Texture2D;
}

namespace ads {

class HouseAdNetwork : public AdNetwork {
 public:
  enum class FailMode { None, Load, Show };
  static FailMode FailModeFromSettings();  // "ads.fail"; an unknown value is logged and means none
  static constexpr float kLoadSeconds = 0.25f;
  static constexpr float kCloseAfterSeconds = 2.0f;   // interstitial
  static constexpr float kRewardSeconds = 5.0f;       // rewarded

  explicit HouseAdNetwork(FailMode fail = FailMode::None);
  ~HouseAdNetwork() override;

  void Initialize(const std::string& appId) override;
  std::shared_ptr<BannerView> CreateBanner(const std::string& unitId) override;
  std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& unitId) override;
  std::shared_ptr<RewardedAd> CreateRewarded(const std::string& unitId) override;

  FailMode failMode() const;
  void SetFailMode(FailMode mode);  // tests

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The cards' car artwork: a picture of the car named `carName` (a row of kelvo::vx::kCars) on
// a transparent background, `width` x `height` pixels, for a poster on `backdrop`; null (or
// no artist set) draws the flat side view instead. The content layer, which has the car
// models, sets it; each car's picture is asked for once and kept.
using CarArtist = std::function<std::shared_ptr<kelvo::Texture2D>(const std::string& carName, kelvo::Color backdrop,
                                                                  int width, int height)>;
void SetCarArtist(CarArtist artist);

// The object names the card's parts carry (the autopilot taps the close button by name).
inline constexpr const char* kHouseAdCardName = "HouseAdCard";
inline constexpr const char* kHouseAdCloseName = "AdClose";

}  // namespace ads
