// A literal world for the rules: a small level table, a car table of prices, new records,
// and saves that count their calls (and fail on request).
#pragma once

#include <memory>
#include <vector>

#include "career/world.h"

namespace kelvo::career::testing {

struct CountingSaves : Saves {
  int player = 0, safe = 0;
  bool fail = false;
  bool SavePlayer() override {
    ++player;
    return !fail;
  }
  bool SaveSafe() override {
    ++safe;
    return !fail;
  }
};

struct WorldFixture {
  explicit WorldFixture(std::vector<int> prices = {0, 400, 600, 800, 1000, 0, 1200, 0}, int levels = 4) {
    for (int i = 0; i < levels; ++i)
      // time 10 + i s, damage 50 %, opened at 2 * i stars
      table.push_back(std::make_shared<LevelData>(i, std::to_string(i + 1), "Level" + std::to_string(i + 1),
                                                  float(10 + i), 50.0f, float(2 * i), 5));
    for (int p : prices) {
      CarData car;
      car.price = p;
      cars.push_back(car);
    }
    player = PlayerData(levels);
    safe = SafeData(int(cars.size()));
  }
  World world() { return World{player, safe, table, cars, 7, 5, saves}; }

  std::vector<std::shared_ptr<LevelData>> table;
  std::vector<CarData> cars;
  PlayerData player;
  SafeData safe;
  CountingSaves saves;
};

}  // namespace kelvo::career::testing
