// The game's window icon, drawn in code: a red car with its wheels on a green hill under a
// blue sky, in a rounded square.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

inline constexpr int kWindowIconSize = 64;
// kWindowIconSize x kWindowIconSize RGBA pixels, top row first.
std::vector<uint8_t> WindowIconPixels();

}  // namespace content
