// The multiplayer entry of the navigation bar: an orange button that opens the multiplayer
// screen and pulses ("Blink") while the player has finished level 10 without an online name.
#include <memory>

#include "content/scenes/menu_kit.h"

using namespace kelvo;

namespace content {

void BuildMultiplayerEntry(MenuBuild& b) {
  Button* button = Named(MakePillButton(b.navBar, "MULTIPLAYER", palette::kOrange, {0.5f, 0}, {400, 110}, {470, 100}, 42),
                         "MultiplayerButton");
  Bind(button, b.menu, &MenuManager::circuit);
  GameObject& go = button->gameObject();
  auto* animator = go.AddComponent<Animator>();
  auto idle = std::make_shared<AnimationClip>();
  idle->name = "idle";
  idle->Scale({{0.0f, {1, 1, 1}}});
  auto blink = std::make_shared<AnimationClip>();
  blink->name = "blink";
  blink->length = 1.0f;
  blink->loop = true;
  blink->Scale({{0.0f, {1, 1, 1}}, {0.5f, {1.1f, 1.1f, 1}, Ease::InOut}, {1.0f, {1, 1, 1}, Ease::InOut}});
  animator->AddState("idle", idle);
  animator->AddState("blink", blink);
  animator->SetDefaultState("idle");
  animator->AddTransition("idle", "blink", "Blink", true);
  animator->AddTransition("blink", "idle", "Blink", false);
  b.menu.onlineButton = Ref<Animator>(animator);
}

}  // namespace content
