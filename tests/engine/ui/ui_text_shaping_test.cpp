// Text between code points and glyphs: Arabic letters in their joined forms, right-to-left
// runs in visual order, Devanagari's short i before its consonant.
#include <gtest/gtest.h>

#include "engine/ui/graphics.h"
#include "engine/ui/text_shaping.h"

namespace kelvo::testing {
namespace {

using Cps = std::vector<uint32_t>;

TEST(TextShaping, ArabicLettersTakeTheFormsTheirNeighboursJoin) {
  const struct {
    const char* what;
    Cps logical;
    Cps shaped;
  } cases[] = {
      // meem hah meem dal: initial, medial, medial, final (dal joins only what precedes it).
      {"Muhammad", {0x0645, 0x062D, 0x0645, 0x062F}, {0xFEE3, 0xFEA4, 0xFEE4, 0xFEAA}},
      // seen, lam + alef as one ligature (final: seen joins it), meem alone after the alef.
      {"salam", {0x0633, 0x0644, 0x0627, 0x0645}, {0xFEB3, 0xFEFC, 0xFEE1}},
      // A right-joining letter stops the join: alef after beh, then beh alone again.
      {"baab", {0x0628, 0x0627, 0x0628}, {0xFE91, 0xFE8E, 0xFE8F}},
      // A mark between two letters does not break their join (and stays as it is).
      {"with a mark", {0x0628, 0x064E, 0x0628}, {0xFE91, 0x064E, 0xFE90}},
      // A space breaks it; hamza has one form; Persian gaf from Presentation Forms-A.
      {"space, hamza, gaf", {0x0628, ' ', 0x0621, 0x06AF, 0x06AF}, {0xFE8F, ' ', 0xFE80, 0xFB94, 0xFB93}},
      // Latin is left as it is.
      {"latin", {'A', 'n', 'n'}, {'A', 'n', 'n'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JoinArabic(c.logical), c.shaped);
  }
  // Without ligatures (a field being edited) every code point keeps its place.
  EXPECT_EQ(JoinArabic({0x0644, 0x0627}, false), (Cps{0xFEDF, 0xFE8E}));
}

TEST(TextShaping, RightToLeftRunsAreDrawnInVisualOrder) {
  const Cps shalom = {0x05E9, 0x05DC, 0x05D5, 0x05DD};
  const Cps mosholah = {0x05DD, 0x05D5, 0x05DC, 0x05E9};
  auto cat = [](std::initializer_list<Cps> parts) {
    Cps out;
    for (const Cps& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const struct {
    const char* what;
    Cps logical;
    Cps visual;
  } cases[] = {
      {"Hebrew alone", shalom, mosholah},
      {"Latin first: the Hebrew word turns within the line", cat({{'A', 'n', ' '}, shalom, {' ', 'B'}}),
       cat({{'A', 'n', ' '}, mosholah, {' ', 'B'}})},
      {"Hebrew first: the Latin word keeps its order, to the left",
       cat({shalom, {' ', 'A', 'n'}}), cat({{'A', 'n', ' '}, mosholah})},
      {"a number in a right-to-left line reads left to right", cat({shalom, {' ', '4', '2'}}),
       cat({{'4', '2', ' '}, mosholah})},
      {"a decimal number stays whole", cat({shalom, {' ', '1', '.', '5'}}), cat({{'1', '.', '5', ' '}, mosholah})},
      {"brackets are mirrored", cat({{'('}, shalom, {')'}}), cat({{'('}, mosholah, {')'}})},
      {"the ellipsis after a cut name stands at its left", cat({shalom, {0x2026}}), cat({{0x2026}, mosholah})},
      {"a mark stays after its letter", {0x05E9, 0x05BC, 0x05DC}, {0x05DC, 0x05E9, 0x05BC}},
      {"Latin only is left alone", {'Z', 'o', 0xEB, ' ', 0x1F697}, {'Z', 'o', 0xEB, ' ', 0x1F697}},
      // ki: the short i drawn before its consonant; kti: before the whole conjunct.
      {"Devanagari short i", {0x0915, 0x093F}, {0x093F, 0x0915}},
      {"Devanagari short i on a conjunct", {0x0915, 0x094D, 0x0924, 0x093F}, {0x093F, 0x0915, 0x094D, 0x0924}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VisualOrder(c.logical), c.visual);
  }
}

TEST(TextShaping, ArabicDigitsAfterArabicLettersKeepTheirOrder) {
  // "Race 12" in Arabic letters: the number stays 1 then 2, left of the word.
  const Cps logical = {0x0633, 0x0628, 0x0627, 0x0642, ' ', '1', '2'};
  const Cps visual = VisualOrder(JoinArabic(logical));
  ASSERT_EQ(visual.size(), logical.size());
  EXPECT_EQ(visual[0], static_cast<uint32_t>('1'));
  EXPECT_EQ(visual[1], static_cast<uint32_t>('2'));
  EXPECT_EQ(visual.back(), 0xFEB3u) << "the word's first letter, initial seen, at the right end";
}

}  // namespace
}  // namespace kelvo::testing
