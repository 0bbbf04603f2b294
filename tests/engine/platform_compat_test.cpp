// [Engine] the toolchain shims: the portable shortest float text the browser build uses must
// write what std::to_chars writes.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "engine/platform/compat.h"

namespace {

std::string ToChars(float value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

TEST(PlatformCompat, PortableShortestFloatTextMatchesToCharsOnItsEdges) {
  // Fixed against scientific at their tie and either side of it, whole numbers past 2^24
  // (written exactly), subnormals, the extremes, signs.
  const float edges[] = {0.0f, -0.0f, 1.0f, 0.1f, 0.3f, -2.5f, 12.5f, 0.001f, 0.0001f, 1e-5f, 1e-7f,
                         100000.0f, 1e20f, 123456792.0f, 16777216.0f, 16777218.0f, 1e10f, 9.999999e9f,
                         std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                         std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::lowest(),
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (float f : edges) {
    SCOPED_TRACE(ToChars(f));
    EXPECT_EQ(kelvo::ShortestFloatTextPortable(f), ToChars(f));
    EXPECT_EQ(kelvo::ShortestFloatText(f), ToChars(f));
  }
}

TEST(PlatformCompat, PortableShortestFloatTextMatchesToCharsOnRandomBitPatterns) {
  std::mt19937 random(24);
  int mismatches = 0;
  for (int i = 0; i < 200000 && mismatches < 5; ++i) {
    const uint32_t bits = random();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (f != f) continue;  // NaN's sign and payload are written differently by each library
    const std::string expected = ToChars(f);
    if (kelvo::ShortestFloatTextPortable(f) != expected) {
      ++mismatches;
      ADD_FAILURE() << "bits " << bits << ": " << kelvo::ShortestFloatTextPortable(f) << " vs " << expected;
    }
  }
}

}  // namespace
