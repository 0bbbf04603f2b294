// The result card's count: stars one by one, then the coins and the diamonds counting up
// from nothing into the top bar's totals, as a plain stepper the result panels drive every
// frame (on unscaled time) and the tests step with any frame times.
//
//   0 .. stars x kStarStep          star k appears at (k + 1) x kStarStep (each with its sound)
//   then kCountSeconds              coins and diamonds rise together, eased, in whole units
//   Skip()                          everything at its final value at once (a tap on the card)
//
// Whatever the frame times, the last values shown are exactly the payouts: the count never
// rounds past them and ends on them.
#pragma once

struct ResultCount {
  // The payouts and the totals before them.
  int stars = 0;
  int coins = 0;
  int diamonds = 0;
  int coinsBefore = 0;
  int diamondsBefore = 0;

  static constexpr float kStarStep = 0.35f;     // s between two stars
  static constexpr float kCountSeconds = 0.9f;  // s the coins and diamonds take

  // Advances by `dt` seconds; returns how many stars appeared in this step (for their sound).
  int Step(float dt);
  void Skip();
  bool done() const { return t_ >= total(); }
  float total() const { return float(stars) * kStarStep + kCountSeconds; }

  int starsShown() const { return starsShown_; }
  int coinsShown() const { return coinsShown_; }
  int diamondsShown() const { return diamondsShown_; }
  int coinTotalShown() const { return coinsBefore + coinsShown_; }
  int diamondTotalShown() const { return diamondsBefore + diamondsShown_; }

 private:
  void Show();
  float t_ = 0;
  int starsShown_ = 0, coinsShown_ = 0, diamondsShown_ = 0;
};
