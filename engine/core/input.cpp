#include "engine/core/input.h"

#include <algorithm>
#include <array>
#include <deque>

#include "engine/core/engine_state.h"
#include "engine/core/time.h"

namespace kelvo {
namespace {
constexpr int kButtons = 3;
constexpr size_t kKeys = static_cast<size_t>(KeyCode::Count);
// An event stamped within this of a step's moment counts as before it (the clocks sum frame
// times in floating point; a press at 1.5 s must land in the step at 1.5 s at every rate).
constexpr double kStampSlack = 1e-6;

struct Edge {
  bool raw = false;       // state as the events so far left it
  bool pressed = false;   // a press arrived since the last latch
  bool released = false;  // a release arrived since the last latch
  // What game code reads.
  bool held = false, down = false, up = false;
  void Set(bool isDown) {
    // Comparing with raw keeps repeated reports of an unchanged state, such as key repeat, from
    // making a second press.
    if (isDown && !raw) pressed = true;
    if (!isDown && raw) released = true;
    raw = isDown;
  }
  void Latch() {
    down = pressed;
    up = released;
    // A tap inside one frame (or one step) still reads as held for it.
    held = raw || pressed;
    pressed = released = false;
  }
};

struct RawTouch {
  int fingerId;
  Vector2 position;
  bool down;
  bool began;
  bool ended;
  bool moved;
};

struct Event {
  enum class Kind { Button, Key, MousePosition, Scroll, Text, Touch, ReleaseAll } kind;
  double at;  // s, backend clock
  int index = 0;  // button, key or finger
  bool down = false;
  Vector2 position;
  std::string text;
};

// What one reader sees: the frame (latched as each frame starts) or the fixed step (latched
// as each step starts). Each has its own queue of the events it has yet to take.
struct View {
  std::deque<Event> pending;
  std::array<Edge, kButtons> buttons;
  std::array<Edge, kKeys> keys;
  Vector2 rawMouse, mouse;
  Vector2 rawScroll, scroll;
  std::string rawText, text;
  std::vector<RawTouch> rawTouches;
  std::vector<Touch> touches;
  Edge anyTouch;

