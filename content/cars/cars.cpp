// The eight cars: designs (tuning, shape, colours), the low-poly body builder, the car
// template (physics, driver, effects, cameras) and the table that DataManager holds.
//
// [SECTION] designs
// [SECTION] textures and meshes
// [SECTION] graphics part
// [SECTION] effects: boost, smoke, explosion, sparks, skid trails
// [SECTION] car template
// [SECTION] table
#include "content/cars/cars.h"

#include <algorithm>
#include <cmath>

#include "content/particles.h"
#include "data/data_manager.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "vehicle/cameras.h"
#include "vehicle/driver.h"
#include "vehicle/shadow.h"
#include "vehicle/wheels.h"

using namespace kelvo;

namespace content {

// [SECTION] designs

namespace {

// The art of car `index` of the shared car table, which gives its name and price.
CarDesign Design(size_t index, CarShape shape, std::vector<uint32_t> colors, uint32_t accent) {
  CarDesign d;
  const kelvo::vx::CarRow& row = kelvo::vx::kCars.at(index);
  d.name = std::string(row.name);
  d.price = row.price;
  d.shape = shape;
  for (uint32_t c : colors) d.colors.push_back(Color::Hex(c));
  d.accent = Color::Hex(accent);
  return d;
}

// Prices (in data/vx_tables.h) are coin2 (diamonds; a colour costs half): a level's first three stars pay 3 and an
// online race 1, so a first car comes after about four levels, and every car a spin can
// draw pays at least 1 as a duplicate (tests/content/garage_economy_test.cpp).
std::vector<CarDesign> MakeDesigns() {
  std::vector<CarDesign> cars;
  {  // 0: the starter hatchback
    CarShape s;
    s.length = 3.7f; s.cabinLength = 1.9f; s.cabinOffset = -0.35f; s.cabinHeight = 0.55f;
    cars.push_back(Design(cars.size(), s, {0xe8483b, 0x2f7fd8, 0xf2c12e, 0x3dbb62, 0xf5f5f5}, 0xffffff));
    cars.back().tuning = CarTuning{};  // the reference every other car is measured against
  }
  {  // 1: a coupe with a spoiler
    CarShape s;
    s.length = 4.1f; s.bodyHeight = 0.5f; s.cabinLength = 1.6f; s.cabinHeight = 0.42f; s.cabinOffset = -0.3f;
    s.spoiler = true;
    cars.push_back(Design(cars.size(), s, {0x1e90ff, 0xff7f11, 0x8e44ad, 0x222831, 0xe6e6e6}, 0xffd32a));
    cars.back().tuning = CarTuning{.mass = 1450.0f, .wheelRadius = 0.303f, .spring = 90000.0f, .damper = 8500.0f,
                                   .sidewaysStiffness = 3.5f};
  }
  {  // 2: a dune buggy on big tyres with a light bar
    CarShape s;
    s.length = 3.5f; s.width = 1.7f; s.bodyHeight = 0.4f; s.cabinLength = 1.5f; s.cabinHeight = 0.6f;
    s.cabinOffset = -0.25f; s.roofBar = true; s.bigWheels = true; s.noseDrop = 0.05f;
    cars.push_back(Design(cars.size(), s, {0xf4a300, 0x6ab04c, 0xeb4d4b, 0x4834d4, 0x95a5a6}, 0x2d3436));
    cars.back().tuning = CarTuning{.mass = 1350.0f, .wheelRadius = 0.325f, .suspensionDistance = 0.5f, .spring = 62000.0f,
                                   .damper = 6500.0f, .sidewaysStiffness = 3.0f};
  }
  {  // 3: a boxy van
    CarShape s;
    s.length = 4.2f; s.width = 1.85f; s.bodyHeight = 0.65f; s.cabinLength = 3.0f; s.cabinHeight = 0.65f;
    s.cabinOffset = -0.45f; s.noseDrop = 0.1f;
    cars.push_back(Design(cars.size(), s, {0xf5f6fa, 0x00a8ff, 0xe1b12c, 0xc23616, 0x44bd32}, 0x353b48));
    // 0.25 m wheels: with the fixed torque its pull keeps it clear of the starter car on the
    // long levels, where both finish within a hundredth.
    cars.back().tuning = CarTuning{.mass = 1700.0f, .wheelRadius = 0.25f, .spring = 105000.0f, .damper = 10000.0f,
                                   .forwardStiffness = 1.8f, .angularDrag = 0.8f};
  }
  {  // 4: a low sports car
    CarShape s;
    s.length = 4.3f; s.width = 1.9f; s.bodyHeight = 0.42f; s.cabinLength = 1.5f; s.cabinHeight = 0.38f;
    s.cabinOffset = -0.15f; s.spoiler = true; s.scoop = true; s.noseDrop = 0.12f;
    cars.push_back(Design(cars.size(), s, {0x27ae60, 0xc0392b, 0x2c3e50, 0xf1c40f, 0xecf0f1}, 0x111111));
    // 0.3 m of travel: with less its low body bottoms out landing a big jump and can catch the
    // road's kink at the foot of the landing slope (a spin).
    cars.back().tuning = CarTuning{.mass = 1400.0f, .wheelRadius = 0.31f, .suspensionDistance = 0.3f, .spring = 100000.0f,
                                   .forwardStiffness = 1.8f, .sidewaysStiffness = 3.6f};
  }
  {  // 5: the season prize car
    CarShape s;
    s.length = 4.4f; s.width = 1.95f; s.bodyHeight = 0.45f; s.cabinLength = 1.7f; s.cabinHeight = 0.4f;
    s.cabinOffset = -0.1f; s.spoiler = true; s.scoop = true; s.roofBar = false;
    cars.push_back(Design(cars.size(), s, {0xffc312, 0x12cbc4, 0xfda7df, 0xed4c67, 0x1b1464}, 0x000000));
    cars.back().tuning = CarTuning{.mass = 1500.0f, .wheelRadius = 0.267f, .sidewaysStiffness = 3.6f};
  }
  {  // 6: a pick-up
    CarShape s;
    s.length = 4.5f; s.width = 1.9f; s.bodyHeight = 0.6f; s.cabinLength = 1.5f; s.cabinHeight = 0.6f;
    s.cabinOffset = 0.45f; s.openBed = true; s.bigWheels = true; s.noseDrop = 0.08f;
    cars.push_back(Design(cars.size(), s, {0x8d6e63, 0x546e7a, 0xd84315, 0x00897b, 0xfafafa}, 0xcfd8dc));
    cars.back().tuning = CarTuning{.mass = 1600.0f, .wheelRadius = 0.272f, .suspensionDistance = 0.45f, .spring = 75000.0f,
                                   .damper = 7500.0f};
  }
  {  // 7: the race prize car
    CarShape s;
    s.length = 4.5f; s.width = 2.0f; s.bodyHeight = 0.4f; s.cabinLength = 1.4f; s.cabinHeight = 0.36f;
    s.cabinOffset = -0.2f; s.spoiler = true; s.scoop = true; s.roofBar = true; s.noseDrop = 0.14f;
    cars.push_back(Design(cars.size(), s, {0x2d3436, 0x6c5ce7, 0xd63031, 0x00cec9, 0xdfe6e9}, 0x00ffd0));
    cars.back().tuning = CarTuning{.mass = 1450.0f, .wheelRadius = 0.276f, .forwardStiffness = 1.9f,
                                   .sidewaysStiffness = 3.7f};
  }
  return cars;
}

}  // namespace

// Builds the list on the first call and returns the same one from then on, so references to its
// entries stay valid until the program shuts down.
const std::vector<CarDesign>& CarDesigns() {
  static const std::vector<CarDesign> designs = MakeDesigns();
  return designs;
}

// [SECTION] textures and meshes

namespace {

// A body colour with a soft sheen towards the top and a centre stripe in the accent.
std::shared_ptr<Texture2D> BodyTexture(const std::string& name, Color base, Color accent) {
  constexpr int kSize = 32;
  auto tex = std::make_shared<Texture2D>(kSize, kSize, base);
  tex->name = name;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Runs from 0 in the first row to 1 in the last: the colour goes from 82% of the base to the
      // base mixed with 18% white.
      float v = static_cast<float>(y) / (kSize - 1);
      Color c = Color::Lerp(base * 0.82f, Color::Lerp(base, Color::white(), 0.18f), v);
      // Set explicitly, so that the opacity of the paint does not depend on what the scaling and
      // blending above did to alpha.
      c.a = 1.0f;
      // Columns 13 to 18 are the middle six of 32. The inner four are 85% accent, and the two
      // outer ones are an even mix that softens the edge of the stripe.
      if (x >= 13 && x <= 18) c = Color::Lerp(accent, c, (x == 13 || x == 18) ? 0.5f : 0.15f);
      tex->SetPixel(x, y, c);
    }
  tex->Apply();
  return tex;
}

// A box from `lo` to `hi` as a combine part.
CombineInstance Block(Vector3 lo, Vector3 hi, Color color = Color::white()) {
  CombineInstance part;
  // One unit cube serves all blocks; size and place come from the part's transform, so a block
  // costs no mesh of its own until the parts are combined.
  static const std::shared_ptr<const Mesh> unit = Mesh::Box({1, 1, 1});
  part.mesh = unit;
  // `lo` must not exceed `hi` on any axis, since a negative size would mirror the box and turn its
  // faces inside out. For z from -1 to 3 the size is 4 and the centre 1.
  Vector3 size = hi - lo, centre = (lo + hi) * 0.5f;
  // The scale has to act before the translation, or the centre would be scaled too. With glm's
  // column vectors the rightmost factor applies first.
  part.transform = glm::scale(glm::translate(glm::mat4(1.0f), centre.glm()), size.glm());
  part.color = color;
  return part;
}

// A wedge: a box whose top face slopes down to `frontTop` at its front (+z) end.
std::shared_ptr<Mesh> Wedge(Vector3 lo, Vector3 hi, float frontTop) {
  auto m = std::make_shared<Mesh>();
  // a to d go round the bottom, and e to h are the corners above them in the same order.
  Vector3 a(lo.x, lo.y, lo.z), b(hi.x, lo.y, lo.z), c(hi.x, lo.y, hi.z), d(lo.x, lo.y, hi.z);
  Vector3 e(lo.x, hi.y, lo.z), f(hi.x, hi.y, lo.z), g(hi.x, frontTop, hi.z), h(lo.x, frontTop, hi.z);
  // In all six quads the corners are ordered so that the cross product of the first two edges
  // points out of the wedge. A new or changed face must keep this, or it will face inwards.
  m->AddQuad(e, h, g, f);  // top
  m->AddQuad(a, b, c, d);  // bottom
  m->AddQuad(a, e, f, b);  // back
  m->AddQuad(c, g, h, d);  // front
  m->AddQuad(b, f, g, c);  // right
  m->AddQuad(d, h, e, a);  // left
  return m;
}

// Assembles the whole body from blocks and one wedge, with z pointing forward and y = 0 at the
// height of the wheel mounts. For ROOKIE the body runs from z = -1.85 to 1.85 and the split falls
// at -0.35 + 0.95 = 0.6: flat behind it, bonnet in front.
std::shared_ptr<const Mesh> BodyMesh(const CarShape& s) {
  const float hw = s.width * 0.5f, hl = s.length * 0.5f;
  // The underside at -0.25 is repeated in CarPrefab, where the top of the chassis collider is
  // worked out from it. Change both together, or the collider no longer ends at the roof.
  const float bottom = -0.25f, top = bottom + s.bodyHeight;
  std::vector<CombineInstance> parts;
  // Main body: the rear part flat, the bonnet sloping down to the nose.
  const float split = s.cabinOffset + s.cabinLength * 0.5f;
  // A pick-up replaces the solid rear with a floor 0.25 thick, two side walls and a tailgate 0.12
  // thick, and a solid block below the cabin. For MULE the floor's upper face is at 0 and the
  // walls reach 0.35.
  if (s.openBed) {
    const float bedFront = s.cabinOffset - s.cabinLength * 0.5f;
    parts.push_back(Block({-hw, bottom, -hl}, {hw, bottom + 0.25f, bedFront}));
    parts.push_back(Block({-hw, bottom + 0.25f, -hl}, {-hw + 0.12f, top, bedFront}));
    parts.push_back(Block({hw - 0.12f, bottom + 0.25f, -hl}, {hw, top, bedFront}));
    parts.push_back(Block({-hw, bottom + 0.25f, -hl}, {hw, top, -hl + 0.12f}));
    parts.push_back(Block({-hw, bottom, bedFront}, {hw, top, split}));
  } else {
    parts.push_back(Block({-hw, bottom, -hl}, {hw, top, split}));
  }
  CombineInstance bonnet;
  // The split has to lie behind the nose (split < hl), otherwise the wedge has no length or turns
  // inside out.
  bonnet.mesh = Wedge({-hw, bottom, split}, {hw, top, hl}, top - s.noseDrop);
  parts.push_back(bonnet);
  // Cabin, slightly narrower, with dark glass bands on its sides.
  const float cz0 = s.cabinOffset - s.cabinLength * 0.5f, cz1 = s.cabinOffset + s.cabinLength * 0.5f;
  // The cabin is 0.14 narrower than the body on each side, which leaves a shoulder along the
  // doors.
  const float cw = hw - 0.14f, ctop = top + s.cabinHeight;
  parts.push_back(Block({-cw, top, cz0}, {cw, ctop, cz1}));
  const Color glass = Color::Hex(0x1c2833);
  // One box through the whole cabin makes both side windows. It sticks out 0.02 on each side,
  // because glass level with the cabin wall would flicker against it.
  parts.push_back(Block({-cw - 0.02f, top + 0.08f, cz0 + 0.15f}, {cw + 0.02f, ctop - 0.08f, cz1 - 0.15f}, glass));
  // Windscreen and rear window are thin slabs set across the cabin's end faces, again 0.02 proud
  // of them.
  parts.push_back(Block({-cw + 0.1f, top + 0.08f, cz1 - 0.05f}, {cw - 0.1f, ctop - 0.06f, cz1 + 0.02f}, glass));
  parts.push_back(Block({-cw + 0.1f, top + 0.08f, cz0 - 0.02f}, {cw - 0.1f, ctop - 0.06f, cz0 + 0.05f}, glass));
  // Lights and bumpers.
  const Color lamp = Color::Hex(0xfff3b0), tail = Color::Hex(0xd63031), trim = Color::Hex(0x2d3436);
  const float noseTop = top - s.noseDrop;
  // Headlamps hang from the lowered nose edge, so they follow noseDrop. They start inside the body
  // and end 0.03 in front of it, which avoids two faces in one plane.
  parts.push_back(Block({-hw + 0.15f, noseTop - 0.16f, hl - 0.02f}, {-hw + 0.5f, noseTop - 0.05f, hl + 0.03f}, lamp));
  parts.push_back(Block({hw - 0.5f, noseTop - 0.16f, hl - 0.02f}, {hw - 0.15f, noseTop - 0.05f, hl + 0.03f}, lamp));
  // Tail lamps are measured from `top`, since the rear of the body has no slope.
  parts.push_back(Block({-hw + 0.1f, top - 0.18f, -hl - 0.03f}, {-hw + 0.45f, top - 0.06f, -hl + 0.02f}, tail));
  parts.push_back(Block({hw - 0.45f, top - 0.18f, -hl - 0.03f}, {hw - 0.1f, top - 0.06f, -hl + 0.02f}, tail));
  parts.push_back(Block({-hw - 0.02f, bottom - 0.04f, hl - 0.1f}, {hw + 0.02f, bottom + 0.12f, hl + 0.08f}, trim));
  parts.push_back(Block({-hw - 0.02f, bottom - 0.04f, -hl - 0.08f}, {hw + 0.02f, bottom + 0.12f, -hl + 0.1f}, trim));
  if (s.spoiler) {
    // The wing floats 0.28 above the body, and the two struts below end exactly at its underside.
    // Change that height in all three blocks.
    parts.push_back(Block({-hw + 0.05f, top + 0.28f, -hl + 0.02f}, {hw - 0.05f, top + 0.34f, -hl + 0.4f}, trim));
    parts.push_back(Block({-hw + 0.3f, top, -hl + 0.15f}, {-hw + 0.38f, top + 0.28f, -hl + 0.27f}, trim));
    parts.push_back(Block({hw - 0.38f, top, -hl + 0.15f}, {hw - 0.3f, top + 0.28f, -hl + 0.27f}, trim));
  }
  if (s.scoop) parts.push_back(Block({-0.25f, top - 0.02f, split + 0.2f}, {0.25f, top + 0.1f, split + 0.7f}, trim));
  if (s.roofBar) {
    parts.push_back(Block({-cw + 0.1f, ctop, cz1 - 0.25f}, {cw - 0.1f, ctop + 0.12f, cz1 - 0.1f}, trim));
    for (int i = 0; i < 4; ++i) {
      // Spreads four lamps evenly, the outer ones 0.2 in from the cabin's sides. For PHANTOM cw is
      // 0.86, so they sit at -0.66, -0.22, 0.22 and 0.66.
      float x = -cw + 0.2f + i * (2 * cw - 0.4f) / 3.0f;
      parts.push_back(Block({x - 0.08f, ctop + 0.02f, cz1 - 0.11f}, {x + 0.08f, ctop + 0.1f, cz1 - 0.07f}, lamp));
    }
  }
  // Merging the parts lets a body be drawn as one object with one material. Painted parts stay
  // white, so the body texture gives their colour, while glass, lamps and trim bring their own
  // part colour.
  auto mesh = Mesh::Combine(parts);
  mesh->name = "body";
  return mesh;
}

// Tyre and rim carry their colour in the mesh itself, which is why GraphicsPrefab can draw both
// with a single detail material.
std::shared_ptr<const Mesh> TyreMesh(float radius, float width) {
  auto m = Mesh::Cylinder(radius, width, 10);
  m->SetColor(Color::Hex(0x23272b));
  return m;
}

// The rim is 8% wider than the tyre so that its end faces show outside the tyre's: at width 0.3 it
// is 0.324, or 0.012 proud on each side.
std::shared_ptr<const Mesh> RimMesh(float radius, float width) {
  auto m = Mesh::Cylinder(radius * 0.55f, width * 1.08f, 6);
  m->SetColor(Color::Hex(0xc8d0d8));
  return m;
}

}  // namespace

