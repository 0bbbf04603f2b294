// Reading of the game's URL-encoded forms, with every field bounded before it is decoded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::service {

// Largest encoded size accepted per field name; fields not listed are skipped unread.
struct FieldLimits {
  std::map<std::string, size_t, std::less<>> max_encoded_bytes;
};

struct Form {
  std::map<std::string, std::string, std::less<>> fields;  // decoded values; the first of repeats wins

  const std::string* find(std::string_view key) const {
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
  }
};

enum class FormError { None, Malformed, FieldTooLarge };

// Parses application/x-www-form-urlencoded text ('+' is a space, %XX a byte). A field
// over its limit fails the whole form (`too_large_field` names it).
FormError ParseForm(std::string_view body, const FieldLimits& limits, Form& out, std::string* too_large_field);

// Percent-decoding of one component; false on a bad escape.
bool PercentDecode(std::string_view in, std::string& out);

// Strict decimal 32-bit integer: optional '-', digits only, in range.
std::optional<int32_t> ParseInt32(std::string_view text);

}  // namespace kelvo::service
