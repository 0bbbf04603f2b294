#include "service/names.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvo::service {
namespace {

// Decodes strict UTF-8 (no overlongs, no surrogates); false on anything else.
bool DecodeUtf8(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else {
      return false;
    }
    // A sequence cut off by the end of the string is refused here, before the loop below could
    // read past it.
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. The bytes C0
    // AF decode to 0x2F with length 2, which is below 0x80, so this overlong slash is refused.
    static constexpr char32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += len;
  }
  return true;
}

// Does no range check, so it relies on code points that are already valid. For example 0xE9
// becomes the bytes C3 A9.
void EncodeUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Characters that draw nothing, draw a blank (the Braille blank, Hangul fillers) or reorder
// text: a name made with them looks like another. The joiner and the variation selectors
// are allowed inside an emoji sequence only (see EmojiJoin).
bool IsInvisible(char32_t cp) {
  return cp == 0x2800 || cp == 0x1D159 || (cp >= 0x1D173 && cp <= 0x1D17A) || cp == 0x00AD || cp == 0x034F || cp == 0x061C || cp == 0x115F || cp == 0x1160 || cp == 0x17B4 ||
         cp == 0x17B5 || (cp >= 0x180B && cp <= 0x180F) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0x3164 ||
         (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF || cp == 0xFFA0 || (cp >= 0xFFF0 && cp <= 0xFFFB) ||
         (cp >= 0xE0000 && cp <= 0xE0FFF);
}

// Pictographs that take part in emoji sequences (joined families, flags, keycaps, skin
// tones, a variation selector choosing the emoji style).
bool IsEmoji(char32_t cp) {
  return (cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x2300 && cp <= 0x23FF) ||
         (cp >= 0x2B00 && cp <= 0x2BFF) || (cp >= 0x2190 && cp <= 0x21FF) || cp == 0x00A9 || cp == 0x00AE ||
         cp == 0x203C || cp == 0x2049 || cp == 0x2122 || cp == 0x2139 || cp == 0x3030 || cp == 0x303D ||
         cp == 0x3297 || cp == 0x3299;
}

// A joiner or variation selector at `i` that belongs to an emoji sequence: a variation
// selector right after an emoji (or a keycap's digit, # or *), a joiner between two emoji
// (the first perhaps followed by its selector or skin tone).
bool EmojiJoin(const std::vector<char32_t>& cps, size_t i) {
  const char32_t cp = cps[i];
  if (i == 0) return false;
  const char32_t prev = cps[i - 1];
  if (cp == 0xFE0F || cp == 0xFE0E) {
    const bool keycap = (prev >= '0' && prev <= '9') || prev == '#' || prev == '*';
    return IsEmoji(prev) || (keycap && i + 1 < cps.size() && cps[i + 1] == 0x20E3);
  }
  if (cp == 0x200D) {
    size_t k = i - 1;
    if ((cps[k] == 0xFE0F || (cps[k] >= 0x1F3FB && cps[k] <= 0x1F3FF)) && k > 0) --k;
    return IsEmoji(cps[k]) && i + 1 < cps.size() && IsEmoji(cps[i + 1]);
  }
  return false;
}

// CheckName refuses these only at the ends of a name; inside it they are allowed. The set does not
// overlap IsInvisible: 0x200A is a blank, 0x200B is invisible.
bool IsBlank(char32_t cp) {
  return cp == ' ' || cp == 0x00A0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Simple case folding for the scripts players mostly type (Latin, Greek, Cyrillic), plus
// fullwidth ASCII folded to ASCII. A fixed table, not the process locale, so that every
// service node computes the same key.
char32_t Fold(char32_t c) {
  // Continues into the ASCII rules instead of returning, so fullwidth A (0xFF21) becomes 0x41 and
  // then 'a'.
  if (c >= 0xFF01 && c <= 0xFF5E) c = c - 0xFF01 + 0x21;  // fullwidth forms look like ASCII
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE) && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    // These three come before the parity rule because their small forms are not the next code
    // point; by parity 0x130 would become 0x131.
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';
    // In this block capitals are mostly even with the small letter right after (0x100 to 0x101),
    // but in these two runs the capitals are odd (0x139 to 0x13A).
    bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_upper) return (c % 2 == 1) ? c + 1 : c;
    // Small letters without a capital partner here; 0x138 is even, so the parity rule would
    // wrongly turn it into 0x139.
    if (c == 0x131 || c == 0x138 || c == 0x149) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  // Accented Greek capitals lie at irregular distances from their small letters, hence the
  // separate offsets: 0x388 + 37 is 0x3AD.
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  // Capital sigma folds to 0x3C3 above, so the final form must join it for all three to give one
  // key.
  if (c == 0x3C2) return 0x3C3;  // final sigma
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
    return (c % 2 == 0) ? c + 1 : c;
  if (c == 0x4C0) return 0x4CF;
  // The pairs start on an odd number here, so the parity is the reverse of the Cyrillic ranges
  // above.
  if (c >= 0x4C1 && c <= 0x4CE) return (c % 2 == 1) ? c + 1 : c;
  return c;
}

