// The garage screen (carMenu): a 3D showroom where the eight cars turn on their stands (the
// CarSelector carousel), and around it the car's name, state and character bars, the colour
// row, the buy and select buttons, the prize spin and the free spin of the rewarded ad, with
// their dialogs and the payout toast.
//
// The showroom is a 3D stage of the menu scene drawn by its own camera behind the UI, so
// while the garage is open the menu's painted backdrop steps aside (GarageView).
//
// Buttons carry unique object names for the autopilot: GaragePrev, GarageNext,
// GarageColor0..4, GarageBuy, GarageSelect, BuyConfirm, BuyCancel, GarageSpin, SpinRun,
// SpinCancel, GarageFreeSpin, AdWatch, AdCancel.
#include <memory>
#include <string>

#include "content/cars/cars.h"
#include "content/cars/character.h"
#include "content/panels.h"
#include "content/scenes/menu_kit.h"
#include "engine/render/render.h"
#include "menus/car_selector.h"
#include "notify/notifications.h"

using namespace kelvo;

namespace content {
namespace {

using namespace palette;

const Color kShowroomFloor = Color::Hex(0x23314d);
const Color kStand = Color::Hex(0x56698c);
const Color kStandRim = kDiamond;

// While the garage screen is up: the showroom stage and its camera run, the menu's painted
// sky and hills (which would cover the 3D) are off.
class GarageView : public Behaviour {
 public:
  Ref<GameObject> stage;
  std::vector<Ref<GameObject>> backdrop;
  Ref<CarSelector> selector;
  void OnEnable() override { Show(true); }
  void OnDisable() override { Show(false); }
  // The colour shown stands out in the colour row.
  void Update() override {
    CarSelector* sel = selector.get();
    if (!sel) return;
    for (size_t i = 0; i < sel->colors.size(); ++i)
      if (Image* swatch = sel->colors[i].get())
        if (Transform* holder = swatch->transform().parent()) {
          const float s = int(i) == sel->selectedTexture ? 1.18f : 1.0f;
          holder->SetLocalScale({s, s, 1});
        }
  }

