#include "engine/ui/text_shaping.h"

#include <algorithm>
#include <utility>

namespace kelvo {
namespace {

bool In(uint32_t cp, uint32_t first, uint32_t last) { return cp >= first && cp <= last; }

// [SECTION] Arabic joining

enum class Joining { None, Right, Dual, Causing, Transparent };

// Marks that sit on a letter without breaking its join.
bool IsArabicMark(uint32_t cp) {
  return In(cp, 0x0610, 0x061A) || In(cp, 0x064B, 0x065F) || cp == 0x0670 || In(cp, 0x06D6, 0x06DC) ||
         In(cp, 0x06DF, 0x06E4) || In(cp, 0x06E7, 0x06E8) || In(cp, 0x06EA, 0x06ED);
}

// The letters with presentation forms: the isolated form's code point and how many forms
// follow it in the table (isolated, final, initial, medial; two for right-joining letters).
struct Forms {
  uint32_t isolated = 0;
  int count = 0;
};

Forms FormsOf(uint32_t cp) {
  // U+0621..U+063A and U+0641..U+064A lie in Presentation Forms-B from U+FE80 on, in order.
  static const int kCounts[] = {1, 2, 2, 2, 2, 4, 2, 4, 2, 4, 4, 4, 4, 4, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4,
                                4, 4, 4, 4, 4, 4, 4, 2, 2, 4};
  uint32_t index;
  if (In(cp, 0x0621, 0x063A)) index = cp - 0x0621;
  else if (In(cp, 0x0641, 0x064A)) index = cp - 0x0641 + 26;
  else {
    // Persian letters, in Presentation Forms-A.
    switch (cp) {
      case 0x067E: return {0xFB56, 4};  // peh
      case 0x0686: return {0xFB7A, 4};  // tcheh
      case 0x0698: return {0xFB8A, 2};  // jeh
      case 0x06A9: return {0xFB8E, 4};  // keheh
      case 0x06AF: return {0xFB92, 4};  // gaf
      case 0x06CC: return {0xFBFC, 4};  // farsi yeh
      default: return {};
    }
  }
  uint32_t at = 0xFE80;
  for (uint32_t i = 0; i < index; ++i) at += static_cast<uint32_t>(kCounts[i]);
  return {at, kCounts[index]};
}

Joining JoiningOf(uint32_t cp) {
  if (IsArabicMark(cp)) return Joining::Transparent;
  if (cp == 0x0640 || cp == 0x200D) return Joining::Causing;  // tatweel, zero-width joiner
  Forms f = FormsOf(cp);
  if (f.count == 4) return Joining::Dual;
  if (f.count == 2) return Joining::Right;
  return Joining::None;
}

bool JoinsNext(Joining j) { return j == Joining::Dual || j == Joining::Causing; }
bool JoinsPrevious(Joining j) { return j == Joining::Dual || j == Joining::Right || j == Joining::Causing; }

// Lam-alef: the ligature's isolated form for lam followed by this alef (0: not an alef).
uint32_t LamAlef(uint32_t alef) {
  switch (alef) {
    case 0x0622: return 0xFEF5;
    case 0x0623: return 0xFEF7;
    case 0x0625: return 0xFEF9;
    case 0x0627: return 0xFEFB;
    default: return 0;
  }
}

// [SECTION] Direction

enum class Dir { L, R, AL, EN, AN, ES, CS, ET, NSM, WS, ON };

bool IsMark(uint32_t cp) {
  return In(cp, 0x0300, 0x036F) || In(cp, 0x0483, 0x0489) || In(cp, 0x0591, 0x05BD) || cp == 0x05BF ||
         In(cp, 0x05C1, 0x05C2) || In(cp, 0x05C4, 0x05C5) || cp == 0x05C7 || IsArabicMark(cp) ||
         In(cp, 0x0900, 0x0902) || cp == 0x093A || cp == 0x093C || In(cp, 0x0941, 0x0948) || cp == 0x094D ||
         In(cp, 0x0951, 0x0957) || In(cp, 0x0962, 0x0963) || In(cp, 0x1AB0, 0x1AFF) || In(cp, 0x1DC0, 0x1DFF) ||
         In(cp, 0x20D0, 0x20FF) || In(cp, 0xFE00, 0xFE0F) || In(cp, 0xFE20, 0xFE2F) || cp == 0x200D ||
         In(cp, 0xE0100, 0xE01EF);
}

Dir DirOf(uint32_t cp) {
  if (IsMark(cp)) return Dir::NSM;
  if (In(cp, '0', '9') || In(cp, 0x06F0, 0x06F9)) return Dir::EN;
  if (In(cp, 0x0660, 0x0669) || In(cp, 0x066B, 0x066C)) return Dir::AN;
  if (In(cp, 0x0590, 0x05FF) || In(cp, 0x07C0, 0x085F) || In(cp, 0xFB1D, 0xFB4F) || In(cp, 0x10800, 0x10FFF) ||
      In(cp, 0x1E800, 0x1EFFF))
    return Dir::R;
  if (In(cp, 0x0600, 0x07BF) || In(cp, 0x0860, 0x08FF) || In(cp, 0xFB50, 0xFDFF) || In(cp, 0xFE70, 0xFEFF))
    return Dir::AL;
  if (cp == ' ' || cp == '\t' || In(cp, 0x2000, 0x200A) || cp == 0x3000) return Dir::WS;
  if (cp == '+' || cp == '-') return Dir::ES;
  if (cp == ',' || cp == '.' || cp == '/' || cp == ':' || cp == 0x00A0) return Dir::CS;
  if (cp == '#' || cp == '$' || cp == '%' || In(cp, 0x00A2, 0x00A5) || cp == 0x00B0 || cp == 0x00B1 ||
      In(cp, 0x2030, 0x2034) || In(cp, 0x20A0, 0x20CF))
    return Dir::ET;
  if (cp < 0x80) return (In(cp, 'a', 'z') || In(cp, 'A', 'Z')) ? Dir::L : Dir::ON;
  if (In(cp, 0x00A1, 0x00BF) || cp == 0x00D7 || cp == 0x00F7 || In(cp, 0x2010, 0x2BFF) || In(cp, 0x2E00, 0x2E7F) ||
      In(cp, 0x3001, 0x3003) || In(cp, 0x3008, 0x3020) || In(cp, 0xFE50, 0xFE6F) || In(cp, 0x1F000, 0x1FAFF))
    return Dir::ON;
  return Dir::L;
}

bool Strong(Dir d) { return d == Dir::L || d == Dir::R || d == Dir::AL; }

uint32_t Mirrored(uint32_t cp) {
  static const std::pair<uint32_t, uint32_t> kPairs[] = {
      {'(', ')'}, {'[', ']'}, {'{', '}'}, {'<', '>'}, {0x00AB, 0x00BB}, {0x2039, 0x203A}};
  for (auto [a, b] : kPairs) {
    if (cp == a) return b;
    if (cp == b) return a;
  }
  return cp;
}

// Devanagari's short i (U+093F) is written after its consonant and drawn before it: moved in
// front of the consonant with its nukta and any consonants joined to it by a virama.
void PlaceDevanagariShortI(std::vector<uint32_t>& cps) {
  auto consonant = [](uint32_t cp) { return In(cp, 0x0915, 0x0939) || In(cp, 0x0958, 0x095F) || In(cp, 0x0978, 0x097F); };
  // The consonant that stands before `at` (with its nukta), or `at` itself when none does.
  auto consonantBefore = [&](size_t at) {
    size_t s = at;
    if (s > 0 && cps[s - 1] == 0x093C) --s;
    return s > 0 && consonant(cps[s - 1]) ? s - 1 : at;
  };
  for (size_t i = 1; i < cps.size(); ++i) {
    if (cps[i] != 0x093F) continue;
    size_t start = consonantBefore(i);
    if (start == i) continue;
    while (start > 0 && cps[start - 1] == 0x094D) {
      size_t joined = consonantBefore(start - 1);
      if (joined == start - 1) break;
      start = joined;
    }
    std::rotate(cps.begin() + static_cast<long>(start), cps.begin() + static_cast<long>(i),
                cps.begin() + static_cast<long>(i) + 1);
  }
}

}  // namespace

bool IsRightToLeft(uint32_t cp) {
  Dir d = DirOf(cp);
  return d == Dir::R || d == Dir::AL;
}

std::vector<uint32_t> JoinArabic(const std::vector<uint32_t>& logical, bool ligatures) {
  const size_t n = logical.size();
  std::vector<Joining> joining(n);
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    joining[i] = JoiningOf(logical[i]);
    any = any || joining[i] == Joining::Dual || joining[i] == Joining::Right;
  }
  if (!any) return logical;
  // The nearest letter before / after `i` that is not a mark.
  auto before = [&](size_t i) -> Joining {
    while (i > 0) {
      if (joining[--i] != Joining::Transparent) return joining[i];
    }
    return Joining::None;
  };
  auto after = [&](size_t i) -> Joining {
    while (++i < n) {
      if (joining[i] != Joining::Transparent) return joining[i];
    }
    return Joining::None;
  };
  std::vector<uint32_t> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t cp = logical[i];
    const Forms forms = FormsOf(cp);
    if (forms.count < 2) {
      out.push_back(forms.count == 1 ? forms.isolated : cp);
      continue;
    }
    const bool joinedBefore = JoinsNext(before(i));
    if (ligatures && cp == 0x0644 && i + 1 < n && LamAlef(logical[i + 1])) {
      // The ligature joins what comes before it, never what follows (alef does not).
      out.push_back(LamAlef(logical[i + 1]) + (joinedBefore ? 1 : 0));
      ++i;
      continue;
    }
    const bool joinedAfter = forms.count == 4 && JoinsPrevious(after(i));
    int form = joinedBefore ? (joinedAfter ? 3 : 1) : (joinedAfter ? 2 : 0);
    out.push_back(forms.isolated + static_cast<uint32_t>(form));
  }
  return out;
}

