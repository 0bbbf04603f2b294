// A look-ahead peak limiter for the final stereo mix: whatever the voices add up to, what
// leaves the mixer stays under `ceiling` (linear full scale), with no clipping and no
// pumping of quiet passages.
//
//   gain       follows the loudest |sample| of the next `lookahead` frames down at once (so
//              the gain is already low when a peak arrives) and recovers towards 1 with the
//              time constant `release`
//   delay      the output is the input `lookahead` frames late
//
// Below the ceiling the signal passes untouched (gain 1), only delayed. Interleaved stereo
// float; both channels share one gain so the image does not shift.
#pragma once

#include <deque>
#include <vector>

namespace kelvo {

class Limiter {
 public:
  struct Settings {
    float ceiling = 0.84f;         // linear; 0.84 = -1.5 dBFS
    float lookaheadSeconds = 0.005f;
    float releaseSeconds = 0.12f;
  };
  explicit Limiter(int sampleRate = 44100) : Limiter(sampleRate, Settings{}) {}
  Limiter(int sampleRate, Settings settings);

  // Limits `frames` stereo frames of `samples` in place (the output lags by the look-ahead).
  void Process(float* samples, int frames);
  // The lowest gain applied so far (1 when nothing was limited), for tests and meters.
  float minGain() const { return minGain_; }
  int lookaheadFrames() const { return lookahead_; }

 private:
  Settings settings_;
  int lookahead_;
  float releaseCoeff_;
  float gain_ = 1.0f;
  float minGain_ = 1.0f;
  std::vector<float> delay_;   // ring of lookahead_ stereo frames
  std::vector<float> peaks_;   // per delayed frame: its |peak|
  int pos_ = 0;
  // The window's maximum: a monotonic deque of (frame number, peak).
  std::deque<std::pair<long long, float>> window_;
  long long frame_ = 0;
};

}  // namespace kelvo
