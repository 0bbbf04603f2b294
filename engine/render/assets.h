// Where the shipped assets (fonts, images) are found: $KELVO_ASSETS, else an "assets"
// folder beside the executable or one level up, else the source tree's assets/.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {
// The full path of `relative` (e.g. "fonts/Roboto-Bold.ttf") in the first assets folder
// that has it; the source tree's path when none has it (so the error names a real place).
std::string AssetPath(std::string_view relative);
}  // namespace kelvo
