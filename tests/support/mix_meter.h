// Levels of the game's sound mix, measured on the recording output (HeadlessGameOptions::
// recordAudio): peaks and loudness (RMS) of stretches of the interleaved stereo mix, in dB
// of full scale. For the mix test and the mix benchmark.
//
//   MixLevel race = MeasureMix(audio.recording(), 0, frames);   race.peakDb, race.rmsDb
#pragma once

#include <cstddef>
#include <vector>

namespace test_support {

struct MixLevel {
  float peakDb = -120;  // the largest sample of either channel, dBFS
  float rmsDb = -120;   // loudness over the stretch, dBFS
  float seconds = 0;
  float peakAt = 0;     // s into the stretch where the peak is
};

// dB of full scale of an amplitude (1 = 0 dBFS); -120 for silence.
float Dbfs(double amplitude);
// The stretch [fromFrame, toFrame) of an interleaved stereo mix (frames clamped to it).
MixLevel MeasureMix(const std::vector<float>& stereo, size_t fromFrame, size_t toFrame);
// Loudness of the loudest part: the RMS over the windows of `windowFrames` whose own RMS is
// within `withinDb` of the loudest window (a clip's body, not its fade or trailing silence).
float BodyRmsDb(const std::vector<float>& stereo, size_t fromFrame, size_t toFrame, size_t windowFrames = 4410,
                float withinDb = 10.0f);

}  // namespace test_support
