/*
 * Converts bytes to Base64 text and back, packing three bytes into four characters through a
 * 24-bit value, with a separate step for a shorter tail. The decoding table is built at compile
 * time from the encoder's alphabet, so the two directions cannot drift apart. A decoding error
 * yields no result at all, never partial bytes.
 */
#include "data/base64.h"

#include <array>

namespace kelvo {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Character -> its six bits, or -1. A table: a posted run is ~75 K characters, decoded
// on every post the leaderboard service takes.
constexpr std::array<int8_t, 256> kSextets = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}();
// The cast keeps characters above 127 from becoming negative indexes where char is signed.
int Sextet(char c) { return kSextets[static_cast<unsigned char>(c)]; }
}  // namespace

std::string Base64Encode(std::span<const uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest) {
    // Absent bytes count as zero, which leaves the spare bits zero as the decoder requires. The
    // single byte 0x4D becomes "TQ==".
    uint32_t v = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  // Padding is only stripped from text of a full length; otherwise '=' stays in the body and fails
  // the table lookup.
  size_t pad = 0;
  if (text.size() % 4 == 0) {
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  }
  std::string_view body = text.substr(0, text.size() - pad);
  // One leftover character holds six bits, too few for a byte.
  if (body.size() % 4 == 1) return std::nullopt;
  if (pad && (body.size() + pad) % 4 != 0) return std::nullopt;
  // Exact size: 6 characters give 3 + 1 = 4 bytes.
  std::vector<uint8_t> out(body.size() / 4 * 3 + (body.size() % 4 == 0 ? 0 : body.size() % 4 - 1));
  size_t i = 0, k = 0;
  for (; i + 4 <= body.size(); i += 4) {
    const int a = Sextet(body[i]), b = Sextet(body[i + 1]), c = Sextet(body[i + 2]), d = Sextet(body[i + 3]);
    // A -1 sets the sign bit of the combined value, so one test catches a bad character in any
    // position.
    if ((a | b | c | d) < 0) return std::nullopt;
    const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
    out[k++] = uint8_t(v >> 16);
    out[k++] = uint8_t(v >> 8);
    out[k++] = uint8_t(v);
  }
  const size_t rest = body.size() - i;  // 0, 2 or 3 characters: 0, 1 or 2 bytes
  if (rest >= 2) {
    const int a = Sextet(body[i]), b = Sextet(body[i + 1]), c = rest == 3 ? Sextet(body[i + 2]) : 0;
    if ((a | b | c) < 0) return std::nullopt;
    const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6;
    // Bits past the last whole byte must be zero (one spelling per byte string).
    if ((rest == 2 ? (v & 0xFFFF) : (v & 0xFF)) != 0) return std::nullopt;
    out[k++] = uint8_t(v >> 16);
    if (rest == 3) out[k++] = uint8_t(v >> 8);
  }
  return out;
}

}  // namespace kelvo
