// "Levels/MainMenu": the one builder of the main-menu scene. It makes the canvas with the
// MenuManager, the root screen (title and currency pills along the top, the navigation bar
// along the bottom, the cover over everything) and runs the screens' builders; each
// screen's layout is in its own file content/scenes/menu_<screen>.cpp (menu_screens.h).
#include "content/scenes/scenes_internal.h"

#include <string>

#include "content/panels.h"
#include "content/scenes/menu_kit.h"
#include "content/scenes/menu_screens.h"
#include "ads/ad_manager.h"
#include "flow/flow.h"

using namespace kelvo;

namespace content {
namespace {

using namespace palette;

const Color kPillBack = Color(0.08f, 0.14f, 0.3f, 0.55f);

// While a banner stands along the bottom of the screen, the menu's root shrinks towards the
// top so that nothing of it lies under the banner (the nav bar's buttons would be covered).
class BannerSpace : public Behaviour {
 public:
  Ref<RectTransform> root;
  float bannerHeight = 160;  // canvas units of the banner's strip and its margin at the bottom
  void Update() override {
    RectTransform* r = root.get();
    if (!r) return;
    AdManager* ads = AdManager::instance.get();
    const float h = r->rect().height;
    const float s = ads && ads->banner && h > bannerHeight ? (h - bannerHeight) / h : 1.0f;
    if (r->transform().localScale().x != s) r->transform().SetLocalScale({s, s, 1});
  }
};

// A currency pill: a round icon and the amount. Returns the amount's text.
Text* MakeCurrencyPill(Transform* parent, const char* name, Color icon, float x) {
  auto* pill = MakeRect(parent, name, {1, 1}, {1, 1}, {300, 84}, {x, -40});
  AddPanel(pill, kPillBack, 42, false);
  auto* iconRect = MakeRect(&pill->transform(), "Icon", {0, 0.5f}, {0, 0.5f}, {64, 64}, {10, 0});
  auto* iconImg = AddPanel(iconRect, icon, 32, false);
  iconImg->shade = 0.25f;
  iconImg->outlineColor = kBadgeOutline;
  iconImg->outlineWidth = 4;
  return MakeLabel(&pill->transform(), "0", 46, Color::white(), TextAnchor::MiddleRight, {0.5f, 0.5f}, {0.5f, 0.5f},
                   {260, 84}, {-10, 0});
}

void BuildTopBar(MenuManager& menu, Transform* root) {
  auto* logo = MakeLabel(root, "KELVO RALLY", 64, Color::white(), TextAnchor::MiddleLeft, {0, 1}, {0, 1}, {700, 100},
                         {50, -32});
  logo->gameObject().name = "TopLogo";
  logo->outlineColor = Color::Hex(0x1d3b73);
  logo->outlineWidth = 4;
  logo->shadowColor = Color(0.05f, 0.12f, 0.3f, 0.45f);
  logo->shadowOffset = {0, -5};
  Text* title = MakeLabel(root, "WELCOME", 56, Color::white(), TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1},
                          {800, 100}, {0, -32});
  title->gameObject().name = "MenuTitle";
  title->shadowColor = Color(0.05f, 0.12f, 0.3f, 0.45f);
  title->shadowOffset = {0, -4};
  menu.menuName = Ref<Text>(title);
  menu.coinsA = Ref<Text>(MakeCurrencyPill(root, "Coins", kGold, -370));
  menu.coinsB = Ref<Text>(MakeCurrencyPill(root, "Diamonds", kDiamond, -50));
}

// The navigation bar: options at the left, garage, play and multiplayer in the middle, exit
// at the right.
Transform* BuildNavBar(MenuManager& menu, Transform* root) {
  auto* bar = MakeRect(root, "NavBar", {0.5f, 0}, {0.5f, 0}, {1920, 200}, {0, 0});
  Transform* t = &bar->transform();
  Bind(Named(MakeRoundButton(t, "OptionsButton", "=", kInk, {0, 0}, {50, 50}, 110), "OptionsButton"), menu,
       &MenuManager::options);
  Bind(Named(MakePillButton(t, "GARAGE", kBlue, {0.5f, 0}, {340, 110}, {-440, 100}), "GarageButton"), menu,
       &MenuManager::car);
  Bind(Named(MakePillButton(t, "PLAY", kPlay, {0.5f, 0}, {440, 140}, {0, 110}, 66), "PlayButton"), menu,
       &MenuManager::level);
  Bind(Named(MakeRoundButton(t, "ExitButton", "X", kOrange, {1, 0}, {-50, 50}, 110), "ExitButton"), menu,
       &MenuManager::showExit);
  return t;
}

void BuildMenu(SceneBuildContext& ctx) {
  GameObject* canvasObject = GameObject::Create("MainMenu");
  canvasObject->AddComponent<Canvas>()->fitReference = true;  // 4:3 to 21:9 without a cut
  canvasObject->AddComponent<RectTransform>();
  MenuManager* menu = canvasObject->AddComponent<MenuManager>();
  Transform* canvas = &canvasObject->transform();
  AddSkyBackdrop(canvas);

  auto* rootRect = MakeRect(canvas, "MenuRoot", {0.5f, 0.5f}, {0.5f, 1}, {0, 0}, {0, 0});
  rootRect->Stretch();
  canvasObject->AddComponent<BannerSpace>()->root = Ref<RectTransform>(rootRect);
  GameObject& root = rootRect->gameObject();
  root.AddComponent<MenuTransitonManager>();
  menu->mainMenu = Ref<GameObject>(&root);

  BuildTopBar(*menu, &root.transform());
  Transform* nav = BuildNavBar(*menu, &root.transform());

  MenuBuild b{ctx, *menu, &root.transform(), nav};
  for (MenuScreenBuilder build : kMenuScreens) build(b);

  // The cover over everything, drawn last: the root screen's transition.
  auto* cover = MakeRect(&root.transform(), "Cover", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  cover->Stretch();
  cover->gameObject().AddComponent<Image>()->color = kInk;
  AddChildCoverAnimator(root, cover->gameObject(), 0.45f);
}

}  // namespace

void BuildMainMenuScene(SceneBuildContext& ctx) { BuildMenu(ctx); }

}  // namespace content
