// Hides the mouse cursor while a race runs (the whole window is the pedal) and brings it
// back for the race's cards (objectives, pause, results) and when the scene goes.
#pragma once

#include "engine/core/core.h"

namespace content {

class RaceCursor : public kelvo::Behaviour {
 public:
  void Update() override;
  void OnDisable() override;

 private:
  int shown_ = -1;  // -1 not set yet
  void Show(bool visible);
};

}  // namespace content
