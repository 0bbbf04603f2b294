/*
 * Keeps the CPU state of particles, trails and lines and turns it into triangles placed directly
 * in world space. Update and LateUpdate advance that state with the frame time, while a line
 * changes just through its setters. PrepareDraw then rebuilds the component's own mesh for the
 * given camera position, sets localToWorld to identity because the vertices are already in world
 * space, and returns null when there is nothing to draw. Trails and lines both go through
 * detail::BuildStrip, and particles write their own quads.
 */
#include "engine/render/effects.h"

#include <algorithm>

#include "engine/core/gameobject.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"

namespace kelvo {

// [SECTION] Default looks

namespace {
// Effects without a material get a soft, unlit, see-through one rather than the opaque
// default of meshes.
const std::shared_ptr<Material>& DefaultParticleMaterial() {
  // Built on first use and then shared by all the systems without a material, so a change made
  // through one of them shows on the others.
  static const auto m = [] {
    auto mat = Material::Create("Default-Particle", Color::white(), BlendMode::Transparent, false);
    mat->mainTexture = Texture2D::SoftDot();
    return mat;
  }();
  return m;
}
const std::shared_ptr<Material>& DefaultStripMaterial() {
  static const auto m = Material::Create("Default-Line", Color::white(), BlendMode::Transparent, false);
  return m;
}
}  // namespace

// [SECTION] Strips

namespace detail {
// widths and colors are indexed in step with points without a check, so both need at least as many
// entries. Fewer than two points leave the mesh empty.
void BuildStrip(Mesh& mesh, const std::vector<Vector3>& points, const std::vector<float>& widths,
                const std::vector<Color>& colors, Vector3 viewer, bool flat) {
  mesh.Clear();
  const size_t n = points.size();
  if (n < 2) return;
  mesh.vertices.reserve(n * 2);
  float length = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    // An end point stands in for its missing neighbour, so the direction there follows the one
    // adjoining segment, while inner points use the line between both neighbours and bend evenly.
    Vector3 prev = points[i > 0 ? i - 1 : i], next = points[i + 1 < n ? i + 1 : i];
    Vector3 along = (next - prev).normalized();
    Vector3 side;
    if (flat) {
      side = Vector3::Cross(Vector3::up(), along).normalized();
    } else {
      Vector3 toViewer = (viewer - points[i]).normalized();
      side = Vector3::Cross(toViewer, along).normalized();
    }
    // A strip heading straight at the viewer, or straight up when flat, has no sideways direction.
    // World right keeps its width from collapsing to zero.
    if (side.sqrMagnitude() == 0) side = Vector3::right();
    float half = widths[i] * 0.5f;
    if (i > 0) length += Vector3::Distance(points[i - 1], points[i]);
    mesh.vertices.push_back(points[i] - side * half);
    mesh.vertices.push_back(points[i] + side * half);
    Vector3 normal = flat ? Vector3::up() : (viewer - points[i]).normalized();
    mesh.normals.push_back(normal);
    mesh.normals.push_back(normal);
    // The second coordinate is the distance travelled, not a 0 to 1 fraction: points at 0, 2 and 5
    // along a line get 0, 2 and 5, so texture density does not depend on the strip's length.
    mesh.uv.push_back({0, length});
    mesh.uv.push_back({1, length});
    mesh.colors.push_back(colors[i]);
    mesh.colors.push_back(colors[i]);
  }
  for (uint32_t i = 0; i + 1 < n; ++i) {
    // Point i owns vertices 2i and 2i+1. Segment 1 gives a=2, b=3, c=4, d=5 and the triangles
    // 2-4-5 and 2-5-3.
    uint32_t a = i * 2, b = a + 1, c = a + 2, d = a + 3;
    mesh.triangles.insert(mesh.triangles.end(), {a, c, d, a, d, b});
  }
  mesh.MarkModified();
}
}  // namespace detail

// [SECTION] ParticleSystem

