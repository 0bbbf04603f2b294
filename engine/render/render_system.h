// The render system: owns the GL context, draws every camera's view of the scene, then the
// UI overlay, and presents or captures the frame.
//
//   auto& rs = RenderSystem::Install(engine);   // window if the backend has one, else offscreen
//   if (!rs.ok()) ...                           // no GL here: the game still runs, undrawn
//   rs.Screenshot("shot.png");                  // the last drawn frame
//
// The frame is drawn into an off-screen target of the drawable size (multisampled), so
// headless runs, screenshots and pixel probes see exactly what a window shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_system.h"
#include "engine/core/math.h"

struct SDL_Window;

namespace kelvo {

class Engine;

struct RenderOptions {
  int msaaSamples = 4;  // 0 or 1: none
  bool vsync = true;
  // Headless: the size of the off-screen frame (0: the engine's drawable size).
  int width = 0, height = 0;
  // Try desktop GL 3.3 core before GL ES 3.0 (ES is first because phones have only ES).
  bool preferDesktopGL = false;
};

struct RenderStats {
  int drawCalls = 0;
  int triangles = 0;
  int uiDrawCalls = 0;  // included in drawCalls
};

// What the UI overlay draws with: quads in screen pixels (origin bottom left).
struct OverlayVertex {
  float x, y;     // screen pixels
  float u, v;     // texture coordinates
  uint8_t r, g, b, a;
  float lx, ly;   // position relative to the shape's centre, in shape units
  float hw, hh;   // half size of the shape
  float radius;   // corner radius (rounded shapes)
  float soft;     // edge softness in shape units (>= 1 pixel's worth for anti-aliasing)
  float mode;     // 0 textured, 1 SDF text, 2 rounded rectangle (textured)
};
struct OverlayScissor {
  bool enabled = false;
  int x = 0, y = 0, width = 0, height = 0;  // pixels
};
class Texture2D;
class Camera;
// Collects overlay quads; consecutive quads with the same texture and scissor share a draw.
class OverlayBatch {
 public:
  void SetTexture(const Texture2D* texture);
  void SetScissor(const OverlayScissor& scissor);
  // Four corners in order bottom-left, top-left, top-right, bottom-right.
  void AddQuad(const OverlayVertex (&corners)[4]);
  struct Run {
    const Texture2D* texture;
    OverlayScissor scissor;
    size_t firstQuad, quadCount;
  };
  const std::vector<Run>& runs() const { return runs_; }
  const std::vector<OverlayVertex>& vertices() const { return vertices_; }
  void Clear() { runs_.clear(); vertices_.clear(); }

 private:
  const Texture2D* texture_ = nullptr;
  OverlayScissor scissor_;
  std::vector<Run> runs_;
  std::vector<OverlayVertex> vertices_;
};
// The UI toolkit registers this; it fills the batch once per frame after the 3D pass.
using OverlayBuilder = std::function<void(OverlayBatch&, int screenWidth, int screenHeight)>;
void SetOverlayBuilder(OverlayBuilder builder);
// The texture holding the text glyphs (the UI's font atlas); sampled by mode 1.
void SetOverlayGlyphTexture(const Texture2D* atlas);

// The SDL window flags the renderer needs on a backend's window (pass to SdlBackend).
unsigned RenderWindowFlags();

class RenderSystem final : public EngineSystem {
 public:
  // Adds a render system to `engine`: on the SDL window of the backend when it has one,
  // else on a hidden off-screen context. Check ok() for whether GL came up.
  static RenderSystem& Install(Engine& engine, RenderOptions options = {});
  // The installed system, or null.
  static RenderSystem* instance();

  RenderSystem(Engine& engine, RenderOptions options);
  ~RenderSystem() override;
  const char* name() const override { return "render"; }
  void OnRender() override;

  bool ok() const { return ok_; }
  // e.g. "OpenGL ES 3.2 Mesa 22.3.6"
  const std::string& glVersion() const { return glVersion_; }
  const RenderStats& lastFrameStats() const { return stats_; }
  int frameWidth() const { return width_; }
  int frameHeight() const { return height_; }

  // Draws the current scene now (OnRender does this once a frame).
  void RenderFrame();
  // Pixels of the last drawn frame, RGBA8, bottom row first.
  std::vector<uint8_t> ReadPixels();
  Color ReadPixel(int x, int y);
  // Writes the last drawn frame as a PNG; false (logged) on failure.
  bool Screenshot(const std::string& path);
  // After frame `frame` (Time::frameCount()) is drawn, writes `path` and, when
  // `quitAfter`, asks the engine to quit (the --screenshot/--at flags).
  // A failed capture quits with exit code 1.
  void ScreenshotAt(std::string path, int frame, bool quitAfter);
  bool screenshotPending() const { return !shotPath_.empty(); }
  // Draws `camera` alone, without the UI and without showing anything on the screen, into a
  // new `width` x `height` texture (the next frame draws the screen as before). Pixels left
  // at the camera's background colour (SolidColor) come out transparent, so the picture sits
  // on whatever is behind it: a card's artwork of a 3D model. Null without GL.
  std::shared_ptr<Texture2D> RenderPortrait(Camera& camera, int width, int height);

 private:
  struct Impl;
  bool CreateContext();
  void EnsureTargets(int width, int height);
  Engine& engine_;
  RenderOptions options_;
  std::unique_ptr<Impl> impl_;
  SDL_Window* window_ = nullptr;
  bool ownsWindow_ = false;
  bool ownsVideo_ = false;
  void* context_ = nullptr;
  bool ok_ = false;
  std::string glVersion_;
  int width_ = 0, height_ = 0;
  Camera* portrait_ = nullptr;  // RenderPortrait: the one camera drawn, no overlay, no window
  RenderStats stats_;
  std::string shotPath_;
  int shotFrame_ = -1;
  bool shotQuit_ = false;
};

// Screen capture through whichever render system is installed (no-op, logged, without one).
struct ScreenCapture {
  static bool CaptureScreenshot(const std::string& path);
};

}  // namespace kelvo
