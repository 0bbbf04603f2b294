// The pieces both race interfaces share, so that a level and a circuit look alike: the
// pause button, the progress bar with its markers, lap and gap pills and the ghost's name
// tag (RaceProgress), and the "FINISH" flash; and the level's first-race teaching.
#pragma once

#include "engine/core/core.h"
#include "engine/ui/ui.h"

class RaceCoach;
class ResultCard;
class HudClearance;
class RaceProgress;

namespace content {

// The round pause button in the top left corner (named `name`, for the autopilot's taps).
kelvo::Button* MakePauseButton(kelvo::Transform* parent, const char* name);

// RaceProgress on the interface's root `root` (its canvas). The bar and the pills go into
// `controls` (the in-race panel, hidden with it); the tag and the flash under the root.
RaceProgress* BuildRaceProgress(kelvo::GameObject& root, kelvo::Transform* controls);

// HudClearance on the interface's root: the timer pill `timer` and RaceProgress's bar and
// pills fade where they cover the hidden character.
HudClearance* BuildHudClearance(kelvo::GameObject& root, kelvo::RectTransform* timer, const RaceProgress& progress);

// The dim of a frozen world's panel (the result card's is lighter, to show the car).
inline constexpr kelvo::Color kDim{0.04f, 0.07f, 0.14f, 0.5f};
// A panel: a full-screen dim (holds the taps of a frozen world) with a card of `size` in
// the middle that pops in; an animated transition panel, inactive.
kelvo::GameObject* MakeDialog(kelvo::Transform* root, const char* name, kelvo::Vector2 size, kelvo::RectTransform*& card);
// An objective or result row on a card: a round icon with a glyph, a caption and the value
// (returned; the caption is the value's parent's second label).
kelvo::Text* MakeRow(kelvo::Transform* card, const char* caption, const char* glyph, kelvo::Color icon, float y,
                     float width);
// A dark pill with a currency's round icon and "+0": what a result pays.
kelvo::Text* MakeRewardPill(kelvo::Transform* card, const char* name, kelvo::Color icon, kelvo::Vector2 pos);
// A "MISSED" mark on an objective row (hidden until the count shows it).
kelvo::RectTransform* MakeMissedMark(kelvo::Transform* row);
// The result panel's end: the top bar's totals (coins, diamonds) that `count` fills, and a
// tap anywhere on the dim or the card that skips the count.
void FinishResultCard(kelvo::GameObject& panel, kelvo::RectTransform& card, ResultCard& count);

// RaceCoach on the level interface's root: the hold prompt, the flip prompt and the respawn
// hint, all under the root (they take no pointer).
RaceCoach* BuildRaceCoach(kelvo::GameObject& root);

}  // namespace content