void ParticleSystem::Start() {
  // Play sets started_ too, so a system that was played and stopped before Start is not started
  // again by playOnAwake.
  if (started_) return;
  started_ = true;
  rng_.seed(randomSeed);
  if (playOnAwake && !playing_) Play(false);
}

void ParticleSystem::Play(bool withChildren) {
  // Calling Play on a running system leaves its cycle alone; after a Stop it begins a new cycle
  // from zero.
  if (!playing_) {
    playing_ = true;
    cycleTime_ = 0.0f;
    emitDebt_ = 0.0f;
  }
  started_ = true;
  // The search already reaches the deeper systems, so they are called with false; passing true
  // would walk the same descendants again at each level.
  if (withChildren)
    for (auto* child : gameObject().GetComponentsInChildren<ParticleSystem>(true))
      if (child != this) child->Play(false);
}

void ParticleSystem::Stop(bool withChildren) {
  playing_ = false;
  if (withChildren)
    for (auto* child : gameObject().GetComponentsInChildren<ParticleSystem>(true))
      if (child != this) child->Stop(false);
}

void ParticleSystem::Clear(bool withChildren) {
  particles_.clear();
  if (withChildren)
    for (auto* child : gameObject().GetComponentsInChildren<ParticleSystem>(true))
      if (child != this) child->Clear(false);
}

// Works on a stopped system as well, and a count of zero or less emits nothing.
void ParticleSystem::Emit(int count) {
  for (int i = 0; i < count; ++i) Spawn();
}

void ParticleSystem::Spawn() {
  // At the limit the request is dropped, not queued, so no backlog bursts out once older particles
  // die.
  if (static_cast<int>(particles_.size()) >= maxParticles) return;
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  Particle p{};
  Vector3 dir;
  Vector3 offset;
  if (shape == Shape::Sphere) {
    // Draws points in a cube until one lands inside the unit ball, since the cube's corners would
    // otherwise get more directions. Points close to the centre are refused because they give no
    // reliable direction.
    do {
      dir = Vector3(u(rng_), u(rng_), u(rng_));
    } while (dir.sqrMagnitude() > 1.0f || dir.sqrMagnitude() < 1e-4f);
    dir = dir.normalized();
    // The distance from the centre is uniform between 0 and shapeRadius, which makes particles
    // denser near the middle.
    offset = dir * shapeRadius * std::fabs(u(rng_));
  } else {
    // One disc point sets both start and direction, so particles from the rim lean outwards the
    // most. At 25 degrees the tangent is about 0.466, and the rim point (1, 0) gives (0.466, 0,
    // 1), which is 25 degrees off forward.
    float spread = std::tan(shapeAngle * Mathf::Deg2Rad);
    Vector2 disc;
    do {
      disc = Vector2(u(rng_), u(rng_));
    } while (disc.sqrMagnitude() > 1.0f);
    dir = Vector3(disc.x * spread, disc.y * spread, 1.0f).normalized();
    offset = Vector3(disc.x * shapeRadius, disc.y * shapeRadius, 0.0f);
  }
  p.velocity = dir * (startSpeed + startSpeedRandom * u(rng_));
  p.position = offset;
  // World particles are converted once at birth and stay behind when the object moves. Local ones
  // remain in object space until PrepareDraw transforms them.
  if (simulationSpace == SimulationSpace::World) {
    p.velocity = transform().TransformDirection(p.velocity);
    p.position = transform().TransformPoint(offset);
  }
  // The lower bound keeps the lifetime above zero, because PrepareDraw divides by it.
  p.lifetime = std::max(0.01f, startLifetime + startLifetimeRandom * u(rng_));
  p.size = std::max(0.0f, 1.0f + startSizeRandom * u(rng_));
  p.age = 0.0f;
  particles_.push_back(p);
}

