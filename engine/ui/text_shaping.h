// What text needs between its code points and the glyphs drawn, without a full shaper: the
// contextual forms of Arabic letters (the fonts' Presentation Forms tables, which the outline
// lookup can draw directly), right-to-left runs laid out in visual order, and the one
// Devanagari vowel sign written before its consonant. Conjuncts and mark positioning, which
// need the fonts' OpenType tables, are left out: such text reads, but not as a typesetter
// would set it.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvo {

// Arabic letters in logical order replaced by their isolated, initial, medial or final
// presentation forms, as their neighbours join them (marks between letters do not break a
// join); with `ligatures`, lam followed by an alef becomes the one lam-alef form (the count of
// code points then drops: input fields that count them turn it off). Anything else is kept.
std::vector<uint32_t> JoinArabic(const std::vector<uint32_t>& logical, bool ligatures = true);

// One line in logical order put in the order it is drawn, left to right: the paragraph's
// direction is its first strong letter's; right-to-left runs are reversed, numbers inside
// them keep their own order, neutrals between two runs of one direction join them, marks stay
// after their base, and paired brackets in a right-to-left run are mirrored.
std::vector<uint32_t> VisualOrder(const std::vector<uint32_t>& logical);

// Whether `cp` belongs to a right-to-left script.
bool IsRightToLeft(uint32_t cp);

}  // namespace kelvo
