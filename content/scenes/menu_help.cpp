// The help pages: how the one-touch driving works, what the stars ask and what the garage
// offers, as an endless row of pages that snaps to the page in the middle (ScrollRectSnap):
// drag it or step with the arrows HelpPrev / HelpNext.
#include "content/scenes/menu_kit.h"
#include "menus/scroll_rect_snap.h"

using namespace kelvo;

namespace content {

namespace {

struct HelpPage {
  const char* title;
  const char* text;
  Color color;
};

constexpr float kPageWidth = 900;
constexpr float kPageSpacing = 1000;  // whole units: the arrows step by exactly one page

}  // namespace

void BuildHelpScreen(MenuBuild& b) {
  Ref<MenuManager> menu(b.menu);
  GameObject* screen = MakeSubScreen(b, "HelpScreen", {1300, 760}, [menu] {
    if (MenuManager* m = menu.get()) m->hideHelp();
  });
  Transform* card = CardOf(screen);
  MakeHeader(card, "HOW TO PLAY", -30);
  // A phone is held; on a computer the mouse button or Space stands in for the finger.
#if defined(__ANDROID__)
  static constexpr const char* kDriveText =
      "Hold anywhere on the screen to drive.\nLet go to brake.\n\nThe car steers itself along the road.";
#else
  static constexpr const char* kDriveText =
      "Hold anywhere on the screen to drive:\nthe mouse button or Space on a computer.\nLet go to brake.\n\n"
      "The car steers itself along the road.";
#endif
  const HelpPage pages[] = {
      {"DRIVE", kDriveText, palette::kPlay},
      {"FLY",
       "In the air, holding turns the nose up\nand letting go turns it down.\n\nLand on all four wheels to keep going.",
       palette::kBlue},
      {"STARS",
       "Three stars per level: beat the time, pass\nevery checkpoint and stay under the damage\nlimit. Leave the "
       "road and the car comes\nback at the last checkpoint.",
       palette::kGold},
      {"GARAGE",
       "Diamonds buy cars and colours.\n100 coins spin for a random car,\nand a short video gives a free spin\nevery "
       "ten minutes.",
       palette::kOrange},
  };

  // The view: a masked strip the player drags; its container's anchor point sits under the
  // centre marker, the pages side by side inside it.
  auto* view = MakeRect(card, "HelpPages", {0.5f, 0.5f}, {0.5f, 0.5f}, {1100, 500}, {0, -50});
  view->gameObject().AddComponent<RectMask>();
  auto* hit = view->gameObject().AddComponent<Image>();
  hit->color = Color::clear();  // catches the drags between pages
  auto* centre = MakeRect(&view->transform(), "Center", {0.5f, 0.5f}, {0.5f, 0.5f}, {10, 10}, {0, 0});
  auto* strip = MakeRect(&view->transform(), "Scrollable", {0.5f, 0.5f}, {0.5f, 0.5f}, {kPageWidth, 460}, {0, 0});
  auto* scroll = view->gameObject().AddComponent<ScrollRect>();
  scroll->content = Ref<RectTransform>(strip);
  scroll->vertical = false;
  scroll->movementType = ScrollRect::MovementType::Unrestricted;
  scroll->inertia = false;  // the snap does the gliding

  auto* snap = view->gameObject().AddComponent<ScrollRectSnap>();
  snap->scrollable = Ref<RectTransform>(strip);
  snap->center = Ref<RectTransform>(centre);
  float x = 0;
  for (const HelpPage& p : pages) {
    auto* page = MakeRect(&strip->transform(), p.title, {0.5f, 0.5f}, {0.5f, 0.5f}, {kPageWidth, 440}, {x, 0});
    AddPanel(page, Color::white(), 36)->outlineColor = p.color;
    page->gameObject().GetComponent<Image>()->outlineWidth = 6;
    page->gameObject().GetComponent<Image>()->raycastTarget = false;
    auto* band = MakeRect(&page->transform(), "Band", {0.5f, 1}, {0.5f, 1}, {kPageWidth, 110}, {0, 0});
    AddPanel(band, p.color, 36, false)->raycastTarget = false;
    MakeLabel(&band->transform(), p.title, 64, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
              {kPageWidth, 110}, {0, 2});
    MakeLabel(&page->transform(), p.text, 40, palette::kInk, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
              {kPageWidth - 80, 300}, {0, -50}, FontStyle::Normal);
    snap->content.emplace_back(page);
    x += kPageSpacing;
  }

  Ref<ScrollRectSnap> snapRef(*snap);
  auto* drag = view->gameObject().AddComponent<EventTrigger>();
  drag->onBeginDrag.AddListener([snapRef](PointerEventData&) {
    if (ScrollRectSnap* s = snapRef.get()) s->StartDrag();
  });
  drag->onEndDrag.AddListener([snapRef](PointerEventData&) {
    if (ScrollRectSnap* s = snapRef.get()) s->StopDrag();
  });
  const struct {
    const char* name;
    const char* glyph;
    float x;
    int dir;
  } arrows[] = {{"HelpPrev", "<", -590, -1}, {"HelpNext", ">", 590, 1}};
  for (const auto& a : arrows) {
    // moveTo(1) brings the page one spacing to the right into the middle.
    Button* button = MakeRoundButton(card, a.name, a.glyph, palette::kBlue, {0.5f, 0.5f}, {a.x, -50}, 96);
    const int dir = a.dir;
    button->onClick.AddListener([snapRef, dir] {
      if (ScrollRectSnap* s = snapRef.get()) s->moveTo(dir);
    });
  }
  b.menu.help = Ref<GameObject>(screen);
}

}  // namespace content
