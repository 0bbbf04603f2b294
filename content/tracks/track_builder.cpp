// The track builder: a laid-out level file becomes the objects of a race scene. One file of
// about 800 lines on purpose: every section builds from the same laid-out samples with the
// same surface and strip helpers, which a split would have to share through a header.
//
// [SECTION] materials and mesh helpers
// [SECTION] road and terrain
// [SECTION] path, checkpoints, finish, coins
// [SECTION] camera, light, shadow, controller
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "content/tracks/track.h"

#include "content/particles.h"
#include "content/tracks/home_character.h"
#include "content/tracks/theme.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "race/path.h"
#include "race/race.h"
#include "vehicle/cameras.h"
#include "vehicle/shadow.h"

using namespace kelvo;

namespace content {

namespace {

// ---- [SECTION] materials and mesh helpers ----

constexpr float kRoadThickness = 1.2f;   // m of road slab under the surface (its visible edge)
constexpr float kTerrainDrop = 0.03f;    // m the off-road strips sit below the road surface
// m: below the out-of-bounds height (-10), so a miss respawns before it lands, yet close
// enough under the jumps for the airborne car's shadow to show in the view.
constexpr float kValleyHeight = -12.0f;
constexpr float kNodeSpacing = 5.0f;     // m between path nodes
constexpr float kCameraDistance = 160.0f; // m back along the view direction: past every stretch of road on the near side (a circuit's far bend), so the near plane never cuts the track
constexpr float kCameraPitch = 26.0f;    // degrees down: the road reads as a band, with a horizon above it
// Degrees the view turns from square across the start heading towards it: a three-quarter
// view, so the road ahead runs up the screen and the look-ahead (the velocity, up to 15 m)
// moves the car less far across it.
constexpr float kCameraTurn = 45.0f;
// Metres of half view height per unit of the zoom's orthographic size: at size 10 (slow),
// 14 (fast) and 16 (airborne) the view is 14, 19.6 and 22.4 m high, so the car reads at
// about a tenth of the view's width while the look-ahead still keeps it on the screen.
constexpr float kCameraLens = 0.7f;
constexpr float kCarAboveCentre = 0.0f;  // m the car sits above the view's centre: the car and the road ahead fill the middle
constexpr float kHorizonAboveCentre = 4.5f;  // m: where the horizon lies in the view (at 0.64 of the half height when slow)

// The road as a strip: each step between two samples that are both road (a gap breaks the
// strip), with the step's index; the road mesh, its paint and the valley view walk it alike.
template <class Fn>
void ForEachRoadStep(const std::vector<TrackSample>& s, Fn&& fn) {
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i].road && s[i + 1].road) fn(i, s[i], s[i + 1]);
}
// A sample's two points `offset` to the left and right of the centre line.
struct Across {
  Vector3 left, right;
  Across(const TrackSample& s, float offset)
      : left(s.position - s.across() * offset), right(s.position + s.across() * offset) {}
};

// The race camera's fixed orientation: from the right of the start heading (+z), turned
// kCameraTurn towards it, kCameraPitch down.
Quaternion RaceViewRotation() {
  const float pitch = kCameraPitch * Mathf::Deg2Rad, turn = kCameraTurn * Mathf::Deg2Rad;
  const Vector3 heading(-std::cos(turn), 0.0f, std::sin(turn));
  return Quaternion::LookRotation(
      Vector3(heading.x * std::cos(pitch), -std::sin(pitch), heading.z * std::cos(pitch)));
}

// Where scenery on the valley floor can stand and show whole. The race camera looks along a
// fixed direction, so on the screen every point keeps its place (x, y) and only the view
// window moves with the car. A thing on the valley floor shows whole when its foot is in
// front of the sky wall, that is below the horizon line of every view it appears in, and is
// not covered by the road's strip (road, verges and their banks) lying nearer the camera:
// otherwise its top stands above the horizon or over the road with nothing under it.
class ValleyView {
 public:
  ValleyView(const TrackSpec& spec, const TrackLayout& layout) : samples_(layout.samples) {
    const Quaternion view = RaceViewRotation();
    right_ = view * Vector3::right();
    up_ = view * Vector3::up();
    forward_ = view * Vector3::forward();
    const float reach = spec.roadWidth * 0.5f + spec.terrainWidth;
    const Vector3 bank(0, -kRoadThickness * 1.5f, 0);
    ForEachRoadStep(samples_, [&](size_t, const TrackSample& a, const TrackSample& b) {
      const Across ea(a, reach), eb(b, reach);
      AddQuad(ea.left + bank, eb.left + bank, eb.right + bank, ea.right + bank);  // the strip down to its banks' foot
      AddQuad(ea.left, eb.left, eb.right, ea.right);
    });
  }

  // Whether a thing of `height` standing on the valley floor at `foot` shows whole.
  bool ShowsWhole(Vector3 foot, float height) const {
    return BelowEveryHorizon(foot) && !Covered(foot) && !Covered(foot + Vector3(0, std::min(1.5f, height * 0.3f), 0));
  }

