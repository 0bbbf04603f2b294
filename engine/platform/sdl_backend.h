// The desktop backend: an SDL2 window, its events and the real clock.
#pragma once

#include <vector>

#include <string>

#include "engine/core/engine.h"
#include "engine/core/frame_pacer.h"

struct SDL_Window;

namespace kelvo {

class SdlBackend final : public PlatformBackend {
 public:
  // Opens the window; `ok()` is false (and the reason logged) when SDL cannot.
  SdlBackend(const EngineConfig& config, unsigned extraWindowFlags = 0);
  ~SdlBackend() override;
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;

  bool ok() const { return window_ != nullptr; }
  bool headless() const override { return false; }
  bool PumpEvents() override;
  double Now() override;
  // Swaps (through the hook) and then holds the frame rate to the cap: the setting
  // "render.max_fps", else the display's refresh rate. Where vsync works the swap already
  // waits that long; where the driver has none, nothing else would stop a menu from
  // drawing as fast as a core can. A hidden window swaps nothing and wakes 10 times a second.
  void Present() override;
  bool visible() const override { return visible_; }
  void DrawableSize(int& width, int& height) const override;
  bool OpenURL(const std::string& url) override;
  void SetCursorVisible(bool visible) override;
  bool SetFullscreen(bool on) override;
  bool fullscreen() const override;
  // Rumbles every open pad; with none that rumbles, the device's vibrator (SDL's haptic
  // device, a browser's navigator.vibrate), where there is one.
  void Vibrate(float strength, float seconds) override;
  // The window's icon: `width` x `height` RGBA pixels, top row first.
  void SetIcon(int width, int height, const std::vector<uint8_t>& rgba);
  SDL_Window* window() const { return window_; }
  // Called once per Present (the renderer swaps buffers here).
  void SetPresentHook(void (*hook)(SDL_Window*, void*), void* user) {
    presentHook_ = hook;
    presentUser_ = user;
  }

 private:
  SDL_Window* window_ = nullptr;
  unsigned long long startTicks_ = 0;
  unsigned startMs_ = 0;  // SDL_GetTicks at start: event timestamps count from it
  bool focusGainPending_ = false;
  // Pads: the open game controllers, and the left stick's last direction (as arrow keys).
  std::vector<void*> pads_;
  int stickX_ = 0, stickY_ = 0;
  bool triggerHeld_ = false;
  // The device's own vibrator (a phone's), for Vibrate without a pad; searched for once.
  void* haptic_ = nullptr;
  bool hapticSearched_ = false;
  void PadButton(int button, bool down);
  void PadAxis(int axis, int value);  // a focus gain that came in the pump of a loss
  void (*presentHook_)(SDL_Window*, void*) = nullptr;
  void* presentUser_ = nullptr;
  bool visible_ = true;    // shown and not minimised
  FramePacer pacer_;
  // Sleeps until the frame after this one may start, `period` seconds on.
  void Pace(double period);
  double CapPeriod() const;
};

}  // namespace kelvo
