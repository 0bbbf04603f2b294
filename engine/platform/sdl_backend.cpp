#include "engine/platform/sdl_backend.h"

#include <algorithm>

#include <SDL.h>

#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"

namespace kelvo {
namespace {
KeyCode MapKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - SDLK_F1));
  switch (k) {
    case SDLK_SPACE: return KeyCode::Space;
    case SDLK_RETURN: case SDLK_KP_ENTER: return KeyCode::Return;
    case SDLK_ESCAPE: case SDLK_AC_BACK: return KeyCode::Escape;
    case SDLK_BACKSPACE: return KeyCode::Backspace;
    case SDLK_DELETE: return KeyCode::Delete;
    case SDLK_TAB: return KeyCode::Tab;
    case SDLK_LEFT: return KeyCode::Left;
    case SDLK_RIGHT: return KeyCode::Right;
    case SDLK_UP: return KeyCode::Up;
    case SDLK_DOWN: return KeyCode::Down;
    case SDLK_HOME: return KeyCode::Home;
    case SDLK_END: return KeyCode::End;
    case SDLK_LSHIFT: return KeyCode::LeftShift;
    case SDLK_RSHIFT: return KeyCode::RightShift;
    case SDLK_LCTRL: return KeyCode::LeftControl;
    case SDLK_RCTRL: return KeyCode::RightControl;
    default: return KeyCode::None;
  }
}
}  // namespace

SdlBackend::SdlBackend(const EngineConfig& config, unsigned extraWindowFlags) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
    KLOG_ERROR("SDL_Init failed: %s", SDL_GetError());
    return;
  }
  // Touch screens drive the pointer; do not also synthesise mouse events from touches.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | extraWindowFlags;
  if (config.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config.width,
                             config.height, flags);
  if (!window_) {
    KLOG_ERROR("SDL_CreateWindow failed: %s", SDL_GetError());
    return;
  }
  startTicks_ = SDL_GetPerformanceCounter();
}

SdlBackend::~SdlBackend() {
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

bool SdlBackend::PumpEvents() {
  int w = 0, h = 0;
  DrawableSize(w, h);
  int ww = 1, wh = 1;
  if (window_) SDL_GetWindowSize(window_, &ww, &wh);
  // Events come in window coordinates from the top; Input wants pixels from the bottom.
  auto toPixels = [&](float x, float y) {
    float sx = static_cast<float>(w) / static_cast<float>(ww > 0 ? ww : 1);
    float sy = static_cast<float>(h) / static_cast<float>(wh > 0 ? wh : 1);
    return Vector2(x * sx, static_cast<float>(h) - y * sy);
  };
  // A loss and a gain in the same pump (a phone or a browser stops the frame loop while the
  // game is away, and both arrive on its return): the gain waits for the next pump, so that
  // the frame in between sees the loss (and the race pauses).
  if (focusGainPending_) {
    focusGainPending_ = false;
    Application::SetFocused(true);
  }
  bool lostThisPump = false;
  auto focusLost = [&] {
    lostThisPump = true;
    focusGainPending_ = false;
    Application::SetFocused(false);
  };
  auto focusGained = [&] {
    if (lostThisPump)
      focusGainPending_ = true;
    else
      Application::SetFocused(true);
  };
  SDL_Event e;
  bool keepRunning = true;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: keepRunning = false; break;
      case SDL_MOUSEMOTION: Input::InjectMousePosition(toPixels(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y))); break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        Input::InjectMousePosition(toPixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
        int b = e.button.button == SDL_BUTTON_LEFT ? 0 : (e.button.button == SDL_BUTTON_RIGHT ? 1 : 2);
        Input::InjectMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
        break;
      }
      case SDL_MOUSEWHEEL: Input::InjectScroll(Vector2(static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y))); break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        Vector2 p(e.tfinger.x * static_cast<float>(w), (1.0f - e.tfinger.y) * static_cast<float>(h));
        Input::InjectTouch(static_cast<int>(e.tfinger.fingerId), p, e.type != SDL_FINGERUP);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (e.key.repeat == 0) Input::InjectKey(MapKey(e.key.keysym.sym), e.type == SDL_KEYDOWN);
        break;
      case SDL_TEXTINPUT: Input::InjectText(e.text.text); break;
      case SDL_WINDOWEVENT:
        // A browser page that is hidden (another tab, the phone's home screen) counts as
        // the window losing focus.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST || e.window.event == SDL_WINDOWEVENT_MINIMIZED ||
            e.window.event == SDL_WINDOWEVENT_HIDDEN)
          focusLost();
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_SHOWN)
          focusGained();
        if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN)
          visible_ = false;
        else if (e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_RESTORED ||
                 e.window.event == SDL_WINDOWEVENT_MAXIMIZED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
          visible_ = true;
        break;
      case SDL_APP_WILLENTERBACKGROUND: focusLost(); break;  // phones
      case SDL_APP_DIDENTERFOREGROUND: focusGained(); break;
      default: break;
    }
  }
  return keepRunning;
}

double SdlBackend::Now() {
  return static_cast<double>(SDL_GetPerformanceCounter() - startTicks_) / static_cast<double>(SDL_GetPerformanceFrequency());
}

void SdlBackend::Present() {
  if (!visible_) {
    Pace(1.0 / 10.0);
    return;
  }
  // Nothing draws yet (no hook): a blank window is held to the same cap.
  if (presentHook_) presentHook_(window_, presentUser_);
  Pace(CapPeriod());
}

double SdlBackend::CapPeriod() const {
  int fps = Settings::GetInt("render.max_fps", 0);
  if (fps <= 0) {
    SDL_DisplayMode mode{};
    if (window_ && SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) fps = mode.refresh_rate;
    else fps = 60;
  }
  return 1.0 / std::clamp(fps, 10, 1000);
}

void SdlBackend::Pace(double period) {
#ifdef __EMSCRIPTEN__
  (void)period;  // the browser calls each frame at its own pace (and not at all while hidden)
#else
  const double wait = pacer_.Wait(Now(), period);
  if (wait > 0.0005) SDL_Delay(static_cast<Uint32>(wait * 1000.0));
#endif
}

void SdlBackend::DrawableSize(int& width, int& height) const {
  if (!window_) {
    width = 1280;
    height = 720;
    return;
  }
  SDL_GL_GetDrawableSize(window_, &width, &height);
  if (width <= 0 || height <= 0) SDL_GetWindowSize(window_, &width, &height);
}

bool SdlBackend::OpenURL(const std::string& url) {
  if (SDL_OpenURL(url.c_str()) != 0) {
    KLOG_WARN("cannot open %s: %s", url.c_str(), SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace kelvo
