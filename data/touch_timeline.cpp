#include "data/touch_timeline.h"

#include "data/base64.h"

namespace kelvo {
namespace {

constexpr uint8_t kFormat = 1;

void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// Reads one varint of at most 5 bytes (32 bits); a longer or overlong one is refused, so
// each timeline has exactly one wire form.
struct Reader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  TimelineError error = TimelineError::None;

  bool Next(uint32_t& value) {
    uint64_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      if (at >= bytes.size()) return Fail(TimelineError::Truncated);
      uint8_t b = bytes[at++];
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) {
        if ((b == 0 && shift > 0) || v > UINT32_MAX) return Fail(TimelineError::BadValue);
        value = static_cast<uint32_t>(v);
        return true;
      }
    }
    return Fail(TimelineError::BadValue);
  }
  bool NextInt(int32_t& value) {
    uint32_t v;
    if (!Next(v)) return false;
    if (v > INT32_MAX) return Fail(TimelineError::BadValue);
    value = static_cast<int32_t>(v);
    return true;
  }
  bool Fail(TimelineError e) {
    if (error == TimelineError::None) error = e;
    return false;
  }
};

uint32_t MaxChanges(uint32_t steps) {
  return static_cast<uint32_t>(steps * kTimelineStepSeconds * kMaxTouchChangesPerSecond) + 4;
}

}  // namespace

size_t TouchTimeline::touchChanges() const {
  size_t n = 0;
  for (const TouchEvent& e : events) n += e.kind == TouchEvent::Kind::Touch;
  return n;
}

size_t MaxTouchTimelineTextBytes() {
  // Header: 3 bytes and six varints of up to 5 bytes; each event's gap fits 3 bytes within
  // the step bound, and restarts count like flips.
  size_t bytes = 3 + 6 * 5 + 3 * static_cast<size_t>(2 * MaxChanges(kMaxTimelineSteps));
  return 4 * ((bytes + 2) / 3);
}

std::vector<uint8_t> WriteTouchTimeline(const TouchTimeline& t) {
  std::vector<uint8_t> out = {'K', 'T', kFormat};
  PutVarint(out, static_cast<uint32_t>(t.simulationVersion));
  PutVarint(out, static_cast<uint32_t>(t.circuit));
  PutVarint(out, static_cast<uint32_t>(t.car));
  PutVarint(out, static_cast<uint32_t>(t.color));
  PutVarint(out, t.steps);
  PutVarint(out, t.events.size());
  uint32_t last = 0;
  for (const TouchEvent& e : t.events) {
    uint64_t gap = e.step >= last ? e.step - last : 0;
    PutVarint(out, gap * 2 + static_cast<uint64_t>(e.kind));
    last = e.step;
  }
  return out;
}

std::string EncodeTouchTimeline(const TouchTimeline& t) { return Base64Encode(WriteTouchTimeline(t)); }

const char* TimelineErrorName(TimelineError e) {
  switch (e) {
    case TimelineError::None: return "none";
    case TimelineError::NotBase64: return "not_base64";
    case TimelineError::BadHeader: return "bad_header";
    case TimelineError::Truncated: return "truncated";
    case TimelineError::TrailingBytes: return "trailing_bytes";
    case TimelineError::BadValue: return "bad_value";
    case TimelineError::PastTheEnd: return "past_the_end";
    case TimelineError::TooLong: return "too_long";
    case TimelineError::TooManyChanges: return "too_many_changes";
  }
  return "unknown";
}

TimelineResult ReadTouchTimeline(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 3 || bytes[0] != 'K' || bytes[1] != 'T' || bytes[2] != kFormat)
    return {std::nullopt, TimelineError::BadHeader};
  Reader r{bytes, 3};
  TouchTimeline t;
  uint32_t count = 0;
  if (!r.NextInt(t.simulationVersion) || !r.NextInt(t.circuit) || !r.NextInt(t.car) || !r.NextInt(t.color) ||
      !r.Next(t.steps) || !r.Next(count))
    return {std::nullopt, r.error};
  if (t.steps > kMaxTimelineSteps) return {std::nullopt, TimelineError::TooLong};
  // Both bounds before any allocation: a hostile count cannot reserve memory.
  if (count > 2 * MaxChanges(t.steps)) return {std::nullopt, TimelineError::TooManyChanges};
  t.events.reserve(count);
  uint64_t step = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v;
    if (!r.Next(v)) return {std::nullopt, r.error};
    step += v / 2;
    if (step > t.steps) return {std::nullopt, TimelineError::PastTheEnd};
    t.events.push_back({static_cast<uint32_t>(step), static_cast<TouchEvent::Kind>(v & 1)});
  }
  if (r.at != bytes.size()) return {std::nullopt, TimelineError::TrailingBytes};
  if (t.touchChanges() > MaxChanges(t.steps)) return {std::nullopt, TimelineError::TooManyChanges};
  return {std::move(t), TimelineError::None};
}

TimelineResult DecodeTouchTimeline(std::string_view base64) {
  std::optional<std::vector<uint8_t>> bytes = Base64Decode(base64);
  if (!bytes) return {std::nullopt, TimelineError::NotBase64};
  return ReadTouchTimeline(*bytes);
}

}  // namespace kelvo
