// Game facts the leaderboard service keeps too, in one table each (like the protocol in
// data/vx_protocol.h): the season points of a race board's places and the car table's rows
// as far as the service checks them. The game builds its cars from these rows (their art is
// in content/cars/); the service derives the colours it accepts per car from them, and its
// setting "car_colors" may only narrow that.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvo::vx {

// Season points for places 1 to 10 of a race period's board.
inline constexpr std::array<int32_t, 10> kSeasonPoints = {25, 18, 15, 12, 10, 8, 6, 4, 2, 1};

// One car of the game's car table.
struct CarRow {
  std::string_view name;  // shown in the garage
  int32_t price;          // coin2; a colour of an owned car costs half
  int32_t colors;         // colours it comes in (at most 5: the saves' grid has 5 columns)
};

// In table order: the index is the car number everything stores and sends.
inline constexpr std::array<CarRow, 8> kCars = {{
    {"ROOKIE", 10, 5},
    {"BOLT", 10, 5},
    {"DUNE HOPPER", 12, 5},
    {"BRICK", 14, 5},
    {"VIPER", 16, 5},
    {"KELVO GT", 30, 5},  // the season board's prize car
    {"MULE", 20, 5},
    {"PHANTOM", 40, 5},  // the race board's prize car
}};
// Granted while the service reports a first place on the race board / the season board;
// never for sale.
inline constexpr int32_t kRacePrizeCar = 7;
inline constexpr int32_t kSeasonPrizeCar = 5;

// Colours per car, in table order (the service's default "car_colors").
inline std::vector<int32_t> CarColors() {
  std::vector<int32_t> colors;
  for (const CarRow& car : kCars) colors.push_back(car.colors);
  return colors;
}

}  // namespace kelvo::vx
