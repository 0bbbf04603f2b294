// [Engine] the desktop backend's focus: the game must see every time it was away, also when
// the loss and the return arrive in one pump (a phone or browser stops the frame loop while
// the game is away).
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "engine/core/engine.h"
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

}  // namespace
}  // namespace kelvo