  void Queue(const Event& e) {
    // In time order; events with the same stamp keep the order they were given in.
    auto it = pending.end();
    while (it != pending.begin() && std::prev(it)->at > e.at) --it;
    pending.insert(it, e);
  }
  void Apply(const Event& e) {
    switch (e.kind) {
      case Event::Kind::Button: buttons[size_t(e.index)].Set(e.down); break;
      case Event::Kind::Key:
        // A backspace also takes its place in the text, so that a field applies typing and
        // deleting in the order they came, however many fall in one frame.
        if (e.down && e.index == int(KeyCode::Backspace)) rawText += '\b';
        keys[size_t(e.index)].Set(e.down);
        break;
      case Event::Kind::MousePosition: rawMouse = e.position; break;
      case Event::Kind::Scroll: rawScroll += e.position; break;
      case Event::Kind::Text: rawText += e.text; break;
      case Event::Kind::Touch: ApplyTouch(e.index, e.position, e.down); break;
      case Event::Kind::ReleaseAll:
        for (auto& b : buttons) b.Set(false);
        for (auto& k : keys) k.Set(false);
        for (auto& t : rawTouches) {
          t.ended = true;
          t.down = false;
        }
        break;
    }
  }
  void ApplyTouch(int fingerId, Vector2 p, bool down) {
    auto it = std::find_if(rawTouches.begin(), rawTouches.end(), [&](const RawTouch& t) { return t.fingerId == fingerId; });
    if (it == rawTouches.end()) {
      if (!down) return;
      rawTouches.push_back(RawTouch{fingerId, p, true, true, false, false});
      return;
    }
    it->moved = it->moved || !(it->position == p);
    it->position = p;
    if (!down) it->ended = true;
    it->down = down;
  }
  // Takes every event stamped up to `upTo` and latches what readers see.
  void Advance(double upTo) {
    while (!pending.empty() && pending.front().at <= upTo + kStampSlack) {
      Apply(pending.front());
      pending.pop_front();
    }
    Latch();
  }
  void Latch() {
    for (auto& b : buttons) b.Latch();
    for (auto& k : keys) k.Latch();
    mouse = rawMouse;
    scroll = rawScroll;
    rawScroll = {};
    text.swap(rawText);
    rawText.clear();
    touches.clear();
    bool anyDown = false;
    for (auto& t : rawTouches) {
      TouchPhase phase = t.began ? TouchPhase::Began
                         : t.ended ? TouchPhase::Ended
                         : t.moved ? TouchPhase::Moved
                                   : TouchPhase::Stationary;
      touches.push_back(Touch{t.fingerId, t.position, phase});
      anyDown = anyDown || t.down || t.began;
      t.began = t.moved = false;
    }
    rawTouches.erase(std::remove_if(rawTouches.begin(), rawTouches.end(), [](const RawTouch& t) { return t.ended; }),
                     rawTouches.end());
    anyTouch.Set(anyDown);
    anyTouch.Latch();
    if (!touches.empty()) mouse = touches.front().position;
  }
};

struct InputState {
  View frame, step;
  int width = 1280, height = 720;
};
InputState& S() { return EngineState<InputState>(); }  // each engine its own
// Fixed-step code reads the input as it stood at the step's moment; the rest reads the frame's.
const View& V() { return Time::inFixedTimeStep() ? S().step : S().frame; }

double DefaultStamp() { return Time::inFixedTimeStep() ? Time::fixedStepRealtime() : Time::frameRealtime(); }

void Push(Event e, double at) {
  e.at = at < 0 ? DefaultStamp() : at;
  S().frame.Queue(e);
  S().step.Queue(e);
}
}  // namespace

bool Input::GetMouseButton(int b) {
  if (b < 0 || b >= kButtons) return false;
  return V().buttons[static_cast<size_t>(b)].held || (b == 0 && V().anyTouch.held);
}
bool Input::GetMouseButtonDown(int b) {
  if (b < 0 || b >= kButtons) return false;
  return V().buttons[static_cast<size_t>(b)].down || (b == 0 && V().anyTouch.down);
}
bool Input::GetMouseButtonUp(int b) {
  if (b < 0 || b >= kButtons) return false;
  return V().buttons[static_cast<size_t>(b)].up || (b == 0 && V().anyTouch.up);
}
Vector2 Input::mousePosition() { return V().mouse; }
Vector2 Input::mouseScrollDelta() { return V().scroll; }
bool Input::GetKey(KeyCode k) { return V().keys[static_cast<size_t>(k)].held; }
bool Input::GetKeyDown(KeyCode k) { return V().keys[static_cast<size_t>(k)].down; }
bool Input::GetKeyUp(KeyCode k) { return V().keys[static_cast<size_t>(k)].up; }
int Input::touchCount() { return static_cast<int>(V().touches.size()); }
Touch Input::GetTouch(int i) {
  if (i < 0 || i >= touchCount()) return {};
  return V().touches[static_cast<size_t>(i)];
}
const std::string& Input::inputString() { return V().text; }
bool Input::primaryHeld() { return GetMouseButton(0) || GetKey(KeyCode::Space); }

void Input::InjectMouseButton(int b, bool down, double at) {
  if (b >= 0 && b < kButtons) Push(Event{Event::Kind::Button, 0, b, down, {}, {}}, at);
}
void Input::InjectMousePosition(Vector2 p, double at) { Push(Event{Event::Kind::MousePosition, 0, 0, false, p, {}}, at); }
void Input::InjectScroll(Vector2 d, double at) { Push(Event{Event::Kind::Scroll, 0, 0, false, d, {}}, at); }
void Input::InjectKey(KeyCode k, bool down, double at) {
  if (k != KeyCode::None && k != KeyCode::Count) Push(Event{Event::Kind::Key, 0, static_cast<int>(k), down, {}, {}}, at);
}
void Input::InjectText(const std::string& utf8, double at) { Push(Event{Event::Kind::Text, 0, 0, false, {}, utf8}, at); }
void Input::InjectTouch(int fingerId, Vector2 p, bool down, double at) {
  Push(Event{Event::Kind::Touch, 0, fingerId, down, p, {}}, at);
}
void Input::ReleaseAll(double at) { Push(Event{Event::Kind::ReleaseAll, 0, 0, false, {}, {}}, at); }

void Input::SetScreenSize(int w, int h) {
  S().width = w;
  S().height = h;
}
int Input::screenWidth() { return S().width; }
int Input::screenHeight() { return S().height; }

void Input::BeginFrame() { S().frame.Advance(Time::frameRealtime()); }
void Input::BeginFixedStep() { S().step.Advance(Time::fixedStepRealtime()); }
void Input::SettleSteps() {
  // No step runs while the world is frozen: the step reader follows the state (a finger
  // that went down and up meanwhile, tapping PLAY, must not read as a press in the first
  // step that runs again), but keeps no edges.
  View& v = S().step;
  v.Advance(Time::frameRealtime());
  v.Latch();
}

void Input::Reset() { S() = InputState{}; }

}  // namespace kelvo
