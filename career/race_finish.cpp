#include "career/race_finish.h"

#include <cmath>

namespace kelvo::career {

namespace {

bool IsTableRow(const World& world, const LevelData& row) {
  const int i = row.levelIndex;
  return i >= 0 && size_t(i) < world.levels.size() && world.levels[size_t(i)].get() == &row;
}

int StarTotal(const PlayerData& player) {
  int sum = 0;
  for (int s : player.stars) sum += s;
  return sum;
}

}  // namespace

LevelResult FinishLevel(World& world, const LevelData& row, const LevelOutcome& outcome) {
  LevelResult r;
  r.damageShown = static_cast<int>(std::trunc(outcome.damage));
  r.timeMet = outcome.time <= row.time;
  r.checkpointsMet = outcome.checkpoints == outcome.checkpointTotal;
  r.damageMet = static_cast<float>(r.damageShown) <= row.damage;
  r.stars = int(r.timeMet) + int(r.checkpointsMet) + int(r.damageMet);

  r.practice = !IsTableRow(world, row);
  const int index = row.levelIndex;
  auto& times = world.player.times;
  auto& stored = world.player.stars;
  const bool inRange = index >= 0 && size_t(index) < times.size() && size_t(index) < stored.size();
  const bool stores = !r.practice && inRange;
  r.coins = outcome.trackCoins;
  if (stores) {
    float& best = times[size_t(index)];
    if (outcome.time < best || best == 0) {
      r.newBest = true;
      best = outcome.time;
    }
    r.starsBefore = stored[size_t(index)];
    if (r.stars > r.starsBefore) {
      r.coins += kCoinsPerNewStar * (r.stars - r.starsBefore);
      if (r.stars == 3) {
        r.coins += kThreeStarCoins;
        r.diamonds = kThreeStarDiamonds;
      }
      stored[size_t(index)] = r.stars;
    }
  }
  world.safe.coin1 += static_cast<float>(r.coins);
  world.safe.coin2 += static_cast<float>(r.diamonds);
  r.saved = world.saves.SaveBoth();
  r.bestTime = stores ? times[size_t(index)] : outcome.time;

  if (!r.practice && index < int(world.levels.size()) - 1) {
    const LevelData& next = *world.levels[size_t(index + 1)];
    if (next.unlock <= static_cast<float>(StarTotal(world.player))) r.nextLevel = index + 1;
  }
  return r;
}

int CircuitReward(float finalTime) {
  int reward = 5;
  const int k = 80 - int(std::trunc(finalTime));
  if (k >= 2) reward += k / 2;
  return reward;
}

CircuitResult FinishCircuit(World& world, float finalTime, float opponentTime, float playerTime, int trackCoins) {
  CircuitResult r;
  r.won = finalTime < opponentTime || opponentTime == 0;
  r.post = finalTime < playerTime || playerTime == 0;
  r.coins = trackCoins + CircuitReward(finalTime);
  r.diamonds = kCircuitDiamonds;
  world.safe.coin1 += float(r.coins);
  world.safe.coin2 += float(r.diamonds);
  r.saved = world.saves.SaveSafe();
  return r;
}

}  // namespace kelvo::career
