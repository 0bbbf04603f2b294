#include "content/window_icon.h"

#include <algorithm>
#include <cmath>

namespace content {

std::vector<uint8_t> WindowIconPixels() {
  constexpr int n = kWindowIconSize;
  std::vector<uint8_t> px(size_t(n) * n * 4, 0);
  struct Rgb {
    uint8_t r, g, b;
  };
  auto put = [&](int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= n || y >= n) return;
    uint8_t* p = &px[(size_t(y) * n + size_t(x)) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
  };
  const Rgb skyTop{0x3a, 0x8c, 0xf0}, skyLow{0x8e, 0xc3, 0xea}, hill{0x4f, 0x8a, 0x3c}, body{0xe8, 0x48, 0x3b},
      glass{0x24, 0x30, 0x45}, wheel{0x14, 0x1a, 0x24}, hub{0xdf, 0xe5, 0xee}, stripe{0xff, 0xff, 0xff};
  const float radius = 12;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // The rounded square: outside its corners stays clear.
      const float cx = std::clamp(float(x) + 0.5f, radius, n - radius), cy = std::clamp(float(y) + 0.5f, radius, n - radius);
      if (std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) > radius) continue;
      const float t = float(y) / n;
      Rgb c{uint8_t(skyTop.r + (skyLow.r - skyTop.r) * t), uint8_t(skyTop.g + (skyLow.g - skyTop.g) * t),
            uint8_t(skyTop.b + (skyLow.b - skyTop.b) * t)};
      // The hill: a gentle arc over the lower third.
      if (float(y) > 44 + 6 * std::cos((float(x) - 32) / 20.0f)) c = hill;
      put(x, y, c);
    }
  auto rect = [&](int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) put(x, y, c);
  };
  rect(10, 30, 54, 42, body);    // the body
  rect(20, 21, 44, 31, body);    // the cabin
  rect(23, 23, 41, 29, glass);   // its window
  rect(10, 34, 54, 36, stripe);  // a racing stripe
  for (int wx : {19, 45})
    for (int y = 36; y < 50; ++y)
      for (int x = wx - 7; x <= wx + 7; ++x) {
        const float d = std::hypot(float(x - wx), float(y - 43));
        if (d <= 6.5f) put(x, y, d <= 2.5f ? hub : wheel);
      }
  return px;
}

}  // namespace content
