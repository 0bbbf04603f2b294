// The game's colours, for every screen: the menus and the race interfaces (content/ui_kit.h
// re-exports them as content::palette) and the HUD and menu components below content/ that
// colour stars and objectives at run time.
#pragma once

#include "engine/core/math.h"

namespace kelvo::palette {

inline constexpr Color kPanel = Color::Hex(0xf7f9fc);     // light panels
inline constexpr Color kInk = Color::Hex(0x243045);       // text on panels, covers, outlines
inline constexpr Color kInkSoft = Color::Hex(0x6a7891);   // secondary text
inline constexpr Color kPlay = Color::Hex(0x3ccf6e);      // the go buttons
inline constexpr Color kBlue = Color::Hex(0x3a8cf0);
inline constexpr Color kOrange = Color::Hex(0xff9a2e);
inline constexpr Color kGold = Color::Hex(0xffc928);      // coins, progress
inline constexpr Color kDiamond = Color::Hex(0x52d5ff);   // diamonds
inline constexpr Color kRed = Color::Hex(0xe8483b);       // damage, game over
inline constexpr Color kTrack = Color::Hex(0xdfe5ee);     // slider tracks
inline constexpr Color kCardOutline = Color::Hex(0xdbe4f0);  // white cards' edge
inline constexpr Color kMuted = Color::Hex(0x9aa5b5);     // quiet buttons (MENU, LOCKED), the last medal
inline constexpr Color kBadgeOutline = Color(1, 1, 1, 0.9f);  // ring round badges and icons
inline constexpr Color kTextShadow = Color(0, 0, 0, 0.25f);   // under white captions
// Stars: earned and not, in the level list and on the results; an objective met or missed.
inline constexpr Color kStarGold = Color(1, 200 / 255.0f, 46 / 255.0f, 1);
inline constexpr Color kStarLocked = Color(0.84f, 0.86f, 0.9f, 1);  // the level list's empty stars
inline constexpr Color kStarGrey = Color(0.5f, 0.5f, 0.5f, 1);      // the results' missed stars
inline constexpr Color kMet = Color(0, 1, 0, 1);
inline constexpr Color kMissed = Color(1, 0, 0, 1);

}  // namespace kelvo::palette
