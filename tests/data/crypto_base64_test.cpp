/*
 * Checks encryption and base64 by round trips, exact output and input that must be refused. Each
 * decoder hands back an optional, so a refusal shows as an empty result. The cipher tests go from
 * sizes, through single bad inputs, to a matrix in which every cipher text is read with every
 * case's settings, so that a key derived earlier cannot stand in for another.
 */
#include <gtest/gtest.h>

#include "data/base64.h"
#include "data/crypto.h"

namespace kelvo {
namespace {

// The view of a literal ends before its null terminator, so the bytes are the text alone.
std::vector<uint8_t> B(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Cipher, LengthIsTheNextMultipleOf16AndDecryptInverts) {
  const std::string pw = CipherSettings::Defaults().password;
  for (size_t n : {0, 1, 15, 16, 17, 100}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> plain(n);
    for (size_t i = 0; i < n; ++i) plain[i] = uint8_t(i * 31 + 1);
    auto cipher = Encrypt(plain, pw);
    // A whole block is added when the input already fills one: 0 and 15 bytes give 16, 16 give 32,
    // 100 give 112.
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
  // The 50-byte text encrypts to 64 bytes; cut to 63 it is no whole number of blocks.
  EXPECT_FALSE(Decrypt(std::span(cipher).first(cipher.size() - 1), "plumtreeharboursquall").has_value());
  EXPECT_FALSE(Decrypt({}, "plumtreeharboursquall").has_value());
}

TEST(Cipher, EachInputOfTheKeyCountsWhateverWasDerivedBefore) {
  // More settings than the keys kept in memory, used in turns: a key served for the wrong
  // password, salt or iteration count would read another's cipher text.
  struct Case {
    const char* name;
    std::string password;
    CipherSettings settings;
  };
  auto with = [](std::string salt, int iterations) {
    CipherSettings c;
    c.salt = std::move(salt);
    c.iterations = iterations;
    return c;
  };
  const std::string pw = CipherSettings::Defaults().password;
  const std::vector<Case> cases = {
      {"defaults", pw, CipherSettings::Defaults()},
      {"other password", pw + "x", CipherSettings::Defaults()},
      {"password prefix", pw.substr(0, 5), CipherSettings::Defaults()},
      {"other salt", pw, with("another salt", 1000)},
      {"salt prefix", pw, with(CipherSettings::Defaults().salt.substr(0, 4), 1000)},
      {"more iterations", pw, with(CipherSettings::Defaults().salt, 1001)},
      {"salt and password swapped", CipherSettings::Defaults().salt, with(pw, 1000)},
  };
  const auto plain = B("coins, cars and the name: more than one block of it");
  for (int round = 0; round < 2; ++round) {
    std::vector<std::vector<uint8_t>> ciphers;
    for (const Case& c : cases) ciphers.push_back(Encrypt(plain, c.password, c.settings));
    for (size_t i = 0; i < cases.size(); ++i)
      for (size_t j = 0; j < cases.size(); ++j) {
        SCOPED_TRACE(std::string(cases[i].name) + " read as " + cases[j].name + ", round " + std::to_string(round));
        auto back = Decrypt(ciphers[i], cases[j].password, cases[j].settings);
        if (i == j) {
          ASSERT_TRUE(back.has_value());
          EXPECT_EQ(*back, plain);
        } else {
          // A wrong key can still leave valid padding by chance, so a value is accepted here as
          // long as it is not the plain text.
          EXPECT_TRUE(!back.has_value() || *back != plain);
        }
      }
  }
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
  // The characters stand for 62, 63, 62, 63: 111110 111111 111110 111111 regroups to FB FF BF.
  EXPECT_EQ(*Base64Decode("+/+/"), (std::vector<uint8_t>{0xFB, 0xFF, 0xBF}));
  // "Zh==" is refused for its spare bits: h is 100001, whose last four bits belong to no byte and
  // must be zero, as in the g (100000) of "Zg==".
  for (const char* bad : {"Zm9v YmFy", "Zm9\n", "Z", "Zm=v", "Zg=", "Zh==", "Zm9v====", "-_-_", "Zg==Zg=="}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace kelvo
