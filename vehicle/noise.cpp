/*
 * Fills shuffled gradient tables from a seed, blends them into 2D noise, sums that noise over
 * several scales, and samples the sum along three rows to make a smoothly changing vector. The
 * tables are written only in the constructor, so equal seeds and coordinates give equal results.
 * Callers that pass no noise share one instance and follow the game clock.
 */
#include "vehicle/noise.h"

#include <chrono>
#include <cmath>
#include <random>

#include "engine/core/time.h"

namespace vehicle {

namespace {
// A multiple of 256, so the masked cell is unaffected: x = -0.25 becomes 4095.75, which is cell
// 255 with fraction 0.75.
constexpr int kN = 0x1000;  // lattice offset: keeps coordinates positive before truncation
constexpr int kBM = 0xff;
float SCurve(float t) { return t * t * (3.0f - 2.0f * t); }
float Lerp(float t, float a, float b) { return a + t * (b - a); }
}  // namespace

PerlinNoise2D::PerlinNoise2D(uint32_t seed) {
  std::mt19937 rng(seed);
  auto random = [&rng](int range) { return static_cast<int>(rng() % static_cast<uint32_t>(range)); };
  int i = 0;
  for (i = 0; i < kB; ++i) {
    p_[i] = i;
    for (int j = 0; j < 2; ++j) g2_[i][j] = static_cast<float>(random(kB + kB) - kB) / kB;
    float s = std::sqrt(g2_[i][0] * g2_[i][0] + g2_[i][1] * g2_[i][1]);
    // The reference divides unchecked; a (0, 0) draw would give NaN, so it stays zero.
    if (s > 0) {
      g2_[i][0] /= s;
      g2_[i][1] /= s;
    }
  }
  // Shuffles from index 255 down to 1, relying on i still being kB after the loop above.
  while (--i) {
    int k = p_[i];
    int j = random(kB);
    p_[i] = p_[j];
    p_[j] = k;
  }
  // Repeats the start of both tables past kB, so that sums such as i + by0, at most 510, need no
  // second mask.
  for (i = 0; i < kB + 2; ++i) {
    p_[kB + i] = p_[i];
    g2_[kB + i] = g2_[i];
  }
}

float PerlinNoise2D::Noise(float x, float y) const {
  float t = x + kN;
  int bx0 = static_cast<int>(t) & kBM, bx1 = (bx0 + 1) & kBM;
  float rx0 = t - static_cast<int>(t), rx1 = rx0 - 1.0f;
  t = y + kN;
  int by0 = static_cast<int>(t) & kBM, by1 = (by0 + 1) & kBM;
  float ry0 = t - static_cast<int>(t), ry1 = ry0 - 1.0f;

  int i = p_[bx0], j = p_[bx1];
  int b00 = p_[i + by0], b10 = p_[j + by0], b01 = p_[i + by1], b11 = p_[j + by1];
  float sx = SCurve(rx0), sy = SCurve(ry0);

  const auto& q00 = g2_[b00];
  const auto& q10 = g2_[b10];
  float a = Lerp(sx, rx0 * q00[0] + ry0 * q00[1], rx1 * q10[0] + ry0 * q10[1]);
  const auto& q01 = g2_[b01];
  const auto& q11 = g2_[b11];
  float b = Lerp(sx, rx0 * q01[0] + ry1 * q01[1], rx1 * q11[0] + ry1 * q11[1]);
  return Lerp(sy, a, b);
}

HybridMultifractal::HybridMultifractal(uint32_t seed, float H, float lacunarity, float octaves, float offset)
    : noise_(seed), lacunarity_(lacunarity), octaves_(octaves), offset_(offset),
      weight_(std::pow(lacunarity, -H)) {}

float HybridMultifractal::Evaluate(float x, float y) const {
  float result = (noise_.Noise(x, y) + offset_) * weight_;
  float weight = result;
  x *= lacunarity_;
  y *= lacunarity_;
  int i = 1;
  // With octaves at 8.36, the octave above and seven here make eight, leaving 0.36 for the
  // remainder.
  for (; i < static_cast<int>(octaves_); ++i) {
    if (weight > 1.0f) weight = 1.0f;
    float signal = (noise_.Noise(x, y) + offset_) * weight_;
    // A weak signal also damps the later octaves of this loop, since the weight carries over.
    weight *= signal;
    result += weight;
    x *= lacunarity_;
    y *= lacunarity_;
  }
  float remainder = octaves_ - static_cast<int>(octaves_);
  if (remainder != 0.0f) result += remainder * noise_.Noise(x, y) * weight_;
  return result;
}

const HybridMultifractal& ShakeNoise() {
  static const HybridMultifractal noise(
      static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  return noise;
}

kelvo::Vector3 SmoothRandomVector(const HybridMultifractal& f, float gameTime, float speed) {
  float t = gameTime * 0.01f * speed;
  // Separate fixed rows keep the three components from moving in step.
  return {f.Evaluate(t, 15.73f), f.Evaluate(t, 63.94f), f.Evaluate(t, 0.2f)};
}

kelvo::Vector3 SmoothRandomVector(float speed) { return SmoothRandomVector(ShakeNoise(), kelvo::Time::time(), speed); }

}  // namespace vehicle