 private:
  void Show(bool garage) {
    if (GameObject* s = stage.get()) s->SetActive(garage);
    // The welcome screen's stage may be opening as the garage closes: it keeps the 3D view.
    GameObject* welcome = GameObject::Find("WelcomeStage");
    const bool otherStage = welcome && welcome->activeSelf();
    for (auto& b : backdrop)
      if (GameObject* o = b.get()) o->SetActive(!garage && !otherStage);
  }
};

// [SECTION] 3D showroom

std::shared_ptr<Texture2D> Silhouette() {
  // Not quite black, so the unlit side of a locked car still reads against the floor.
  auto tex = std::make_shared<Texture2D>(4, 4, Color::Hex(0x141a24));
  tex->name = "silhouette";
  tex->Apply();
  return tex;
}

GameObject* Stand(Transform* parent, const char* name, Vector3 pos, float radius, bool centre) {
  GameObject* stand = GameObject::Create(name, parent);
  stand->transform().SetLocalPosition(pos);
  auto top = Material::Create(std::string(name) + " top", kStand);
  CreateMeshObject("disc", Mesh::Cylinder(radius, 0.24f, 40), top, &stand->transform())
      ->transform()
      .SetLocalPosition({0, -0.12f, 0});
  auto rim = Material::Create(std::string(name) + " rim", centre ? kStandRim : Color::Hex(0x9fb0c8));
  CreateMeshObject("rim", Mesh::Cylinder(radius * 1.06f, 0.12f, 40), rim, &stand->transform())
      ->transform()
      .SetLocalPosition({0, -0.2f, 0});
  return stand;
}

// The stage: floor, five stands at the slots' rest positions, light and camera. Returns the
// selector object (its local x axis runs to the screen's left, so `next` brings the next car
// in from the right).
CarSelector* BuildStage(GameObject* stage) {
  Transform* t = &stage->transform();
  stage->transform().SetPosition({0, -100, 0});  // away from anything else the scene may hold

  GameObject* cam = GameObject::Create("GarageCamera", t);
  cam->transform().SetLocalPosition({0, 4.5f, -14.0f});
  cam->transform().LookAt(stage->transform().TransformPoint({0, -0.9f, 0}));
  auto* camera = cam->AddComponent<Camera>();
  camera->fieldOfView = 30;
  camera->nearClipPlane = 0.5f;
  camera->farClipPlane = 200;
  camera->skyTop = Color::Hex(0x1d3b73);
  camera->skyHorizon = Color::Hex(0x5d8fd6);
  camera->skyGround = Color::Hex(0x22304a);

  GameObject* light = GameObject::Create("GarageLight", t);
  light->transform().SetLocalRotation(Quaternion::Euler(48, 35, 0));
  light->AddComponent<Light>()->intensity = 1.05f;

  auto floorMat = Material::Create("showroom floor", kShowroomFloor);
  CreateMeshObject("Floor", Mesh::Cylinder(60, 0.2f, 64), floorMat, t)->transform().SetLocalPosition({0, -0.72f, 0});
  // A lighter pool of floor around the centre stand, where the showroom's light falls.
  auto poolMat = Material::Create("showroom pool", Color::Hex(0x34466a));
  CreateMeshObject("Pool", Mesh::Cylinder(7.5f, 0.2f, 64), poolMat, t)->transform().SetLocalPosition({0, -0.7f, 0});

  GameObject* selectorObject = GameObject::Create("CarSelector", t);
  selectorObject->transform().SetLocalRotation(Quaternion::Euler(0, 180, 0));
  auto* selector = selectorObject->AddComponent<CarSelector>();
  // Stands under the five rest positions; the centre car stands at full size on the big one.
  const float wheelBottom = -0.58f;
  for (int i = 0; i < 5; ++i) {
    const float scale = i == 2 ? 1.0f : 0.5f;
    Stand(&selectorObject->transform(), i == 2 ? "CentreStand" : "SideStand",
          {selector->step * float(i - 2), wheelBottom * scale, 0}, i == 2 ? 3.1f : 1.5f, i == 2);
  }
  // One slot: a turntable; the pooled car model hangs below it.
  selector->showcaseItem = std::make_shared<Prefab>("ShowcaseItem", [](GameObject& slot) {
    slot.AddComponent<ShowcaseItem>();
    slot.AddComponent<Turntable>();
    slot.transform().SetLocalRotation(Quaternion::Euler(0, -35, 0));
  });
  selector->blackTexture = Silhouette();
  selector->characters = CarCharacters(CarDesigns());
  return selector;
}

// [SECTION] UI

// A small round currency icon (gold coin or blue diamond) left of `x`.
void Icon(Transform* parent, Color c, Vector2 anchor, Vector2 pos, float size) {
  auto* rt = MakeRect(parent, "Icon", anchor, {0.5f, 0.5f}, {size, size}, pos);
  auto* img = AddPanel(rt, c, size * 0.5f, false);
  img->shade = 0.25f;
  img->outlineColor = kBadgeOutline;
  img->outlineWidth = 3;
}

Button* Wire(Button* b, const char* name, Ref<CarSelector> sel, void (CarSelector::*op)()) {
  b->gameObject().name = name;
  b->onClick.AddListener([sel, op] {
    if (CarSelector* s = sel.get()) (s->*op)();
  });
  return b;
}

// A bar with its label: the track and the fill (a filled image the selector sets).
Image* CharacterBar(Transform* card, const char* label, float y, Color c) {
  MakeLabel(card, label, 30, kInkSoft, TextAnchor::MiddleLeft, {0, 1}, {0, 0.5f}, {140, 40}, {34, y});
  auto* track = MakeRect(card, "Track", {0, 1}, {0, 0.5f}, {180, 22}, {170, y});
  AddPanel(track, palette::kTrack, 11, false);
  auto* fill = MakeRect(&track->transform(), "Fill", {0, 0.5f}, {0, 0.5f}, {180, 22}, {0, 0});
  auto* img = AddPanel(fill, c, 11, false);
  img->type = Image::Type::Filled;
  img->fillAmount = 0.5f;
  return img;
}

void BuildInfoCard(Transform* screen, CarSelector& sel) {
  auto* card = MakeRect(screen, "CarInfo", {0, 0.5f}, {0, 0.5f}, {390, 560}, {20, 60});
  AddPanel(card, Color(kPanel.r, kPanel.g, kPanel.b, 0.94f), 34);
  Transform* c = &card->transform();
  // Inside the card's margins whatever the name's length ("DUNE HOPPER").
  sel.carname = Ref<Text>(
      FitOneLine(MakeLabel(c, "", 54, kInk, TextAnchor::MiddleLeft, {0, 1}, {0, 1}, {330, 70}, {30, -22}), 0.6f));
  auto* badge = MakeRect(c, "StateBadge", {0, 1}, {0, 1}, {200, 50}, {30, -98});
  AddPanel(badge, kInk, 25, false);
  sel.carState = Ref<Text>(MakeLabel(&badge->transform(), "", 28, Color::white(), TextAnchor::MiddleCenter,
                                     {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 50}, {0, 1}));
  sel.speedBar = Ref<Image>(CharacterBar(c, "SPEED", -200, kOrange));
  sel.gripBar = Ref<Image>(CharacterBar(c, "GRIP", -262, kPlay));
  sel.airBar = Ref<Image>(CharacterBar(c, "AIR", -324, kBlue));
}

void BuildColourRow(Transform* screen, CarSelector& sel) {
  Ref<CarSelector> ref(sel);
  for (int i = 0; i < kColorsPerCar; ++i) {
    const float x = (float(i) - 2.0f) * 112.0f;
    auto* holder = MakeRect(screen, "Swatch", {0.5f, 0}, {0.5f, 0.5f}, {96, 96}, {x, 90});
    auto* ring = AddPanel(holder, Color::white(), 50);
    ring->shadowColor = Color(0, 0, 0, 0.3f);
    auto* button = holder->gameObject().AddComponent<Button>();
    button->pressedScale = 0.9f;
    button->gameObject().name = "GarageColor" + std::to_string(i);
    button->onClick.AddListener([ref, i] {
      if (CarSelector* s = ref.get()) s->selectColor(i);
    });
    auto* swatch = MakeRect(&holder->transform(), "Colour", {0.5f, 0.5f}, {0.5f, 0.5f}, {78, 78}, {0, 0});
    auto* img = AddPanel(swatch, Color::white(), 39, false);
    img->shade = 0.22f;
    img->raycastTarget = false;
    sel.colors.emplace_back(img);
  }
}

void BuildShopButtons(Transform* screen, CarSelector& sel) {
  // Inside the info card, under the bars.
  for (int i = 0; i < screen->childCount(); ++i)
    if (screen->GetChild(i)->gameObject().name == "CarInfo") screen = screen->GetChild(i);
  Ref<CarSelector> ref(sel);
  // Select: a holder with the button inside (the selector switches its interactable state).
  auto* holder = MakeRect(screen, "SelectHolder", {0.5f, 0}, {0.5f, 0.5f}, {330, 104}, {0, 80});
  Button* select = Wire(MakePillButton(&holder->transform(), "SELECT", kPlay, {0.5f, 0.5f}, {330, 104}, {0, 0}, 48),
                        "GarageSelect", ref, &CarSelector::submit);
  // The car in use is a state, not a greyed button: a calm blue under "IN USE".
  select->colors.disabledColor = Color(0.45f, 0.62f, 1.0f, 1);
  sel.selectCaption = Ref<Text>(select->gameObject().GetComponentInChildren<Text>(true));
  // A prize car not owned: how to win it, where the buttons stand for other cars.
  sel.prizeHint = Ref<Text>(MakeLabel(screen, "", 28, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 0}, {0.5f, 0.5f},
                                      {340, 110}, {0, 80}, FontStyle::Normal));
  sel.prizeHint->gameObject().SetActive(false);
  sel.selectButton = Ref<GameObject>(&holder->gameObject());