 private:
  struct Quad {
    Vector2 corner[4];
    float depth;  // the nearest of its corners
    Vector2 lo, hi;
  };
  Vector2 Screen(Vector3 p) const { return {Vector3::Dot(p, right_), Vector3::Dot(p, up_)}; }
  void AddQuad(Vector3 a, Vector3 b, Vector3 c, Vector3 d) {
    Quad q;
    const Vector3 corners[4] = {a, b, c, d};
    q.depth = 1e9f;
    q.lo = Vector2(1e9f, 1e9f);
    q.hi = Vector2(-1e9f, -1e9f);
    for (int k = 0; k < 4; ++k) {
      q.corner[k] = Screen(corners[k]);
      q.depth = std::min(q.depth, Vector3::Dot(corners[k], forward_));
      q.lo = Vector2(std::min(q.lo.x, q.corner[k].x), std::min(q.lo.y, q.corner[k].y));
      q.hi = Vector2(std::max(q.hi.x, q.corner[k].x), std::max(q.hi.y, q.corner[k].y));
    }
    quads_.push_back(q);
  }
  // Inside the quad's outline on the screen (either winding).
  static bool Inside(const Quad& q, Vector2 p) {
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
      Vector2 a = q.corner[k], b = q.corner[(k + 1) % 4];
      float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
      int side = cross > 0 ? 1 : cross < 0 ? -1 : 0;
      if (side == 0) continue;
      if (sign == 0) sign = side;
      else if (side != sign) return false;
    }
    return true;
  }
  bool Covered(Vector3 p) const {
    const Vector2 at = Screen(p);
    const float depth = Vector3::Dot(p, forward_);
    for (const Quad& q : quads_)
      if (q.depth < depth && at.x >= q.lo.x && at.x <= q.hi.x && at.y >= q.lo.y && at.y <= q.hi.y && Inside(q, at))
        return true;
    return false;
  }
  // From every place of the car where the foot is in the view, it shows below the horizon.
  // The view's centre trails the car by the follow's lead (up to the look-ahead, along the
  // road) and sinks further while the car falls; the widest view is the airborne zoom on a
  // wide phone screen.
  bool BelowEveryHorizon(Vector3 foot) const {
    constexpr float kLead = 15.0f, kFall = 3.0f, kMargin = 0.5f;
    const float halfHeight = 16.0f * kCameraLens, halfWidth = halfHeight * 2.3f + kLead;
    const Vector2 at = Screen(foot);
    for (size_t i = 0; i < samples_.size(); i += 2) {
      const Vector2 car = Screen(samples_[i].position);
      if (std::fabs(at.x - car.x) > halfWidth) continue;
      const float lead = kLead * Vector3::Dot(samples_[i].forward(), up_);
      const float lowestCentre = car.y - kCarAboveCentre + std::min(0.0f, lead) - kFall;
      const float above = at.y - lowestCentre;  // the foot above the view's centre, at worst
      if (above > -halfHeight - kLead && above > kHorizonAboveCentre - kMargin) return false;
    }
    return true;
  }

  const std::vector<TrackSample>& samples_;
  Vector3 right_, up_, forward_;
  std::vector<Quad> quads_;
};

// The scene's materials, in the colours of its look (content/tracks/theme.h).
struct Palette {
  const TrackTheme& theme;
  std::shared_ptr<Material> road = Material::Create("Road", theme.road);
  std::shared_ptr<Material> roadEdge = Material::Create("RoadEdge", theme.roadEdge);
  std::shared_ptr<Material> grass = Material::Create("Grass", theme.verge);
  std::shared_ptr<Material> soil = Material::Create("Soil", theme.bank);
  std::shared_ptr<Material> valley = Material::Create("Valley", theme.valley);
  std::shared_ptr<Material> white = Material::Create("Paint", theme.paint);
  std::shared_ptr<Material> checkpoint = Material::Create("CheckpointPost", Color::Hex(0xffb02e));
  std::shared_ptr<Material> coin = Material::Create("Coin", Color::Hex(0xffd23a));
  std::shared_ptr<Material> barrier = Material::Create("Barrier", Color::Hex(0xd8433a));
  explicit Palette(const TrackTheme& look) : theme(look) {
    coin->emission = Color(0.25f, 0.18f, 0.0f, 1.0f);
    white->emission = Color(0.1f, 0.1f, 0.1f, 1.0f);
  }
};

// Collision triangles next to the render mesh (the same quads, shared corners kept).
struct CollisionMesh {
  std::vector<Vector3> vertices;
  std::vector<int32_t> indices;
  void AddQuad(Vector3 a, Vector3 b, Vector3 c, Vector3 d) {
    int32_t base = int32_t(vertices.size());
    vertices.insert(vertices.end(), {a, b, c, d});
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
};

// A surface that is both seen and collided with: quads go to both meshes.
struct Surface {
  std::shared_ptr<Mesh> mesh = std::make_shared<Mesh>();
  CollisionMesh collision;
  void Quad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, bool collide = true) {
    mesh->AddQuad(a, b, c, d);
    if (collide) collision.AddQuad(a, b, c, d);
  }
};

GameObject* MakeSurfaceObject(const char* name, const char* tag, Surface& s, std::shared_ptr<Material> material,
                              Transform* parent) {
  s.mesh->name = name;
  GameObject* go = CreateMeshObject(name, s.mesh, std::move(material), parent);
  go->tag = tag;
  if (!s.collision.indices.empty()) {
    auto* collider = go->AddComponent<MeshCollider>();
    collider->SetMesh(std::move(s.collision.vertices), std::move(s.collision.indices));
  }
  return go;
}

