// The pieces both race interfaces share, so that a level and a circuit look alike: the
// pause button, the progress bar with its markers, lap and gap pills and the ghost's name
// tag (RaceProgress), and the "FINISH" flash.
#pragma once

#include "engine/core/core.h"
#include "engine/ui/ui.h"

class RaceProgress;

namespace content {

// The round pause button in the top left corner (named `name`, for the autopilot's taps).
kelvo::Button* MakePauseButton(kelvo::Transform* parent, const char* name);

// RaceProgress on the interface's root `root` (its canvas). The bar and the pills go into
// `controls` (the in-race panel, hidden with it); the tag and the flash under the root.
RaceProgress* BuildRaceProgress(kelvo::GameObject& root, kelvo::Transform* controls);

}  // namespace content
