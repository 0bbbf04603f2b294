// Animated panels: the "open" and "close" clips every transition panel carries, with the
// event at their last frame that ends the transition.
#pragma once

#include <memory>

#include "engine/core/core.h"

namespace content {

struct PanelAnimation {
  float openSeconds = 0.35f;
  float closeSeconds = 0.35f;
  bool fade = true;   // alpha 0 -> 1 on open, 1 -> 0 on close
  bool scale = false; // pop in from 0.85 and out to 0.85
};

// Adds an Animator with the states "idle", "open" and "close" to `panel`; both clips call
// MenuTransitonManager::onEnd on the panel at their last frame.
kelvo::Animator& AddPanelAnimator(kelvo::GameObject& panel, const PanelAnimation& anim = {});

// A full-screen cover: "open" reveals the screen (cover fades out), "close" hides it.
// With a CanvasGroup on the cover, it blocks the pointer only while it can be seen.
kelvo::Animator& AddCoverAnimator(kelvo::GameObject& cover, float seconds = 0.5f);

// A screen whose transition is a cover over it: the Animator sits on `screen` (where its
// MenuTransitonManager is) and fades `cover`, a direct child drawn last, away on "open" and
// back on "close". The screen itself stays visible and interactive under the cover.
kelvo::Animator& AddChildCoverAnimator(kelvo::GameObject& screen, kelvo::GameObject& cover, float seconds = 0.45f);

}  // namespace content
