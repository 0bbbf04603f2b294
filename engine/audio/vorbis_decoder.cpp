#include "engine/audio/vorbis_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kelvo::detail {

namespace {
// Holes (lost or damaged pages) are skipped; this many in a row end the stream.
constexpr int kMaxHolesInARow = 64;

const char* Reason(int code) {
  switch (code) {
    case OV_ENOTVORBIS: return "not an Ogg Vorbis stream";
    case OV_EBADHEADER: return "damaged Ogg Vorbis header";
    case OV_EVERSION: return "unsupported Ogg Vorbis version";
    case OV_EREAD: return "read error in the Ogg Vorbis stream";
    default: return "unreadable Ogg Vorbis stream";
  }
}
}  // namespace

VorbisDecoder::~VorbisDecoder() {
  if (open_) ov_clear(&file_);
}

size_t VorbisDecoder::ReadBytes(void* dst, size_t size, size_t count, void* cursor) {
  auto* c = static_cast<Cursor*>(cursor);
  size_t want = size * count;
  size_t n = std::min(want, c->size - c->pos);
  std::memcpy(dst, c->data + c->pos, n);
  c->pos += n;
  return size ? n / size : 0;
}

int VorbisDecoder::Seek(void* cursor, ogg_int64_t offset, int whence) {
  auto* c = static_cast<Cursor*>(cursor);
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(c->pos) : ogg_int64_t(c->size);
  ogg_int64_t to = base + offset;
  if (to < 0 || to > ogg_int64_t(c->size)) return -1;
  c->pos = size_t(to);
  return 0;
}

long VorbisDecoder::Tell(void* cursor) { return long(static_cast<Cursor*>(cursor)->pos); }

bool VorbisDecoder::Open(const uint8_t* data, size_t size, std::string& error) {
  cursor_ = {data, size, 0};
  ov_callbacks callbacks{ReadBytes, Seek, nullptr, Tell};
  int rc = ov_open_callbacks(&cursor_, &file_, nullptr, 0, callbacks);
  if (rc < 0) {
    error = Reason(rc);
    return false;
  }
  open_ = true;
  vorbis_info* info = ov_info(&file_, -1);
  if (!info || info->channels < 1 || info->channels > 2) {
    error = "only mono and stereo are supported, the stream has " + std::to_string(info ? info->channels : 0) + " channels";
    return false;
  }
  if (info->rate <= 0 || info->rate > 192000) {
    error = "bad sample rate " + std::to_string(info ? info->rate : 0);
    return false;
  }
  channels_ = info->channels;
  frequency_ = int(info->rate);
  return true;
}

int64_t VorbisDecoder::frames() {
  if (!open_) return -1;
  ogg_int64_t n = ov_pcm_total(&file_, -1);
  return n < 0 ? -1 : int64_t(n);
}

int VorbisDecoder::Read(int16_t* out, int maxFrames) {
  if (!open_) return 0;
  int frames = 0, holes = 0;
  while (frames < maxFrames) {
    int section = 0;
    long got = ov_read(&file_, reinterpret_cast<char*>(out + size_t(frames) * size_t(channels_)),
                       (maxFrames - frames) * channels_ * 2, 0, 2, 1, &section);
    if (got == OV_HOLE) {
      if (++holes > kMaxHolesInARow) break;
      continue;
    }
    if (got <= 0) break;
    // A chained stream may change format; only the first link's is ours.
    vorbis_info* info = ov_info(&file_, section);
    if (!info || info->channels != channels_) break;
    holes = 0;
    frames += int(got / (2 * channels_));
  }
  return frames;
}

bool VorbisDecoder::Rewind() { return open_ && ov_pcm_seek(&file_, 0) == 0; }

}  // namespace kelvo::detail
