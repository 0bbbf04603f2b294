// Player names: what the service accepts, and the key under which names are unique.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::service {

enum class NameProblem { None, Empty, TooLong, NotText, ControlCharacter, EdgeBlank };

constexpr size_t kMaxNameCharacters = 20;

// Checks a name as typed (UTF-8): 1 to 20 characters (code points), no control or
// invisible formatting characters, no blank at either end.
NameProblem CheckName(std::string_view name);

// The player-readable refusal for a problem.
const char* NameProblemMessage(NameProblem problem);

// The uniqueness key: the name case-folded, so "Max", "MAX" and "max" are one name.
// Only meaningful for a name CheckName accepts.
std::string NameKey(std::string_view name);

}  // namespace kelvo::service