// Deterministic scatter for decoration (the same level looks the same every time).
struct Scatter {
  uint32_t state;
  explicit Scatter(uint32_t seed) : state(seed * 2654435761u + 1u) {}
  float Next() {  // 0..1
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return float(state & 0xffffff) / float(0x1000000);
  }
};

// ---- [SECTION] road and terrain ----

void BuildRoad(const TrackSpec& spec, const TrackLayout& layout, const Palette& pal, Transform* root) {
  Surface road, edges, terrain, skirts;
  const float half = spec.roadWidth * 0.5f;
  const float t = spec.terrainWidth;
  const auto& s = layout.samples;
  const Vector3 down(0, -kRoadThickness, 0);
  const Vector3 sink(0, -kTerrainDrop, 0);
  ForEachRoadStep(s, [&](size_t i, const TrackSample& a, const TrackSample& b) {
    const Across ea(a, half), eb(b, half);
    const Vector3 la = ea.left, ra = ea.right, lb = eb.left, rb = eb.right;
    road.Quad(la, lb, rb, ra);
    // Slab sides, so the road reads as a solid ribbon (and stops a car sliding under it).
    edges.Quad(ra, rb, rb + down, ra + down);
    edges.Quad(lb, la, la + down, lb + down);
    bool runStarts = i == 0 || !s[i - 1].road;
    bool runEnds = i + 2 >= s.size() || !s[i + 2].road;
    if (runStarts) edges.Quad(la, ra, ra + down, la + down);
    // The face under a lip is drawn but not collided with: nothing meets it from the gap, and a
    // car leaving the lip pitched up caught it (wheel ray or chassis corner) and stopped dead.
    if (runEnds) edges.Quad(rb, lb, lb + down, rb + down, false);
    if (t > 0) {
      Vector3 lao = la - a.across() * t, lbo = lb - b.across() * t;
      Vector3 rao = ra + a.across() * t, rbo = rb + b.across() * t;
      terrain.Quad(lao + sink, lbo + sink, lb + sink, la + sink);
      terrain.Quad(ra + sink, rb + sink, rbo + sink, rao + sink);
      // Outer banks down to the slab's depth, seen from the side the camera looks from.
      Vector3 bank(0, -kRoadThickness * 1.5f, 0);
      skirts.Quad(rao + sink, rbo + sink, rbo + bank, rao + bank, false);
      skirts.Quad(lbo + sink, lao + sink, lao + bank, lbo + bank, false);
      if (runStarts) {
        skirts.Quad(lao + sink, la + sink, la + bank, lao + bank, false);
        skirts.Quad(ra + sink, rao + sink, rao + bank, ra + bank, false);
      }
      if (runEnds) {
        skirts.Quad(lb + sink, lbo + sink, lbo + bank, lb + bank, false);
        skirts.Quad(rbo + sink, rb + sink, rb + bank, rbo + bank, false);
      }
    }
  });
  MakeSurfaceObject("Road", "track", road, pal.road, root);
  MakeSurfaceObject("RoadEdges", "track", edges, pal.roadEdge, root);
  if (t > 0) {
    MakeSurfaceObject("Terrain", "ground", terrain, pal.grass, root);
    MakeSurfaceObject("TerrainBanks", "ground", skirts, pal.soil, root);
  }

  // Centre-line paint on the road every few metres, and edge lines.
  auto paint = std::make_shared<Mesh>();
  ForEachRoadStep(s, [&](size_t, const TrackSample& a, const TrackSample& b) {
    Vector3 lift(0, 0.02f, 0);
    for (float side : {-1.0f, 1.0f}) {
      Vector3 ao = a.position + a.across() * (side * (half - 0.35f)) + lift;
      Vector3 bo = b.position + b.across() * (side * (half - 0.35f)) + lift;
      Vector3 aw = a.across() * 0.15f, bw = b.across() * 0.15f;
      paint->AddQuad(ao - aw, bo - bw, bo + bw, ao + aw);
    }
    if (int(a.distance / 2.0f) % 2 == 0) {
      Vector3 aw = a.across() * 0.12f, bw = b.across() * 0.12f;
      paint->AddQuad(a.position - aw + lift, b.position - bw + lift, b.position + bw + lift, a.position + aw + lift);
    }
  });
  paint->name = "RoadPaint";
  CreateMeshObject("RoadPaint", paint, pal.white, root)->layer = ShadowCaster::kNeverMarkedLayer;

  // The valley floor under everything: falling into a gap ends below the out-of-bounds height.
  Vector3 lo(1e9f, 0, 1e9f), hi(-1e9f, 0, -1e9f);
  for (const TrackSample& p : s) {
    lo.x = std::min(lo.x, p.position.x);
    lo.z = std::min(lo.z, p.position.z);
    hi.x = std::max(hi.x, p.position.x);
    hi.z = std::max(hi.z, p.position.z);
  }
  const float margin = 150.0f;
  Vector3 size(hi.x - lo.x + 2 * margin, 2.0f, hi.z - lo.z + 2 * margin);
  Vector3 centre((lo.x + hi.x) * 0.5f, kValleyHeight - 1.0f, (lo.z + hi.z) * 0.5f);
  GameObject* valley = CreateMeshObject("Valley", Mesh::Plane(size.x, size.z, 1, 1), pal.valley, root);
  valley->tag = "ground";
  valley->transform().SetPosition({centre.x, kValleyHeight, centre.z});
  valley->AddComponent<BoxCollider>(Vector3(size.x, 2.0f, size.z))->SetCenter({0, -1.0f, 0});

  // Trees and rocks beside the road (no colliders: decoration only).
  Scatter rng(uint32_t(spec.name.size() * 131 + layout.samples.size()));
  // The look's plants and rocks; each turned by where it stands (no draw from the scatter,
  // so every look places its scenery at the same spots).
  SceneryKit kit(pal.theme);
  auto turnAt = [](Vector3 at) { return std::fmod(std::fabs(at.x * 37.0f + at.z * 11.0f), 360.0f); };
  auto plantTree = [&](const char* name, Vector3 at, Vector3 scale) {
    kit.Plant(at, scale, root, turnAt(at))->name = name;
  };
  constexpr float kTreeHeight = kSceneryHeight;  // m, tallest point at scale 1
  for (size_t i = 3; i + 1 < s.size(); i += 9) {
    // Each piece stands on the verge strip between two samples of road, halfway along it: a
    // sample's own line is the seam between two strips (a crease where the road's pitch
    // changes, the strip's very end at a lip before a gap), where no single face carries it.
    const TrackSample &a = s[i], &b = s[i + 1];
    if (!a.road || !b.road || t <= 2.5f) continue;
    for (float side : {-1.0f, 1.0f}) {
      if (rng.Next() < 0.35f) continue;
      float out = half + 1.5f + rng.Next() * (t - 2.5f);
      Vector3 at = (a.position + a.across() * (side * out) + b.position + b.across() * (side * out)) * 0.5f -
                   Vector3(0, kTerrainDrop, 0);
      // Trees only on the far side of the road: the camera looks from the right-hand side and
      // a tree there would hide the car.
      if (rng.Next() < 0.7f && side < 0) {
        float scale = 0.8f + rng.Next() * 0.6f;
        plantTree("Tree", at, {scale, scale, scale});
      } else {
        float scale = 0.4f + rng.Next() * 0.7f;
        kit.Rock(at, scale, root, turnAt(at));
      }
    }
  }

  // Woods down on the valley floor on both sides: they give the drop below the road its
  // depth. Standing 12 m down, even those on the camera's side show below the road on the
  // screen, never in front of the car; only those that show whole are planted (ValleyView).
  const ValleyView valleyView(spec, layout);
  for (size_t i = 5; i < s.size(); i += 3) {
    if (rng.Next() < 0.4f) continue;
    float side = rng.Next() < 0.5f ? -1.0f : 1.0f;
    float out = half + t + 4.0f + rng.Next() * 40.0f;
    Vector3 at = s[i].position + s[i].right() * (side * out);
    at.y = kValleyHeight;
    float scale = 1.0f + rng.Next() * 0.9f, tall = scale * (0.9f + rng.Next() * 0.4f);
    // Not under another stretch of road (a bend, a circuit's far side) that its crown would
    // poke through.
    const float clear = half + t + 3.0f * scale;
    bool under = false;
    for (const TrackSample& other : s) {
      Vector3 d = other.position - at;
      d.y = 0;
      if (d.sqrMagnitude() < clear * clear && other.position.y - kRoadThickness * 1.5f < at.y + kTreeHeight * tall + 0.5f) {
        under = true;
        break;
      }
    }
    if (under) continue;
    // Canyon floors and snowfields get rock spires and capped rocks among the plants.
    const bool rock = pal.theme.look != TrackTheme::Look::Hills && i % 4 == 1;
    if (!valleyView.ShowsWhole(at, kTreeHeight * (rock ? tall * 1.3f : tall))) continue;
    if (rock)
      kit.Rock(at, tall * 1.3f, root, turnAt(at))->name = "ValleyRock";
    else
      plantTree("ValleyTree", at, {scale, tall, scale});
  }
}

