// What the garage shows of how each car drives: speed, grip and air, each 0..1, worked out
// from the car's tuning so the bars follow whatever the tuning becomes.
#pragma once

#include <vector>

#include "content/cars/cars.h"
#include "menus/car_selector.h"

namespace content {

// Raw figures of one car (larger is better on each):
//   speed  pull of the driven rear wheels per kilogram (torque / wheel radius / mass),
//   grip   the tyres' sideways times forward stiffness,
//   air    how long the car hangs in the air: the air pull is a fixed force, so a heavier
//          car falls slower (one over its fall rate times its angular drag).
kelvo::Vector3 RawCharacter(const CarTuning& t);

// The eight cars' bars: each figure scaled over the table so the weakest car fills 30 %
// and the strongest 100 % (all equal: 65 %).
std::vector<CarCharacter> CarCharacters(const std::vector<CarDesign>& designs);

}  // namespace content
