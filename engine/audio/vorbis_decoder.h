// Ogg Vorbis decoding from memory with libvorbisfile (the reference decoder, which stands
// up to damaged files). Internal to engine/audio.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvo::detail {

class VorbisDecoder {
 public:
  VorbisDecoder() = default;
  ~VorbisDecoder();
  VorbisDecoder(const VorbisDecoder&) = delete;
  VorbisDecoder& operator=(const VorbisDecoder&) = delete;

  // Opens the stream in `data`, which must outlive the decoder. False with `error` set when
  // it is not a readable Vorbis stream or not mono/stereo.
  bool Open(const uint8_t* data, size_t size, std::string& error);
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  // Frames in the stream, or -1 when the stream cannot tell.
  int64_t frames();
  // Reads up to `maxFrames` interleaved 16-bit frames; 0 at the end or when the rest of the
  // stream is unreadable.
  int Read(int16_t* out, int maxFrames);
  // Back to the first sample; false when the stream cannot seek.
  bool Rewind();

  // The format and length from the Ogg pages alone (identification header, last granule),
  // without setting up a decoder: what a clip needs until it is first played. False when
  // the pages do not read plainly; Open then tells why.
  struct Format {
    int channels = 0;
    int frequency = 0;
    int64_t frames = 0;
  };
  static bool Probe(const uint8_t* data, size_t size, Format& format);

 private:
  struct Cursor {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
  };
  static size_t ReadBytes(void* dst, size_t size, size_t count, void* cursor);
  static int Seek(void* cursor, ogg_int64_t offset, int whence);
  static long Tell(void* cursor);

  OggVorbis_File file_{};
  Cursor cursor_;
  bool open_ = false;
  int channels_ = 0;
  int frequency_ = 0;
};

}  // namespace kelvo::detail
