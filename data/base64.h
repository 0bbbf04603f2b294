// Base64 as in RFC 4648 (standard alphabet, '=' padding).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

std::string Base64Encode(std::span<const uint8_t> bytes);
// Accepts padded text and text whose final padding was left off; rejects any other
// character (whitespace included), misplaced padding and non-zero trailing bits.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

}  // namespace kelvo
