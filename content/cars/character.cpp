/*
 * Rates cars against each other in two passes: raw figures for the whole table first, then each
 * figure stretched between that table's lowest and highest, so changing one car's tuning can move
 * the bars of the others.
 */
#include "content/cars/character.h"

#include <algorithm>

#include "vehicle/driver.h"

namespace content {

kelvo::Vector3 RawCharacter(const CarTuning& t) {
  const float speed = 1.0f / (std::max(t.wheelRadius, 0.01f) * std::max(t.mass, 1.0f));
  const float grip = t.sidewaysStiffness * t.forwardStiffness;
  // The air pull is a fixed force, so a heavier car falls slower and floats longer.
  const float airGravity = 9.81f + Driver::kDrive.airDownForce * (Driver::kDrive.airPullForceFactor + 1.0f) / std::max(t.mass, 1.0f);
  const float air = 1.0f / (airGravity * std::max(t.angularDrag, 0.01f));
  return {speed, grip, air};
}

std::vector<CarCharacter> CarCharacters(const std::vector<CarDesign>& designs) {
  std::vector<kelvo::Vector3> raw;
  for (const CarDesign& d : designs) raw.push_back(RawCharacter(d.tuning));
  auto scaled = [&raw](float kelvo::Vector3::*axis, size_t i) {
    float lo = raw[0].*axis, hi = lo;
    for (const auto& r : raw) lo = std::min(lo, r.*axis), hi = std::max(hi, r.*axis);
    // Nearly equal figures leave here, which also keeps the division below away from zero.
    if (hi - lo <= hi * 1e-6f) return 0.65f;
    // Raw values 2, 3 and 4 become 0.3, 0.65 and 1.0.
    return 0.3f + 0.7f * (raw[i].*axis - lo) / (hi - lo);
  };
  std::vector<CarCharacter> out;
  // An empty table skips this loop, so raw[0] is not read.
  for (size_t i = 0; i < raw.size(); ++i)
    out.push_back({scaled(&kelvo::Vector3::x, i), scaled(&kelvo::Vector3::y, i), scaled(&kelvo::Vector3::z, i)});
  return out;
}

}  // namespace content