// ---- [SECTION] path, checkpoints, finish, coins ----

PathMaker* BuildPath(const TrackSpec& spec, const TrackLayout& layout, Transform* root) {
  GameObject* pathObject = GameObject::Create("Path", root);
  auto* path = pathObject->AddComponent<PathMaker>();
  path->lineColor = Color::Hex(0x30c0ff);
  float next = 0.0f;
  const float end = layout.length() - (spec.closed ? kNodeSpacing * 0.5f : 0.0f);
  int count = 0;
  const float origin = layout.samples[size_t(layout.start)].distance;
  next = origin;
  for (const TrackSample& s : layout.samples) {
    if (s.distance + 1e-3f < next || s.distance > end) continue;
    GameObject* node = GameObject::Create("Node" + std::to_string(count++), &pathObject->transform());
    node->tag = "node";
    node->transform().SetPosition(s.position);
    next += kNodeSpacing;
  }
  path->RebuildNodes();
  return path;
}

TrackCheckpoint* BuildCheckpoint(const std::string& name, const TrackSpec& spec, const TrackSample& s,
                                 const Palette& pal, Transform* root, bool posts) {
  GameObject* cp = GameObject::Create(name, root);
  cp->tag = "checkpoint";
  // In the checkpoint's own axes x runs along the road, y across it and z up.
  const track::CheckpointTrigger trigger = track::CheckpointTriggerAt(spec, s);
  cp->transform().SetPosition(trigger.position);
  cp->transform().SetRotation(trigger.rotation);
  auto* box = cp->AddComponent<BoxCollider>(trigger.size);
  box->SetCenter(trigger.centre);
  box->SetIsTrigger(true);
  auto* checkpoint = cp->AddComponent<TrackCheckpoint>();
  if (posts) {
    auto post = Mesh::Box({0.35f, 3.2f, 0.35f});
    for (float side : {-1.0f, 1.0f}) {
      GameObject* p = CreateMeshObject("Post", post, pal.checkpoint, root);
      p->transform().SetPosition(s.position + s.right() * (side * (spec.roadWidth * 0.5f + 0.6f)) + Vector3(0, 1.6f, 0));
    }
  }
  return checkpoint;
}

