// HudClearance: the race HUD's top parts (timer, progress bar, lap and gap pills) fade out
// where they cover what a player should see of the scene: the objects tagged kKeepInView (the
// hidden character's keeper). The top of the view is the far roadside, where the keeper
// stands, and a car stopped in the keeper's zone has it under the timer for some metres; the
// HUD gives way there and comes back once the keeper is clear of it.
//
// Each part fades on its own (a CanvasGroup on it), from its own alpha to fadedAlpha over
// fadeSeconds and back; while a part is clear and not fading it is left alone, so the panels'
// own show and hide animations keep their alpha.
#pragma once

#include <vector>

#include "engine/core/core.h"
#include "engine/ui/ui.h"

class HudClearance : public kelvo::Behaviour {
 public:
  static constexpr const char* kKeepInView = "KeepInView";

  // ---- scene data (the interface's builder sets them) ----
  std::vector<kelvo::Ref<kelvo::RectTransform>> parts;
  float fadedAlpha = 0.25f;  // the timer still reads, faintly
  float fadeSeconds = 0.2f;
  float margin = 12;  // screen pixels around a part that count as covering

  // ---- what the last frame did (tests read it) ----
  int covering = 0;  // parts over a kept object

  void Start() override;
  void LateUpdate() override;

 private:
  std::vector<kelvo::Ref<kelvo::GameObject>> kept_;
  std::vector<float> fade_;  // per part: 1 clear .. 0 faded
};