  Button* buy = Wire(MakePillButton(screen, "", kBlue, {0.5f, 0}, {330, 104}, {0, 80}, 48), "GarageBuy", ref,
                     &CarSelector::showBuy);
  Transform* b = &buy->transform();
  MakeLabel(b, "BUY", 48, Color::white(), TextAnchor::MiddleLeft, {0, 0.5f}, {0, 0.5f}, {150, 104}, {36, 2});
  Icon(b, kDiamond, {1, 0.5f}, {-132, 0}, 42);
  sel.price = Ref<Text>(MakeLabel(b, "0", 48, Color::white(), TextAnchor::MiddleRight, {1, 0.5f}, {1, 0.5f},
                                  {100, 104}, {-30, 2}));
  sel.buyButton = Ref<GameObject>(&buy->gameObject());
}

// The spin button pulses ("Blink") while the coins for a spin are there.
Animator* AddBlink(GameObject& button) {
  auto* anim = button.AddComponent<Animator>();
  auto idle = std::make_shared<AnimationClip>();
  idle->name = "idle";
  idle->length = 0.2f;
  idle->Scale({{0, {1, 1, 1}}, {0.2f, {1, 1, 1}}});
  auto blink = std::make_shared<AnimationClip>();
  blink->name = "blink";
  blink->length = 0.9f;
  blink->loop = true;
  blink->Scale({{0, {1, 1, 1}}, {0.45f, {1.08f, 1.08f, 1}}, {0.9f, {1, 1, 1}}});
  anim->AddState("idle", idle);
  anim->AddState("blink", blink);
  anim->SetDefaultState("idle");
  anim->AddTransition("idle", "blink", "Blink", true);
  anim->AddTransition("blink", "idle", "Blink", false);
  return anim;
}

void BuildOffers(Transform* screen, CarSelector& sel) {
  Ref<CarSelector> ref(sel);
  auto* card = MakeRect(screen, "Offers", {1, 0.5f}, {1, 0.5f}, {390, 560}, {-20, 60});
  AddPanel(card, Color(kPanel.r, kPanel.g, kPanel.b, 0.94f), 34);
  Transform* c = &card->transform();
  MakeLabel(c, "PRIZE SPIN", 44, kInk, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1}, {360, 60}, {0, -26});
  MakeLabel(c, "Win a random car!", 32, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1}, {360, 44},
            {0, -88}, FontStyle::Normal);
  Button* spin = Wire(MakePillButton(c, "", kOrange, {0.5f, 1}, {320, 100}, {0, -185}, 46), "GarageSpin", ref,
                      &CarSelector::showSpin);
  MakeLabel(&spin->transform(), "SPIN", 46, Color::white(), TextAnchor::MiddleLeft, {0, 0.5f}, {0, 0.5f}, {140, 100},
            {36, 2});
  Icon(&spin->transform(), kGold, {1, 0.5f}, {-128, 0}, 40);
  MakeLabel(&spin->transform(), "100", 42, Color::white(), TextAnchor::MiddleRight, {1, 0.5f}, {1, 0.5f}, {100, 100},
            {-28, 2});
  sel.spinAnimator = Ref<Animator>(AddBlink(spin->gameObject()));

  auto* rule = MakeRect(c, "Rule", {0.5f, 1}, {0.5f, 0.5f}, {320, 4}, {0, -275});
  AddPanel(rule, palette::kTrack, 2, false);
  MakeLabel(c, "FREE SPIN", 44, kInk, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1}, {360, 60}, {0, -300});
  auto* buttons = MakeRect(c, "AdButtons", {0.5f, 1}, {0.5f, 1}, {360, 170}, {0, -360});
  MakeLabel(&buttons->transform(), "Watch a short video", 32, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 1},
            {0.5f, 1}, {360, 44}, {0, 0}, FontStyle::Normal);
  Wire(MakePillButton(&buttons->transform(), "WATCH", kPlay, {0.5f, 1}, {320, 100}, {0, -105}, 46),
       "GarageFreeSpin", ref, &CarSelector::showAd);
  sel.adButtons = Ref<GameObject>(&buttons->gameObject());
  auto* timers = MakeRect(c, "AdTimers", {0.5f, 1}, {0.5f, 1}, {360, 170}, {0, -360});
  MakeLabel(&timers->transform(), "next one in", 32, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1},
            {360, 44}, {0, 0}, FontStyle::Normal);
  auto* clockPill = MakeRect(&timers->transform(), "ClockPill", {0.5f, 1}, {0.5f, 1}, {240, 90}, {0, -60});
  AddPanel(clockPill, kInk, 45, false);
  sel.adTimer = Ref<Text>(MakeLabel(&clockPill->transform(), "10:00", 50, Color::white(), TextAnchor::MiddleCenter,
                                    {0.5f, 0.5f}, {0.5f, 0.5f}, {240, 90}, {0, 2}));
  sel.adTimers = Ref<GameObject>(&timers->gameObject());
  timers->gameObject().SetActive(false);
}

