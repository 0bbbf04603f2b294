// Numbers as the player reads them: the shortest decimal text that reads back as the same
// float ("7", "6.8", "0.05"), and a fixed number of decimals for clocks.
#pragma once

#include <string>

namespace kelvo {

std::string ShortDecimal(float value);
std::string FixedDecimal(float value, int decimals);

}  // namespace kelvo
