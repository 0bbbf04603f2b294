/*
 * Feeds a Vorbis stream held in memory to libvorbisfile through read, seek and tell callbacks that
 * share one cursor, and hands out interleaved 16-bit frames. Open comes first: frames, Read and
 * Rewind report nothing until it has opened a stream. Probe stands apart: it walks the Ogg pages
 * by hand and touches no decoder state.
 */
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
  // libvorbisfile cleans up after itself when opening fails, so only an opened file is cleared.
  if (open_) ov_clear(&file_);
}

size_t VorbisDecoder::ReadBytes(void* dst, size_t size, size_t count, void* cursor) {
  auto* c = static_cast<Cursor*>(cursor);
  size_t want = size * count;
  // pos stays within size because Seek refuses to go past it, so this subtraction cannot wrap.
  size_t n = std::min(want, c->size - c->pos);
  std::memcpy(dst, c->data + c->pos, n);
  c->pos += n;
  return size ? n / size : 0;
}

int VorbisDecoder::Seek(void* cursor, ogg_int64_t offset, int whence) {
  auto* c = static_cast<Cursor*>(cursor);
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(c->pos) : ogg_int64_t(c->size);
  ogg_int64_t to = base + offset;
  // Landing exactly on size is allowed, since libvorbisfile seeks to the end to find the last
  // page. A refused seek leaves pos as it was.
  if (to < 0 || to > ogg_int64_t(c->size)) return -1;
  c->pos = size_t(to);
  return 0;
}

long VorbisDecoder::Tell(void* cursor) { return long(static_cast<Cursor*>(cursor)->pos); }

bool VorbisDecoder::Open(const uint8_t* data, size_t size, std::string& error) {
  cursor_ = {data, size, 0};
  // There is no close callback, as the buffer belongs to the caller.
  ov_callbacks callbacks{ReadBytes, Seek, nullptr, Tell};
  int rc = ov_open_callbacks(&cursor_, &file_, nullptr, 0, callbacks);
  if (rc < 0) {
    error = Reason(rc);
    return false;
  }
  // Set before the format checks, so that the destructor also clears a stream they reject.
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
  // Sums all links of a chained stream, so it can exceed what Read delivers if a later link has
  // another channel count.
  ogg_int64_t n = ov_pcm_total(&file_, -1);
  return n < 0 ? -1 : int64_t(n);
}

int VorbisDecoder::Read(int16_t* out, int maxFrames) {
  if (!open_) return 0;
  int frames = 0, holes = 0;
  while (frames < maxFrames) {
    int section = 0;
    // One call often returns less than asked for, hence the loop. The trailing arguments ask for
    // little-endian, 2-byte, signed samples.
    long got = ov_read(&file_, reinterpret_cast<char*>(out + size_t(frames) * size_t(channels_)),
                       (maxFrames - frames) * channels_ * 2, 0, 2, 1, &section);
    if (got == OV_HOLE) {
      // The count restarts with each call and after each good chunk; 64 holes in a row are
      // tolerated, the next one stops.
      if (++holes > kMaxHolesInARow) break;
      continue;
    }
    if (got <= 0) break;
    // A chained stream may change format; only the first link's is ours.
    vorbis_info* info = ov_info(&file_, section);
    // The chunk just decoded is not counted, so the caller gets only the frames before the change.
    if (!info || info->channels != channels_) break;
    holes = 0;
    // ov_read counts bytes: 4096 bytes of stereo are 1024 frames.
    frames += int(got / (2 * channels_));
  }
  return frames;
}

bool VorbisDecoder::Rewind() { return open_ && ov_pcm_seek(&file_, 0) == 0; }

namespace {
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
int64_t Le64(const uint8_t* p) { return int64_t(uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32); }

// Size of the Ogg page at `pos` (header and body), or 0 when none fits there.
size_t PageSize(const uint8_t* data, size_t size, size_t pos) {
  constexpr size_t kHeader = 27;
  if (pos + kHeader > size || std::memcmp(data + pos, "OggS", 4) != 0 || data[pos + 4] != 0) return 0;
  size_t segments = data[pos + 26];
  if (pos + kHeader + segments > size) return 0;
  size_t body = 0;
  // The table holds one length byte per segment. A single segment of 30 gives 27 + 1 + 30 = 58
  // bytes.
  for (size_t i = 0; i < segments; ++i) body += data[pos + kHeader + i];
  size_t total = kHeader + segments + body;
  return pos + total <= size ? total : 0;
}
}  // namespace

bool VorbisDecoder::Probe(const uint8_t* data, size_t size, Format& format) {
  size_t first = PageSize(data, size, 0);
  if (first == 0) return false;
  const uint8_t* packet = data + 27 + data[26];
  // The identification header: type 1, "vorbis", version 0, channels, rate, ..., framing bit.
  if (first - 27 - data[26] < 30 || packet[0] != 1 || std::memcmp(packet + 1, "vorbis", 6) != 0 || Le32(packet + 7) != 0 ||
      (packet[29] & 1) == 0)
    return false;
  const int channels = packet[11];
  const uint32_t rate = Le32(packet + 12);
  if (channels < 1 || channels > 2 || rate == 0 || rate > 192000) return false;
  // Pages with another serial belong to other streams in the same file and are passed over below.
  const uint32_t serial = Le32(data + 14);
  // The last page of this stream that ends a packet carries the stream's length.
  for (size_t pos = size >= 27 ? size - 27 : 0; pos > 0; --pos) {
    if (data[pos] != 'O' || PageSize(data, size, pos) == 0 || Le32(data + pos + 14) != serial) continue;
    int64_t granule = Le64(data + pos + 6);
    // A granule of -1 marks a page on which no packet ends, so the search goes on towards the
    // front.
    if (granule <= 0) continue;
    format = {channels, int(rate), granule};
    return true;
  }
  return false;
}

}  // namespace kelvo::detail
