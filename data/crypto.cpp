/*
 * Encrypts and decrypts whole buffers with OpenSSL's AES-256-CBC. Both directions share one
 * helper, which takes the key and vector from a small process-wide cache or derives them, then
 * runs the cipher with a direction flag. The helper reports failure as an empty optional;
 * encryption turns that into a logged error and an empty vector, while decryption passes it on.
 */
#include "data/crypto.h"

#include <openssl/evp.h>

#include <deque>
#include <memory>
#include <mutex>

#include "engine/core/log.h"

namespace kelvo {

namespace {

struct KeyIv {
  uint8_t key[32];
  uint8_t iv[16];
};

bool DeriveNew(std::string_view password, const CipherSettings& settings, KeyIv& out) {
  uint8_t derived[48];
  int ok = PKCS5_PBKDF2_HMAC_SHA1(password.data(), int(password.size()),
                                  reinterpret_cast<const unsigned char*>(settings.salt.data()), int(settings.salt.size()),
                                  settings.iterations, int(sizeof derived), derived);
  if (ok != 1) return false;
  // This split is part of the file format: another order or other lengths would make existing
  // files unreadable.
  std::copy(derived, derived + 32, out.key);
  std::copy(derived + 32, derived + 48, out.iv);
  return true;
}

// The derivation runs the hash `iterations` times, and a start of the game reads and writes
// several files with the same settings: the last few keys are kept, each with every input
// it came from (the same inputs always give the same key).
struct CachedKey {
  std::string password, salt;
  int iterations = 0;
  KeyIv keyIv{};
};
constexpr size_t kCachedKeys = 4;

bool Derive(std::string_view password, const CipherSettings& settings, KeyIv& out) {
  static std::mutex mutex;
  static std::deque<CachedKey> cache;  // newest first
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const CachedKey& c : cache)
      if (c.iterations == settings.iterations && c.password == password && c.salt == settings.salt) {
        out = c.keyIv;
        return true;
      }
  }
  // Derived outside the lock so that other threads can still use the cache meanwhile. Two threads
  // missing the same key may both derive and store it, which costs an entry but gives equal
  // results.
  if (!DeriveNew(password, settings, out)) return false;
  std::lock_guard<std::mutex> lock(mutex);
  cache.push_front({std::string(password), settings.salt, settings.iterations, out});
  // A hit does not move its entry, so the one dropped is the oldest derived, not the least
  // recently used.
  if (cache.size() > kCachedKeys) cache.pop_back();
  return true;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<std::vector<uint8_t>> Run(std::span<const uint8_t> in, std::string_view password,
                                        const CipherSettings& settings, bool encrypt) {
  KeyIv k;
  if (!Derive(password, settings, k)) return std::nullopt;
  // The smart pointer frees the context on the early returns below.
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k.key, k.iv, encrypt ? 1 : 0) != 1)
    return std::nullopt;
  // Leaves room for a full block of padding. For 20 plain bytes, 36 are reserved, the update
  // writes 16 and the final step 16, and the resize trims to 32.
  std::vector<uint8_t> out(in.size() + 16);
  int n1 = 0, n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), int(in.size())) != 1) return std::nullopt;
  // Writes the last block after the first n1 bytes; when decrypting, bad padding fails here.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) return std::nullopt;
  out.resize(size_t(n1 + n2));
  return out;
}

}  // namespace

const CipherSettings& CipherSettings::Defaults() {
  static const CipherSettings defaults;
  return defaults;
}

std::vector<uint8_t> Encrypt(std::span<const uint8_t> plain, std::string_view password, const CipherSettings& settings) {
  auto out = Run(plain, password, settings, true);
  if (!out) {
    // Only an OpenSSL allocation failure lands here.
    KLOG_ERROR("data: encryption failed");
    // Callers can tell this from success, because even empty input encrypts to one 16-byte padding
    // block.
    return {};
  }
  return std::move(*out);
}

std::optional<std::vector<uint8_t>> Decrypt(std::span<const uint8_t> cipher, std::string_view password,
                                            const CipherSettings& settings) {
  // Padded output is never empty and fills whole blocks, so other lengths are refused before a key
  // is derived.
  if (cipher.empty() || cipher.size() % 16 != 0) return std::nullopt;
  return Run(cipher, password, settings, false);
}

}  // namespace kelvo