// A dialog: the dimmed sub-screen with a card, a title, a line, a go button and a cancel
// button, both named.
GameObject* Dialog(MenuBuild& b, const char* name, const std::string& title, const std::string& line, Color go,
                   const char* goCaption, const char* goName, const char* cancelName, Ref<CarSelector> sel,
                   void (CarSelector::*run)(), void (CarSelector::*cancel)()) {
  GameObject* dialog = MakeSubScreen(b, name, {820, 470}, [sel, cancel] {
    if (CarSelector* s = sel.get()) (s->*cancel)();
  });
  Transform* card = CardOf(dialog);
  for (int i = 0; i < card->childCount(); ++i)
    if (card->GetChild(i)->gameObject().name == "Close") card->GetChild(i)->gameObject().name = cancelName;
  MakeHeader(card, title, -34);
  MakeLabel(card, line, 36, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f}, {720, 150}, {0, 20},
            FontStyle::Normal);
  Wire(MakePillButton(card, goCaption, go, {0.5f, 0}, {340, 104}, {0, 80}, 46), goName, sel, run);
  return dialog;
}

void BuildDialogs(MenuBuild& b, CarSelector& sel) {
  Ref<CarSelector> ref(sel);
  GameObject* buy = Dialog(b, "BuyDialog", "UNLOCK", "", kBlue, "", "BuyConfirm", "BuyCancel", ref,
                           &CarSelector::runBuy, &CarSelector::hideBuy);
  Transform* card = CardOf(buy);
  // The go button shows the price; the line says what is bought.
  for (int i = 0; i < card->childCount(); ++i) {
    GameObject& g = card->GetChild(i)->gameObject();
    if (g.name != "BuyConfirm") continue;
    MakeLabel(&g.transform(), "BUY", 46, Color::white(), TextAnchor::MiddleLeft, {0, 0.5f}, {0, 0.5f}, {140, 104},
              {40, 2});
    Icon(&g.transform(), kDiamond, {1, 0.5f}, {-140, 0}, 42);
    sel.buyPrice = Ref<Text>(MakeLabel(&g.transform(), "0", 46, Color::white(), TextAnchor::MiddleRight, {1, 0.5f},
                                       {1, 0.5f}, {110, 104}, {-32, 2}));
  }
  sel.buyLine = Ref<Text>(MakeLabel(card, "Unlock it with diamonds to race it.", 36, kInkSoft, TextAnchor::MiddleCenter,
                                    {0.5f, 0.5f}, {0.5f, 0.5f}, {720, 150}, {0, 20}, FontStyle::Normal));
  sel.buyMenu = Ref<GameObject>(buy);

  sel.spinMenu = Ref<GameObject>(Dialog(
      b, "SpinDialog", "PRIZE SPIN",
      "Spin for 100 coins and win a random car.\nA car you already own pays a tenth\nof its price in diamonds.",
      kOrange, "SPIN!", "SpinRun", "SpinCancel", ref, &CarSelector::runSpin, &CarSelector::hideSpin));
  sel.adMenu = Ref<GameObject>(Dialog(b, "AdDialog", "FREE SPIN",
                                      "Watch a short video and spin for free.\nOne free spin every ten minutes.", kPlay,
                                      "WATCH", "AdWatch", "AdCancel", ref, &CarSelector::runAd, &CarSelector::hideAd));
}

