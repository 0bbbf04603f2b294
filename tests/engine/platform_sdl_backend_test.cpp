// [Engine] the desktop backend's focus: the game must see every time it was away, also when
// the loss and the return arrive in one pump (a phone or browser stops the frame loop while
// the game is away).
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "engine/core/engine.h"
#include "engine/core/engine_system.h"
#include "engine/core/frame_pacer.h"
#include "engine/core/settings.h"
#include "engine/platform/sdl_backend.h"

namespace kelvo {
namespace {

void PushWindowEvent(SDL_Window* window, Uint8 event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(window);
  e.window.event = event;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

TEST(SdlBackendFocus, ALossIsSeenForAtLeastOnePumpAndTheReturnAfterIt) {
  struct Case {
    const char* name;
    std::vector<std::vector<Uint8>> pumps;  // the window events of each pump
    std::vector<bool> focusedAfter;         // Application::isFocused() after each pump
  };
  const Case cases[] = {
      {"focus lost, then gained a pump later", {{SDL_WINDOWEVENT_FOCUS_LOST}, {SDL_WINDOWEVENT_FOCUS_GAINED}}, {false, true}},
      {"lost and gained in one pump", {{SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}, {}}, {false, true}},
      {"page hidden and shown in one pump", {{SDL_WINDOWEVENT_HIDDEN, SDL_WINDOWEVENT_SHOWN}, {}, {}}, {false, true, true}},
      {"hidden, shown, hidden again in one pump", {{SDL_WINDOWEVENT_HIDDEN, SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_HIDDEN}, {}},
       {false, false}},
      {"a gain alone", {{SDL_WINDOWEVENT_FOCUS_GAINED}}, {true}},
  };
  EngineConfig config;
  SdlBackend backend(config);
  ASSERT_TRUE(backend.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    Application::SetFocused(true);
    for (size_t i = 0; i < c.pumps.size(); ++i) {
      for (Uint8 event : c.pumps[i]) PushWindowEvent(backend.window(), event);
      backend.PumpEvents();
      EXPECT_EQ(Application::isFocused(), c.focusedAfter[i]) << "after pump " << i;
    }
  }
  Application::SetFocused(true);
}

struct RenderCounter final : EngineSystem {
  int renders = 0;
  const char* name() const override { return "render counter"; }
  void OnRender() override { ++renders; }
};

TEST(SdlBackendVisibility, AHiddenOrMinimisedWindowDrawsNothingUntilItIsBack) {
  struct Case {
    const char* name;
    std::vector<Uint8> events;  // before the frame
    bool drawn;
  };
  const Case cases[] = {
      {"shown", {}, true},
      {"minimised", {SDL_WINDOWEVENT_MINIMIZED}, false},
      {"still minimised", {}, false},
      {"restored", {SDL_WINDOWEVENT_RESTORED}, true},
      {"hidden (a page in another tab)", {SDL_WINDOWEVENT_HIDDEN}, false},
      {"focus comes back, still hidden", {SDL_WINDOWEVENT_FOCUS_GAINED}, false},
      {"shown again", {SDL_WINDOWEVENT_SHOWN}, true},
  };
  EngineConfig config;
  config.headless = false;
  auto owned = std::make_unique<SdlBackend>(config);
  ASSERT_TRUE(owned->ok());
  SdlBackend* backend = owned.get();
  Settings::Set("render.max_fps", "1000");  // the cap's waits are not what this checks
  Engine engine(config, std::move(owned));
  auto* counter = static_cast<RenderCounter*>(&engine.AddSystem(std::make_unique<RenderCounter>()));
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (Uint8 event : c.events) PushWindowEvent(backend->window(), event);
    backend->PumpEvents();
    const int before = counter->renders;
    engine.Frame(1.0f / 60.0f);
    EXPECT_EQ(backend->visible(), c.drawn);
    EXPECT_EQ(counter->renders - before, c.drawn ? 1 : 0);
  }
  Settings::Clear();
  Application::SetFocused(true);
}

TEST(FramePacer, KeepsThePeriodOnAverageAndNeverHurriesAfterAStall) {
  const double p = 0.01;
  FramePacer pacer;
  // Each wait ends on a slot `p` after the last. The first frame sets the schedule; a frame
  // that took 4 ms waits the other 6.
  EXPECT_NEAR(pacer.Wait(1.000, p), p, 1e-9);
  EXPECT_NEAR(pacer.Wait(1.014, p), 0.006, 1e-9);
  // A slow frame (ending 8 ms into the next period) waits only what is left of it, and the
  // next frame keeps the old slots, so the average holds.
  EXPECT_NEAR(pacer.Wait(1.028, p), 0.002, 1e-9);
  EXPECT_NEAR(pacer.Wait(1.031, p), 0.009, 1e-9);
  // A stall of half a second starts the schedule again from now rather than running the
  // missed frames back to back.
  EXPECT_NEAR(pacer.Wait(1.600, p), p, 1e-9);
  EXPECT_NEAR(pacer.Wait(1.612, p), 0.008, 1e-9);
}

}  // namespace
}  // namespace kelvo
