// Encryption of the safe record: PBKDF2-HMAC-SHA1 (1000 iterations) over the password and
// salt yields 48 bytes, the first 32 the AES-256 key and the next 16 the CBC vector;
// PKCS#7 padding. The same key and vector every time for the same settings (the last few
// derived are kept in memory).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct CipherSettings {
  // Defaults are the values every installed game used; a file written with other values
  // cannot be read, so change them only together with a migration.
  std::string password = "plumtreeharboursquall";
  std::string salt = "fernlightcobalt";  // ASCII; its bytes are the salt
  int iterations = 1000;
  static const CipherSettings& Defaults();
};

// Cipher text, 1..16 bytes longer than `plain` (a multiple of 16).
std::vector<uint8_t> Encrypt(std::span<const uint8_t> plain, std::string_view password,
                             const CipherSettings& settings = CipherSettings::Defaults());
// The plain text, or nothing when the length, key or padding is wrong.
std::optional<std::vector<uint8_t>> Decrypt(std::span<const uint8_t> cipher, std::string_view password,
                                            const CipherSettings& settings = CipherSettings::Defaults());

}  // namespace kelvo
