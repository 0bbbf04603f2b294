/*
 * Collects what a backend reports between frames and turns it into a snapshot that the getters
 * read for a whole frame. The injection calls write the raw side of one shared state; BeginFrame
 * copies that to the readable side and clears what is counted per frame. An injected event is
 * therefore invisible until the next BeginFrame. The screen size is the exception and changes at
 * once.
 */
#include "engine/core/input.h"

#include <algorithm>
#include <array>

namespace kelvo {
namespace {
constexpr int kButtons = 3;
constexpr size_t kKeys = static_cast<size_t>(KeyCode::Count);

// Set(true) then Set(false) between frames leaves raw false with pressed and released both true;
// Latch then gives down, up and held, and the next Latch with no new report gives none of them.
struct Edge {
  bool raw = false;       // state as the backend last reported it
  bool pressed = false;   // a press arrived since the last frame
  bool released = false;  // a release arrived since the last frame
  // What game code reads this frame.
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
    // A tap inside one frame still reads as held for that frame.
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

struct InputState {
  std::array<Edge, kButtons> buttons;
  std::array<Edge, kKeys> keys;
  Vector2 rawMouse, mouse;
  Vector2 rawScroll, scroll;
  std::string rawText, text;
  std::vector<RawTouch> rawTouches;
  std::vector<Touch> touches;
  Edge anyTouch;
  int width = 1280, height = 720;
};
InputState& S() {
  static InputState s;
  return s;
}
}  // namespace

bool Input::GetMouseButton(int b) {
  if (b < 0 || b >= kButtons) return false;
  return S().buttons[static_cast<size_t>(b)].held || (b == 0 && S().anyTouch.held);
}
bool Input::GetMouseButtonDown(int b) {
  if (b < 0 || b >= kButtons) return false;
  return S().buttons[static_cast<size_t>(b)].down || (b == 0 && S().anyTouch.down);
}
bool Input::GetMouseButtonUp(int b) {
  if (b < 0 || b >= kButtons) return false;
  return S().buttons[static_cast<size_t>(b)].up || (b == 0 && S().anyTouch.up);
}
Vector2 Input::mousePosition() { return S().mouse; }
Vector2 Input::mouseScrollDelta() { return S().scroll; }
// InjectKey never sets the slot of None, so it reads false; Count is one past the array and must
// not be passed.
bool Input::GetKey(KeyCode k) { return S().keys[static_cast<size_t>(k)].held; }
bool Input::GetKeyDown(KeyCode k) { return S().keys[static_cast<size_t>(k)].down; }
bool Input::GetKeyUp(KeyCode k) { return S().keys[static_cast<size_t>(k)].up; }
int Input::touchCount() { return static_cast<int>(S().touches.size()); }
// An index out of range yields a default Touch, whose phase is Began, so check touchCount first.
Touch Input::GetTouch(int i) {
  if (i < 0 || i >= touchCount()) return {};
  return S().touches[static_cast<size_t>(i)];
}
const std::string& Input::inputString() { return S().text; }
bool Input::primaryHeld() { return GetMouseButton(0) || GetKey(KeyCode::Space); }

void Input::InjectMouseButton(int b, bool down) {
  if (b >= 0 && b < kButtons) S().buttons[static_cast<size_t>(b)].Set(down);
}
void Input::InjectMousePosition(Vector2 p) { S().rawMouse = p; }
void Input::InjectScroll(Vector2 d) { S().rawScroll += d; }
void Input::InjectKey(KeyCode k, bool down) {
  if (k != KeyCode::None && k != KeyCode::Count) S().keys[static_cast<size_t>(k)].Set(down);
}
void Input::InjectText(const std::string& utf8) { S().rawText += utf8; }

void Input::InjectTouch(int fingerId, Vector2 p, bool down) {
  auto& v = S().rawTouches;
  auto it = std::find_if(v.begin(), v.end(), [&](const RawTouch& t) { return t.fingerId == fingerId; });
  if (it == v.end()) {
    if (!down) return;
    v.push_back(RawTouch{fingerId, p, true, true, false, false});
    return;
  }
  it->moved = it->moved || !(it->position == p);
  it->position = p;
  if (!down) it->ended = true;
  it->down = down;
}

void Input::SetScreenSize(int w, int h) {
  S().width = w;
  S().height = h;
}
int Input::screenWidth() { return S().width; }
int Input::screenHeight() { return S().height; }

void Input::BeginFrame() {
  InputState& s = S();
  for (auto& b : s.buttons) b.Latch();
  for (auto& k : s.keys) k.Latch();
  s.mouse = s.rawMouse;
  s.scroll = s.rawScroll;
  s.rawScroll = {};
  // The swap hands over the new text and lets both buffers keep their capacity; the clear then
  // drops last frame's text.
  s.text.swap(s.rawText);
  s.rawText.clear();
  s.touches.clear();
  bool anyDown = false;
  for (auto& t : s.rawTouches) {
    // Began wins over Ended, so a tap inside one frame is listed once, as Began, and then erased
    // below.
    TouchPhase phase = t.began ? TouchPhase::Began
                       : t.ended ? TouchPhase::Ended
                       : t.moved ? TouchPhase::Moved
                                 : TouchPhase::Stationary;
    s.touches.push_back(Touch{t.fingerId, t.position, phase});
    anyDown = anyDown || t.down || t.began;
    t.began = t.moved = false;
  }
  s.rawTouches.erase(std::remove_if(s.rawTouches.begin(), s.rawTouches.end(), [](const RawTouch& t) { return t.ended; }),
                     s.rawTouches.end());
  // All fingers share one edge, so a second finger gives no new down while the first stays.
  // Latching right after Set makes the press readable in this frame, not the next.
  s.anyTouch.Set(anyDown);
  s.anyTouch.Latch();
  // The longest-listed finger overrides the pointer; rawMouse is untouched, so the mouse position
  // returns once no touch is listed.
  if (!s.touches.empty()) s.mouse = s.touches.front().position;
}

void Input::Reset() { S() = InputState{}; }

}  // namespace kelvo