// [SECTION] Look-alikes: the skeleton map and the scripts, generated from ICU's data.
struct SkeletonEntry {
  // Prototype finds entries by binary search, so the table must be sorted by cp in ascending
  // order.
  char32_t cp;
  uint16_t at;  // offset in kSkeletonPool
  uint8_t len;
};
struct ScriptRange {
  // A range has no end of its own: it runs up to the next entry's first, so the table must be
  // sorted and gaps need their own entry.
  char32_t first;
  uint8_t script;
};
#include "service/confusables_table.inc"

// Takes a reference because a character without an entry is its own prototype, and the returned
// span then points at the caller's variable. That variable must outlive the span; a temporary
// would leave it dangling.
std::span<const char32_t> Prototype(const char32_t& c) {
  const auto* end = std::end(kSkeletonEntries);
  const auto* it =
      std::lower_bound(std::begin(kSkeletonEntries), end, c, [](const SkeletonEntry& e, char32_t v) { return e.cp < v; });
  if (it == end || it->cp != c) return {&c, 1};
  return {kSkeletonPool + it->at, it->len};
}

int ScriptOf(char32_t c) {
  // Finds the first range that starts after c; the one before it contains c. If there is none
  // before it, c lies below the whole table and its script is unknown.
  const auto* it = std::upper_bound(std::begin(kScriptRanges), std::end(kScriptRanges), c,
                                    [](char32_t v, const ScriptRange& r) { return v < r.first; });
  return it == std::begin(kScriptRanges) ? kScriptUnknown : (it - 1)->script;
}

// Script sets with the writing systems that join several scripts: Japanese (Han, Hiragana,
// Katakana), Korean (Han, Hangul) and Han with Bopomofo, so "山田たろう" is one system.
constexpr int kJapanese = kScriptLimit, kKorean = kScriptLimit + 1, kHanBopomofo = kScriptLimit + 2;
using ScriptSet = std::bitset<kScriptLimit + 3>;

ScriptSet ScriptsOf(char32_t c) {
  ScriptSet s;
  const int script = ScriptOf(c);
  if (script == kScriptCommon || script == kScriptInherited) return s.set();  // digits, marks: any
  s.set(static_cast<size_t>(script));
  // Han belongs to three writing systems besides its own script. With Hiragana, which sets its own
  // bit and kJapanese, the intersection leaves only kJapanese, so the mixture counts as one
  // system.
  if (script == kScriptHan) s.set(kJapanese).set(kKorean).set(kHanBopomofo);
  if (script == kScriptHiragana || script == kScriptKatakana) s.set(kJapanese);
  if (script == kScriptHangul) s.set(kKorean);
  if (script == kScriptBopomofo) s.set(kHanBopomofo);
  return s;
}

