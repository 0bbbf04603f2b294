#include "engine/platform/compat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "engine/core/input.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>

// The page's text box (kelvo-page.js) types through these.
extern "C" EMSCRIPTEN_KEEPALIVE void kelvo_page_text(const char* utf8) { kelvo::Input::InjectText(utf8); }
extern "C" EMSCRIPTEN_KEEPALIVE void kelvo_page_backspace() {
  kelvo::Input::InjectKey(kelvo::KeyCode::Backspace, true);
  kelvo::Input::InjectKey(kelvo::KeyCode::Backspace, false);
}
#endif

namespace kelvo {

std::string ShortestFloatTextPortable(float value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0.0f) return std::signbit(value) ? "-0" : "0";
  // The fewest significant digits that read back as the same float (printf rounds correctly).
  char sci[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(sci, sizeof sci, "%.*e", digits - 1, double(value));
    if (std::strtof(sci, nullptr) == value) break;
  }
  // sci: [-]d[.ddd]e(+|-)xx
  const bool negative = sci[0] == '-';
  const char* p = sci + (negative ? 1 : 0);
  const char* e = std::strchr(p, 'e');
  std::string digits;
  for (const char* c = p; c < e; ++c)
    if (*c != '.') digits += *c;
  const int exponent = std::atoi(e + 1);
  const int n = int(digits.size());
  std::string fixed;
  if (exponent >= n - 1) {
    // A whole number is written exactly, every digit (as the standard libraries do).
    char whole[64];
    std::snprintf(whole, sizeof whole, "%.0f", std::fabs(double(value)));
    fixed = whole;
  } else if (exponent >= 0) {
    fixed = digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
  } else {
    fixed = "0." + std::string(size_t(-exponent - 1), '0') + digits;
  }
  std::string scientific(p);
  // The shorter of the two; a tie goes to the fixed form.
  std::string& text = fixed.size() <= scientific.size() ? fixed : scientific;
  return negative ? "-" + text : text;
}

std::string ShortestFloatText(float value) {
#if defined(__cpp_lib_to_chars) || (defined(__GLIBCXX__) && __GNUC__ >= 11)
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
#else
  return ShortestFloatTextPortable(value);
#endif
}

bool HandFrameLoopToBrowser(std::function<bool()> frame) {
#ifdef __EMSCRIPTEN__
  // Kept for the program's life: the loop outlives the stack frames that started it.
  auto* loop = new std::function<bool()>(std::move(frame));
  emscripten_set_main_loop_arg(
      [](void* user) {
        if (!(*static_cast<std::function<bool()>*>(user))()) emscripten_cancel_main_loop();
      },
      loop, 0, true);
  return true;  // not reached: the call above unwinds to the browser
#else
  (void)frame;
  return false;
#endif
}

void SetTextInput(bool active) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) active ? SDL_StartTextInput() : SDL_StopTextInput();
#ifdef __EMSCRIPTEN__
  EM_ASM({
    if (Module.kelvoTextInput) Module.kelvoTextInput($0);
  }, active);
#endif
}

void PersistDataDirectory() {
#ifdef __EMSCRIPTEN__
  EM_ASM({
    if (Module.kelvoPersist) Module.kelvoPersist();
  });
#endif
}

void FetchDataPackage(const char* name) {
#ifdef __EMSCRIPTEN__
  EM_ASM({
    if (Module.kelvoFetchPackage) Module.kelvoFetchPackage(UTF8ToString($0));
  }, name);
#else
  (void)name;
#endif
}

}  // namespace kelvo
