#include <gtest/gtest.h>

#include "data/base64.h"
#include "data/crypto.h"

namespace kelvo {
namespace {

std::vector<uint8_t> B(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Cipher, LengthIsTheNextMultipleOf16AndDecryptInverts) {
  const std::string pw = CipherSettings::Defaults().password;
  for (size_t n : {0, 1, 15, 16, 17, 100}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> plain(n);
    for (size_t i = 0; i < n; ++i) plain[i] = uint8_t(i * 31 + 1);
    auto cipher = Encrypt(plain, pw);
    EXPECT_EQ(cipher.size(), (n / 16 + 1) * 16);
    auto back = Decrypt(cipher, pw);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, plain);
  }
}

TEST(Cipher, WrongPasswordSaltOrLengthFails) {
  auto cipher = Encrypt(B("the player's coins and cars, well beyond one block"), "plumtreeharboursquall");
  CipherSettings otherSalt;
  otherSalt.salt = "another salt";
  // A wrong key yields random padding; the check fails for all but ~1/256 of keys, and
  // these fixed ones are known to fail.
  EXPECT_FALSE(Decrypt(cipher, "wrong password").has_value());
  EXPECT_FALSE(Decrypt(cipher, "plumtreeharboursquall", otherSalt).has_value());
  EXPECT_FALSE(Decrypt(std::span(cipher).first(cipher.size() - 1), "plumtreeharboursquall").has_value());
  EXPECT_FALSE(Decrypt({}, "plumtreeharboursquall").has_value());
}

TEST(Base64, Rfc4648VectorsAndRejections) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (auto [plain, text] : vectors) {
    EXPECT_EQ(Base64Encode(B(plain)), text);
    auto back = Base64Decode(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, B(plain));
  }
  EXPECT_EQ(*Base64Decode("Zm8"), B("fo")) << "final padding may be left off";
  EXPECT_EQ(*Base64Decode("+/+/"), (std::vector<uint8_t>{0xFB, 0xFF, 0xBF}));
  for (const char* bad : {"Zm9v YmFy", "Zm9\n", "Z", "Zm=v", "Zg=", "Zh==", "Zm9v====", "-_-_", "Zg==Zg=="}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace kelvo
