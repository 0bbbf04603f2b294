// Player names: what the service accepts, and the key under which names are unique.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::service {

enum class NameProblem { None, Empty, TooLong, NotText, ControlCharacter, EdgeBlank, MixedScripts };

constexpr size_t kMaxNameCharacters = 20;

// Checks a name as typed (UTF-8): 1 to 20 characters (code points), no control or
// invisible formatting characters, no blank at either end, and not a mix of scripts that
// reads as a name of one script ("vіctim" with a Cyrillic "і": see NameSkeleton).
NameProblem CheckName(std::string_view name);

// The player-readable refusal for a problem.
const char* NameProblemMessage(NameProblem problem);

// The uniqueness key: the name case-folded, so "Max", "MAX" and "max" are one name.
// Only meaningful for a name CheckName accepts.
std::string NameKey(std::string_view name);

// The look-alike keys: every character replaced by the prototype it is confused with (the
// Unicode confusables "skeleton": "0" -> "O", Cyrillic "і" -> "i", "m" -> "rn", "é" -> "e" +
// accent), case-folded. `folded` maps the case-folded name, so "vіctim" and "VICTІM" meet
// "victim"; `cased` maps the name as typed, so capitals that only look alike as capitals
// (Greek "ΤΟΚΥΟ", Cyrillic "ВОВ") meet "TOKYO" and "BOB". Two names that share either key
// look alike on a board; the service lets only one of them be registered. Hangul
// syllables and unassigned code points stand for themselves.
struct NameSkeletons {
  std::string folded;
  std::string cased;
};
NameSkeletons NameSkeleton(std::string_view name);

// True when the name's letters come from scripts that no single writing system uses
// together (Latin with Cyrillic, Greek with Latin...; Han with kana or Hangul is one
// system), while its skeleton is written in one script: the name imitates a name of that
// script. Names of one script, and mixes that do not read as one script, are false.
bool MixedScriptLookAlike(std::string_view name);

}  // namespace kelvo::service
