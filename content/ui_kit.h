// The game's look for UI built in code: rectangles, rounded panels, labels and pill buttons.
// Screens and demos share these so that every screen has the same shapes and shadows.
#pragma once

#include <memory>
#include <string>

#include "engine/ui/ui.h"

namespace content {

// The menus' palette.
namespace palette {
inline constexpr kelvo::Color kPanel = kelvo::Color::Hex(0xf7f9fc);     // light panels
inline constexpr kelvo::Color kInk = kelvo::Color::Hex(0x243045);       // text on panels, covers, outlines
inline constexpr kelvo::Color kInkSoft = kelvo::Color::Hex(0x6a7891);   // secondary text
inline constexpr kelvo::Color kPlay = kelvo::Color::Hex(0x3ccf6e);      // the go buttons
inline constexpr kelvo::Color kBlue = kelvo::Color::Hex(0x3a8cf0);
inline constexpr kelvo::Color kOrange = kelvo::Color::Hex(0xff9a2e);
inline constexpr kelvo::Color kGold = kelvo::Color::Hex(0xffc928);      // coins, progress
inline constexpr kelvo::Color kDiamond = kelvo::Color::Hex(0x52d5ff);   // diamonds
inline constexpr kelvo::Color kRed = kelvo::Color::Hex(0xe8483b);       // damage, game over
inline constexpr kelvo::Color kTrack = kelvo::Color::Hex(0xdfe5ee);     // slider tracks
inline constexpr kelvo::Color kCardOutline = kelvo::Color::Hex(0xdbe4f0);  // white cards' edge
inline constexpr kelvo::Color kMuted = kelvo::Color::Hex(0x9aa5b5);     // quiet buttons (MENU, LOCKED), the last medal
inline constexpr kelvo::Color kBadgeOutline = kelvo::Color(1, 1, 1, 0.9f);  // ring round badges and icons
inline constexpr kelvo::Color kTextShadow = kelvo::Color(0, 0, 0, 0.25f);  // under white captions
}  // namespace palette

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
