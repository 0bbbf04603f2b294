// The three level looks and their scenery.
#include "content/tracks/theme.h"

#include <array>

#include "data/level_files.h"
#include "engine/core/log.h"
#include "engine/render/render.h"

using namespace kelvo;

namespace content {

namespace {

// The looks, indexed by TrackTheme::Look (made on first use: Color::Hex runs at start-up
// otherwise, in no set order with other files).
const std::array<TrackTheme, 3>& Looks() {
  static const std::array<TrackTheme, 3> looks = {{
    // Green hills by day: grass verges over brown banks, a blue sky over rolling ridges.
    {
      .look = TrackTheme::Look::Hills,
      .name = "hills",
      .road = Color::Hex(0x4a4f5a),
      .roadEdge = Color::Hex(0x8c6a4a),
      .paint = Color::Hex(0xf2f2f2),
      .verge = Color::Hex(0x6fb04a),
      .bank = Color::Hex(0x9a7450),
      .valley = Color::Hex(0x4f8a3c),
      .skyHorizon = Color::Hex(0xcfe8f2),
      .skyMid = Color::Hex(0x8ec3ea),
      .skyTop = Color::Hex(0x3f86d4),
      .farRidge = Color::Hex(0xa9cbd2),
      .nearRidge = Color::Hex(0x86b39a),
      .sunColor = Color::Hex(0xfff4e0),
      .sunIntensity = 1.05f,
      .ambient = Color::Hex(0x8a9bb8),
      .plant = Color::Hex(0x3f8f3a),
      .stem = Color::Hex(0x7a5233),
      .rock = Color::Hex(0x8d8f96),
      .rockTop = Color::Hex(0x8d8f96),
    },
    // Dusk in a dry canyon: sand verges over red rock, a desert floor, cacti and rock spires,
    // an orange-to-violet sky over flat-topped mesas, a low warm sun.
    {
      .look = TrackTheme::Look::Canyon,
      .name = "canyon",
      .road = Color::Hex(0x4d4a52),
      .roadEdge = Color::Hex(0x8a4a2c),
      .paint = Color::Hex(0xfff1dc),
      .verge = Color::Hex(0xe0a862),
      .bank = Color::Hex(0xa9532f),
      .valley = Color::Hex(0xc7864c),
      .skyHorizon = Color::Hex(0xffc48a),
      .skyMid = Color::Hex(0xef8a63),
      .skyTop = Color::Hex(0x6a4c8e),
      .farRidge = Color::Hex(0xc98a78),
      .nearRidge = Color::Hex(0x9a4e3a),
      .farRidgeHeight = 4.0f,
      .farRidgeAmplitude = 3.5f,
      .nearRidgeHeight = 1.5f,
      .nearRidgeAmplitude = 2.0f,
      .flatTopRidges = true,
      .sunColor = Color::Hex(0xffc08a),
      .sunIntensity = 1.0f,
      .ambient = Color::Hex(0xa48a9a),
      .plant = Color::Hex(0x5f9a4a),
      .stem = Color::Hex(0x5f9a4a),
      .rock = Color::Hex(0xb8603a),
      .rockTop = Color::Hex(0xd9864f),
    },
    // Nightfall in a snowy range: snow verges and floor, dark rock banks, snowy firs and capped
    // rocks, a deep blue sky over dark ridges, a cold moonlit sun.
    {
      .look = TrackTheme::Look::Snow,
      .name = "snow",
      .road = Color::Hex(0x3e4350),
      .roadEdge = Color::Hex(0x4c5364),
      .paint = Color::Hex(0xffe36a),
      .verge = Color::Hex(0xdde6f0),
      .bank = Color::Hex(0x596173),
      .valley = Color::Hex(0x9fb0c8),
      .skyHorizon = Color::Hex(0x8ea3cc),
      .skyMid = Color::Hex(0x3f5189),
      .skyTop = Color::Hex(0x141a3c),
      .farRidge = Color::Hex(0x56648f),
      .nearRidge = Color::Hex(0x3a4770),
      .farRidgeHeight = 3.5f,
      .farRidgeAmplitude = 4.5f,
      .nearRidgeHeight = 1.0f,
      .nearRidgeAmplitude = 2.0f,
      // No snow band on the far ridge: its crest stands above the view's top edge (and is nearly
      // straight over a view's width), so a band under it read as a flat white strip along the
      // top of the screen. The snow is on the ground, the firs and the rocks.
      .ridgeCap = Color::clear(),
      .sunColor = Color::Hex(0xcfdcff),
      .sunIntensity = 0.85f,
      .ambient = Color::Hex(0x6f7ca3),
      .fogStart = 80.0f,
      .plant = Color::Hex(0x2d5a4c),
      .stem = Color::Hex(0x5a4636),
      .rock = Color::Hex(0x6b7384),
      .rockTop = Color::Hex(0xf1f5fb),
    },
  }};
  return looks;
}

}  // namespace

const TrackTheme& ThemeFor(TrackTheme::Look look) {
  const size_t i = static_cast<size_t>(look);
  return i < Looks().size() ? Looks()[i] : Looks()[0];
}

const TrackTheme& ThemeForLook(const std::string& look) {
  for (const TrackTheme& theme : Looks())
    if (look == theme.name) return theme;
  return Looks()[0];
}

const TrackTheme& ThemeForTrack(const track::TrackSpec& spec) { return ThemeForLook(spec.look); }

const TrackTheme& ThemeForTrack(const std::string& trackName) {
  std::string error;
  auto spec = LoadTrack(trackName, error);
  if (!spec) KLOG_WARN("look of %s: %s", trackName.c_str(), error.c_str());
  return spec ? ThemeForTrack(*spec) : Looks()[0];
}

// Keeps a reference to the theme, which must outlive the kit. Slots a look does not fill stay
// null, so Plant and Rock may use only those set in the same look's case.
SceneryKit::SceneryKit(const TrackTheme& theme) : theme_(theme) {
  stem_ = Material::Create("Stem", theme.stem);
  plant_ = Material::Create("Plant", theme.plant);
  cap_ = Material::Create("Snow", theme.rockTop);
  rock_ = Material::Create("Rock", theme.rock);
  rockTop_ = Material::Create("RockTop", theme.rockTop);
  switch (theme.look) {
    case TrackTheme::Look::Canyon:
      stemMesh_ = Mesh::Cylinder(0.32f, 3.2f, 7);  // the cactus's column
      armMesh_ = Mesh::Cylinder(0.22f, 1.2f, 6);
      crownMesh_ = Mesh::Sphere(0.32f, 0);
      spireMesh_ = Mesh::Cylinder(1.0f, 1.0f, 6);
      // A unit cube, so that Rock can set each slab's size directly as its local scale.
      rockMesh_ = Mesh::Box({1, 1, 1});
      break;
    case TrackTheme::Look::Snow:
      stemMesh_ = Mesh::Cylinder(0.25f, 1.2f, 6);
      crownMesh_ = Mesh::Cone(1.5f, 2.2f, 7);
      capMesh_ = Mesh::Cone(0.9f, 1.3f, 7);
      rockMesh_ = Mesh::Sphere(1.0f, 0);
      // Despite the slot's name this is a flat cone, which Rock sets on the boulder as its snow
      // cap.
      spireMesh_ = Mesh::Cone(0.7f, 0.6f, 6);
      break;
    default:
      stemMesh_ = Mesh::Cylinder(0.25f, 1.6f, 6);
      crownMesh_ = Mesh::Cone(1.4f, 3.2f, 7);
      rockMesh_ = Mesh::Sphere(1.0f, 0);
      break;
  }
}

GameObject* SceneryKit::Plant(Vector3 at, Vector3 scale, Transform* parent, float turnDeg) const {
  GameObject* plant = GameObject::Create("Tree", parent);
  plant->transform().SetPosition(at);
  plant->transform().SetRotation(Quaternion::Euler(0, turnDeg, 0));
  // Scaling the root also scales the parts' offsets, so the pieces stay joined when width and
  // height differ.
  plant->transform().SetLocalScale(scale);
  Transform* p = &plant->transform();
  auto part = [&](const char* name, const std::shared_ptr<Mesh>& mesh, const std::shared_ptr<Material>& m, Vector3 pos,
                  Vector3 euler = {}) {
    GameObject* go = CreateMeshObject(name, mesh, m, p);
    go->transform().SetLocalPosition(pos);
    go->transform().SetLocalRotation(Quaternion::Euler(euler.x, euler.y, euler.z));
    return go;
  };
  switch (theme_.look) {
    case TrackTheme::Look::Canyon:
      // A saguaro: a column with two bent arms, 3.5 m tall.
      part("Trunk", stemMesh_, plant_, {0, 1.6f, 0});
      part("Top", crownMesh_, plant_, {0, 3.2f, 0});
      // Turned 90 degrees about z, the 1.2 m arm lies along x from -0.05 to 1.15, rooted in the
      // column; the upright piece at x 1.05 rises from its outer end.
      part("ArmLow", armMesh_, plant_, {0.55f, 1.5f, 0}, {0, 0, 90});
      part("ArmLowUp", armMesh_, plant_, {1.05f, 2.05f, 0});
      part("ArmHigh", armMesh_, plant_, {-0.5f, 2.2f, 0}, {0, 0, 90});
      part("ArmHighUp", armMesh_, plant_, {-0.95f, 2.7f, 0});
      break;
    case TrackTheme::Look::Snow:
      // A fir of two tiers with snow on its top, 4.4 m tall.
      part("Trunk", stemMesh_, stem_, {0, 0.6f, 0});
      part("Crown", crownMesh_, plant_, {0, 2.1f, 0});
      // Reuses the crown's cone at 0.8 of its height, 1.76 m, so it spans 2.12 to 3.88 m and
      // overlaps the lower tier, which ends at 3.2 m.
      part("CrownTop", crownMesh_, plant_, {0, 3.0f, 0})->transform().SetLocalScale({0.7f, 0.8f, 0.7f});
      part("SnowCap", capMesh_, cap_, {0, 3.75f, 0});
      break;
    default:
      part("Trunk", stemMesh_, stem_, {0, 0.8f, 0});
      // The 3.2 m cone spans 1.4 to 4.6 m: it hides the trunk's top at 1.6 m and reaches exactly
      // kSceneryHeight, so a taller crown needs that constant raised too.
      part("Crown", crownMesh_, plant_, {0, 3.0f, 0});
      break;
  }
  return plant;
}

GameObject* SceneryKit::Rock(Vector3 at, float scale, Transform* parent, float turnDeg) const {
  GameObject* rock = GameObject::Create("Rock", parent);
  rock->transform().SetPosition(at);
  rock->transform().SetRotation(Quaternion::Euler(0, turnDeg, 0));
  Transform* p = &rock->transform();
  switch (theme_.look) {
    case TrackTheme::Look::Canyon: {
      // A layered spire: stacked slabs narrowing upwards, banded in two reds.
      const float h = 1.1f * scale;
      // Widths are 1.5, 1.15 and 0.8 times scale, and each slab's centre lies half a slab above
      // the one below's top, for a total height of 3.3 times scale.
      for (int i = 0; i < 3; ++i) {
        float w = scale * (1.5f - 0.35f * float(i));
        GameObject* slab = CreateMeshObject("Slab", rockMesh_, i % 2 ? rockTop_ : rock_, p);
        slab->transform().SetLocalPosition({0, h * (float(i) + 0.5f), 0});
        slab->transform().SetLocalScale({w, h, w * 0.8f});
      }
      break;
    }
    case TrackTheme::Look::Snow: {
      GameObject* body = CreateMeshObject("Boulder", rockMesh_, rock_, p);
      body->transform().SetLocalScale({scale * 1.3f, scale, scale});
      GameObject* cap = CreateMeshObject("SnowCap", spireMesh_, rockTop_, p);
      // The cone is 0.6 high around its centre, so the cap runs from 0.48 to 1.08 times scale and
      // just covers the boulder's top at 1.0.
      cap->transform().SetLocalPosition({0, scale * 0.78f, 0});
      cap->transform().SetLocalScale({scale * 1.3f, scale, scale * 1.2f});
      break;
    }
    default: {
      GameObject* body = CreateMeshObject("Boulder", rockMesh_, rock_, p);
      // The boulder stays centred on the root, so its lower half is sunk in the ground and about
      // one scale of height shows.
      body->transform().SetLocalScale({scale * 1.3f, scale, scale});
      break;
    }
  }
  return rock;
}

}  // namespace content
