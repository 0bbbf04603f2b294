// The welcome screen: the game's logo, how to play in one line, and the help, credits and
// support buttons.
#include "content/scenes/menu_kit.h"

using namespace kelvo;

namespace content {

// Builds the welcome screen's title, hint strip and three buttons, then hands the screen's root
// object to the MenuManager as logoMenu, the field it uses to open and close the screen.
void BuildWelcomeScreen(MenuBuild& b) {
  GameObject* screen = MakeScreen(b, "WelcomeScreen", kScreenSize, kScreenCentre, false);
  Transform* t = &screen->transform();
  Text* logo = MakeLabel(t, "KELVO RALLY", 190, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
                         {1600, 240}, {0, 150});
  logo->outlineColor = palette::kInk;
  logo->outlineWidth = 7;
  logo->shadowColor = Color(0, 0, 0, 0.3f);
  logo->shadowOffset = {0, -12};
  auto* strip = MakeRect(t, "Hint", {0.5f, 0.5f}, {0.5f, 0.5f}, {1120, 86}, {0, -5});
  AddPanel(strip, Color(0.08f, 0.14f, 0.3f, 0.5f), 43, false);
  MakeLabel(&strip->transform(), "hold to drive  -  release to brake  -  hold in the air to flip", 40, Color::white(),
            TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f}, {1100, 86}, {0, 0}, FontStyle::Normal);

  // The operations are member-function pointers of MenuManager, so a new button needs only a new
  // row here, with a free x.
  const struct {
    const char* caption;
    const char* name;
    void (MenuManager::*op)();
    float x;
  } buttons[] = {
      {"HELP", "HelpButton", &MenuManager::showHelp, -330},
      {"CREDITS", "CreditsButton", &MenuManager::showCredits, 0},
      {"SUPPORT", "SupportButton", &MenuManager::support, 330},
  };
  // The buttons stand 330 units apart and are 290 wide, which leaves a gap of 40; a longer row
  // needs new x values to stay centred.
  for (const auto& e : buttons)
    Bind(Named(MakePillButton(t, e.caption, palette::kBlue, {0.5f, 0.5f}, {290, 96}, {e.x, -150}, 42), e.name), b.menu,
         e.op);
  b.menu.logoMenu = Ref<GameObject>(screen);
}

}  // namespace content
