/*
 * Turns OpenSSL random bytes into hex tokens and log ids, and checks a presented token by hashing
 * its hex text, not the bytes behind it, and comparing that with the stored hash.
 */
#include "service/tokens.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace kelvo::service {
namespace {

std::string Hex(const unsigned char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // High half first: byte 0x4f gives "4f".
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

std::string NewToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("random generator failed");
  return Hex(bytes, sizeof bytes);
}

std::string HashToken(std::string_view token) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

bool TokenMatches(std::string_view token, std::string_view stored_hash) {
  std::string presented = HashToken(token);
  // CRYPTO_memcmp reads the same length from both sides, so a stored hash that is not 32 bytes
  // long must be turned down first.
  return stored_hash.size() == presented.size() &&
         CRYPTO_memcmp(presented.data(), stored_hash.data(), presented.size()) == 0;
}

std::string NewRequestId() {
  unsigned char bytes[8];
  // Only labels log lines, so a fixed id will do where NewToken throws.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "0000000000000000";
  return Hex(bytes, sizeof bytes);
}

}  // namespace kelvo::service
