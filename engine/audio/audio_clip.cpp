// Clip decoding: RIFF/WAVE and Ogg Vorbis (libvorbisfile) into 16-bit PCM.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/audio/audio.h"
#include "engine/audio/vorbis_decoder.h"
#include "engine/core/log.h"
#include "engine/platform/data_files.h"


namespace kelvo {

namespace {

// Clips longer than this are refused rather than decoded into memory.
constexpr size_t kMaxClipSamples = size_t(44100) * 2 * 60 * 10;  // ten minutes of stereo
// Sample rates above this many Hz are refused by FromSamples and by the WAV branch of Decode.
constexpr int kMaxFrequency = 192000;

// Assembles the value byte by byte, so the host's own byte order does not matter: 44 AC 00 00
// gives 44100. The caller must have checked that four bytes are readable.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

int16_t FloatTo16(float v) {
  // std::clamp passes NaN through and the result of lround on it is unspecified, so it becomes
  // silence here.
  if (!(v == v)) return 0;  // NaN
  // Scaling by 32767 on both sides keeps the range symmetric: -1.0 gives -32767, 0.5 gives 16384,
  // and anything beyond ±1 is clipped.
  return int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

std::shared_ptr<AudioClip> Fail(std::string& error, std::string text) {
  error = std::move(text);
  return nullptr;
}

// A clip is named after its file: "audio/engine_run.ogg" -> "engine_run".
std::string ClipName(const std::string& path) {
  std::string name = path;
  size_t slash = name.find_last_of('/');
  // The directory goes first, so that a dot in a folder name is not taken for the extension.
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  // Only the last extension is cut ("a.b.ogg" gives "a.b"), and a name whose sole dot is its first
  // character stays whole.
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

}  // namespace

// `samples` must hold whole frames: 88200 stereo samples at 44100 Hz make 44100 frames, one
// second. An empty vector is accepted and gives a clip of length 0. encoded_ stays empty, which
// marks the clip as decoded.
std::shared_ptr<AudioClip> AudioClip::FromSamples(std::string name, std::vector<int16_t> samples, int channels, int frequency) {
  if (channels < 1 || channels > 2 || frequency <= 0 || frequency > kMaxFrequency || samples.size() % size_t(channels) != 0) {
    KLOG_ERROR("AudioClip %s: unusable format (%d channels, %d Hz, %zu samples)", name.c_str(), channels, frequency, samples.size());
    return nullptr;
  }
  int frames = int(samples.size() / size_t(channels));
  std::shared_ptr<AudioClip> clip(new AudioClip(std::move(name), channels, frequency, frames));
  clip->pcm_ = std::move(samples);
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::FromFloat(std::string name, const std::vector<float>& samples, int channels, int frequency) {
  std::vector<int16_t> pcm(samples.size());
  std::transform(samples.begin(), samples.end(), pcm.begin(), FloatTo16);
  return FromSamples(std::move(name), std::move(pcm), channels, frequency);
}

// A non-empty encoded_ on a clip that is not streamed means decoding is still due. DecodeNow
// empties it, so later calls return the stored samples directly.
const std::vector<int16_t>& AudioClip::pcm() const {
  if (!streamed_ && !encoded_.empty()) DecodeNow();
  return pcm_;
}

void AudioClip::DecodeNow() const {
  // The size comes from the frame count found at load time, not from the decoder, so samples(),
  // length() and the buffer agree whatever the stream delivers.
  const size_t want = size_t(samples_) * size_t(channels_);
  detail::VorbisDecoder decoder;
  std::string reason;
  if (decoder.Open(encoded_.data(), encoded_.size(), reason) && decoder.channels() != channels_)
    reason = "the channel count changed";
  if (reason.empty()) {
    pcm_.resize(want);
    size_t got = 0;
    while (got < want) {
      // Read counts in frames while `got` and `want` count single samples, hence the division and
      // the multiplication by the channel count. The cap of what is left keeps the last read
      // inside pcm_.
      int frames = decoder.Read(pcm_.data() + got, int(std::min<size_t>(4096, (want - got) / size_t(channels_))));
      if (frames <= 0) break;
      got += size_t(frames) * size_t(channels_);
    }
    if (got < want) KLOG_WARN("AudioClip %s: the stream breaks off after %zu of %d frames; the rest is silence", name_.c_str(),
                              got / size_t(channels_), samples_);
  } else {
    KLOG_ERROR("AudioClip %s: cannot decode: %s; it plays as silence", name_.c_str(), reason.c_str());
  }
  // Pads a short stream with zeros and, when decoding failed, creates the whole silent buffer.
  // After a full decode it changes nothing.
  pcm_.resize(want, 0);
  // Clearing marks the clip as decoded, after a failure too, so a broken stream is tried and
  // logged once rather than at each pcm() call.
  encoded_.clear();
  encoded_.shrink_to_fit();
}

std::shared_ptr<AudioClip> AudioClip::Load(const std::string& path, AudioLoad how) {
  std::string error;
  auto clip = Load(path, error, how);
  if (!clip) KLOG_ERROR("AudioClip: %s", error.c_str());
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::Load(const std::string& path, std::string& error, AudioLoad how) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error)) return nullptr;
  auto clip = Decode(ClipName(path), std::move(bytes), error, how);
  // Decode knows nothing of the path, so it is put in front here; an error from ReadWholeFile is
  // passed on as it came.
  if (!clip) error = path + ": " + error;
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::LoadData(const std::string& dataPath, std::string& error, AudioLoad how) {
  std::vector<uint8_t> bytes;
  if (!DataFiles::Read(dataPath, bytes, error)) return nullptr;
  auto clip = Decode(ClipName(dataPath), std::move(bytes), error, how);
  if (!clip) error = dataPath + ": " + error;
  return clip;
}

// Tells the formats apart by their first bytes, never by the name. Ogg data is kept compressed in
// the clip, WAV data is converted at once. Each refusal returns null with the reason in `error`.
std::shared_ptr<AudioClip> AudioClip::Decode(const std::string& name, std::vector<uint8_t> bytes, std::string& error, AudioLoad how) {
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) {
    // The pages tell the format and length; decoding waits for the first play.
    detail::VorbisDecoder::Format format;
    if (!detail::VorbisDecoder::Probe(bytes.data(), bytes.size(), format)) {
      // Not plain pages: let the decoder judge (and say why it refuses).
      detail::VorbisDecoder decoder;
      std::string reason;
      if (!decoder.Open(bytes.data(), bytes.size(), reason)) return Fail(error, reason);
      format = {decoder.channels(), decoder.frequency(), decoder.frames()};
    }
    // Dividing the limit avoids a product that could overflow. Stereo may have 52,920,000 / 2 =
    // 26,460,000 frames, which also lets the count fit the int below.
    if (format.frames > int64_t(kMaxClipSamples) / format.channels) return Fail(error, "longer than ten minutes");
    if (format.frames <= 0) return Fail(error, "the Ogg Vorbis stream holds no samples");
    std::shared_ptr<AudioClip> clip(new AudioClip(name, format.channels, format.frequency, int(format.frames)));
    clip->streamed_ = how == AudioLoad::Stream;
    clip->encoded_ = std::move(bytes);
    return clip;
  }

  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return Fail(error, "neither a WAV nor an Ogg Vorbis file");
  const uint8_t* fmt = nullptr;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  // Walks the chunks, each a four-byte id, a four-byte size and a body. Unknown ones are skipped,
  // and fmt and data may come in either order.
  for (size_t pos = 12; pos + 8 <= bytes.size();) {
    uint32_t size = Le32(&bytes[pos + 4]);
    size_t body = pos + 8;
    size_t avail = bytes.size() - body;
    if (std::memcmp(&bytes[pos], "fmt ", 4) == 0) {
      // Channel count, sample rate and bit depth all lie in the first 16 bytes of the body.
      if (size < 16 || size > avail) return Fail(error, "truncated fmt chunk");
      fmt = &bytes[body];
    } else if (std::memcmp(&bytes[pos], "data", 4) == 0) {
      data = &bytes[body];
      dataSize = std::min<size_t>(size, avail);  // tolerate a data size past the end (streamed writers)
    }
    // A chunk that claims more than the file holds is the last one; stepping over it would leave
    // the file.
    if (size > avail) break;
    // Chunk bodies are padded to an even length: with a body at 44 and size 5 the next chunk
    // starts at 50.
    pos = body + size + (size & 1);
  }
  if (!fmt) return Fail(error, "WAV without a fmt chunk");
  if (!data) return Fail(error, "WAV without a data chunk");
  uint16_t format = Le16(fmt);
  int channels = Le16(fmt + 2);
  int frequency = int(Le32(fmt + 4));
  int bits = Le16(fmt + 14);
  if (format == 0xFFFE) format = Le16(fmt + 24);  // WAVE_FORMAT_EXTENSIBLE: the sub-format
  if (channels < 1 || channels > 2) return Fail(error, "only mono and stereo are supported, the file has " + std::to_string(channels) + " channels");
  // A rate with its top bit set turns negative in the cast to int and is refused here as well.
  if (frequency <= 0 || frequency > kMaxFrequency) return Fail(error, "bad sample rate " + std::to_string(frequency));
  bool isFloat = format == 3;
  if (!(format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) && !(isFloat && bits == 32))
    return Fail(error, "unsupported WAV encoding (format " + std::to_string(format) + ", " + std::to_string(bits) + " bits)");
  size_t bytesPerSample = size_t(bits / 8);
  size_t count = dataSize / bytesPerSample;
  // Drops an incomplete last frame: 100 bytes of 24-bit stereo hold 33 samples, of which 32 (16
  // frames) are kept.
  count -= count % size_t(channels);
  if (count > kMaxClipSamples) return Fail(error, "longer than ten minutes");
  std::vector<int16_t> pcm(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = data + i * bytesPerSample;
    switch (bits) {
      // 8-bit WAV samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
      // 32512.
      case 8: pcm[i] = int16_t((int(p[0]) - 128) << 8); break;
      case 16: pcm[i] = int16_t(Le16(p)); break;
      // Keeps the upper two of the three bytes; the lowest, p[0], is dropped without rounding.
      case 24: pcm[i] = int16_t(p[1] | p[2] << 8); break;
      case 32:
        if (isFloat) {
          float f;
          uint32_t u = Le32(p);
          std::memcpy(&f, &u, 4);
          pcm[i] = FloatTo16(f);
        } else {
          pcm[i] = int16_t(Le32(p) >> 16);
        }
        break;
    }
  }
  // FromSamples would accept an empty vector, so a data chunk without one whole frame has to be
  // refused here.
  if (pcm.empty()) return Fail(error, "the WAV file holds no samples");
  return FromSamples(name, std::move(pcm), channels, frequency);
}

}  // namespace kelvo