void BuildFinish(const TrackSpec& spec, const TrackSample& s, const Palette& pal, Transform* root) {
  GameObject* finish = GameObject::Create("Finish", root);
  finish->tag = "Finish";
  finish->transform().SetPosition(s.position);
  finish->transform().SetRotation(Quaternion::LookRotation(s.forward()));
  // A thin slab just proud of the road, so the wheels stand on it and the body touches it.
  auto* box = finish->AddComponent<BoxCollider>(Vector3(spec.roadWidth, 0.2f, 2.0f));
  box->SetCenter({0, -0.07f, 0});
  // Chequered band.
  auto band = std::make_shared<Mesh>();
  const int squares = 12;
  float w = spec.roadWidth / squares;
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < squares; ++i) {
      if ((i + row) % 2) continue;
      float x0 = -spec.roadWidth * 0.5f + i * w, z0 = -1.0f + row * 1.0f;
      band->AddQuad({x0, 0.035f, z0}, {x0, 0.035f, z0 + 1.0f}, {x0 + w, 0.035f, z0 + 1.0f}, {x0 + w, 0.035f, z0});
    }
  band->name = "FinishBand";
  CreateMeshObject("FinishBand", band, pal.white, &finish->transform());
  auto post = Mesh::Box({0.4f, 4.5f, 0.4f});
  auto bar = Mesh::Box({spec.roadWidth + 1.6f, 0.6f, 0.4f});
  for (float side : {-1.0f, 1.0f})
    CreateMeshObject("ArchPost", post, pal.white, &finish->transform())
        ->transform()
        .SetLocalPosition({side * (spec.roadWidth * 0.5f + 0.6f), 2.25f, 0});
  CreateMeshObject("ArchBar", bar, pal.checkpoint, &finish->transform())->transform().SetLocalPosition({0, 4.5f, 0});
}

// Low walls along both edges of the run-out after the finish and across its end: the car
// brakes with locked rear wheels and its front wheels turned (the finish's random steer), so
// it slides and spins; the walls keep it on the road, where the results show it at rest.
void BuildRunOutWalls(const TrackSpec& spec, const TrackLayout& layout, const Palette& pal, Transform* root) {
  constexpr float kHeight = 0.9f, kThick = 0.5f;
  Surface walls;
  const auto& s = layout.samples;
  const float half = spec.roadWidth * 0.5f;
  const Vector3 up(0, kHeight, 0), sink(0, -0.3f, 0);
  for (size_t i = size_t(std::max(layout.finish, 0)); i + 1 < s.size(); ++i) {
    const TrackSample &a = s[i], &b = s[i + 1];
    for (float side : {-1.0f, 1.0f}) {
      Vector3 ai = a.position + a.right() * (side * half) + sink, bi = b.position + b.right() * (side * half) + sink;
      Vector3 ao = ai + a.right() * (side * kThick), bo = bi + b.right() * (side * kThick);
      if (side > 0) {
        walls.Quad(ai, ai + up, bi + up, bi);  // faces the road
        walls.Quad(ao, bo, bo + up, ao + up);
      } else {
        walls.Quad(ai, bi, bi + up, ai + up);
        walls.Quad(ao, ao + up, bo + up, bo);
      }
      walls.Quad(ai + up, ao + up, bo + up, bi + up);
    }
  }
  // Across the end of the road.
  const TrackSample& end = s.back();
  Vector3 l = end.position - end.right() * (half + kThick) + sink, r = end.position + end.right() * (half + kThick) + sink;
  Vector3 f = end.forward() * kThick;
  walls.Quad(l, l + up, r + up, r);
  walls.Quad(l + f, r + f, r + up + f, l + up + f);
  walls.Quad(l + up, l + up + f, r + up + f, r + up);
  MakeSurfaceObject("RunOutWalls", "track", walls, pal.barrier, root);
}

// Turns the coin's visual about the vertical axis.
class CoinSpin : public Behaviour {
 public:
  float degreesPerSecond = 120.0f;
  void Update() override {
    transform().SetLocalRotation(transform().localRotation() *
                                 Quaternion::AngleAxis(degreesPerSecond * Time::deltaTime(), Vector3::up()));
  }
};