// [SECTION] graphics part

namespace {

// The meshes and materials of one car model. They are shared by pointer, so instances built from
// the same prefab use the same ones.
struct CarLook {
  std::shared_ptr<const Mesh> body, tyre, rim;
  std::shared_ptr<Material> bodyMaterial, detailMaterial;
};

// The look of a car without physics. The lambda captures the tuning and look by value because it
// runs later, when the locals of BuildCarTable are gone. CarPrefab finds the children by the names
// "body" and "wheel0" to "wheel3", so renaming one here breaks that link.
std::shared_ptr<const Prefab> GraphicsPrefab(const CarDesign& design, const CarLook& look) {
  const CarTuning t = design.tuning;
  auto build = [t, look](GameObject& root) {
    GameObject* body = CreateMeshObject("body", look.body, look.bodyMaterial, &root.transform());
    body->layer = root.layer;
    // Front left, front right, rear left, rear right, the same order as in CarPrefab. The index is
    // what pairs a visible wheel with its physics wheel.
    const Vector3 mounts[4] = {{-t.trackHalfWidth, 0, t.axleFront}, {t.trackHalfWidth, 0, t.axleFront},
                               {-t.trackHalfWidth, 0, t.axleRear}, {t.trackHalfWidth, 0, t.axleRear}};
    for (int i = 0; i < 4; ++i) {
      // "wheelN" is posed by the physics wheel; its children lie the cylinders on their side.
      GameObject* wheel = GameObject::Create("wheel" + std::to_string(i), &root.transform());
      wheel->layer = root.layer;
      // Places the wheel halfway down its suspension travel, a plausible pose where no physics
      // wheel moves it. A travel of 0.5 puts it 0.25 below the mount.
      wheel->transform().SetLocalPosition(mounts[i] + Vector3(0, -t.suspensionDistance * 0.5f, 0));
      GameObject* tyre = CreateMeshObject("tyre", look.tyre, look.detailMaterial, &wheel->transform());
      tyre->transform().SetLocalRotation(Quaternion::Euler(0, 0, 90));
      GameObject* rim = CreateMeshObject("rim", look.rim, look.detailMaterial, &wheel->transform());
      rim->transform().SetLocalRotation(Quaternion::Euler(0, 0, 90));
      tyre->layer = rim->layer = root.layer;
    }
  };
  return std::make_shared<Prefab>(design.name + " graphics", build);
}

}  // namespace

