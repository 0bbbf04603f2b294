// [audio] the output limiter: a mix under the ceiling passes untouched (a look-ahead late),
// a burst over it comes out under it with the gain down before the burst arrives, and the
// gain comes back after it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/audio/limiter.h"

namespace {

constexpr int kRate = 44100;

// Stereo frames of a 440 Hz sine at `amplitude` for `seconds`.
std::vector<float> Sine(float amplitude, float seconds, float phase0 = 0) {
  std::vector<float> s;
  const int n = int(seconds * kRate);
  for (int i = 0; i < n; ++i) {
    const float v = amplitude * std::sin(phase0 + 2.0f * 3.14159265f * 440.0f * float(i) / kRate);
    s.push_back(v);
    s.push_back(-v);
  }
  return s;
}

float Peak(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
  float p = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::fabs(s[i]));
  return p;
}

TEST(Limiter, UnderTheCeilingTheMixPassesUntouchedOnlyDelayed) {
  kelvo::Limiter limiter(kRate);
  const std::vector<float> in = Sine(0.5f, 0.2f);
  std::vector<float> out = in;
  // In uneven blocks, as the mixer hands them over.
  for (size_t at = 0, block = 300; at < out.size() / 2; at += block, block = block * 7 % 1000 + 1)
    limiter.Process(out.data() + at * 2, int(std::min(block, out.size() / 2 - at)));
  const size_t lag = size_t(limiter.lookaheadFrames()) * 2;
  for (size_t i = lag; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], in[i - lag]) << i;
  EXPECT_EQ(limiter.minGain(), 1.0f);
}

TEST(Limiter, ABurstOverTheCeilingComesOutUnderItAndTheGainComesBack) {
  kelvo::Limiter limiter(kRate);
  std::vector<float> mix = Sine(0.3f, 0.1f);
  const std::vector<float> burst = Sine(2.5f, 0.05f);  // +8 dBFS: a pile-up of one-shots
  mix.insert(mix.end(), burst.begin(), burst.end());
  const std::vector<float> after = Sine(0.3f, 1.0f);
  mix.insert(mix.end(), after.begin(), after.end());
  std::vector<float> out = mix;
  limiter.Process(out.data(), int(out.size() / 2));
  EXPECT_LE(Peak(out), 0.84f + 1e-6f) << "under -1.5 dBFS";
  EXPECT_LT(limiter.minGain(), 0.84f / 2.4f);
  // The burst is turned down, not clipped: its samples keep their shape.
  const size_t lag = size_t(limiter.lookaheadFrames()) * 2;
  const size_t burstAt = size_t(0.1f * kRate) * 2 + lag;
  EXPECT_GT(Peak(out, burstAt, burstAt + burst.size()), 0.8f);
  // Well after the burst (past the release) the quiet mix is back at its own level.
  const size_t late = out.size() - size_t(0.2f * kRate) * 2;
  EXPECT_NEAR(Peak(out, late), 0.3f, 0.01f);
}

}  // namespace
