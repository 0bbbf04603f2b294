// Input: the pointer (mouse button 0 or any touch), keys and typed text. Backends and tests
// feed it through the Inject* calls; game code reads it. Presses and releases that happen
// between two frames are never lost: a press and release inside one frame read as
// GetMouseButtonDown and GetMouseButtonUp in the same frame.
#pragma once

#include <string>
#include <vector>

#include "engine/core/math.h"

namespace kelvo {

enum class KeyCode {
  None, Space, Return, Escape, Backspace, Delete, Tab, Left, Right, Up, Down, Home, End,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  LeftShift, RightShift, LeftControl, RightControl,
  Count
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };
struct Touch {
  int fingerId = 0;
  Vector2 position;  // pixels, origin at the bottom left
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  // Button 0 also reads true while any finger touches the screen (one-touch play).
  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);
  static Vector2 mousePosition();  // pixels, origin at the bottom left
  static Vector2 mouseScrollDelta();
  static bool GetKey(KeyCode key);
  static bool GetKeyDown(KeyCode key);
  static bool GetKeyUp(KeyCode key);
  static int touchCount();
  static Touch GetTouch(int index);
  // UTF-8 text typed since the last frame.
  static const std::string& inputString();
  // Hold-to-drive: mouse button 0, any touch or Space.
  static bool primaryHeld();

  // Injection (backends, tests, autopilot). Takes effect at the next frame's start.
  static void InjectMouseButton(int button, bool down);
  static void InjectMousePosition(Vector2 pixels);
  static void InjectScroll(Vector2 delta);
  static void InjectKey(KeyCode key, bool down);
  static void InjectText(const std::string& utf8);
  static void InjectTouch(int fingerId, Vector2 pixels, bool down);
  // Screen height in pixels, for backends that report y from the top.
  static void SetScreenSize(int width, int height);
  static int screenWidth();
  static int screenHeight();

  static void BeginFrame();  // engine only
  static void Reset();       // engine only
};

}  // namespace kelvo
