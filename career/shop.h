// The garage's shop: what a car or colour costs, buying it, the prize spin and the ad reward.
#pragma once

#include <cstdint>
#include <functional>

#include "career/world.h"

namespace kelvo::career {

inline constexpr int kSpinCost = 100;  // coin1 per prize spin
inline constexpr int kAdReward = 100;  // coin1 per watched rewarded ad
// A rewarded ad pays again 10 minutes after the last.
inline constexpr int64_t kAdPauseTicks = 10LL * 60 * DateTime::kTicksPerSecond;

// Prices in coin2: a car at its table price (in the colour chosen), another colour of an
// owned car at half of it; a spin that draws an owned car pays a tenth of its price back.
int CarPrice(const CarData& car);
int ColourPrice(const CarData& car);
int SpinPayout(const CarData& car);

// What the garage offers for `car` in `colour`.
struct Offer {
  enum class Kind { Owned, Colour, Car, PrizeCar };
  Kind kind = Kind::Owned;  // Owned: the pair is the player's; PrizeCar: won only online
  int price = 0;            // coin2, for Colour and Car
  bool forSale() const { return kind == Kind::Colour || kind == Kind::Car; }
};
Offer OfferFor(const World& world, int car, int colour);

// Buys what OfferFor offers when coin2 covers it: the car and the colour become owned and
// "saf.dat" is saved. False (nothing changed) when nothing is for sale or it costs too much.
bool Buy(World& world, int car, int colour);

// The prize spin's draw: a car other than the two prize cars, every one equally likely, from
// `random` (uniform 32-bit values); -1 when the table has no other car.
int DrawPrizeCar(const World& world, const std::function<uint32_t()>& random);

struct SpinResult {
  bool spun = false;  // coin1 covered the spin
  int car = -1;       // the car drawn
  int payout = 0;     // coin2 paid for a car already owned
  bool newCar = false;  // the car (in colour 0) is now the player's
};
// One spin for kSpinCost coin1 with the drawn `car`: a new car is given, an owned one pays
// SpinPayout; saves "saf.dat".
SpinResult Spin(World& world, int car);

// The ad reward is due: more than kAdPauseTicks since the last one.
bool AdRewardDue(const PlayerData& player, DateTime now);
// Pays kAdReward coin1 and restarts the pause at `now`; saves both records. False (nothing
// changed) when the reward is not due.
bool CreditAdReward(World& world, DateTime now);

}  // namespace kelvo::career
