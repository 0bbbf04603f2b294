// What a finished race earns: the level finish (stars, payouts, best time, the next level)
// and the online circuit finish (coins, a diamond, whether the time is posted).
#pragma once

#include "career/world.h"

namespace kelvo::career {

// A level's race as it ended.
struct LevelOutcome {
  float time = 0;          // the finishing time as shown (tenths)
  int checkpoints = 0;     // passed
  int checkpointTotal = 0;
  float damage = 0;        // percent of the car's health
  int trackCoins = 0;      // picked up on the track
};

struct LevelResult {
  // The three objectives: time within the row's, every checkpoint, damage within the row's.
  bool timeMet = false, checkpointsMet = false, damageMet = false;
  int stars = 0;        // this race's, 0..3
  int starsBefore = 0;  // stored for the level before this race
  int damageShown = 0;  // the damage in whole percent, as judged
  int coins = 0;        // coin1 credited: the track's coins and the pay for new stars
  int diamonds = 0;     // coin2 credited
  float bestTime = 0;   // the best time after this race (this race's on a practice course)
  bool newBest = false;
  bool practice = false;  // a course outside the level table: pays the track coins, stores nothing
  int nextLevel = -1;     // the table row the total stars open next, -1 none
  bool saved = false;     // both save files written
};

// Coin1 per star earned above the level's stored stars; a first third star pays a bonus in
// both currencies.
inline constexpr int kCoinsPerNewStar = 5;
inline constexpr int kThreeStarCoins = 10;
inline constexpr int kThreeStarDiamonds = 3;

// Judges `outcome` against `row`, stores the stars and the best time (a table row only),
// credits the coins and saves both records. `row` is a table row when it is the row the
// table holds at its index; any other row is a practice course.
LevelResult FinishLevel(World& world, const LevelData& row, const LevelOutcome& outcome);

// An online circuit race as it ended.
struct CircuitResult {
  bool won = false;   // faster than the opponent, or no opponent time
  bool post = false;  // beats the player's time on this circuit (or there is none): post it
  int coins = 0;      // coin1 credited: the track's coins and the time reward
  int diamonds = 0;   // coin2 credited
  bool saved = false;
};
inline constexpr int kCircuitDiamonds = 1;
// Coin1 for a circuit time: 5, plus half of every whole second under 80.
int CircuitReward(float finalTime);
// Credits the race's pay and saves "saf.dat".
CircuitResult FinishCircuit(World& world, float finalTime, float opponentTime, float playerTime, int trackCoins);

}  // namespace kelvo::career