std::shared_ptr<const Prefab> CoinPrefab(const Palette& pal) {
  auto disc = Mesh::Cylinder(0.55f, 0.14f, 10);
  auto material = pal.coin;
  auto glow = GlowMaterial("CoinBurst", BlendMode::Additive);
  return std::make_shared<Prefab>("Coin", [disc, material, glow](GameObject& root) {
    auto* coin = root.AddComponent<Coin>();
    // The pickup: a quick puff of gold sparkles flying out and falling.
    coin->burst = AddParticles(root.transform(),
                               {.name = "Burst",
                                .position = {0, 1.1f, 0},
                                .rotation = Quaternion::Euler(-90, 0, 0),
                                .layer = ShadowCaster::kNeverMarkedLayer,
                                .looping = false,
                                .duration = 0.6f,
                                .rate = 0.0f,
                                .bursts = {{0.0f, 16}},
                                .angle = 70.0f,
                                .lifetime = 0.45f,
                                .lifetimeRandom = 0.1f,
                                .speed = 5.0f,
                                .speedRandom = 2.0f,
                                .size = {0.32f, 0.32f, 0.32f},
                                .endSize = 0.3f,
                                .gravity = 0.8f,
                                .startColor = Color::Hex(0xffe066),
                                .endColor = Color(1.0f, 0.75f, 0.2f, 0.0f)},
                               glow);
    auto* trigger = root.AddComponent<SphereCollider>(1.3f);
    trigger->SetCenter({0, 1.1f, 0});
    trigger->SetIsTrigger(true);
    GameObject* pivot = GameObject::Create("Spin", &root.transform());
    pivot->transform().SetLocalPosition({0, 1.1f, 0});
    pivot->AddComponent<CoinSpin>();
    GameObject* face = CreateMeshObject("Face", disc, material, &pivot->transform());
    face->transform().SetLocalRotation(Quaternion::Euler(90, 0, 0));
    face->layer = ShadowCaster::kNeverMarkedLayer;
  });
}


// The sky behind an orthographic race camera: its rays are parallel, so the engine's sky
// gradient would be one flat colour. A gradient wall with two ridges of hills hangs in front
// of the camera, past the car; the valley floor meets it in a horizontal line, the horizon.
// Every frame the wall moves nearer or farther so that the horizon stays at `horizon` metres
// above the view's centre however high the road runs (as a real horizon stays at eye level),
// within its distance limits, and the hills slide a little as the camera moves (parallax).
class SkyBackdrop : public Behaviour {
 public:
  float horizon = kHorizonAboveCentre;  // m above the view's centre
  float minDistance = 80.0f;   // m in front of the camera: never in front of the road ahead
  float maxDistance = 380.0f;  // m: inside the far clip plane
  float floorHeight = kValleyHeight;
  Ref<Transform> hills;        // child sliding sideways
  float hillPeriod = 240.0f;   // m: the ridge pattern repeats
  float parallax = 0.15f;      // fraction of the camera's sideways travel the hills follow

  void LateUpdate() override {
    Transform* cam = transform().parent();
    if (!cam) return;
    Vector3 c = cam->position(), f = cam->forward(), u = cam->up();
    if (f.y > -0.01f || u.y < 0.01f) return;  // not looking down: no floor to meet
    float distance = Mathf::Clamp((horizon * u.y + c.y - floorHeight) / -f.y, minDistance, maxDistance);
    // Height on the wall plane where it meets the floor (the horizon unless clamped).
    float row = (floorHeight - c.y - distance * f.y) / u.y;
    transform().SetLocalPosition({0, row, distance});
    if (Transform* h = hills.get()) {
      float side = -Vector3::Dot(c, cam->right()) * parallax;
      side -= hillPeriod * std::floor(side / hillPeriod + 0.5f);
      h->SetLocalPosition({side, 0, -1.0f});
    }
  }
};

// The look's ambient light and fog, for as long as the race scene lives (the menus after it
// get back what they had).
class SceneLight : public Behaviour {
 public:
  void Apply(const TrackTheme& theme) {
    saved_ = {RenderSettings::ambientLight, RenderSettings::fogStartDistance, RenderSettings::fogEndDistance};
    RenderSettings::ambientLight = theme.ambient;
    // The themes' fog distances are set for a camera 60 m back; this one stands farther.
    const float farther = kCameraDistance - 60.0f;
    RenderSettings::fogStartDistance = theme.fogStart + farther;
    RenderSettings::fogEndDistance = theme.fogEnd + farther;
  }
  void OnDestroy() override {
    RenderSettings::ambientLight = saved_.ambient;
    RenderSettings::fogStartDistance = saved_.fogStart;
    RenderSettings::fogEndDistance = saved_.fogEnd;
  }

 private:
  struct {
    Color ambient;
    float fogStart = 0, fogEnd = 0;
  } saved_;
};

// Draws its mesh only for the camera it belongs to: another camera (the car's chase camera
// of the special camera mode) would see the sky wall as a blue board beside the road.
class OwnCameraRenderer : public MeshRenderer {
 public:
  Ref<Transform> viewer;
  const Mesh* PrepareDraw(Vector3 cameraPosition, glm::mat4& localToWorld) override {
    Transform* own = viewer.get();
    if (!own || (own->position() - cameraPosition).sqrMagnitude() > 1e-4f) return nullptr;
    return MeshRenderer::PrepareDraw(cameraPosition, localToWorld);
  }
};

GameObject* CreateOwnCameraMesh(const char* name, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material,
                                Transform* parent, Transform& viewer) {
  GameObject* go = GameObject::Create(name, parent);
  go->AddComponent<MeshFilter>()->mesh = std::move(mesh);
  auto* renderer = go->AddComponent<OwnCameraRenderer>();
  renderer->sharedMaterial = std::move(material);
  renderer->viewer = Ref<Transform>(&viewer);
  go->layer = ShadowCaster::kNeverMarkedLayer;
  return go;
}