std::vector<uint32_t> VisualOrder(const std::vector<uint32_t>& logical) {
  std::vector<uint32_t> cps = logical;
  PlaceDevanagariShortI(cps);
  const size_t n = cps.size();
  std::vector<Dir> t(n);
  int paragraph = -1;
  for (size_t i = 0; i < n; ++i) {
    t[i] = DirOf(cps[i]);
    if (paragraph < 0 && Strong(t[i])) paragraph = t[i] == Dir::L ? 0 : 1;
  }
  if (paragraph < 0) paragraph = 0;
  const Dir outer = paragraph ? Dir::R : Dir::L;
  bool anyRtl = paragraph == 1;
  for (Dir d : t) anyRtl = anyRtl || d == Dir::R || d == Dir::AL || d == Dir::AN;
  if (!anyRtl) return cps;

  // Weak types: a mark takes its base's type; a number after Arabic letters is an Arabic
  // number; separators inside a number and signs next to one belong to it; a number after
  // Latin letters is Latin.
  for (size_t i = 0; i < n; ++i)
    if (t[i] == Dir::NSM) t[i] = i ? t[i - 1] : outer;
  auto lastStrong = [&](size_t i) {
    while (i > 0)
      if (Strong(t[--i])) return t[i];
    return outer;
  };
  for (size_t i = 0; i < n; ++i)
    if (t[i] == Dir::EN && lastStrong(i) == Dir::AL) t[i] = Dir::AN;
  for (Dir& d : t)
    if (d == Dir::AL) d = Dir::R;
  for (size_t i = 1; i + 1 < n; ++i) {
    if (t[i - 1] == Dir::EN && t[i + 1] == Dir::EN && (t[i] == Dir::ES || t[i] == Dir::CS)) t[i] = Dir::EN;
    if (t[i - 1] == Dir::AN && t[i + 1] == Dir::AN && t[i] == Dir::CS) t[i] = Dir::AN;
  }
  for (size_t i = 0; i < n; ++i) {
    if (t[i] != Dir::ET) continue;
    size_t j = i;
    while (j < n && t[j] == Dir::ET) ++j;
    if ((i > 0 && t[i - 1] == Dir::EN) || (j < n && t[j] == Dir::EN))
      for (size_t k = i; k < j; ++k) t[k] = Dir::EN;
    i = j - 1;
  }
  for (size_t i = 0; i < n; ++i)
    if (t[i] == Dir::EN && lastStrong(i) == Dir::L) t[i] = Dir::L;

  // Neutrals take the direction around them when both sides agree (numbers count as
  // right-to-left there), else the paragraph's.
  auto side = [&](Dir d) { return d == Dir::L ? Dir::L : Dir::R; };
  auto neutral = [](Dir d) { return d == Dir::ES || d == Dir::CS || d == Dir::ET || d == Dir::WS || d == Dir::ON; };
  for (size_t i = 0; i < n; ++i) {
    if (!neutral(t[i])) continue;
    size_t j = i;
    while (j < n && neutral(t[j])) ++j;
    Dir prev = i ? side(t[i - 1]) : outer;
    Dir next = j < n ? side(t[j]) : outer;
    Dir d = prev == next ? prev : outer;
    for (size_t k = i; k < j; ++k) t[k] = d;
    i = j - 1;
  }

  std::vector<int> level(n);
  for (size_t i = 0; i < n; ++i) {
    if (paragraph == 0) level[i] = t[i] == Dir::R ? 1 : (t[i] == Dir::EN || t[i] == Dir::AN ? 2 : 0);
    else level[i] = t[i] == Dir::R ? 1 : 2;
  }
  // Trailing spaces stand at the paragraph's level.
  for (size_t i = n; i > 0 && DirOf(cps[i - 1]) == Dir::WS; --i) level[i - 1] = paragraph;
  for (size_t i = 0; i < n; ++i)
    if (level[i] % 2) cps[i] = Mirrored(cps[i]);

  // Reverse by clusters (a letter and the marks after it), so marks stay after their base.
  struct Cluster {
    size_t first, count;
    int level;
  };
  std::vector<Cluster> clusters;
  for (size_t i = 0; i < n; ++i) {
    if (!clusters.empty() && i > 0 && IsMark(cps[i])) {
      ++clusters.back().count;
      continue;
    }
    clusters.push_back({i, 1, level[i]});
  }
  int highest = 0;
  for (const Cluster& c : clusters) highest = std::max(highest, c.level);
  for (int l = highest; l >= 1; --l) {
    for (size_t i = 0; i < clusters.size(); ++i) {
      if (clusters[i].level < l) continue;
      size_t j = i;
      while (j < clusters.size() && clusters[j].level >= l) ++j;
      std::reverse(clusters.begin() + static_cast<long>(i), clusters.begin() + static_cast<long>(j));
      i = j;
    }
  }
  std::vector<uint32_t> out;
  out.reserve(n);
  for (const Cluster& c : clusters) out.insert(out.end(), cps.begin() + static_cast<long>(c.first), cps.begin() + static_cast<long>(c.first + c.count));
  return out;
}

}  // namespace kelvo
