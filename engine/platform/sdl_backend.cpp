#include "engine/platform/sdl_backend.h"

#include <algorithm>
#include <cstdlib>

#include <SDL.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"

namespace kelvo {
namespace {
// Letters, digits and function keys map by offset, so both enums must keep those ranges contiguous
// and in the same order: SDLK_c is SDLK_a + 2 and becomes KeyCode::A + 2.
KeyCode MapKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - SDLK_F1));
  switch (k) {
    case SDLK_SPACE: return KeyCode::Space;
    case SDLK_RETURN: case SDLK_KP_ENTER: return KeyCode::Return;
    // Android's back button arrives as SDLK_AC_BACK and acts as Escape.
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
  // Pads and their rumble: optional (a machine without them plays on).
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC) != 0)
    KLOG_INFO("no game controller support: %s", SDL_GetError());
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
  startMs_ = SDL_GetTicks();
}

SdlBackend::~SdlBackend() {
  for (void* p : pads_) SDL_GameControllerClose(static_cast<SDL_GameController*>(p));
  if (haptic_) SDL_HapticClose(static_cast<SDL_Haptic*>(haptic_));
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
  // An event's own moment (SDL's millisecond stamp) on this backend's clock: the race's steps
  // read the touch as it stood at their own moments, not at the frame that pumped it.
  const double now = Now();
  auto stamp = [&](Uint32 ms) {
    const double at = double(Uint32(ms - startMs_)) / 1000.0;
    return at < now ? at : now;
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
        Input::InjectMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN, stamp(e.button.timestamp));
        break;
      }
      case SDL_MOUSEWHEEL: Input::InjectScroll(Vector2(static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y))); break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        Vector2 p(e.tfinger.x * static_cast<float>(w), (1.0f - e.tfinger.y) * static_cast<float>(h));
        Input::InjectTouch(static_cast<int>(e.tfinger.fingerId), p, e.type != SDL_FINGERUP, stamp(e.tfinger.timestamp));
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // F11 and Alt+Return switch full screen; the game does not see them.
        const bool altReturn = e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT);
        if (e.key.keysym.sym == SDLK_F11 || altReturn) {
          if (e.type == SDL_KEYDOWN && e.key.repeat == 0) SetFullscreen(!fullscreen());
          break;
        }
        if (e.key.repeat == 0) Input::InjectKey(MapKey(e.key.keysym.sym), e.type == SDL_KEYDOWN, stamp(e.key.timestamp));
        break;
      }
      case SDL_CONTROLLERDEVICEADDED:
        if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which)) {
          pads_.push_back(pad);
          KLOG_INFO("game controller: %s", SDL_GameControllerName(pad));
        }
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        for (size_t i = 0; i < pads_.size(); ++i) {
          auto* pad = static_cast<SDL_GameController*>(pads_[i]);
          if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == e.cdevice.which) {
            SDL_GameControllerClose(pad);
            pads_.erase(pads_.begin() + long(i));
            break;
          }
        }
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: PadButton(e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN); break;
      case SDL_CONTROLLERAXISMOTION: PadAxis(e.caxis.axis, e.caxis.value); break;
      case SDL_TEXTINPUT: Input::InjectText(e.text.text, stamp(e.text.timestamp)); break;  // in order with the keys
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
  // The fallback is in window units, which can be fewer than the pixels on a high-DPI screen.
  if (width <= 0 || height <= 0) SDL_GetWindowSize(window_, &width, &height);
}

// A pad: A (south) is the touch (drive, flip) and confirms in the menus; B and Back go back;
// Start pauses; the cross and the left stick move the focus; the right trigger is the touch too.
void SdlBackend::PadButton(int button, bool down) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      Input::InjectKey(KeyCode::Return, down);
      Input::InjectKey(KeyCode::Space, down);  // Space is the touch
      break;
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_BACK:
    case SDL_CONTROLLER_BUTTON_START: Input::InjectKey(KeyCode::Escape, down); break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: Input::InjectKey(KeyCode::Up, down); break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: Input::InjectKey(KeyCode::Down, down); break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: Input::InjectKey(KeyCode::Left, down); break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: Input::InjectKey(KeyCode::Right, down); break;
    default: break;
  }
}

