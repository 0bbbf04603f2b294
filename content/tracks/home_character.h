// The hidden character of a level (the track statement `character`): a little cabin with its
// keeper by the road, a trigger zone over the road in front of it, and the dialogue panel.
#pragma once

#include "content/tracks/track.h"
#include "engine/core/core.h"

class Home;

namespace content {

// m of road the trigger zone covers: long enough that a car braking at the sight of the
// keeper can come to rest inside it.
inline constexpr float kHomeZoneLength = 24.0f;

// Builds the character beside the road at `at` (on the far side from the camera), its zone
// over the road, and its dialogue canvas; returns the Home component.
Home* BuildHomeCharacter(const TrackSample& at, float roadWidth, kelvo::Transform* root);

// The dialogue panel alone, on a canvas of its own, wired to `home` (hidden until Home shows it).
void BuildHomeDialogue(Home& home);

}  // namespace content
