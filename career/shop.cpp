#include "career/shop.h"

#include <climits>

namespace kelvo::career {

int CarPrice(const CarData& car) { return car.price; }
int ColourPrice(const CarData& car) { return car.price / 2; }
int SpinPayout(const CarData& car) { return car.price / 10; }

Offer OfferFor(const World& world, int car, int colour) {
  if (car < 0 || size_t(car) >= world.cars.size()) return {Offer::Kind::PrizeCar, 0};  // nothing to sell
  const CarData& row = world.cars[size_t(car)];
  if (world.safe.ownsCar(car))
    return world.ownsColour(car, colour) ? Offer{Offer::Kind::Owned, 0} : Offer{Offer::Kind::Colour, ColourPrice(row)};
  if (world.isPrizeCar(car)) return {Offer::Kind::PrizeCar, 0};
  return {Offer::Kind::Car, CarPrice(row)};
}

bool Buy(World& world, int car, int colour) {
  const Offer offer = OfferFor(world, car, colour);
  if (!offer.forSale() || world.safe.coin2 < float(offer.price) || size_t(car) >= world.safe.ownedCars.size())
    return false;
  world.safe.coin2 -= float(offer.price);
  world.safe.ownedCars[size_t(car)] = true;
  world.safe.ownedColors.set(car, colour, true);
  world.saves.SaveSafe();
  return true;
}

int DrawPrizeCar(const World& world, const std::function<uint32_t()>& random) {
  const int n = int(world.cars.size());
  // Rejection keeps every remaining car equally likely.
  int eligible = 0;
  for (int i = 0; i < n; ++i) eligible += !world.isPrizeCar(i);
  if (eligible == 0) return -1;
  for (;;) {
    // Unbiased draw from 0..n-1 on the raw 32-bit output (the same on every platform).
    const uint32_t range = uint32_t(n);
    const uint32_t limit = UINT32_MAX - UINT32_MAX % range;
    uint32_t r;
    do r = random(); while (r >= limit);
    const int car = int(r % range);
    if (!world.isPrizeCar(car)) return car;
  }
}

SpinResult Spin(World& world, int car) {
  SpinResult r;
  if (car < 0 || size_t(car) >= world.cars.size() || size_t(car) >= world.safe.ownedCars.size() ||
      world.safe.coin1 < kSpinCost)
    return r;
  r.spun = true;
  r.car = car;
  world.safe.coin1 -= kSpinCost;
  if (world.safe.ownsCar(car)) {
    r.payout = SpinPayout(world.cars[size_t(car)]);
    world.safe.coin2 += float(r.payout);
  } else {
    r.newCar = true;
    world.safe.ownedCars[size_t(car)] = true;
    world.safe.ownedColors.set(car, 0, true);
  }
  world.saves.SaveSafe();
  return r;
}

bool AdRewardDue(const PlayerData& player, DateTime now) { return now.ticks - player.lastAdTime.ticks > kAdPauseTicks; }

bool CreditAdReward(World& world, DateTime now) {
  if (!AdRewardDue(world.player, now)) return false;
  world.safe.coin1 += kAdReward;
  world.player.lastAdTime = now;
  world.saves.SavePlayer();
  world.saves.SaveSafe();
  return true;
}

}  // namespace kelvo::career
