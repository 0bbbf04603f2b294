// A headless engine with an off-screen render system, for pixel probes.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/core.h"
#include "engine/render/render.h"

namespace kelvo::testing {

// Keeps Mesa's libraries loaded for the whole test process: each render system's shutdown
// would otherwise unload them, and the leak checker of sanitizer runs could then neither
// name their (driver-internal) allocations nor have them suppressed by library name.
inline void PinGLDriver() {
  static const bool pinned = [] {
    for (const char* lib : {"libEGL_mesa.so.0", "libglapi.so.0", "swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      dlopen(lib, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
    return true;
  }();
  (void)pinned;
}

class RenderFixture : public ::testing::Test {
 protected:
  static constexpr int kWidth = 320, kHeight = 180;

  void SetUp() override {
    PinGLDriver();
    SceneManager::RegisterExtraScene("RenderTest", [](SceneBuildContext&) {});
    EngineConfig config;
    config.width = kWidth;
    config.height = kHeight;
    engine_ = std::make_unique<Engine>(config);
    RenderOptions options;
    options.msaaSamples = 0;  // exact colours at edges
    render_ = &RenderSystem::Install(*engine_, options);
    if (!render_->ok()) GTEST_SKIP() << "no GL context on this machine (SDL_VIDEODRIVER=offscreen needs Mesa's EGL)";
    ASSERT_TRUE(engine_->Boot("RenderTest"));
  }
  void TearDown() override { engine_.reset(); }

  void Frame() { engine_->Frame(1.0f / 60.0f); }
  Color Pixel(int x, int y) { return render_->ReadPixel(x, y); }
  // A camera at the origin looking along +z over a solid background.
  Camera* MakeCamera(Color background = Color::black()) {
    auto* go = GameObject::Create("Camera");
    auto* cam = go->AddComponent<Camera>();
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = background;
    return cam;
  }

  std::unique_ptr<Engine> engine_;
  RenderSystem* render_ = nullptr;
};

inline ::testing::AssertionResult Near(Color actual, Color expected, float tolerance = 0.03f) {
  if (std::fabs(actual.r - expected.r) <= tolerance && std::fabs(actual.g - expected.g) <= tolerance &&
      std::fabs(actual.b - expected.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << actual.r << ", " << actual.g << ", " << actual.b << "), want ("
                                       << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

}  // namespace kelvo::testing
