// Shapes shared by the main menu's screens (on top of content/ui_kit.h).
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "content/scenes/menu_screens.h"
#include "content/ui_kit.h"

namespace content {

// The area between the top bar and the navigation bar, in canvas units from the centre.
inline constexpr kelvo::Vector2 kScreenSize{1640, 700};
inline constexpr kelvo::Vector2 kScreenCentre{0, 10};

// A first-rank screen: a rounded light card of `size` at `pos` (from the centre), inactive,
// with a MenuTransitonManager and a springy "open"/"close". `card` false: no background.
kelvo::GameObject* MakeScreen(MenuBuild& b, const char* name, kelvo::Vector2 size = kScreenSize,
                              kelvo::Vector2 pos = kScreenCentre, bool card = true);
// A sub-screen: a dimmed full screen that holds taps with a card of `size` in the middle and
// a round close button in its corner that runs `onClose`. Returns the root (inactive); the
// card is its child "Card".
kelvo::GameObject* MakeSubScreen(MenuBuild& b, const char* name, kelvo::Vector2 size, std::function<void()> onClose);
kelvo::Transform* CardOf(kelvo::GameObject* subScreen);

// A screen's header line at the top of `parent`.
kelvo::Text* MakeHeader(kelvo::Transform* parent, const std::string& text, float y = -30);

// A round button with a one- or two-letter glyph (close "X", back "<").
kelvo::Button* MakeRoundButton(kelvo::Transform* parent, const char* name, const std::string& glyph, kelvo::Color c,
                               kelvo::Vector2 anchor, kelvo::Vector2 pos, float size = 96);

// Names a button's object (the autopilot finds buttons by object name).
kelvo::Button* Named(kelvo::Button* b, const char* name);

// Binds a click to a MenuManager operation (the menu may be gone by then).
void Bind(kelvo::Button* b, MenuManager& menu, void (MenuManager::*op)());
void Bind(kelvo::Button* b, MenuManager& menu, std::function<void(MenuManager&)> action);

// A row of an options list: a label at the left and an on/off switch at the right, whose
// changes run `op`. `onAtZero`: the switch's 0 means on (drawn at the right, green). Returns
// the row (the switch object; its Slider is the child "<name>Switch").
kelvo::GameObject* MakeSwitchRow(kelvo::Transform* parent, const char* name, const std::string& label, float y,
                                 bool onAtZero, MenuManager& menu, void (MenuManager::*op)(), float x = 0,
                                 float width = 900);
// A row with a label and a level slider (0..1) whose changes run `op`.
kelvo::Slider* MakeLevelRow(kelvo::Transform* parent, const char* name, const std::string& label, float x, float y,
                            float width, MenuManager& menu, void (MenuManager::*op)());

// The navigation bar's buttons named `buttons` ("PlayButton", "MultiplayerButton") stand
// hidden while `screen` is open: what they open is already there, or has nothing to do there.
void HideNavWhileOpen(MenuBuild& b, kelvo::GameObject* screen, std::initializer_list<const char*> buttons);

// A "coming soon" card for a screen whose content is not in this build yet.
void AddComingSoon(kelvo::Transform* parent, const std::string& title, const std::string& line, MenuManager& menu);

}  // namespace content
