#include "engine/core/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelvo {

std::string ShortDecimal(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[48];
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, double(value));
    if (std::strtof(buf, nullptr) == value) break;
  }
  std::string s = buf;
  // Whole and ordinary values without an exponent, as a person writes them (1e+06 -> 1000000).
  if (s.find('e') != std::string::npos && std::fabs(value) >= 1 && std::fabs(value) < 1e9f) {
    std::snprintf(buf, sizeof buf, "%.0f", double(value));
    if (std::strtof(buf, nullptr) == value) s = buf;
  }
  if (s == "-0") s = "0";
  return s;
}

std::string FixedDecimal(float value, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, double(value));
  std::string s = buf;
  if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

}  // namespace kelvo
