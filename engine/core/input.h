// Input: the pointer (mouse button 0 or any touch), keys and typed text. Backends and tests
// feed it through the Inject* calls; game code reads it.
//
// TIMES
//   Every event carries its moment on the backend's clock (Time::frameRealtime,
//   fixedStepRealtime): the platform's own event timestamp, or a time the caller gives, or
//   by default "now" (inside a fixed step that step's moment, else the end of the frame).
//   Events stamped later wait for their time, so a test can lay out a whole timeline ahead.
//
// TWO READERS
//   Frame code (Update, UI) reads the input as it stood at the end of the frame's interval.
//   Fixed-step code (FixedUpdate, physics callbacks) reads it as it stood at the step's own
//   moment, whatever frame happened to run the step: that is what keeps a race the same at
//   every frame rate. For both, presses and releases are never lost: a press and release
//   between two latches read as GetMouseButtonDown and GetMouseButtonUp, and as held, at the
//   next one. While the world is frozen (no steps run) the step reader keeps up with the
//   state but drops the edges.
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
  // UTF-8 text typed since the last frame, with a '\b' for each Backspace press in its place
  // among the characters.
  static const std::string& inputString();
  // Hold-to-drive: mouse button 0, any touch or Space.
  static bool primaryHeld();

  // Injection (backends, tests, autopilot). `at`: the event's moment on the backend clock,
  // s; < 0 for now. Read by the first frame and the first step whose moment it has reached.
  static void InjectMouseButton(int button, bool down, double at = -1);
  static void InjectMousePosition(Vector2 pixels, double at = -1);
  static void InjectScroll(Vector2 delta, double at = -1);
  static void InjectKey(KeyCode key, bool down, double at = -1);
  static void InjectText(const std::string& utf8, double at = -1);
  static void InjectTouch(int fingerId, Vector2 pixels, bool down, double at = -1);
  // Every button, key and finger lets go (the window lost the focus: the release will never
  // arrive).
  static void ReleaseAll(double at = -1);
  // Screen height in pixels, for backends that report y from the top.
  static void SetScreenSize(int width, int height);
  static int screenWidth();
  static int screenHeight();

  static void BeginFrame();      // engine only: after Time's BeginFrame
  static void BeginFixedStep();  // engine only: after Time's BeginFixedStep
  static void SettleSteps();     // engine only: a frozen frame (no steps)
  static void Reset();           // engine only
};

}  // namespace kelvo
