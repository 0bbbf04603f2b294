#include "engine/core/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelvo {

std::string ShortDecimal(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // The fewest decimals that read back as the same float, never an exponent: 250, 6.8, 0.05.
  for (int decimals = 0; decimals <= 12; ++decimals) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, double(value));
    if (std::strtof(buf, nullptr) == value) {
      std::string s = buf;
      if (s == "-0") s = "0";
      return s;
    }
  }
  std::snprintf(buf, sizeof buf, "%.9g", double(value));  // tiny values only
  return buf;
}

std::string FixedDecimal(float value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, double(value));
  std::string s = buf;
  if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

}  // namespace kelvo
