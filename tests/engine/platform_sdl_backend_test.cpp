// [Engine] the desktop backend's focus: the game must see every time it was away, also when
// the loss and the return arrive in one pump (a phone or browser stops the frame loop while
// the game is away); and a pad, through SDL's own event path from a virtual pad.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "engine/core/engine.h"
#include "engine/core/engine_system.h"
#include "engine/core/frame_pacer.h"
#include "engine/core/settings.h"
#include "engine/platform/sdl_backend.h"
#include "engine/ui/ui.h"
#include "tests/engine/ui/ui_fixture.h"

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

// A pad SDL sees as a game controller, made in software: its buttons and axes are set here and
// reach the game as a real pad's do (SDL's joystick update, its controller mapping, events);
// its rumble is recorded.
class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Kelvo test pad";
    desc.userdata = this;
    desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
      static_cast<VirtualPad*>(self)->rumbles.push_back({low, high});
      return 0;
    };
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    if (index_ >= 0) joystick_ = SDL_JoystickOpen(index_);
  }
  ~VirtualPad() {
    if (joystick_) SDL_JoystickClose(joystick_);
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
  }
  bool ok() const { return joystick_ != nullptr; }
  void Button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }
  void Axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(joystick_, a, v); }
  std::vector<std::pair<Uint16, Uint16>> rumbles;

 private:
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

// A menu of two buttons, one above the other, in an engine on the desktop backend: the pad's
// cross and stick move the focus, A presses, B is Escape, A and the right trigger are the
// touch in a race (Space), and the game's rumble reaches the pad.
TEST(SdlBackendPad, APadMovesTheFocusPressesTheTouchAndRumbles) {
  // No window of this test has the desktop's focus: SDL would hold the pad's input back.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SceneManager::RegisterExtraScene("PadTest", [](SceneBuildContext&) {});
  EngineConfig config;
  config.headless = false;
  auto owned = std::make_unique<SdlBackend>(config);
  ASSERT_TRUE(owned->ok());
  ASSERT_TRUE(SDL_WasInit(SDL_INIT_GAMECONTROLLER)) << "the backend starts SDL's pads";
  SdlBackend* backend = owned.get();
  Settings::Set("render.max_fps", "1000");
  Engine engine(config, std::move(owned));
  ASSERT_TRUE(engine.Boot("PadTest"));
  auto* canvas = GameObject::Create("Canvas")->AddComponent<Canvas>();
  int clicks[2] = {};
  Button* buttons[2] = {};
  for (int i = 0; i < 2; ++i) {
    auto* rt = testing::MakeRect(&canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {300, 120}, {0, i ? -200.0f : 200.0f});
    rt->gameObject().AddComponent<Image>();
    buttons[i] = rt->gameObject().AddComponent<Button>();
    buttons[i]->onClick.AddListener([&clicks, i] { ++clicks[i]; });
  }
  VirtualPad pad;
  ASSERT_TRUE(pad.ok()) << SDL_GetError();
  auto frame = [&] {
    backend->PumpEvents();
    engine.Frame(1.0f / 60.0f);
  };
  frame();  // the backend opens the pad as SDL announces it
  auto press = [&](SDL_GameControllerButton b) {
    pad.Button(b, true);
    frame();
    pad.Button(b, false);
    frame();
  };
  EventSystem* es = EventSystem::current();
  ASSERT_TRUE(es);
  press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  EXPECT_EQ(es->keyboardFocus(), &buttons[0]->gameObject()) << "the first move starts at the top";
  press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  EXPECT_EQ(es->keyboardFocus(), &buttons[1]->gameObject()) << "the cross moves the focus down";
  // The stick pushed up past half way, then let go, is one move up.
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -30000);
  frame();
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
  frame();
  EXPECT_EQ(es->keyboardFocus(), &buttons[0]->gameObject()) << "the stick moves it up";
  press(SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(clicks[0], 1) << "A presses the focused button";
  EXPECT_EQ(clicks[1], 0);
  // In a race: A held is the touch held, and so is the right trigger.
  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  frame();
  EXPECT_TRUE(Input::primaryHeld()) << "A is the touch";
  pad.Button(SDL_CONTROLLER_BUTTON_A, false);
  frame();
  EXPECT_FALSE(Input::primaryHeld());
  // A trigger's raw axis rests at its low end; SDL's controller reads it as 0 there.
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  frame();
  EXPECT_TRUE(Input::primaryHeld()) << "the right trigger is the touch";
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  frame();
  EXPECT_FALSE(Input::primaryHeld());
  pad.Button(SDL_CONTROLLER_BUTTON_B, true);
  frame();
  EXPECT_TRUE(Input::GetKey(KeyCode::Escape)) << "B goes back";
  pad.Button(SDL_CONTROLLER_BUTTON_B, false);
  frame();
  // The game's vibration (crashes, landings) rumbles the pad, for as long as asked.
  Application::Vibrate(0.5f, 0.2f);
  ASSERT_EQ(pad.rumbles.size(), 1u) << "the pad rumbled";
  EXPECT_NEAR(pad.rumbles[0].first, 0x7fff, 2);
  EXPECT_EQ(pad.rumbles[0].second, pad.rumbles[0].first);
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