// The payout toast over the showroom: "+150" with a diamond.
void BuildPrizeToast(Transform* screen, CarSelector& sel) {
  auto* box = MakeRect(screen, "PrizeToast", {0.5f, 0.5f}, {0.5f, 0.5f}, {330, 120}, {0, 250});
  auto* bg = AddPanel(box, Color(0.08f, 0.12f, 0.24f, 0.88f), 60);
  bg->raycastTarget = false;
  auto* toast = box->gameObject().AddComponent<Toast>();
  toast->box = Ref<CanvasGroup>(box->gameObject().AddComponent<CanvasGroup>());
  Icon(&box->transform(), kDiamond, {0, 0.5f}, {66, 0}, 60);
  toast->message = Ref<Text>(MakeLabel(&box->transform(), "+0", 60, Color::white(), TextAnchor::MiddleCenter,
                                       {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 120}, {36, 2}));
  box->gameObject().SetActive(false);
  sel.prizetoast = Ref<Toast>(toast);
  // The reveal of a spin's prize, over the car as it turns on its stand.
  auto* win = MakeRect(screen, "WinToast", {0.5f, 0.5f}, {0.5f, 0.5f}, {640, 110}, {0, 390});
  AddPanel(win, kOrange, 55)->raycastTarget = false;
  auto* winToast = win->gameObject().AddComponent<Toast>();
  winToast->box = Ref<CanvasGroup>(win->gameObject().AddComponent<CanvasGroup>());
  winToast->message = Ref<Text>(FitOneLine(MakeLabel(&win->transform(), "", 54, Color::white(), TextAnchor::MiddleCenter,
                                                     {0.5f, 0.5f}, {0.5f, 0.5f}, {600, 110}, {0, 2})));
  win->gameObject().SetActive(false);
  sel.wintoast = Ref<Toast>(winToast);
}

}  // namespace

