// The welcome screen: the game's logo, how to play in one line, and the help, credits and
// support buttons, over the player's car turning slowly on a stand (a 3D stage of the menu
// scene drawn by its own camera, like the garage's showroom). The top bar's small logo steps
// aside meanwhile: the title shows once.
#include "content/cars/cars.h"
#include "content/panels.h"
#include "content/scenes/menu_kit.h"
#include "data/data_manager.h"
#include "engine/render/render.h"
#include "menus/car_selector.h"

using namespace kelvo;

namespace content {
namespace {

class WelcomeView : public Behaviour {
 public:
  Ref<GameObject> stage;
  Ref<GameObject> turntable;
  Ref<GameObject> topLogo;
  std::vector<Ref<GameObject>> backdrop;
  void OnEnable() override { Show(true); }
  void OnDisable() override { Show(false); }

 private:
  Ref<GameObject> model_;
  int shownCar_ = -1;
  void Show(bool on) {
    if (on) PlaceCar();
    if (GameObject* s = stage.get()) s->SetActive(on);
    if (GameObject* l = topLogo.get()) l->SetActive(!on);
    SetBackdrop(!on && !ShowroomShown());
    if (on) SetBackdrop(false);
  }
  void SetBackdrop(bool on) {
    for (auto& b : backdrop)
      if (GameObject* o = b.get()) o->SetActive(on);
  }
  // The garage's showroom may be opening as this screen closes: its stage keeps the 3D view.
  static bool ShowroomShown() {
    GameObject* g = GameObject::Find("GarageStage");
    return g && g->activeSelf();
  }
  // The car in use, in its colour, on the turntable.
  void PlaceCar() {
    DataManager* d = DataManager::instance.get();
    GameObject* tableObject = turntable.get();
    if (!d || !tableObject) return;
    Transform* table = &tableObject->transform();
    const int car = d->playerData.selectedCar;
    if (car < 0 || car >= d->carCount()) return;
    CarData& row = d->carDatas[size_t(car)];
    if (car != shownCar_ || !model_) {
      if (GameObject* old = model_.get()) Destroy(old);
      model_ = nullptr;
      const Prefab* look = row.driver ? row.driver->subPrefab(kCarGraphicsPart) : nullptr;
      if (!look) return;
      model_ = Ref<GameObject>(Instantiate(*look, table));
      shownCar_ = car;
    }
    const int colour = d->playerData.selectedColor;
    if (row.carMat && colour >= 0 && size_t(colour) < row.textures.size()) {
      row.carMat->mainTexture = row.textures[size_t(colour)];
      row.currentTexture = colour;  // the garage opens on the same colour
    }
  }
};

// The stage: a floor, a stand with its turntable, light and camera, far from the showroom.
Transform* BuildStage(GameObject* stage) {
  Transform* t = &stage->transform();
  stage->transform().SetPosition({0, -200, 0});
  GameObject* cam = GameObject::Create("WelcomeCamera", t);
  // The car between the welcome's buttons and the nav bar: seen from 20 m, a little below
  // the middle of the view.
  cam->transform().SetLocalPosition({0, 3.2f, -20.0f});
  cam->transform().LookAt(stage->transform().TransformPoint({0, 2.64f, 0}));
  auto* camera = cam->AddComponent<Camera>();
  camera->fieldOfView = 30;
  camera->nearClipPlane = 0.5f;
  camera->farClipPlane = 200;
  camera->skyTop = Color::Hex(0x3a8cf0);
  camera->skyHorizon = Color::Hex(0xbfe0f7);
  camera->skyGround = Color::Hex(0x4f8a3c);
  GameObject* light = GameObject::Create("WelcomeLight", t);
  light->transform().SetLocalRotation(Quaternion::Euler(45, 30, 0));
  light->AddComponent<Light>()->intensity = 1.05f;
  CreateMeshObject("Grass", Mesh::Cylinder(80, 0.2f, 64), Material::Create("welcome grass", Color::Hex(0x4a9a3e)), t)
      ->transform()
      .SetLocalPosition({0, -0.72f, 0});
  CreateMeshObject("Stand", Mesh::Cylinder(3.1f, 0.24f, 48), Material::Create("welcome stand", Color::Hex(0xdfe5ee)), t)
      ->transform()
      .SetLocalPosition({0, -0.7f, 0});
  GameObject* table = GameObject::Create("Turntable", t);
  table->transform().SetLocalPosition({0, -0.58f, 0});
  table->AddComponent<Turntable>()->degreesPerSecond = 14;
  return &table->transform();
}

}  // namespace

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
  for (const auto& e : buttons)
    Bind(Named(MakePillButton(t, e.caption, palette::kBlue, {0.5f, 0.5f}, {290, 96}, {e.x, -150}, 42), e.name), b.menu,
         e.op);
  GameObject* stage = GameObject::Create("WelcomeStage");
  Transform* table = BuildStage(stage);
  stage->SetActive(false);
  auto* view = screen->AddComponent<WelcomeView>();
  view->stage = Ref<GameObject>(stage);
  view->turntable = Ref<GameObject>(&table->gameObject());
  if (Transform* canvas = b.screens->parent())
    for (int i = 0; i < canvas->childCount(); ++i) {
      GameObject& g = canvas->GetChild(i)->gameObject();
      if (g.name == "Background" || g.name == "Hill") view->backdrop.emplace_back(&g);
    }
  for (int i = 0; i < b.screens->childCount(); ++i)
    if (b.screens->GetChild(i)->gameObject().name == "TopLogo")
      view->topLogo = Ref<GameObject>(&b.screens->GetChild(i)->gameObject());
  b.menu.logoMenu = Ref<GameObject>(screen);
}

}  // namespace content
