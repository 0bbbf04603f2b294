/*
 * Turns interleaved stereo samples into decibel figures. MeasureMix scans one stretch for its peak
 * and RMS, and BodyRmsDb calls it window by window to leave the quiet parts out of the average.
 */
#include "tests/support/mix_meter.h"

#include <algorithm>
#include <cmath>

namespace test_support {

// The cut-off meets the formula: 1e-6 is exactly -120 dB, and 0.5 gives about -6.
float Dbfs(double amplitude) { return amplitude > 1e-6 ? float(20.0 * std::log10(amplitude)) : -120.0f; }

MixLevel MeasureMix(const std::vector<float>& stereo, size_t fromFrame, size_t toFrame) {
  MixLevel level;
  toFrame = std::min(toFrame, stereo.size() / 2);
  if (fromFrame >= toFrame) return level;
  double peak = 0, sum = 0;
  size_t peakIndex = fromFrame * 2;
  for (size_t i = fromFrame * 2; i < toFrame * 2; ++i) {
    const double a = std::fabs(stereo[i]);
    // Strictly greater, so the first of several equal peaks gives the time.
    if (a > peak) peak = a, peakIndex = i;
    sum += double(stereo[i]) * double(stereo[i]);
  }
  level.peakAt = float(peakIndex / 2 - fromFrame) / 44100.0f;
  level.peakDb = Dbfs(peak);
  level.rmsDb = Dbfs(std::sqrt(sum / double((toFrame - fromFrame) * 2)));
  level.seconds = float(toFrame - fromFrame) / 44100.0f;
  return level;
}

float BodyRmsDb(const std::vector<float>& stereo, size_t fromFrame, size_t toFrame, size_t windowFrames,
                float withinDb) {
  std::vector<float> windows;
  // Only whole windows count; a shorter remainder at the end is dropped. windowFrames must be
  // above 0.
  for (size_t at = fromFrame; at + windowFrames <= std::min(toFrame, stereo.size() / 2); at += windowFrames)
    windows.push_back(MeasureMix(stereo, at, at + windowFrames).rmsDb);
  if (windows.empty()) return MeasureMix(stereo, fromFrame, toFrame).rmsDb;
  const float loudest = *std::max_element(windows.begin(), windows.end());
  double power = 0;
  int n = 0;
  for (float w : windows)
    if (w >= loudest - withinDb) power += std::pow(10.0, double(w) / 10.0), ++n;
  // Averages power, not decibels: windows at -10 and -16 dB give about -12, not -13.
  return float(10.0 * std::log10(power / n));
}

}  // namespace test_support