// [SECTION] effects

namespace {

void AddBoost(Driver& d, Transform& car, const CarShape& s) {
  // A jet fixed to the exhaust: local space keeps the flame on the car at any speed.
  d.boostParticles = AddParticles(car,
                                  {.name = "boost",
                                   .position = {0, -0.05f, -s.length * 0.5f - 0.1f},
                                   .rotation = Quaternion::Euler(0, 180, 0),
                                   .rate = 160.0f,
                                   .angle = 6.0f,
                                   .radius = 0.12f,
                                   .lifetime = 0.22f,
                                   .speed = 9.0f,
                                   .size = {0.8f, 0.8f, 0.8f},
                                   .sizeRandom = 0.25f,
                                   .endSize = 0.25f,
                                   .startColor = Color::Hex(0xffd166),
                                   .endColor = Color(1.0f, 0.25f, 0.05f, 0.0f),
                                   .space = ParticleSystem::SimulationSpace::Local},
                                  GlowMaterial("boost", BlendMode::Additive));
}

void AddSmoke(Driver& d, Transform& car, const CarShape& s) {
  d.smokeParticles = AddParticles(car,
                                  {.name = "smoke",
                                   .position = {0, 0.2f, s.length * 0.3f},
                                   .rotation = Quaternion::Euler(-90, 0, 0),
                                   .rate = 25.0f,
                                   .angle = 20.0f,
                                   .lifetime = 1.0f,
                                   .speed = 2.5f,
                                   .size = Vector3::one() * (50.0f * Driver::kSmokeSizeUnit),
                                   .endSize = 2.2f,
                                   .startColor = Color(0.35f, 0.35f, 0.38f, 0.75f),
                                   .endColor = Color(0.6f, 0.6f, 0.62f, 0.0f)},
                                  GlowMaterial("smoke", BlendMode::Transparent));
}

void AddExplosion(Driver& d, Transform& car) {
  // Additive: overlapping puffs add up, so each one stays well below white.
  d.explosionParticles = AddParticles(car,
                                      {.name = "explosion",
                                       .position = {0, 0.3f, 0},
                                       .looping = false,
                                       .duration = 0.6f,
                                       .rate = 0.0f,
                                       .bursts = {{0.0f, 40}},
                                       .shape = ParticleSystem::Shape::Sphere,
                                       .radius = 0.8f,
                                       .lifetime = 0.9f,
                                       .lifetimeRandom = 0.3f,
                                       .speed = 6.0f,
                                       .speedRandom = 3.0f,
                                       .size = {1.6f, 1.6f, 1.6f},
                                       .sizeRandom = 0.4f,
                                       .endSize = 2.5f,
                                       .startColor = Color(1.0f, 0.55f, 0.15f, 0.55f),
                                       .endColor = Color(0.45f, 0.05f, 0.0f, 0.0f)},
                                      GlowMaterial("explosion", BlendMode::Additive));
}

void AddSparks(Driver& d, Transform& car) {
  d.damageParticles = AddParticles(car,
                                   {.name = "sparks",
                                    .position = {0, -0.3f, 0},
                                    .rotation = Quaternion::Euler(-90, 0, 0),
                                    .looping = false,
                                    .duration = 0.15f,
                                    .rate = 0.0f,
                                    .bursts = {{0.0f, 12}},
                                    .angle = 60.0f,
                                    .lifetime = 0.35f,
                                    .speed = 6.0f,
                                    .speedRandom = 2.0f,
                                    .size = {0.15f, 0.15f, 0.15f},
                                    .gravity = 1.0f,
                                    .startColor = Color::Hex(0xfff59d),
                                    .endColor = Color(1.0f, 0.5f, 0.1f, 0.0f)},
                                   GlowMaterial("sparks", BlendMode::Additive));
}

std::shared_ptr<const Prefab> SkidsPrefab() {
  // One prefab serves all the cars. The material is created inside the build function, so the left
  // and right trail of one instance share it while separate instances do not.
  static const std::shared_ptr<const Prefab> skids = std::make_shared<Prefab>("skids", [](GameObject& root) {
    auto material = Material::Create("skid", Color(0.08f, 0.08f, 0.09f, 0.55f), BlendMode::Transparent, false);
    for (const char* side : {"skidL", "skidR"}) {
      GameObject* o = GameObject::Create(side, &root.transform());
      auto* trail = o->AddComponent<TrailRenderer>();
      trail->sharedMaterial = material;
      trail->time = 2.5f;
      trail->startWidth = trail->endWidth = 0.32f;
      trail->startColor = Color(1, 1, 1, 0.8f);
      trail->endColor = Color(1, 1, 1, 0.0f);
      trail->minVertexDistance = 0.25f;
      // A trail must start switched off, or it would draw marks from the moment it is created.
      trail->emitting = false;
    }
  });
  return skids;
}

}  // namespace

