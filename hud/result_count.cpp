#include "hud/result_count.h"

#include <algorithm>
#include <cmath>

int ResultCount::Step(float dt) {
  const int before = starsShown_;
  if (dt > 0) t_ = std::min(total(), t_ + dt);
  Show();
  return starsShown_ - before;
}

void ResultCount::Skip() {
  t_ = total();
  Show();
}

void ResultCount::Show() {
  starsShown_ = std::min(stars, int(std::floor(t_ / kStarStep + 1e-4f)));
  if (t_ >= total()) {
    starsShown_ = stars;
    coinsShown_ = coins;
    diamondsShown_ = diamonds;
    return;
  }
  const float f = std::clamp((t_ - float(stars) * kStarStep) / kCountSeconds, 0.0f, 1.0f);
  const float eased = 1 - (1 - f) * (1 - f);
  // Whole units, never past the payout before the end.
  coinsShown_ = std::min(coins, int(std::floor(float(coins) * eased)));
  diamondsShown_ = std::min(diamonds, int(std::floor(float(diamonds) * eased)));
}
