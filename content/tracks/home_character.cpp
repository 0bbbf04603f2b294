// The hidden character's cabin, keeper, zone and dialogue panel.
#include "content/tracks/home_character.h"

#include "content/ui_kit.h"
#include "hud/hud_clearance.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "menus/home.h"
#include "vehicle/driver.h"
#include "vehicle/shadow.h"

using namespace kelvo;

namespace content {

namespace {

using palette::kInk;
using palette::kInkSoft;
using palette::kOrange;
using palette::kPanel;
using palette::kPlay;

GameObject* Part(const char* name, std::shared_ptr<Mesh> mesh, Color c, Transform* parent, Vector3 at,
                 Quaternion rotation = Quaternion::identity()) {
  GameObject* go = CreateMeshObject(name, std::move(mesh), Material::Create(name, c), parent);
  go->transform().SetLocalPosition(at);
  go->transform().SetLocalRotation(rotation);
  return go;
}

// A log cabin with a red roof and a smoking chimney, and its keeper in a pointed hat
// standing at the roadside, facing the road.
void BuildCabinAndKeeper(Transform* model) {
  Part("CabinWalls", Mesh::Box({4.2f, 2.2f, 3.0f}), Color::Hex(0x9b6a3f), model, {-1.2f, 1.1f, -2.8f});
  Part("CabinDoor", Mesh::Box({0.9f, 1.5f, 0.1f}), Color::Hex(0x5a3a22), model, {-0.6f, 0.75f, -1.26f});
  Part("CabinWindow", Mesh::Box({0.9f, 0.7f, 0.1f}), Color::Hex(0xffe38a), model, {-2.3f, 1.3f, -1.26f});
  // Roof: two slabs leaning together.
  for (float side : {-1.0f, 1.0f})
    Part("CabinRoof", Mesh::Box({2.7f, 0.25f, 3.6f}), Color::Hex(0xc8453a), model, {-1.2f + side * 1.1f, 2.8f, -2.8f},
         Quaternion::Euler(0, 0, side * -32.0f));
  Part("Chimney", Mesh::Box({0.5f, 1.2f, 0.5f}), Color::Hex(0x7d7f86), model, {-2.4f, 3.3f, -3.4f});
  // The keeper: robe, head, beard, hat, a raised arm. The race HUD keeps the figure in view.
  const float kz = -0.8f;  // the keeper's feet, just off the road edge
  Part("KeeperRobe", Mesh::Cone(0.55f, 1.5f, 8), Color::Hex(0x4a5fc1), model, {1.9f, 0.75f, kz})
      ->tag = HudClearance::kKeepInView;
  Part("KeeperHead", Mesh::Sphere(0.32f, 1), Color::Hex(0xf2c9a0), model, {1.9f, 1.75f, kz})
      ->tag = HudClearance::kKeepInView;
  Part("KeeperBeard", Mesh::Cone(0.26f, 0.55f, 6), Color::Hex(0xf4f4f4), model, {1.9f, 1.45f, kz + 0.22f},
       Quaternion::Euler(180, 0, 0));
  Part("KeeperHat", Mesh::Cone(0.42f, 1.0f, 8), Color::Hex(0x2e3b8f), model, {1.9f, 2.45f, kz})
      ->tag = HudClearance::kKeepInView;
  Part("KeeperArm", Mesh::Box({0.16f, 0.75f, 0.16f}), Color::Hex(0x4a5fc1), model, {2.35f, 1.55f, kz},
       Quaternion::Euler(0, 0, -35.0f));
  Part("KeeperStaff", Mesh::Cylinder(0.05f, 2.2f, 5), Color::Hex(0x6b4a2b), model, {1.35f, 1.1f, kz + 0.15f});
}

Text* Line(Transform* parent, const char* name, float size, Color c, Vector2 rectSize, Vector2 pos) {
  Text* t = MakeLabel(parent, "", size, c, TextAnchor::MiddleCenter, {0.5f, 1.0f}, {0.5f, 1.0f}, rectSize, pos);
  t->gameObject().name = name;
  return t;
}

}  // namespace

void BuildHomeDialogue(Home& home) {
  GameObject* canvasObject = GameObject::Create("HomeDialogue");
  auto* canvas = canvasObject->AddComponent<Canvas>();
  canvas->sortingOrder = 40;  // over the race interface
  canvasObject->AddComponent<RectTransform>();

  // The speech panel low on the screen, over the valley floor: the car and the keeper on
  // the road above stay in view.
  auto* panel = MakeRect(&canvasObject->transform(), "HomePanel", {0.5f, 0.0f}, {0.5f, 0.0f}, {1180, 400}, {0, 40});
  Image* back = AddPanel(panel, kPanel, 40);
  back->outlineColor = Color::Hex(0x4a5fc1);
  back->outlineWidth = 5;
  panel->gameObject().AddComponent<DriveBlocker>();
  Transform* p = &panel->transform();
  MakeLabel(p, "THE KEEPER", 34, Color::Hex(0x4a5fc1), TextAnchor::MiddleLeft, {0.0f, 1.0f}, {0.0f, 1.0f}, {600, 50},
            {48, -26});
  Text* line = Line(p, "Response", 56, kInk, {1080, 170}, {0, -78});
  line->resizeTextForBestFit = true;
  line->resizeTextMinSize = 30;

  Button* yesButton = MakePillButton(p, "", kPlay, {0.5f, 0.0f}, {470, 112}, {-260, 96}, 46);
  Button* noButton = MakePillButton(p, "", kOrange, {0.5f, 0.0f}, {470, 112}, {260, 96}, 46);
  yesButton->gameObject().name = "YesButton";
  noButton->gameObject().name = "NoButton";
  Text* yesCaption = yesButton->gameObject().GetComponentInChildren<Text>();
  Text* noCaption = noButton->gameObject().GetComponentInChildren<Text>();
  for (Text* caption : {yesCaption, noCaption}) {
    caption->resizeTextForBestFit = true;
    caption->resizeTextMinSize = 24;
  }

  auto* field = MakeRect(p, "AnswerInput", {0.5f, 0.0f}, {0.5f, 0.5f}, {760, 104}, {0, 96});
  Image* fieldBack = AddPanel(field, Color::white(), 24, false);
  fieldBack->outlineColor = Color::Hex(0x4a5fc1);
  fieldBack->outlineWidth = 4;
  Text* typed = MakeLabel(&field->transform(), "", 50, kInk, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
                          {720, 104}, {0, 0});
  Text* hint = MakeLabel(&field->transform(), "type a name", 44, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 0.5f},
                         {0.5f, 0.5f}, {720, 104}, {0, 0}, FontStyle::Normal);
  auto* inputField = field->gameObject().AddComponent<InputField>();
  inputField->textComponent = typed;
  inputField->placeholder = hint;
  inputField->characterLimit = 24;

