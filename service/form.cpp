/*
 * Turns a URL-encoded body into a map of decoded fields. ParseForm cuts the body at each '&',
 * decodes the name, and looks up its limit before PercentDecode touches the value, so unlisted or
 * oversized values cost no decoding.
 */
#include "service/form.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kelvo::service {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool PercentDecode(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  // Plain runs are copied whole: a posted run is ~150 KB of form, mostly plain Base64.
  constexpr size_t kNone = std::string_view::npos;
  auto find_from = [&](char ch, size_t from) {
    if (from >= in.size()) return kNone;
    const void* p = std::memchr(in.data() + from, ch, in.size() - from);
    return p ? static_cast<size_t>(static_cast<const char*>(p) - in.data()) : kNone;
  };
  size_t next_pct = find_from('%', 0), next_plus = find_from('+', 0);
  size_t i = 0;
  while (i < in.size()) {
    // Each search result is kept until i passes it, so long plain text is not searched again for
    // every escape. "a%20b+c" copies "a", decodes 2 * 16 + 0 = 32 (a space), copies "b", adds a
    // space and copies "c".
    if (next_pct != kNone && next_pct < i) next_pct = find_from('%', i);
    if (next_plus != kNone && next_plus < i) next_plus = find_from('+', i);
    const size_t j = std::min({next_pct, next_plus, in.size()});
    out.append(in.data() + i, j - i);
    if (j == in.size()) break;
    if (in[j] == '+') {
      out += ' ';
      i = j + 1;
      continue;
    }
    // Two digits must follow: "%4" has size 2 and fails, "%41" has size 3 and gives 'A'.
    if (j + 2 >= in.size()) return false;
    int hi = HexValue(in[j + 1]);
    int lo = HexValue(in[j + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i = j + 3;
  }
  return true;
}

FormError ParseForm(std::string_view body, const FieldLimits& limits, Form& out, std::string* too_large_field) {
  out.fields.clear();
  size_t pos = 0;
  while (pos <= body.size()) {
    size_t amp = body.find('&', pos);
    if (amp == std::string_view::npos) amp = body.size();
    std::string_view pair = body.substr(pos, amp - pos);
    pos = amp + 1;
    if (pair.empty()) {
      // An empty pair at the end finishes the loop; one in the middle, as in "a=1&&b=2", is
      // skipped.
      if (amp == body.size()) break;
      continue;
    }
    size_t eq = pair.find('=');
    std::string_view raw_key = pair.substr(0, eq);
    std::string_view raw_value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    // Field names of the protocol are short; a long one is not ours and is skipped unread.
    if (raw_key.size() > 64) continue;
    std::string key;
    // The name is decoded before the lookup, so an escaped spelling meets the same limit.
    if (!PercentDecode(raw_key, key)) return FormError::Malformed;
    auto limit = limits.max_encoded_bytes.find(key);
    if (limit == limits.max_encoded_bytes.end()) continue;
    if (raw_value.size() > limit->second) {
      if (too_large_field) *too_large_field = key;
      return FormError::FieldTooLarge;
    }
    // A repeated field has still passed the size check above, but is not decoded.
    if (out.fields.count(key)) continue;
    std::string value;
    if (!PercentDecode(raw_value, value)) return FormError::Malformed;
    out.fields.emplace(std::move(key), std::move(value));
  }
  return FormError::None;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  // The longest valid text is "-2147483648", 11 characters. Longer input is refused even if it
  // only has leading zeros.
  if (text.empty() || text.size() > 11) return std::nullopt;
  size_t start = text[0] == '-' ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  for (size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Catches values out of range, such as 2147483648, which pass the digit check.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace kelvo::service