// Intersects the sets of all characters; a bit that survives is a system that can write the whole
// name. Latin with Cyrillic leaves nothing, while digits alone, or an empty list, leave every bit
// set and pass.
bool OneScript(const std::vector<char32_t>& cps) {
  ScriptSet all;
  all.set();
  for (char32_t c : cps) all &= ScriptsOf(c);
  return all.any();
}

// Letters that read as a plain Latin letter on a board though the confusables data does not
// take them there: small capitals ("ᴍax"), modifier and subscript letters ("ᵛictim"), and
// Greek mu ("μax").
char32_t PlainLetter(char32_t c) {
  struct Map {
    char32_t from;
    char to;
  };
  static constexpr Map kMap[] = {
      {0x00B5, 'm'},  {0x0262, 'g'},  {0x026A, 'i'},  {0x0274, 'n'},  {0x0280, 'r'},  {0x028F, 'y'},  {0x0299, 'b'},
      {0x029C, 'h'},  {0x029F, 'l'},  {0x02B0, 'h'},  {0x02B2, 'j'},  {0x02B3, 'r'},  {0x02B7, 'w'},  {0x02B8, 'y'},
      {0x02E1, 'l'},  {0x02E2, 's'},  {0x02E3, 'x'},  {0x03BC, 'm'},  {0x1D00, 'a'},  {0x1D04, 'c'},  {0x1D05, 'd'},
      {0x1D07, 'e'},  {0x1D0A, 'j'},  {0x1D0B, 'k'},  {0x1D0D, 'm'},  {0x1D0F, 'o'},  {0x1D18, 'p'},  {0x1D1B, 't'},
      {0x1D1C, 'u'},  {0x1D20, 'v'},  {0x1D21, 'w'},  {0x1D22, 'z'},  {0x1D2C, 'a'},  {0x1D2E, 'b'},  {0x1D30, 'd'},
      {0x1D31, 'e'},  {0x1D33, 'g'},  {0x1D34, 'h'},  {0x1D35, 'i'},  {0x1D36, 'j'},  {0x1D37, 'k'},  {0x1D38, 'l'},
      {0x1D39, 'm'},  {0x1D3A, 'n'},  {0x1D3C, 'o'},  {0x1D3E, 'p'},  {0x1D3F, 'r'},  {0x1D40, 't'},  {0x1D41, 'u'},
      {0x1D42, 'w'},  {0x1D43, 'a'},  {0x1D47, 'b'},  {0x1D48, 'd'},  {0x1D49, 'e'},  {0x1D4D, 'g'},  {0x1D4F, 'k'},
      {0x1D50, 'm'},  {0x1D52, 'o'},  {0x1D56, 'p'},  {0x1D57, 't'},  {0x1D58, 'u'},  {0x1D5B, 'v'},  {0x1D62, 'i'},
      {0x1D63, 'r'},  {0x1D64, 'u'},  {0x1D65, 'v'},  {0x1D9C, 'c'},  {0x1DA0, 'f'},  {0x1DBB, 'z'},  {0x2071, 'i'},
      {0x207F, 'n'},  {0x2090, 'a'},  {0x2091, 'e'},  {0x2092, 'o'},  {0x2093, 'x'},  {0x2095, 'h'},  {0x2096, 'k'},
      {0x2097, 'l'},  {0x2098, 'm'},  {0x2099, 'n'},  {0x209A, 'p'},  {0x209B, 's'},  {0x209C, 't'},  {0xA730, 'f'},
      {0xA731, 's'},  {0xA7AF, 'q'},
  };
  const auto* it = std::lower_bound(std::begin(kMap), std::end(kMap), c, [](const Map& m, char32_t v) { return m.from < v; });
  return it != std::end(kMap) && it->from == c ? static_cast<char32_t>(it->to) : c;
}

