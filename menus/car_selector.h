// The garage: CarSelector shows the car table as a carousel of five display slots, sells
// cars and colours for coin2, sets the car and colour the races use, and carries the two
// offers of the same screen: the prize spin (100 coin1 for a random car) and the rewarded
// ad (one free spin at most every ten minutes, with a countdown in between).
//
// Buttons of the garage screen call the public operations (next, prev, selectColor(i),
// submit, showBuy, hideBuy, runBuy, showSpin, hideSpin, runSpin, showAd, hideAd, runAd);
// the scene builder fills the references. Every change of a record is saved at once:
//   submit      -> saveData          (the race choice)
//   runBuy      -> saveSafe          (coin2, owned cars and colours)
//   runSpin     -> saveSafe          (coin1, coin2, the prize), before the carousel turns
//   the reward  -> saveData, saveSafe (lastAdTime, coin1), then runSpin
//
// Frame order (Update): the five slots glide to their rest positions, then the spin
// button's "Blink", then the turning carousel of a running spin, then the ad countdown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "career/shop.h"
#include "data/records.h"
#include "engine/core/core.h"

namespace kelvo {
class Image;
class Text;
class Texture2D;
}  // namespace kelvo
class Toast;

// One display slot of the carousel; a plain marker (the slot's models hang below it).
class ShowcaseItem : public kelvo::Behaviour {};

// Turns its object slowly about the vertical axis: the stand of a showcased car.
class Turntable : public kelvo::Behaviour {
 public:
  float degreesPerSecond = 24.0f;  // unscaled time, so it turns in any menu state
  void Update() override;
};

// How a car drives, 0..1 on each axis, shown as bars beside the car's name.
struct CarCharacter {
  float speed = 0;  // how fast it gets going
  float grip = 0;   // how well it holds the line in curves
  float air = 0;    // how readily it flips and how well it lands
};

class CarSelector : public kelvo::Behaviour {
 public:
  // ---- carousel (fixed) ----
  const float step = -10.0f;  // local x between neighbouring slots
  const int sideSlots = 2;    // 2 * sideSlots + 1 = 5 slots

  // ---- scene data ----
  std::shared_ptr<const kelvo::Prefab> showcaseItem;  // template of one slot (carries a ShowcaseItem)
  std::vector<kelvo::Ref<kelvo::Image>> colors;        // swatches; each one's parent is shown or hidden
  kelvo::Ref<kelvo::GameObject> selectButton;          // holds the select Button
  kelvo::Ref<kelvo::GameObject> buyButton;
  kelvo::Ref<kelvo::Text> price;                        // on the buy button
  kelvo::Ref<kelvo::GameObject> buyMenu;
  kelvo::Ref<kelvo::Text> buyPrice;
  std::shared_ptr<kelvo::Texture2D> blackTexture;       // cars not owned
  kelvo::Ref<kelvo::Text> carname;
  kelvo::Ref<kelvo::Animator> spinAnimator;            // bool "Blink"
  kelvo::Ref<kelvo::GameObject> spinMenu;
  kelvo::Ref<kelvo::GameObject> adMenu;
  kelvo::Ref<Toast> prizetoast;
  kelvo::Ref<kelvo::GameObject> adButtons;  // shown while an ad is allowed
  kelvo::Ref<kelvo::GameObject> adTimers;   // shown while the countdown runs
  kelvo::Ref<kelvo::Text> adTimer;
  // The cars' character per car index and the three bars that show it (filled images;
  // optional: with no bars or no entry for a car, nothing is shown).
  std::vector<CarCharacter> characters;
  kelvo::Ref<kelvo::Image> speedBar, gripBar, airBar;
  // Shows the owned/locked state of the centre car ("LOCKED", "PRIZE CAR", "OWNED", "IN USE").
  kelvo::Ref<kelvo::Text> carState;
  // Screen texts around the shop: the select button's caption (SELECT, or IN USE for the
  // choice in force), the buy dialog's line (a car or a colour), the way to win a prize car,
  // and the reveal when a prize spin stops ("YOU WON VIPER!").
  kelvo::Ref<kelvo::Text> selectCaption, buyLine, prizeHint;
  kelvo::Ref<Toast> wintoast;
  static constexpr const char* kSpinningName = "SPINNING…";

  // ---- state ----
  std::vector<kelvo::Ref<ShowcaseItem>> showcaseItems;  // the five slots in slot order
  int32_t selectedCar = 0;
  int32_t selectedTexture = 0;
  int32_t currentPrice = 0;  // what the buy button offers, coin2
  std::vector<kelvo::Ref<kelvo::GameObject>> carPooler;  // one display model per car, made on first display
  int32_t autoMoveRounds = 1;
  int32_t autoMoveTarget = -1;      // the prize car while the carousel turns; -1 no spin
  float autoMoveInterval = 0;       // s until the next step of the turning carousel
  int32_t prizediamons = -1;        // coin2 paid for a duplicate prize, waiting for its toast

  // ---- platform ----
  // The device's local clock (tests set their own).
  std::function<kelvo::DateTime()> clock = [] { return kelvo::DateTime::Now(); };
  // The spin's random source; SeedDraws makes a run repeatable (--seed).
  void SeedDraws(uint32_t seed) { rng_.seed(seed); }

  static constexpr int kSpinCost = kelvo::career::kSpinCost;  // coin1
  static constexpr int kAdReward = kelvo::career::kAdReward;  // coin1
  static constexpr float kSpinStepSeconds = 0.1f;
  static constexpr int64_t kAdPauseTicks = kelvo::career::kAdPauseTicks;

  void Start() override;
  void Update() override;

  // ---- carousel and shop ----
  void next();
  void prev();
  void selectColor(int i);
  void submit();
  void showBuy();
  void hideBuy();
  void runBuy();

  // ---- prize spin and ad reward ----
  void showSpin();
  void hideSpin();
  void runSpin();
  void showAd();
  void hideAd();
  void runAd();
  // The ad scheduler's reward callback: one free spin.
  void HandleUserEarnedReward();

  // ---- internal (public for the screen and tests) ----
  void setupCarList();
  void getGraphics(kelvo::CarData& carData, ShowcaseItem& slot, int index);
  void setupSelectorUI();
  void setupSelectButton();
  void moveItemTo(ShowcaseItem& item, float x, int index);
  void autoMoveTargetUpdate();
  // The ad offer: open when more than ten minutes have passed since lastAdTime.
  bool adAllowed() const;
  // The countdown text at the moment `now` (see car_selector.cpp for the set-back clock).
  static std::string CountdownText(kelvo::DateTime lastAdTime, kelvo::DateTime now);
  static int Mod(int a, int b) { return ((a % b) + b) % b; }
  // The spin's draw: a car index, uniform over the table without the two prize cars (-1
  // when no other car exists).
  int drawPrizeCar();
  bool setUp() const { return setUp_; }

 private:
  int carCount() const;
  bool owned(int car) const;
  bool colorOwned(int car, int color) const;
  void PlaceSlot(ShowcaseItem& slot, float x);
  void ShowCharacter();
  std::mt19937 rng_{std::random_device{}()};
  bool setUp_ = false;
};