void SdlBackend::PadAxis(int axis, int value) {
  // The stick counts as an arrow once pushed past half way, and lets go below a quarter.
  auto arrow = [](int v, int& state, KeyCode negative, KeyCode positive) {
    const int now = v > 16000 ? 1 : v < -16000 ? -1 : (std::abs(v) < 8000 ? 0 : state);
    if (now == state) return;
    if (state) Input::InjectKey(state > 0 ? positive : negative, false);
    if (now) Input::InjectKey(now > 0 ? positive : negative, true);
    state = now;
  };
  if (axis == SDL_CONTROLLER_AXIS_LEFTX) arrow(value, stickX_, KeyCode::Left, KeyCode::Right);
  if (axis == SDL_CONTROLLER_AXIS_LEFTY) arrow(value, stickY_, KeyCode::Up, KeyCode::Down);  // y grows downwards
  if (axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
    const bool held = value > 12000;
    if (held != triggerHeld_) Input::InjectKey(KeyCode::Space, held);
    triggerHeld_ = held;
  }
}

void SdlBackend::SetCursorVisible(bool visible) {
  if (window_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool SdlBackend::SetFullscreen(bool on) {
  if (!window_) return false;
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    KLOG_WARN("full screen %s: %s", on ? "on" : "off", SDL_GetError());
    return false;
  }
  return true;
}

bool SdlBackend::fullscreen() const {
  return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void SdlBackend::Vibrate(float strength, float seconds) {
  strength = std::clamp(strength, 0.0f, 1.0f);
  const auto ms = static_cast<Uint32>(std::clamp(seconds, 0.0f, 5.0f) * 1000.0f);
  const auto low = static_cast<Uint16>(strength * 0xffff);
  bool rumbled = false;
  for (void* p : pads_)
    rumbled = SDL_GameControllerRumble(static_cast<SDL_GameController*>(p), low, low, ms) == 0 || rumbled;
  if (rumbled || strength <= 0.0f || ms == 0) return;
  // No pad that rumbles: the device's own vibrator.
#ifdef __EMSCRIPTEN__
  // A phone's browser: SDL has no haptics there, the page has the vibrator.
  EM_ASM({ if (navigator.vibrate) navigator.vibrate($0); }, ms);
#else
  // SDL lists a phone's vibrator as a haptic device (Android: with the VIBRATE permission).
  if (!hapticSearched_) {
    hapticSearched_ = true;
    for (int i = 0; i < SDL_NumHaptics() && !haptic_; ++i) {
      SDL_Haptic* h = SDL_HapticOpen(i);
      if (h && SDL_HapticRumbleSupported(h) == SDL_TRUE && SDL_HapticRumbleInit(h) == 0) {
        haptic_ = h;
        KLOG_INFO("vibration: %s", SDL_HapticName(i) ? SDL_HapticName(i) : "haptic device");
      } else if (h) {
        SDL_HapticClose(h);
      }
    }
  }
  if (haptic_) SDL_HapticRumblePlay(static_cast<SDL_Haptic*>(haptic_), strength, ms);
#endif
}

void SdlBackend::SetIcon(int width, int height, const std::vector<uint8_t>& rgba) {
  if (!window_ || width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba.data()), width, height, 32, width * 4,
                                                      SDL_PIXELFORMAT_RGBA32);
  if (!s) return;
  SDL_SetWindowIcon(window_, s);
  SDL_FreeSurface(s);
}

bool SdlBackend::OpenURL(const std::string& url) {
  if (SDL_OpenURL(url.c_str()) != 0) {
    KLOG_WARN("cannot open %s: %s", url.c_str(), SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace kelvo