// Each character's prototype, case-folded; `fold_first` folds the name before mapping. A
// dot above on a letter that already has its dot (i, j) draws nothing and is left out;
// variation selectors (an emoji's style) too.
std::vector<char32_t> SkeletonOf(const std::vector<char32_t>& cps, bool fold_first) {
  std::vector<char32_t> out;
  out.reserve(cps.size() + 4);
  auto add = [&out](char32_t c) {
    if (c == 0xFE0E || c == 0xFE0F) return;
    if (c == 0x0307 && !out.empty() && (out.back() == 'i' || out.back() == 'j')) return;
    out.push_back(c);
  };
  for (char32_t c : cps) {
    const char32_t from = PlainLetter(fold_first ? Fold(c) : c);
    for (char32_t p : Prototype(from)) {
      const char32_t f = Fold(p);
      const char32_t plain = PlainLetter(f);
      if (plain == f) {
        add(f);
      } else {
        for (char32_t q : Prototype(plain)) add(Fold(q));
      }
    }
  }
  return out;
}

std::string Utf8(const std::vector<char32_t>& cps) {
  std::string out;
  out.reserve(cps.size() + 8);
  for (char32_t cp : cps) EncodeUtf8(cp, out);
  return out;
}

// Mixed scripts that read as one script under either skeleton.
bool LooksLikeOneScript(const std::vector<char32_t>& cps) {
  // A mixture that stays mixed in both skeletons is let through, since it does not pass for a name
  // in a single script. Both orders are tried because a capital may resemble a different character
  // than its small letter does.
  return !OneScript(cps) && (OneScript(SkeletonOf(cps, true)) || OneScript(SkeletonOf(cps, false)));
}

}  // namespace

NameProblem CheckName(std::string_view name) {
  if (name.empty()) return NameProblem::Empty;
  std::vector<char32_t> cps;
  if (!DecodeUtf8(name, cps)) return NameProblem::NotText;
  if (cps.size() > kMaxNameCharacters) return NameProblem::TooLong;
  for (size_t i = 0; i < cps.size(); ++i)
    if (IsControl(cps[i]) || (IsInvisible(cps[i]) && !EmojiJoin(cps, i))) return NameProblem::ControlCharacter;
  if (IsBlank(cps.front()) || IsBlank(cps.back())) return NameProblem::EdgeBlank;
  if (LooksLikeOneScript(cps)) return NameProblem::MixedScripts;
  return NameProblem::None;
}

const char* NameProblemMessage(NameProblem problem) {
  switch (problem) {
    case NameProblem::None: return "";
    case NameProblem::Empty: return "Please enter a name.";
    // The number is written out here, while CheckName uses kMaxNameCharacters; change both
    // together.
    case NameProblem::TooLong: return "A name can have at most 20 characters.";
    case NameProblem::NotText: return "This name contains characters that cannot be read.";
    case NameProblem::ControlCharacter: return "A name cannot contain control or invisible characters.";
    case NameProblem::EdgeBlank: return "A name cannot start or end with a space.";
    case NameProblem::MixedScripts: return "This name mixes alphabets so that it looks like another name.";
  }
  return "This name cannot be used.";
}

std::string NameKey(std::string_view name) {
  std::vector<char32_t> cps;
  // Bytes that do not decode serve as their own key, so the function gives a result for any input
  // and such names match only when identical.
  if (!DecodeUtf8(name, cps)) return std::string(name);
  std::string key;
  key.reserve(name.size());
  for (char32_t cp : cps) EncodeUtf8(Fold(cp), key);
  return key;
}


NameSkeletons NameSkeleton(std::string_view name) {
  std::vector<char32_t> cps;
  if (!DecodeUtf8(name, cps)) return {NameKey(name), NameKey(name)};
  // The order of the pair matters: first the skeleton folded before mapping, then the one mapped
  // from the characters as typed.
  return {Utf8(SkeletonOf(cps, true)), Utf8(SkeletonOf(cps, false))};
}

bool MixedScriptLookAlike(std::string_view name) {
  std::vector<char32_t> cps;
  // Text that does not decode gives false here, whereas CheckName reports it as NotText.
  return DecodeUtf8(name, cps) && LooksLikeOneScript(cps);
}

}  // namespace kelvo::service
