// Taps on the game's UI the way a finger does: the pointer goes to the centre of a button
// found by its object name, presses, and releases on the next frame. Used by the autopilot
// (the objectives' PLAY button) and the career runner (every menu and result button), so
// whole flows run through the real buttons and never call past the UI.
//
//   autopilot::UiTapper tap;
//   if (!tap.Tap("PlayButton")) fail(tap.error());   // missing, switched off or covered
//   ... each frame end: tap.Step(); ... until !tap.busy()
#pragma once

#include <string>
#include <string_view>

#include "engine/core/math.h"

namespace kelvo {
class GameObject;
}

namespace autopilot {

struct TapTarget {
  bool ok = false;
  kelvo::Vector2 screen;  // pixels, origin bottom left
  kelvo::GameObject* object = nullptr;
  std::string error;      // why it cannot be tapped, naming the button
};

// The active object named `name` and the screen point a finger would tap: the centre of its
// rectangle, which must be on screen, interactable, and not covered by another UI element.
TapTarget LocateButton(std::string_view name);
// Whether an active object named `name` exists (a panel or button being shown).
bool IsShown(std::string_view name);

class UiTapper {
 public:
  // Starts a tap; false (see error()) when the button cannot be tapped now.
  bool Tap(std::string_view name);
  bool busy() const { return phase_ != Phase::Idle; }
  // Once per frame, at its end: injects the next step of the tap.
  void Step();
  const std::string& error() const { return error_; }
  const std::string& lastTapped() const { return name_; }

 private:
  enum class Phase { Idle, Release };
  Phase phase_ = Phase::Idle;
  kelvo::Vector2 at_;
  std::string name_;
  std::string error_;
};

}  // namespace autopilot