// Living particles age and move before new ones are added, so a new particle is first drawn at its
// spawn point with age 0.
void ParticleSystem::Simulate(float dt) {
  if (dt <= 0.0f) return;
  const Vector3 gravity = Vector3(0, -9.81f, 0) * gravityModifier;
  for (auto& p : particles_) {
    p.age += dt;
    // Local velocities are in object space, so gravity is turned into that space to keep pulling
    // towards world down on a rotated object.
    p.velocity += (simulationSpace == SimulationSpace::World ? gravity : transform().InverseTransformDirection(gravity)) * dt;
    p.position += p.velocity * dt;
  }
  particles_.erase(std::remove_if(particles_.begin(), particles_.end(), [](const Particle& p) { return p.age >= p.lifetime; }),
                   particles_.end());
  if (!playing_) return;
  float t0 = cycleTime_;
  cycleTime_ += dt;
  // The fraction left over is carried to the next step. At 10 per second and steps of 0.016 s the
  // debt grows by 0.16, so the seventh step reaches 1.12, spawns one particle and keeps 0.12.
  emitDebt_ += rateOverTime * dt;
  while (emitDebt_ >= 1.0f) {
    Spawn();
    emitDebt_ -= 1.0f;
  }
  // Bursts fire when the cycle clock passes their time, once per cycle.
  while (true) {
    // The window includes its start but not its end, so a burst on a boundary fires once. With
    // duration 1, a step from 0.9 to 1.2 checks 0.9 to 1.0, wraps the clock to 0.2 and then checks
    // 0 to 0.2.
    const float end = std::min(cycleTime_, duration);
    for (const Burst& b : bursts)
      if (b.time >= t0 && b.time < end) Emit(b.count);
    if (cycleTime_ < duration) break;
    // A duration of zero has to stop here even when looping, since subtracting it would never
    // bring the clock down and the loop would not end.
    if (!looping || duration <= 0.0f) {
      playing_ = false;
      break;
    }
    cycleTime_ -= duration;
    t0 = 0.0f;
  }
}

void ParticleSystem::Update() { Simulate(Time::deltaTime()); }