  Ref<Home> self(&home);
  yesButton->onClick.AddListener([self] {
    if (Home* h = self.get()) h->yesClick();
  });
  noButton->onClick.AddListener([self] {
    if (Home* h = self.get()) h->noClick();
  });
  inputField->onEndEdit.AddListener([self](const std::string&) {
    if (Home* h = self.get()) h->stChange();
  });

  home.st = Ref<GameObject>(&panel->gameObject());
  home.yesButton = Ref<GameObject>(&yesButton->gameObject());
  home.noButton = Ref<GameObject>(&noButton->gameObject());
  home.input = Ref<GameObject>(&field->gameObject());
  home.stResponse = Ref<Text>(line);
  // Where the answer field stood: what the success has unlocked.
  Text* unlocked = MakeLabel(p, "", 40, Color::Hex(0x2e8b57), TextAnchor::MiddleCenter, {0.5f, 0.0f}, {0.5f, 0.5f},
                             {1080, 104}, {0, 96});
  unlocked->resizeTextForBestFit = true;
  unlocked->resizeTextMinSize = 26;
  unlocked->gameObject().SetActive(false);
  home.stUnlocked = Ref<Text>(unlocked);
  home.yes = Ref<Text>(yesCaption);
  home.no = Ref<Text>(noCaption);
  home.stInput = Ref<Text>(typed);
  field->gameObject().SetActive(false);
  panel->gameObject().SetActive(false);
}

Home* BuildHomeCharacter(const TrackSample& at, float roadWidth, Transform* root) {
  // The zone: a trigger box over the road, starting at the cabin and running on ahead.
  GameObject* zone = GameObject::Create("Home", root);
  zone->transform().SetPosition(at.position);
  zone->transform().SetRotation(Quaternion::LookRotation(at.forward()));
  auto* box = zone->AddComponent<BoxCollider>(Vector3(roadWidth, 4.0f, kHomeZoneLength));
  box->SetCenter({0, 2.0f, kHomeZoneLength * 0.5f - 4.0f});
  box->SetIsTrigger(true);
  auto* home = zone->AddComponent<Home>();

  // The cabin on the far side of the road (the camera looks from the right-hand side), a
  // little ahead of the zone's start so that it shows while the car stands in the zone.
  GameObject* model = GameObject::Create("HomeCabin", root);
  model->transform().SetPosition(at.position + at.forward() * (kHomeZoneLength * 0.4f) -
                                 at.right() * (roadWidth * 0.5f + 0.2f));
  // The cabin's front (+z) faces the road.
  model->transform().SetRotation(Quaternion::LookRotation(at.right()));
  BuildCabinAndKeeper(&model->transform());
  for (int i = 0; i < model->transform().childCount(); ++i)
    model->transform().GetChild(i)->gameObject().layer = ShadowCaster::kNeverMarkedLayer;

  BuildHomeDialogue(*home);
  return home;
}

}  // namespace content
