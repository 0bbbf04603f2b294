// ResultCard: a result panel that pays off. On the level's and the circuit's result panel
// alike: the stars pop in one by one, each with its chime; then the coins and the diamonds
// count up from nothing on the card while the top bar's totals rise to what was saved;
// then "NEW BEST" with the improvement ("-0.4 s") and what the result unlocked ("Level 6
// unlocked"). A tap on the panel skips to the end. Where stars were missed the objective
// rows say which ("MISSED"), so that two stars and "+0" diamonds explain themselves.
//
// The panel's screen (UiManager, UiManagerCircuit) decides the payout and saves it first,
// then calls Begin; the count is only what the player sees of it (hud/result_count.h).
#pragma once

#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "hud/result_count.h"

class ResultCard : public kelvo::Behaviour {
 public:
  // ---- scene data (the interface's builder sets them; any may be unset) ----
  std::vector<kelvo::Ref<kelvo::RectTransform>> stars;  // pop in one by one
  kelvo::Ref<kelvo::Text> coins, diamonds;              // "+N" on the card
  kelvo::Ref<kelvo::Text> coinTotal, diamondTotal;      // the top bar's pills
  kelvo::Ref<kelvo::GameObject> newBest;
  kelvo::Ref<kelvo::Text> newBestText;                  // "NEW BEST  -0.4 s"
  kelvo::Ref<kelvo::GameObject> unlocked;
  kelvo::Ref<kelvo::Text> unlockedText;                 // "Level 6 unlocked"
  std::vector<kelvo::Ref<kelvo::GameObject>> missed;    // one per objective row

  struct Payout {
    int stars = 0;  // stars popped in (0 on a circuit's card)
    int coins = 0, diamonds = 0;
    int coinTotal = 0, diamondTotal = 0;  // the totals after the payout (what was saved)
    float improvement = 0;                // s faster than the old best; 0: not a new best
    bool newBest = false;
    std::string unlocked;                 // "Level 6 unlocked", or ""
    std::vector<bool> missed;             // per objective row
  };
  void Begin(const Payout& payout);
  void Skip();
  bool counting() const { return active_ && !count_.done(); }
  const ResultCount& count() const { return count_; }

  void Update() override;

  static constexpr float kPopSeconds = 0.25f;

 private:
  void Apply();
  Payout payout_;
  std::vector<kelvo::Color> earnedColor_;
  ResultCount count_;
  bool active_ = false;
  float age_ = 0;
};
