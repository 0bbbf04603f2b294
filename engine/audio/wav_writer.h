// 16-bit PCM WAV files, written as the samples come (the engine's recording output, the
// sound generator). Standard library only: lib kelvo_wav.
//
//   WavWriter wav;
//   if (!wav.Open("mix.wav", 2, 44100, error)) ...
//   wav.Write(samples.data(), samples.size());   // interleaved floats, -1..1 (clamped)
//   if (!wav.Close(error)) ...                   // fills in the header's sizes
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kelvo {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();  // closes an open file (without a word: call Close to learn of failures)
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or truncates) `path`. False with `error` naming the file.
  bool Open(const std::string& path, int channels, int rate, std::string& error);
  bool isOpen() const { return file_ != nullptr; }
  // Appends interleaved samples; past the format's 4 GiB of data the rest is dropped and
  // Close reports it.
  void Write(const float* samples, size_t count);
  // Writes the sizes into the header and closes. False when anything failed since Open.
  bool Close(std::string& error);
  uint64_t frames() const { return channels_ ? dataBytes_ / (2u * uint64_t(channels_)) : 0; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  int channels_ = 0;
  int rate_ = 0;
  uint64_t dataBytes_ = 0;
  bool failed_ = false;
  bool overflow_ = false;
};

// The whole file at once.
bool WriteWav(const std::string& path, const float* samples, size_t count, int channels, int rate, std::string& error);

}  // namespace kelvo
