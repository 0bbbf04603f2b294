#include "content/demo/demo_ui.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content/particles.h"
#include "content/ui_kit.h"
#include "engine/core/core.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

using namespace kelvo;

namespace content {
namespace {

// [SECTION] Palette

const Color kGrass = Color::Hex(0x5ea645);
const Color kGrassDark = Color::Hex(0x57a043);
const Color kRoad = Color::Hex(0x5b5f6b);
const Color kKerbRed = Color::Hex(0xe8483b);
const Color kTrunk = Color::Hex(0x8a5a3c);
const Color kLeaves = Color::Hex(0x3f9b4f);
const Color kLeavesLight = Color::Hex(0x63b957);
const Color kRock = Color::Hex(0xa3a7b0);
const Color kCarRed = Color::Hex(0xf04a3a);
const Color kCarDark = Color::Hex(0x2b2f3a);

using namespace palette;

// [SECTION] Little behaviours of the demo

class Spinner : public Behaviour {
 public:
  // The default is a quarter turn per second about the vertical; the coins set their own rate.
  Vector3 degreesPerSecond{0, 90, 0};
  // World space matters for the coins: they are tipped on edge, so a turn about their own y axis
  // would roll them like wheels instead of spinning them upright.
  void Update() override { transform().Rotate(degreesPerSecond * Time::deltaTime(), Space::World); }
};

// Carries its object round a level circle about center while it bobs 0.3 up and down, three bobs
// to a lap. The position is computed afresh from phase each frame, so whatever position the object
// had before is overwritten.
class Orbiter : public Behaviour {
 public:
  Vector3 center;
  // speed is in radians per second, so 1.2 makes a lap in about 5.2 seconds; height is measured
  // from center, and phase doubles as the starting angle.
  float radius = 6.0f, speed = 1.2f, height = 1.0f, phase = 0.0f;
  void Update() override {
    phase += speed * Time::deltaTime();
    transform().SetPosition(center + Vector3(std::cos(phase) * radius, height + 0.3f * std::sin(phase * 3.0f),
                                             std::sin(phase) * radius));
  }
};

// A rounded-square blob, dark in the middle with a soft rim: the car's ground shadow.
std::shared_ptr<Texture2D> BlobTexture() {
  // Only alpha varies; the pixels stay white, so the shadow's tint and strength come from the
  // material that uses the texture.
  const int n = 64;
  auto tex = std::make_shared<Texture2D>(n, n, Color::clear());
  tex->wrapMode = TextureWrapMode::Clamp;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // The half-pixel shift samples pixel centres, and fabs folds both halves together: columns
      // 31 and 32 both give about 0.016, columns 0 and 63 about 0.984.
      float u = std::fabs((static_cast<float>(x) + 0.5f) / n * 2.0f - 1.0f);
      float v = std::fabs((static_cast<float>(y) + 0.5f) / n * 2.0f - 1.0f);
      // The fourth-power distance is what squares off the circle: it is 1 in the middle of an edge
      // and about 1.19 in a corner, while u = v = 0.5 still gives only 0.59.
      float d = std::pow(std::pow(u, 4.0f) + std::pow(v, 4.0f), 0.25f);
      // The fade runs from full at d = 0.6 down to nothing at d = 1, so the soft rim takes the
      // outer 40 % of the blob.
      tex->SetPixel(x, y, Color(1, 1, 1, Mathf::SmoothStep(0.0f, 1.0f, (1.0f - d) / 0.4f)));
    }
  tex->Apply();
  return tex;
}

// [SECTION] UI helpers (shapes from content/ui_kit.h)

// [SECTION] The 3D scene

void BuildWorld() {
  auto* camGo = GameObject::Create("Main Camera");
  camGo->tag = "MainCamera";
  auto* cam = camGo->AddComponent<Camera>();
  cam->fieldOfView = 50;
  cam->skyTop = Color::Hex(0x3f8ee8);
  cam->skyHorizon = Color::Hex(0xd3ecf7);
  cam->skyGround = Color::Hex(0xb8d9a8);
  camGo->transform().SetPosition({0, 6.5f, -16});
  camGo->transform().LookAt({0, 2.2f, 4});

  auto* sunGo = GameObject::Create("Sun");
  auto* sun = sunGo->AddComponent<Light>();
  sun->color = Color::Hex(0xfff1d6);
  sun->intensity = 0.8f;
  sunGo->transform().SetRotation(Quaternion::Euler(50, -35, 0));
  RenderSettings::ambientLight = Color::Hex(0x7a8cab);
  RenderSettings::fogStartDistance = 40;
  RenderSettings::fogEndDistance = 160;

  auto grass = Material::Create("Grass", kGrass);
  auto grassDark = Material::Create("GrassDark", kGrassDark);
  auto road = Material::Create("Road", kRoad);
  auto kerb = Material::Create("Kerb", kKerbRed);
  auto trunk = Material::Create("Trunk", kTrunk);
  auto leaves = Material::Create("Leaves", kLeaves);
  auto leavesLight = Material::Create("LeavesLight", kLeavesLight);
  auto rock = Material::Create("Rock", kRock);
  auto carBody = Material::Create("CarBody", kCarRed);
  auto carDark = Material::Create("CarDark", kCarDark);
  auto gold = Material::Create("Gold", kGold);
  gold->emission = Color(0.15f, 0.1f, 0.0f, 0);

  CreateMeshObject("Ground", Mesh::Plane(400, 400, 1, 1), grass);
  // Gentle low-poly hills.
  for (int i = 0; i < 9; ++i) {
    auto* hill = CreateMeshObject("Hill", Mesh::Sphere(1, 1), i % 2 ? grassDark : grass);
    float a = static_cast<float>(i) * 0.7f + 0.4f;
    hill->transform().SetPosition({-80.0f + static_cast<float>(i) * 20.0f, -4.0f, 75.0f + std::sin(a) * 15.0f});
    hill->transform().SetLocalScale({22.0f + static_cast<float>(i % 3) * 8.0f, 11.0f + static_cast<float>(i % 4) * 4.0f, 16});
  }

  // A road swinging across the view, with kerbs on both sides.
  std::vector<Vector3> path;
  for (int i = 0; i <= 48; ++i) {
    float t = static_cast<float>(i) / 48.0f;
    path.emplace_back(-40.0f + 80.0f * t, 0.02f, 6.0f + std::sin(t * Mathf::PI * 2.0f) * 5.0f);
  }
  CreateMeshObject("Road", Mesh::Extrude({{-3.2f, 0}, {3.2f, 0}}, path), road);
  CreateMeshObject("Kerb L", Mesh::Extrude({{-3.7f, 0.03f}, {-3.2f, 0.03f}}, path), kerb);
  CreateMeshObject("Kerb R", Mesh::Extrude({{3.2f, 0.03f}, {3.7f, 0.03f}}, path), kerb);
  auto* centre = GameObject::Create("Centre Line")->AddComponent<LineRenderer>();
  centre->alignment = LineRenderer::Alignment::Flat;
  centre->startWidth = centre->endWidth = 0.18f;
  centre->startColor = centre->endColor = Color(1, 1, 1, 0.85f);
  centre->sharedMaterial = Material::Create("Paint", Color::white(), BlendMode::Transparent, false);
  std::vector<Vector3> line;
  for (auto p : path) line.push_back(p + Vector3(0, 0.03f, 0));
  centre->SetPositions(line);

  // Trees and rocks, combined into one mesh per material as a level would.
  std::vector<CombineInstance> trunks, crowns, crownsLight, rocks;
  auto trunkMesh = Mesh::Cylinder(0.25f, 1.6f, 6);
  auto crownMesh = Mesh::Cone(1.3f, 2.8f, 7);
  auto ballMesh = Mesh::Sphere(1.1f, 1);
  auto rockMesh = Mesh::Sphere(0.8f, 0);
  for (int i = 0; i < 26; ++i) {
    float x = -26.0f + static_cast<float>(i) * 2.1f + std::sin(static_cast<float>(i) * 12.9898f) * 0.8f;
    float z = (i % 2 ? 16.0f : -5.0f) + std::sin(static_cast<float>(i) * 4.1f) * 3.0f;
    if (std::fabs(x) < 5 && z < 0) continue;  // keep the car in view
    float s = 0.8f + 0.35f * (0.5f + 0.5f * std::sin(static_cast<float>(i) * 7.3f));
    glm::mat4 base = glm::translate(glm::mat4(1), glm::vec3(x, 0, z)) * glm::scale(glm::mat4(1), glm::vec3(s));
    trunks.push_back({trunkMesh, base * glm::translate(glm::mat4(1), glm::vec3(0, 0.8f, 0))});
    if (i % 3 == 0)
      crownsLight.push_back({ballMesh, base * glm::translate(glm::mat4(1), glm::vec3(0, 2.4f, 0))});
    else
      crowns.push_back({crownMesh, base * glm::translate(glm::mat4(1), glm::vec3(0, 2.6f, 0))});
    if (i % 4 == 1)
      rocks.push_back({rockMesh, glm::translate(glm::mat4(1), glm::vec3(x + 1.6f, 0.2f, z - 1.0f)) *
                                     glm::scale(glm::mat4(1), glm::vec3(1.2f, 0.7f, 1.0f))});
  }
  CreateMeshObject("Trunks", Mesh::Combine(trunks), trunk);
  CreateMeshObject("Crowns", Mesh::Combine(crowns), leaves);
  CreateMeshObject("Crowns Light", Mesh::Combine(crownsLight), leavesLight);
  CreateMeshObject("Rocks", Mesh::Combine(rocks), rock);

  // A chunky low-poly car on the road.
  auto* car = GameObject::Create("Car");
  car->transform().SetPosition({0, 0, 1.2f});
  car->transform().SetRotation(Quaternion::Euler(0, -62, 0));
  CreateMeshObject("Body", Mesh::Box({2.0f, 0.7f, 4.0f}), carBody, &car->transform())->transform().SetLocalPosition({0, 0.75f, 0});
  CreateMeshObject("Cabin", Mesh::Box({1.7f, 0.65f, 2.0f}), carDark, &car->transform())->transform().SetLocalPosition({0, 1.4f, -0.3f});
  CreateMeshObject("Roof", Mesh::Box({1.75f, 0.12f, 2.05f}), carBody, &car->transform())->transform().SetLocalPosition({0, 1.78f, -0.3f});
  auto wheel = Mesh::Cylinder(0.45f, 0.4f, 10);
  for (float wx : {-1.05f, 1.05f})
    for (float wz : {-1.3f, 1.3f}) {
      auto* w = CreateMeshObject("Wheel", wheel, carDark, &car->transform());
      w->transform().SetLocalPosition({wx, 0.45f, wz});
      w->transform().SetLocalRotation(Quaternion::Euler(0, 0, 90));
    }
  // A soft blob shadow on the road (layer 9, as the game's ground shadow).
  auto shadowMat = Material::Create("Shadow", Color(0.05f, 0.08f, 0.15f, 0.55f), BlendMode::Transparent, false);
  shadowMat->mainTexture = BlobTexture();
  auto* shadow = CreateMeshObject("Shadow", Mesh::Plane(3.0f, 5.2f), shadowMat, &car->transform());
  shadow->transform().SetLocalPosition({0.3f, 0.05f, 0.2f});
  shadow->layer = 9;
  // Dust kicked up behind it.
  AddParticles(car->transform(),
               {.name = "Dust",
                .position = {0, 0.3f, -2.2f},
                .rotation = Quaternion::Euler(-20, 180, 0),
                .playOnAwake = true,
                .rate = 40,
                .angle = 20,
                .lifetime = 1.1f,
                .lifetimeRandom = 0.3f,
                .speed = 2.5f,
                .speedRandom = 1.0f,
                .size = {0.7f, 0.7f, 0.7f},
                .sizeRandom = 0.3f,
                .endSize = 2.2f,
                .gravity = -0.05f,
                .startColor = Color(0.93f, 0.86f, 0.72f, 0.75f),
                .endColor = Color(0.93f, 0.88f, 0.78f, 0.0f)},
               GlowMaterial("Dust", BlendMode::Transparent));

  // Spinning coins along the road.
  auto coinMesh = Mesh::Cylinder(0.55f, 0.14f, 14);
  for (int i = 0; i < 5; ++i) {
    auto* coin = CreateMeshObject("Coin", coinMesh, gold);
    Vector3 p = path[static_cast<size_t>(30 + i * 3)];
    coin->transform().SetPosition(p + Vector3(0, 1.1f, 0));
    coin->transform().SetRotation(Quaternion::Euler(90, static_cast<float>(i) * 25.0f, 0));
    coin->AddComponent<Spinner>()->degreesPerSecond = {0, 140, 0};
  }

  // A glowing orb circling the scene with a trail and sparkles.
  auto* orb = CreateMeshObject("Orb", Mesh::Sphere(0.35f, 1), Material::Create("Orb", Color::Hex(0x7fe3ff), BlendMode::Opaque, false));
  auto* orbiter = orb->AddComponent<Orbiter>();
  orbiter->center = {0, 0, 4};
  orbiter->radius = 7.5f;
  orbiter->height = 2.6f;
  orbiter->phase = 3.6f;
  auto* trail = orb->AddComponent<TrailRenderer>();
  trail->time = 0.9f;
  trail->startWidth = 0.55f;
  trail->endWidth = 0.0f;
  trail->startColor = Color(0.5f, 0.9f, 1.0f, 0.9f);
  trail->endColor = Color(0.3f, 0.6f, 1.0f, 0.0f);
  trail->sharedMaterial = Material::Create("Trail", Color::white(), BlendMode::Additive, false);
  AddParticles(orb->transform(),
               {.name = "Sparkles",
                .playOnAwake = true,
                .duration = 2.0f,
                .rate = 30,
                .bursts = {{0.0f, 20}},
                .shape = ParticleSystem::Shape::Sphere,
                .radius = 0.3f,
                .lifetime = 0.6f,
                .speed = 1.2f,
                .size = {0.25f, 0.25f, 0.25f},
                .startColor = Color(0.8f, 0.97f, 1.0f, 1.0f),
                .endColor = Color(0.4f, 0.7f, 1.0f, 0.0f)},
               GlowMaterial("Spark", BlendMode::Additive));
}

// [SECTION] The menu

void BuildMenu() {
  auto* canvasGo = GameObject::Create("Canvas");
  canvasGo->AddComponent<Canvas>();
  Transform* root = &canvasGo->transform();

  // Title and currencies along the top.
  auto* title = MakeLabel(root, "KELVO RALLY", 92, Color::white(), TextAnchor::UpperLeft, {0, 1}, {0, 1}, {900, 120}, {60, -36});
  title->outlineColor = Color::Hex(0x1d3b73);
  title->outlineWidth = 5;
  title->shadowColor = Color(0.05f, 0.12f, 0.3f, 0.45f);
  title->shadowOffset = {0, -7};
  auto* subtitle = MakeLabel(root, "UI toolkit demo", 38, Color(1, 1, 1, 0.92f), TextAnchor::UpperLeft, {0, 1}, {0, 1},
                         {700, 60}, {66, -140});
  subtitle->shadowColor = Color(0.05f, 0.12f, 0.3f, 0.4f);
  subtitle->shadowOffset = {0, -3};

  struct Pill {
    const char* text;
    Color icon;
    float x;
  };
  for (const Pill& p : {Pill{"12,480", kGold, -60}, Pill{"35", kDiamond, -420}}) {
    auto* pill = MakeRect(root, "Currency", {1, 1}, {1, 1}, {320, 84}, {p.x, -44});
    AddPanel(pill, Color(0.08f, 0.14f, 0.3f, 0.55f), 42, false);
    auto* icon = MakeRect(&pill->transform(), "Icon", {0, 0.5f}, {0, 0.5f}, {64, 64}, {10, 0});
    auto* iconImg = AddPanel(icon, p.icon, 32, false);
    iconImg->shade = 0.25f;
    iconImg->outlineColor = kBadgeOutline;
    iconImg->outlineWidth = 4;
    MakeLabel(&pill->transform(), p.text, 46, Color::white(), TextAnchor::MiddleRight, {0.5f, 0.5f}, {0.5f, 0.5f}, {280, 84},
          {-10, 0});
  }

  // Options panel on the left: switches, a slider and a name field.
  auto* options = MakeRect(root, "Options", {0, 0.5f}, {0, 0.5f}, {640, 600}, {60, 10});
  AddPanel(options, kPanel, 36);
  options->gameObject().AddComponent<CanvasGroup>();
  MakeLabel(&options->transform(), "OPTIONS", 52, kInk, TextAnchor::UpperLeft, {0, 1}, {0, 1}, {560, 70}, {40, -30});
  const char* rows[] = {"Music", "Sound effects", "Special camera"};
  for (int i = 0; i < 3; ++i) {
    float y = -140.0f - static_cast<float>(i) * 92.0f;
    MakeLabel(&options->transform(), rows[i], 40, kInk, TextAnchor::MiddleLeft, {0, 1}, {0, 0.5f}, {380, 60}, {40, y},
          FontStyle::Normal);
    MakeSlider(&options->transform(), {460, y}, {130, 58}, i == 2 ? 0.0f : 1.0f, true);
  }
  MakeLabel(&options->transform(), "Volume", 40, kInk, TextAnchor::MiddleLeft, {0, 1}, {0, 0.5f}, {200, 60}, {40, -416},
        FontStyle::Normal);
  MakeSlider(&options->transform(), {230, -416}, {360, 30}, 0.7f, false);

  auto* field = MakeRect(&options->transform(), "Name Field", {0, 1}, {0, 0.5f}, {560, 84}, {40, -516});
  auto* fieldImg = AddPanel(field, Color::white(), 20, false);
  fieldImg->outlineColor = kBlue;
  fieldImg->outlineWidth = 3;
  auto* fieldText = MakeLabel(&field->transform(), "", 40, kInk, TextAnchor::MiddleLeft, {0.5f, 0.5f}, {0.5f, 0.5f},
                          {520, 84}, {0, 0});
  auto* placeholder = MakeLabel(&field->transform(), "Enter your name", 40, kInkSoft, TextAnchor::MiddleLeft,
                            {0.5f, 0.5f}, {0.5f, 0.5f}, {520, 84}, {0, 0}, FontStyle::Normal);
  auto* input = field->gameObject().AddComponent<InputField>();
  input->textComponent = fieldText;
  input->placeholder = placeholder;
  input->characterLimit = 16;
  input->SetText("Speedy Sam");

  // Level list on the right: a vertical scroll view.
  auto* levels = MakeRect(root, "Levels", {1, 0.5f}, {1, 0.5f}, {600, 640}, {-60, 10});
  AddPanel(levels, kPanel, 36);
  MakeLabel(&levels->transform(), "LEVELS", 52, kInk, TextAnchor::UpperLeft, {0, 1}, {0, 1}, {400, 70}, {40, -30});
  auto* view = MakeRect(&levels->transform(), "Viewport", {0.5f, 1}, {0.5f, 1}, {560, 520}, {0, -110});
  view->gameObject().AddComponent<Image>()->color = Color(0, 0, 0, 0);
  view->gameObject().AddComponent<RectMask>();
  auto* content = MakeRect(&view->transform(), "Content", {0.5f, 1}, {0.5f, 1}, {560, 100}, {0, 0});
  auto* vlg = content->gameObject().AddComponent<VerticalLayoutGroup>();
  vlg->padding = {10, 10, 6, 16};
  vlg->spacing = 14;
  vlg->childControlWidth = true;
  vlg->fitContent = true;
  auto star = StarTexture();
  for (int i = 0; i < 12; ++i) {
    auto* row = MakeRect(&content->transform(), "Level", {0.5f, 0.5f}, {0.5f, 0.5f}, {540, 104}, {});
    const bool locked = i >= 7;
    auto* rowImg = AddPanel(row, locked ? Color::Hex(0xe7ebf1) : Color::white(), 24, false);
    rowImg->outlineColor = locked ? Color::Hex(0xd3d9e3) : Color::Hex(0xcfe0f7);
    rowImg->outlineWidth = 3;
    auto* b = row->gameObject().AddComponent<Button>();
    b->interactable = !locked;
    auto* badge = MakeRect(&row->transform(), "Badge", {0, 0.5f}, {0, 0.5f}, {76, 76}, {16, 0});
    auto* badgeImg = AddPanel(badge, locked ? Color::Hex(0xb4bdca) : kBlue, 20, false);
    badgeImg->shade = 0.2f;
    MakeLabel(&badge->transform(), std::to_string(i + 1), 42, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
          {0.5f, 0.5f}, {76, 76}, {0, 2});
    MakeLabel(&row->transform(), locked ? "Locked" : "Level " + std::to_string(i + 1), 40, locked ? kInkSoft : kInk,
          TextAnchor::MiddleLeft, {0, 0.5f}, {0, 0.5f}, {240, 80}, {112, 0});
    const int stars = locked ? 0 : 3 - (i % 4 == 3 ? 2 : i % 3 == 2 ? 1 : 0);
    for (int s = 0; s < 3; ++s) {
      auto* st = MakeRect(&row->transform(), "Star", {1, 0.5f}, {1, 0.5f}, {50, 50}, {-20.0f - static_cast<float>(2 - s) * 54.0f, 0});
      auto* img = st->gameObject().AddComponent<Image>();
      img->sprite = star;
      img->color = s < stars ? kGold : Color::Hex(0xd5dbe4);
      img->raycastTarget = false;
    }
  }
  auto* scroll = view->gameObject().AddComponent<ScrollRect>();
  scroll->content = content;
  scroll->horizontal = false;

  // Big buttons along the bottom.
  MakePillButton(root, "PLAY", kPlay, {0.5f, 0}, {440, 130}, {0, 110}, 64);
  MakePillButton(root, "GARAGE", kBlue, {0.5f, 0}, {320, 100}, {-400, 96});
  MakePillButton(root, "MULTIPLAYER", kOrange, {0.5f, 0}, {400, 100}, {440, 96}, 42);
  auto* locked = MakePillButton(root, "LOCKED", kMuted, {1, 0}, {230, 84}, {-175, 92}, 36);
  locked->interactable = false;

  // The options panel opens with a springy scale and fade, on unscaled time.
  auto* anim = options->gameObject().AddComponent<Animator>();
  auto open = std::make_shared<AnimationClip>();
  open->name = "open";
  open->length = 0.35f;
  open->Scale({{0.0f, {0.85f, 0.85f, 1}}, {0.35f, {1, 1, 1}, Ease::OutBack}});
  open->Alpha({{0.0f, 0.0f}, {0.2f, 1.0f}});
  anim->AddState("open", open);
  anim->SetDefaultState("open");
}

}  // namespace

// The one function here that other code can call, as the rest sits in the unnamed namespace. The
// context goes unused because both builders create all they need themselves.
void BuildUIDemoScene(SceneBuildContext& ctx) {
  (void)ctx;
  BuildWorld();
  BuildMenu();
}

}  // namespace content