// [SECTION] car template

namespace {

// Applies the same tuning to whichever wheel it is given. Of the two friction settings it changes
// just the stiffness and leaves their other values at the defaults.
void ConfigureWheel(WheelCollider& w, const CarTuning& t) {
  w.radius = t.wheelRadius;
  w.mass = t.wheelMass;
  w.suspensionDistance = t.suspensionDistance;
  w.suspensionSpring.spring = t.spring;
  w.suspensionSpring.damper = t.damper;
  w.suspensionSpring.targetPosition = t.suspensionTarget;
  w.forwardFriction.stiffness = t.forwardStiffness;
  w.sidewaysFriction.stiffness = t.sidewaysStiffness;
  w.forceAppPointDistance = t.forceAppPointDistance;
}

std::shared_ptr<const Prefab> CarPrefab(const CarDesign& design, std::shared_ptr<const Prefab> graphics) {
  const CarTuning t = design.tuning;
  const CarShape s = design.shape;
  auto build = [t, s, graphics](GameObject& root) {
    root.tag = "Player";
    root.layer = ShadowCaster::kIgnoredLayer;  // the shadow's rays pass through the car
    auto* body = root.AddComponent<Rigidbody>();
    body->SetInterpolate(true);  // smooth at 120 Hz: drawn between its last two steps
    body->SetMass(t.mass);
    body->SetDrag(t.drag);
    body->SetAngularDrag(t.angularDrag);
    // Chassis from the roof down to a few centimetres above the road at full suspension
    // travel: hard landings reach it (damage off the road), normal driving does not.
    const float top = t.bodyLift - 0.25f + s.bodyHeight + s.cabinHeight;
    const float bottom = t.bodyLift - t.wheelRadius + 0.05f;
    auto* chassis = root.AddComponent<BoxCollider>(Vector3(s.width, top - bottom, s.length));
    chassis->SetCenter({0, (top + bottom) * 0.5f, 0});

    auto* driver = root.AddComponent<Driver>();
    const char* names[4] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
    const float y = t.bodyLift;
    const Vector3 mounts[4] = {{-t.trackHalfWidth, y, t.axleFront}, {t.trackHalfWidth, y, t.axleFront},
                               {-t.trackHalfWidth, y, t.axleRear}, {t.trackHalfWidth, y, t.axleRear}};
    for (int i = 0; i < 4; ++i) {
      GameObject* w = GameObject::Create(names[i], &root.transform());
      w->layer = root.layer;
      w->transform().SetLocalPosition(mounts[i]);
      auto* wheel = w->AddComponent<WheelCollider>();
      ConfigureWheel(*wheel, t);
      driver->wheelColliders[static_cast<size_t>(i)] = wheel;
    }

    GameObject* look = GameObject::Create("graphics", &root.transform());
    look->layer = root.layer;
    look->transform().SetLocalPosition({0, t.bodyLift, 0});
    graphics->BuildInto(*look);
    auto* poser = root.AddComponent<WheelPoser>();
    for (int i = 0; i < 4; ++i) {
      poser->wheels[static_cast<size_t>(i)] = driver->wheelColliders[static_cast<size_t>(i)];
      poser->visuals[static_cast<size_t>(i)] = look->transform().Find("wheel" + std::to_string(i));
    }
    driver->graphics = graphics;
    driver->carChassis = look->transform().Find("body") ? &look->transform().Find("body")->gameObject() : nullptr;
    driver->carWhell = look->transform().Find("wheel0") ? &look->transform().Find("wheel0")->gameObject() : nullptr;

    AddBoost(*driver, look->transform(), s);
    AddSmoke(*driver, look->transform(), s);
    AddExplosion(*driver, look->transform());
    AddSparks(*driver, look->transform());
    driver->skids = SkidsPrefab();

    GameObject* target = GameObject::Create("cameraTarget", &root.transform());
    target->transform().SetLocalPosition({0, 0.5f, 0});
    driver->cameraTarget = target;

    // The special camera mode: a chase camera drawn over the main one.
    GameObject* rig = GameObject::Create("stcamera", &root.transform());
    rig->transform().SetLocalPosition({0, 2.4f, -6.5f});
    rig->transform().SetLocalRotation(Quaternion::Euler(14, 0, 0));
    auto* cam = rig->AddComponent<Camera>();
    cam->fieldOfView = 62.0f;
    cam->depth = 1.0f;
    cam->nearClipPlane = 0.2f;
    rig->AddComponent<cameraFolllow3rd>()->smooth = 6.0f;
    rig->SetActive(false);
    driver->stcamera = rig;
  };
  auto prefab = std::make_shared<Prefab>(design.name, build, kStartPosition, Quaternion::identity());
  prefab->SetSubPrefab(kGraphicsPart, graphics);
  return prefab;
}

}  // namespace

