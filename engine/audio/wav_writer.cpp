/*
 * Streams float samples into a 16-bit PCM file whose length is not known in advance. Open writes a
 * header with a data size of zero, Write converts and appends, and Close returns to the start to
 * write the real sizes. Write reports nothing itself: failures and overflow wait in flags until
 * Close.
 */
#include "engine/audio/wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace kelvo {

namespace {
// 36 is the 44-byte header less the 8 bytes that the RIFF size does not count.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;  // the RIFF size must fit 32 bits

// Written byte by byte, so the file is little-endian on any host.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The 44-byte header of a PCM file with `dataBytes` of samples.
void Header(uint8_t (&h)[44], int channels, int rate, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, uint16_t(channels));
  Put32(h + 24, uint32_t(rate));
  // Bytes per second, then bytes per frame: 44100 Hz stereo gives 176400 and 4.
  Put32(h + 28, uint32_t(rate * channels * 2));
  Put16(h + 32, uint16_t(channels * 2));
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}
}  // namespace

WavWriter::~WavWriter() {
  if (file_) {
    std::string ignored;
    Close(ignored);
  }
}

bool WavWriter::Open(const std::string& path, int channels, int rate, std::string& error) {
  if (file_) {
    error = "a WAV file is already open (" + path_ + ")";
    return false;
  }
  if (channels < 1 || channels > 8 || rate <= 0) {
    error = "cannot write " + path + ": unusable format";
    return false;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  channels_ = channels;
  dataBytes_ = 0;
  failed_ = overflow_ = false;
  uint8_t h[44];
  Header(h, channels, rate, 0);
  // A short write does not fail Open; it makes Write do nothing and Close return false.
  failed_ = std::fwrite(h, 1, sizeof h, file_) != sizeof h;
  rate_ = rate;
  return true;
}

void WavWriter::Write(const float* samples, size_t count) {
  if (!file_ || failed_) return;
  uint8_t chunk[8192];
  while (count > 0) {
    size_t n = std::min(count, sizeof chunk / 2);
    if (dataBytes_ + 2 * n > kMaxDataBytes) {
      overflow_ = true;
      // Keeps what still fits, cut to whole frames: with 7 bytes left in stereo, 3 samples fit and
      // 2 are written. Setting count to n makes this the last round.
      n = size_t((kMaxDataBytes - dataBytes_) / 2);
      n -= n % size_t(channels_);
      if (n == 0) return;
      count = n;
    }
    for (size_t i = 0; i < n; ++i) {
      float s = samples[i];
      // Must come before the clamp, which lets NaN through to lround.
      if (!(s == s)) s = 0.0f;  // NaN
      // Scaling by 32767 keeps both ends symmetric: -1 becomes -32767, and 0.5 becomes 16384.
      Put16(chunk + 2 * i, uint16_t(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    }
    if (std::fwrite(chunk, 2, n, file_) != n) {
      failed_ = true;
      return;
    }
    dataBytes_ += 2 * n;
    samples += n;
    count -= n;
  }
}

bool WavWriter::Close(std::string& error) {
  if (!file_) {
    error = "no WAV file is open";
    return false;
  }
  uint8_t h[44];
  Header(h, channels_, rate_, uint32_t(dataBytes_));
  bool ok = !failed_ && std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h;
  // fclose stands first so that it runs even after a failure. It also flushes buffered data, so a
  // full disk may show only here.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok) {
    error = "writing " + path_ + " failed: " + std::strerror(errno);
    return false;
  }
  // The file is finished and its header matches the samples kept, yet the caller still gets false.
  if (overflow_) {
    error = path_ + ": longer than a WAV file can hold; the end was left out";
    return false;
  }
  return true;
}

bool WriteWav(const std::string& path, const float* samples, size_t count, int channels, int rate, std::string& error) {
  WavWriter wav;
  if (!wav.Open(path, channels, rate, error)) return false;
  wav.Write(samples, count);
  return wav.Close(error);
}

}  // namespace kelvo
