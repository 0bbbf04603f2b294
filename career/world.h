// The world the game's rules work on: the two save records, the tables and the saves.
// The rules in this folder are plain C++ (no engine, no screens): the screens hand them
// their world (DataManager::career()), call them and show what they return, and the rules'
// tests hand them a literal world.
#pragma once

#include <memory>
#include <span>

#include "data/records.h"
#include "data/vx_tables.h"

namespace kelvo::career {

// Writes the records the rules changed. Each returns whether its file was written.
class Saves {
 public:
  virtual ~Saves() = default;
  virtual bool SavePlayer() = 0;  // "sav.dat"
  virtual bool SaveSafe() = 0;    // "saf.dat"
  // Both, "sav.dat" first; false when either failed.
  virtual bool SaveBoth() {
    const bool player = SavePlayer();
    return SaveSafe() && player;
  }
};

struct World {
  PlayerData& player;
  SafeData& safe;
  std::span<const std::shared_ptr<LevelData>> levels;  // the level table, index order
  std::span<const CarData> cars;                       // the car table
  int prizeCar1 = vx::kRacePrizeCar;    // car-table index of the race board's prize car
  int prizeCar2 = vx::kSeasonPrizeCar;  // and of the season board's
  Saves& saves;

  bool isPrizeCar(int car) const { return car == prizeCar1 || car == prizeCar2; }
  bool ownsColour(int car, int colour) const { return safe.ownedColors.get(car, colour); }
};

}  // namespace kelvo::career
