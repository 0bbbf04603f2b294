// Smooth pseudo-random noise for the camera shake: Perlin's 1985 gradient noise in two
// dimensions and a hybrid multifractal built on it.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/math.h"

namespace vehicle {

// Perlin's reference gradient noise (two dimensions). The lattice tables come from a seeded
// generator; the game seeds it from the clock, tests with a fixed value.
class PerlinNoise2D {
 public:
  explicit PerlinNoise2D(uint32_t seed);
  // About -0.7..0.7; zero on every lattice point.
  float Noise(float x, float y) const;

 private:
  static constexpr int kB = 256;
  std::array<int, kB + kB + 2> p_{};
  std::array<std::array<float, 2>, kB + kB + 2> g2_{};
};

// Musgrave's hybrid multifractal over PerlinNoise2D. Every octave has the same weight
// lacunarity^-H; the fractional part of `octaves` adds a last partial octave.
class HybridMultifractal {
 public:
  HybridMultifractal(uint32_t seed, float H = 1.27f, float lacunarity = 2.04f, float octaves = 8.36f,
                     float offset = 0.58f);
  float Evaluate(float x, float y) const;

 private:
  PerlinNoise2D noise_;
  float lacunarity_, octaves_, offset_, weight_;
};

// The process-wide shake noise (tables seeded once, from the clock).
const HybridMultifractal& ShakeNoise();
// (F(t, 15.73), F(t, 63.94), F(t, 0.2)) for t = game time * 0.01 * speed.
kelvo::Vector3 SmoothRandomVector(float speed);
kelvo::Vector3 SmoothRandomVector(const HybridMultifractal& f, float gameTime, float speed);

}  // namespace vehicle