// [SECTION] table

std::vector<CarData> BuildCarTable() {
  std::vector<CarData> table;
  const auto& designs = CarDesigns();
  for (size_t i = 0; i < designs.size(); ++i) {
    const CarDesign& d = designs[i];
    CarData row;
    row.carname = d.name;
    row.price = d.price;
    row.carMat = Material::Create(d.name + " body");
    // The colours the table row offers (the service accepts those), at most the saves' five.
    const size_t colors = std::min<size_t>(size_t(kelvo::vx::kCars.at(i).colors), size_t(kColorsPerCar));
    for (size_t c = 0; c < d.colors.size() && c < colors; ++c) {
      row.textures.push_back(BodyTexture(d.name + " " + std::to_string(c), d.colors[c], d.accent));
      row.mainColor.push_back(d.colors[c]);
    }
    row.carMat->mainTexture = row.textures.front();
    CarLook look;
    look.body = BodyMesh(d.shape);
    const float tyreWidth = d.shape.bigWheels ? 0.42f : 0.3f;
    look.tyre = TyreMesh(d.tuning.wheelRadius, tyreWidth);
    look.rim = RimMesh(d.tuning.wheelRadius, tyreWidth);
    look.bodyMaterial = row.carMat;
    look.detailMaterial = Material::Create(d.name + " details");
    row.driver = CarPrefab(d, GraphicsPrefab(d, look));
    table.push_back(std::move(row));
  }
  return table;
}

// A table that already has rows is left alone, so a repeated call does not replace prefabs and
// materials that are in use.
void FillCarTable(DataManager& data) {
  if (!data.carDatas.empty()) return;
  data.carDatas = BuildCarTable();
}

}  // namespace content
