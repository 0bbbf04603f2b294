// The music and sound switches a paused race carries: two small buttons that read "MUSIC ON"
// or "MUSIC OFF" (the same for sound); a press flips the player's stored choice, saves it
// and applies it at once (music at the paused volume).
#pragma once

#include "engine/core/core.h"

namespace content {

// Adds the two switches under `parent` at `pos` (anchored at the parent's bottom centre);
// returns their holder, inactive: the caller shows it while the race is paused.
kelvo::GameObject* AddSoundSwitches(kelvo::Transform* parent, kelvo::Vector2 pos);

}  // namespace content
