// The game's look for UI built in code: rectangles, rounded panels, labels and pill buttons.
// Screens and demos share these so that every screen has the same shapes and shadows.
#pragma once

#include <memory>
#include <string>

#include "engine/ui/ui.h"
#include "flow/palette.h"

namespace content {

// The game's palette (flow/palette.h).
namespace palette = kelvo::palette;

// A UI object under `parent` anchored at one point, and a label (engine/ui).
using kelvo::MakeLabel;
using kelvo::MakeRect;
// A rounded panel on `rt`, with a soft drop shadow unless `shadow` is false.
kelvo::Image* AddPanel(kelvo::RectTransform* rt, kelvo::Color c, float radius, bool shadow = true);
// Makes `t` one line that fits its rectangle by its rendered width: it shrinks down to
// `minScale` of its size, then ends with "…" (names of any length, never cut mid-glyph).
kelvo::Text* FitOneLine(kelvo::Text* t, float minScale = 0.7f);
// A pill-shaped button with a white caption that shrinks a little when pressed.
kelvo::Button* MakePillButton(kelvo::Transform* parent, const std::string& caption, kelvo::Color c, kelvo::Vector2 anchor,
                              kelvo::Vector2 size, kelvo::Vector2 pos, float fontSize = 48);

// A full-screen sky with rolling green hills along the bottom: the menus' backdrop.
void AddSkyBackdrop(kelvo::Transform* canvas);

// A slider drawn as a rounded track with a fill and a round handle, anchored by its left
// edge at `pos` from the parent's top left; with `asSwitch` it is an on/off switch (whole
// numbers 0 and 1).
kelvo::Slider* MakeSlider(kelvo::Transform* parent, kelvo::Vector2 pos, kelvo::Vector2 size, float value, bool asSwitch);

// A white anti-aliased five-pointed star (tint it with the image colour): level ratings.
std::shared_ptr<kelvo::Texture2D> StarTexture();

}  // namespace content