void BuildGarageScreen(MenuBuild& b) {
  GameObject* screen = MakeScreen(b, "GarageScreen", kScreenSize, kScreenCentre, false);
  Transform* s = &screen->transform();

  GameObject* stage = GameObject::Create("GarageStage");
  CarSelector* sel = BuildStage(stage);
  stage->SetActive(false);
  auto* view = screen->AddComponent<GarageView>();
  view->stage = Ref<GameObject>(stage);
  view->selector = Ref<CarSelector>(*sel);
  if (Transform* canvas = b.screens->parent())
    for (int i = 0; i < canvas->childCount(); ++i) {
      GameObject& g = canvas->GetChild(i)->gameObject();
      if (g.name == "Background" || g.name == "Hill") view->backdrop.emplace_back(&g);
    }

  Ref<CarSelector> ref(*sel);
  Wire(MakeRoundButton(s, "GaragePrev", "<", kBlue, {0.5f, 0.5f}, {-340, 90}, 100), "GaragePrev", ref,
       &CarSelector::prev);
  Wire(MakeRoundButton(s, "GarageNext", ">", kBlue, {0.5f, 0.5f}, {340, 90}, 100), "GarageNext", ref,
       &CarSelector::next);
  BuildInfoCard(s, *sel);
  BuildOffers(s, *sel);
  BuildColourRow(s, *sel);
  BuildShopButtons(s, *sel);
  BuildPrizeToast(s, *sel);
  BuildDialogs(b, *sel);
  b.menu.carMenu = Ref<GameObject>(screen);
}

}  // namespace content
