// Player tokens: the secret postuser hands out, kept only as a SHA-256 hash.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::service {

// 32 random bytes from OpenSSL as 64 lower-case hex digits. Throws std::runtime_error
// when the generator fails (the service then refuses the registration).
std::string NewToken();
// SHA-256 of the token text (32 raw bytes).
std::string HashToken(std::string_view token);
// Constant-time comparison of a presented token against a stored hash.
bool TokenMatches(std::string_view token, std::string_view stored_hash);

// Random identifier for logs (16 hex digits).
std::string NewRequestId();

}  // namespace kelvo::service
