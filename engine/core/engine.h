// The engine instance: owns the frame loop, the systems and the platform backend.
//
//   Engine engine(config);                 // one at a time
//   engine.Boot("Boot");                   // build and activate the first scene
//   engine.Frame(1.0f / 60.0f);            // one frame (tests, headless)
//   return engine.Run();                   // or the backend's loop until quit
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_system.h"

namespace kelvo {
namespace detail {
class StateStore;
}

struct EngineConfig {
  bool headless = true;
  int width = 1280;
  int height = 720;
  bool fullscreen = false;
  std::string title = "Kelvo Rally";
  std::string dataDir;         // persistent data directory (created if missing)
  std::string cacheDir;        // where built data (collision trees) is kept between runs; empty: nowhere
  float headlessDt = 1.0f / 60.0f;  // frame time of the manual clock
  bool recordAudio = false;         // the audio system records the mix instead of playing it
};

// What the platform supplies: events into Input, a clock, presenting frames.
class PlatformBackend {
 public:
  virtual ~PlatformBackend() = default;
  virtual bool headless() const = 0;
  // Feeds pending events into Input; false once the user asked to close the window.
  virtual bool PumpEvents() = 0;
  // Monotonic seconds since the backend started.
  virtual double Now() = 0;
  virtual void Present() {}
  // False while the window is hidden or minimised (a hidden page): the frame draws nothing.
  virtual bool visible() const { return true; }
  virtual void DrawableSize(int& width, int& height) const = 0;
  virtual bool OpenURL(const std::string& url);
  // Desktop window bits; a backend without a window ignores them.
  virtual void SetCursorVisible(bool visible) { (void)visible; }
  virtual bool SetFullscreen(bool on) { (void)on; return false; }
  virtual bool fullscreen() const { return false; }
  // A short rumble of a pad (or the phone) at `strength` 0..1; nothing where none is.
  virtual void Vibrate(float strength, float seconds) { (void)strength; (void)seconds; }
};

// No window, no devices: time advances only by what each frame is given.
class HeadlessBackend final : public PlatformBackend {
 public:
  HeadlessBackend(int width, int height) : width_(width), height_(height) {}
  bool headless() const override { return true; }
  bool PumpEvents() override { return true; }
  double Now() override { return now_; }
  void Advance(double seconds) { now_ += seconds; }
  void DrawableSize(int& w, int& h) const override { w = width_; h = height_; }

 private:
  double now_ = 0.0;
  int width_, height_;
};

class Engine {
 public:
  explicit Engine(EngineConfig config = {}, std::unique_ptr<PlatformBackend> backend = nullptr);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  static Engine* instance();

  // Systems run at each hook in the order they were added.
  EngineSystem& AddSystem(std::unique_ptr<EngineSystem> system);
  template <class T>
  T* GetSystem() const {
    for (const auto& s : systems_)
      if (auto* t = dynamic_cast<T*>(s.get())) return t;
    return nullptr;
  }

  // Builds and activates `sceneName` at once; false (logged) for an unknown scene.
  bool Boot(std::string_view sceneName);
  // One frame of `unscaledDt` seconds. Headless backends advance their clock by it.
  void Frame(float unscaledDt);
  void RunFrames(int frames, float dt);
  // The backend's loop: real time in a window, the manual clock when headless. Stops after
  // `maxFrames` frames (< 0: never), when the window closes or on RequestQuit. Returns the
  // exit code.
  int Run(int maxFrames = -1);
  void RequestQuit(int exitCode = 0);
  bool quitRequested() const { return quit_; }
  // Frames drawn (rendered and presented) since the engine started.
  int64_t framesDrawn() const { return framesDrawn_; }

  PlatformBackend& backend() { return *backend_; }
  const EngineConfig& config() const { return config_; }

 private:
  EngineConfig config_;
  std::unique_ptr<PlatformBackend> backend_;
  std::vector<std::unique_ptr<EngineSystem>> systems_;
  std::unique_ptr<detail::StateStore> state_;  // engine_state.h; torn down by ~Engine
  bool quit_ = false;
  int exitCode_ = 0;
  int64_t framesDrawn_ = 0;
};

// Process-wide services for game code.
class Application {
 public:
  static const std::string& persistentDataPath();
  // False when the data directory is missing, a file or cannot be written (checked when the
  // engine starts, logged as an error): nothing saved will be kept.
  static bool persistentDataWritable();
  static bool isHeadless();
  static void Quit();
  // Opens a web page in the system browser (logged only when headless).
  static void OpenURL(const std::string& url);
  static int screenWidth();
  static int screenHeight();
  // Whether the window has the input focus (on a phone: the app is in the foreground). The
  // backend reports changes; tests set it to stand for the player switching away.
  static bool isFocused();
  static void SetFocused(bool focused);
  // The mouse cursor over the window (hidden while racing: the whole screen is the pedal).
  static void SetCursorVisible(bool visible);
  // Full screen on or off (F11 and Alt+Return do it too); false when the window cannot.
  static bool SetFullscreen(bool on);
  static bool isFullscreen();
  // A rumble on a pad or phone that has one (SDL's haptics); a no-op elsewhere.
  static void Vibrate(float strength, float seconds);
};

}  // namespace kelvo