const Mesh* ParticleSystem::PrepareDraw(Vector3 cameraPosition, glm::mat4& localToWorld) {
  if (!sharedMaterial) sharedMaterial = DefaultParticleMaterial();
  mesh_.Clear();
  if (particles_.empty()) return nullptr;
  localToWorld = glm::mat4(1.0f);
  const bool local = simulationSpace == SimulationSpace::Local;
  for (const auto& p : particles_) {
    Vector3 pos = local ? transform().TransformPoint(p.position) : p.position;
    // Simulate removes particles that reach their lifetime, so t runs from 0 up to just under 1.
    float t = p.age / p.lifetime;
    float size = p.size * Mathf::LerpUnclamped(1.0f, endSizeMultiplier, t);
    Vector3 toCamera = (cameraPosition - pos).normalized();
    Vector3 right = Vector3::Cross(Vector3::up(), toCamera).normalized();
    // With the camera directly above or below the particle the cross product vanishes, so a fixed
    // axis is used.
    if (right.sqrMagnitude() == 0) right = Vector3::right();
    Vector3 up = Vector3::Cross(toCamera, right);
    Vector3 hx = right * (startSize3D.x * size * 0.5f), hy = up * (startSize3D.y * size * 0.5f);
    Color c = Color::Lerp(startColor, endColor, t);
    const auto base = static_cast<uint32_t>(mesh_.vertices.size());
    mesh_.vertices.insert(mesh_.vertices.end(), {pos - hx - hy, pos - hx + hy, pos + hx + hy, pos + hx - hy});
    mesh_.uv.insert(mesh_.uv.end(), {Vector2(0, 0), Vector2(0, 1), Vector2(1, 1), Vector2(1, 0)});
    mesh_.normals.insert(mesh_.normals.end(), 4, toCamera);
    mesh_.colors.insert(mesh_.colors.end(), 4, c);
    mesh_.triangles.insert(mesh_.triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  mesh_.MarkModified();
  return &mesh_;
}

// [SECTION] TrailRenderer

void TrailRenderer::Clear() { points_.clear(); }

void TrailRenderer::LateUpdate() {
  const float dt = Time::deltaTime();
  for (auto& p : points_) p.age += dt;
  // Expiry runs before the emitting check, so a trail that stopped emitting still fades out.
  points_.erase(std::remove_if(points_.begin(), points_.end(), [this](const Point& p) { return p.age >= time; }),
                points_.end());
  if (!emitting) return;
  Vector3 here = transform().position();
  // The newest point follows the object; a new one is kept once it moved far enough.
  if (points_.size() >= 2 && Vector3::Distance(points_[points_.size() - 2].position, here) < minVertexDistance) {
    // The distance is measured from the second-newest point, as the newest one moves along with
    // the object and its age is held at zero.
    points_.back() = {here, 0.0f};
  } else {
    // With a spacing of 0.1, a fixed point at 0 and the tip at 0.06, a move to 0.12 leaves the
    // 0.06 point in place and adds a new tip at 0.12.
    points_.push_back({here, 0.0f});
  }
}

const Mesh* TrailRenderer::PrepareDraw(Vector3 cameraPosition, glm::mat4& localToWorld) {
  if (!sharedMaterial) sharedMaterial = DefaultStripMaterial();
  if (points_.size() < 2) return nullptr;
  localToWorld = glm::mat4(1.0f);
  std::vector<Vector3> pts;
  std::vector<float> widths;
  std::vector<Color> colors;
  for (const auto& p : points_) {
    // Width and colour follow a point's age, not its place in the list: the tip has startWidth and
    // the oldest point nears endWidth.
    float t = time > 0 ? p.age / time : 1.0f;
    pts.push_back(p.position);
    widths.push_back(Mathf::LerpUnclamped(startWidth, endWidth, t));
    colors.push_back(Color::Lerp(startColor, endColor, t));
  }
  detail::BuildStrip(mesh_, pts, widths, colors, cameraPosition, false);
  return &mesh_;
}

// [SECTION] LineRenderer

void LineRenderer::SetPositionCount(int count) {
  // A negative count empties the line. Growing an empty line fills it with default vectors, as
  // there is no last point to copy.
  count = std::max(count, 0);
  Vector3 fill = positions_.empty() ? Vector3{} : positions_.back();
  positions_.resize(static_cast<size_t>(count), fill);
}

void LineRenderer::SetPosition(int index, Vector3 position) {
  // An index out of range is ignored here, and GetPosition answers it with a default vector.
  if (index >= 0 && index < positionCount()) positions_[static_cast<size_t>(index)] = position;
}

Vector3 LineRenderer::GetPosition(int index) const {
  return (index >= 0 && index < positionCount()) ? positions_[static_cast<size_t>(index)] : Vector3{};
}

void LineRenderer::SetPositions(const std::vector<Vector3>& positions) { positions_ = positions; }

const Mesh* LineRenderer::PrepareDraw(Vector3 cameraPosition, glm::mat4& localToWorld) {
  if (!sharedMaterial) sharedMaterial = DefaultStripMaterial();
  if (positions_.size() < 2) return nullptr;
  localToWorld = glm::mat4(1.0f);
  std::vector<Vector3> pts;
  pts.reserve(positions_.size() + 1);
  for (const auto& p : positions_) pts.push_back(useWorldSpace ? p : transform().TransformPoint(p));
  // Repeating the first point closes the outline: four corners become five points, with t at 0,
  // 0.25, 0.5, 0.75 and 1, so the end width and colour meet the start ones at the seam.
  if (loop) pts.push_back(pts.front());
  std::vector<float> widths(pts.size());
  std::vector<Color> colors(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    // The fraction counts points, not distance, so unevenly spaced points taper unevenly. At least
    // two points are present, which keeps the divisor at 1 or more.
    float t = static_cast<float>(i) / static_cast<float>(pts.size() - 1);
    widths[i] = Mathf::LerpUnclamped(startWidth, endWidth, t);
    colors[i] = Color::Lerp(startColor, endColor, t);
  }
  detail::BuildStrip(mesh_, pts, widths, colors, cameraPosition, alignment == Alignment::Flat);
  return &mesh_;
}

}  // namespace kelvo
