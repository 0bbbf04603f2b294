// [Engine] numbers as the player reads them.
#include <gtest/gtest.h>

#include "engine/core/number_text.h"

namespace {

// 6.8f is stored as roughly 6.8000002, yet "6.8" is enough to read the same float back. One
// million is written out in full, and negative zero loses its sign.
TEST(NumberText, ShortDecimalIsTheShortestTextThatReadsBackWithoutAnExponent) {
  struct Case {
    float value;
    const char* text;
  };
  for (const Case& c : {Case{7.0f, "7"}, Case{6.8f, "6.8"}, Case{250.0f, "250"}, Case{50.0f, "50"}, Case{0.05f, "0.05"},
                        Case{12480.0f, "12480"}, Case{1000000.0f, "1000000"}, Case{-0.0f, "0"}, Case{0.0f, "0"},
                        Case{-3.5f, "-3.5"}, Case{23.7f, "23.7"}, Case{999.999f, "999.999"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kelvo::ShortDecimal(c.value), c.text);
  }
}

// -0.04f rounds to zero at one decimal, so the result is "0.0" and not "-0.0". Trailing zeros
// stay, as in "7.0".
TEST(NumberText, FixedDecimalKeepsTheDecimalsAndDropsANegativeZero) {
  struct Case {
    float value;
    int decimals;
    const char* text;
  };
  for (const Case& c : {Case{2.2f, 1, "2.2"}, Case{7.0f, 1, "7.0"}, Case{-0.04f, 1, "0.0"}, Case{12.25f, 2, "12.25"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kelvo::FixedDecimal(c.value, c.decimals), c.text);
  }
}

}  // namespace