// A wall facing the camera (-z), coloured row by row: rows of (height, colour).
std::shared_ptr<Mesh> GradientWall(float halfWidth, const std::vector<std::pair<float, Color>>& rows) {
  auto m = std::make_shared<Mesh>();
  m->name = "SkyWall";
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    uint32_t base = uint32_t(m->vertices.size());
    const auto &lo = rows[i], &hi = rows[i + 1];
    m->vertices.insert(m->vertices.end(), {Vector3(-halfWidth, lo.first, 0), Vector3(-halfWidth, hi.first, 0),
                                           Vector3(halfWidth, hi.first, 0), Vector3(halfWidth, lo.first, 0)});
    m->colors.insert(m->colors.end(), {lo.second, hi.second, hi.second, lo.second});
    m->triangles.insert(m->triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  m->normals.assign(m->vertices.size(), Vector3(0, 0, -1));
  m->uv.assign(m->vertices.size(), Vector2(0.5f, 0.5f));
  return m;
}

// Height of a wavy crest at `x`, repeating every `period` metres; with `flatTop` > 0 the
// crest is cut off at crest + amplitude x flatTop (mesas).
float RidgeHeight(float x, float period, float crest, float amplitude, float phase, float flatTop = 0) {
  float w = 2.0f * Mathf::PI / period;
  float h = crest + amplitude * (0.55f * std::sin(2 * w * x + phase) + 0.3f * std::sin(5 * w * x + 2.1f * phase) +
                                 0.15f * std::sin(11 * w * x + 0.7f));
  return flatTop > 0 ? std::min(h, crest + amplitude * flatTop) : h;
}

// A ridge line of low hills from `base` up to a wavy crest, repeating every `period` metres.
void AddRidge(Mesh& m, float halfWidth, float period, float base, float crest, float amplitude, float phase, float z,
              Color color, float flatTop = 0) {
  auto height = [&](float x) { return RidgeHeight(x, period, crest, amplitude, phase, flatTop); };
  const float step = 6.0f;
  for (float x = -halfWidth; x < halfWidth; x += step) {
    uint32_t b = uint32_t(m.vertices.size());
    m.vertices.insert(m.vertices.end(), {Vector3(x, base, z), Vector3(x, height(x), z), Vector3(x + step, height(x + step), z),
                                         Vector3(x + step, base, z)});
    m.colors.insert(m.colors.end(), {color, color, color, color});
    m.triangles.insert(m.triangles.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
  }
  m.normals.assign(m.vertices.size(), Vector3(0, 0, -1));
  m.uv.assign(m.vertices.size(), Vector2(0.5f, 0.5f));
}

// Snow on the peaks of a ridge: a band `depth` metres deep under the crest wherever it
// rises above `above`.
void AddRidgeCaps(Mesh& m, float halfWidth, float period, float crest, float amplitude, float phase, float above,
                  float depth, float z, Color color) {
  auto height = [&](float x) { return RidgeHeight(x, period, crest, amplitude, phase); };
  const float step = 6.0f;
  for (float x = -halfWidth; x < halfWidth; x += step) {
    float h0 = height(x), h1 = height(x + step);
    if (h0 < above || h1 < above) continue;
    uint32_t b = uint32_t(m.vertices.size());
    m.vertices.insert(m.vertices.end(), {Vector3(x, std::max(above, h0 - depth), z), Vector3(x, h0, z),
                                         Vector3(x + step, h1, z), Vector3(x + step, std::max(above, h1 - depth), z)});
    m.colors.insert(m.colors.end(), {color, color, color, color});
    m.triangles.insert(m.triangles.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
  }
  m.normals.assign(m.vertices.size(), Vector3(0, 0, -1));
  m.uv.assign(m.vertices.size(), Vector2(0.5f, 0.5f));
}

void BuildSky(Camera& cam, const TrackTheme& theme) {
  const Color horizon = theme.skyHorizon, mid = theme.skyMid, top = theme.skyTop;
  // The clear colour behind everything (and the fog's colour) is the horizon's.
  cam.clearFlags = CameraClearFlags::Sky;
  cam.skyTop = cam.skyHorizon = cam.skyGround = horizon;
  auto material = Material::Create("Sky", Color::white(), BlendMode::Opaque, false);
  material->doubleSided = true;
  GameObject* wall = CreateOwnCameraMesh(
      "SkyBackdrop", GradientWall(600.0f, {{-60, horizon}, {0, horizon}, {7, mid}, {26, top}, {120, top}}), material,
      &cam.transform(), cam.transform());
  auto* sky = wall->AddComponent<SkyBackdrop>();
  sky->minDistance = kCameraDistance + 25.0f;
  sky->maxDistance = cam.farClipPlane - 20.0f;
  auto ridges = std::make_shared<Mesh>();
  ridges->name = "Hills";
  const float span = sky->hillPeriod * 2.0f;
  const float flat = theme.flatTopRidges ? 0.35f : 0.0f;
  AddRidge(*ridges, span, sky->hillPeriod, -30.0f, theme.farRidgeHeight, theme.farRidgeAmplitude, 0.0f, 0.0f,
           theme.farRidge, flat);
  if (theme.ridgeCap.a > 0)
    AddRidgeCaps(*ridges, span, sky->hillPeriod, theme.farRidgeHeight, theme.farRidgeAmplitude, 0.0f,
                 theme.farRidgeHeight + theme.farRidgeAmplitude * 0.25f, 1.6f, -0.25f, theme.ridgeCap);
  AddRidge(*ridges, span, sky->hillPeriod, -30.0f, theme.nearRidgeHeight, theme.nearRidgeAmplitude, 2.4f, -0.5f,
           theme.nearRidge, flat);
  GameObject* hills = CreateOwnCameraMesh("Hills", ridges, material, &wall->transform(), cam.transform());
  sky->hills = Ref<Transform>(&hills->transform());
  sky->LateUpdate();
}

}  // namespace

// ---- [SECTION] camera, light, shadow, controller ----

GameManager* BuildTrack(const TrackSpec& spec) {
  std::string error;
  auto laid = LayOutTrack(spec, error);
  if (!laid) {
    KLOG_ERROR("track %s: %s", spec.name.c_str(), error.c_str());
    return nullptr;
  }
  const TrackLayout& layout = *laid;
  Palette pal(ThemeForTrack(spec));

  GameObject* world = GameObject::Create("Track");
  Transform* root = &world->transform();
  BuildRoad(spec, layout, pal, root);
  PathMaker* path = BuildPath(spec, layout, root);

  GameObject* gmObject = GameObject::Create("GameManager");
  auto* gm = gmObject->AddComponent<GameManager>();
  gm->path = Ref<PathMaker>(path);

  TrackCheckpoint* start = BuildCheckpoint("Start", spec, layout.samples[size_t(layout.start)], pal, root, false);
  {
    // The start line: a white stripe across the road, under the car's front wheels.
    const TrackSample& at = layout.samples[size_t(layout.start)];
    auto stripe = Mesh::Plane(spec.roadWidth - 0.7f, 0.6f, 1, 1);
    stripe->name = "StartLine";
    GameObject* line = CreateMeshObject("StartLine", stripe, pal.white, root);
    line->transform().SetPosition(at.position + at.forward() * 1.3f + Vector3(0, 0.025f, 0));
    line->transform().SetRotation(Quaternion::LookRotation(at.forward()));
    line->layer = ShadowCaster::kNeverMarkedLayer;
  }
  gm->InitialCheckpoint = Ref<GameObject>(&start->gameObject());
  int n = 0;
  for (int index : layout.checkpoints) {
    TrackCheckpoint* cp = BuildCheckpoint("Checkpoint" + std::to_string(++n), spec, layout.samples[size_t(index)], pal,
                                          root, true);
    gm->trackChepoints.emplace_back(cp);
    if (index == layout.finalCheckpoint) gm->finalCheckpoint = Ref<GameObject>(&cp->gameObject());
  }
  if (layout.finish >= 0) {
    BuildFinish(spec, layout.samples[size_t(layout.finish)], pal, root);
    BuildRunOutWalls(spec, layout, pal, root);
  }
  if (layout.character >= 0) BuildHomeCharacter(layout.samples[size_t(layout.character)], spec.roadWidth, root);

  if (spec.coins > 0) {
    GameObject* coins = GameObject::Create("Coins", root);
    auto* generator = coins->AddComponent<CoinGenerator>();
    generator->coin = CoinPrefab(pal);
    // Coins over gaps would hang out of reach: lay them on the nodes that stand on the road.
    std::vector<Vector3> onRoad;
    for (int i = 0; i < path->nodeCount(); ++i) {
      Vector3 p = path->NodePosition(i);
      float best = 1e9f;
      bool road = true;
      for (const TrackSample& s : layout.samples)
        if (float d = Vector3::Distance(s.position, p); d < best) best = d, road = s.road;
      if (road) onRoad.push_back(p);
    }
    generator->setUpCoins(onRoad, spec.coins, spec.coinCluster);
  }

  // Camera: orthographic, from the right of the start heading and behind it, a three-quarter
  // view, so that the car crosses the screen from the lower left to the upper right with the
  // road ahead and the sky above it; the car at the view's centre when it stands.
  const Quaternion camRotation = RaceViewRotation();
  const Vector3 view = camRotation * Vector3::forward();
  const Vector3 camUp = camRotation * Vector3::up();
  GameObject* camObject = GameObject::Create("Main Camera");
  camObject->tag = "MainCamera";
  auto* cam = camObject->AddComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = cameraFolllow::kDefaultOrthographicSize;
  cam->orthographicScale = kCameraLens;
  cam->nearClipPlane = 1.0f;
  cam->farClipPlane = kCameraDistance + 400.0f;
  const Vector3 startAt = layout.samples[size_t(layout.start)].position;
  const Vector3 camPosition = startAt - view * kCameraDistance - camUp * kCarAboveCentre;
  camObject->transform().SetPosition(camPosition);
  camObject->transform().SetRotation(camRotation);
  BuildSky(*cam, pal.theme);
  camObject->AddComponent<cameraFolllow>();
  camObject->AddComponent<CameraShaker>();

  GameObject* sun = GameObject::Create("Sun");
  auto* light = sun->AddComponent<Light>();
  light->intensity = pal.theme.sunIntensity;
  light->color = pal.theme.sunColor;
  sun->AddComponent<SceneLight>()->Apply(pal.theme);
  sun->transform().SetRotation(Quaternion::Euler(55, -60, 0));

  GameObject* shadow = CreateShadowObject();
  gm->shadow = Ref<ShadowCaster>(shadow->GetComponent<ShadowCaster>());
  return gm;
}

}  // namespace content
