/*
 * Collects node objects from a transform hierarchy, turns them into positions or a drawn line,
 * computes arc points and merges child meshes. The tools share one depth-first walk, so hierarchy
 * order decides node order. Requests arrive as flags that are cleared once the work is done, which
 * makes each request run once.
 */
#include "race/path.h"

#include <algorithm>
#include <cmath>

#include "engine/render/render.h"

using namespace kelvo;

namespace {

// Appends to `out` without clearing it, each child ahead of its own descendants: children A
// (holding A1) and B give A, A1, B.
void CollectDescendants(Transform& parent, std::vector<Transform*>& out) {
  for (int i = 0; i < parent.childCount(); ++i) {
    Transform* child = parent.GetChild(i);
    out.push_back(child);
    CollectDescendants(*child, out);
  }
}

std::string Format(Vector3 v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
  return buf;
}

}  // namespace

// ---- PathMaker ----

void PathMaker::RebuildNodes() {
  std::vector<Transform*> all;
  CollectDescendants(transform(), all);
  nodes.clear();
  for (Transform* t : all)
    if (t->gameObject().CompareTag("node")) nodes.emplace_back(&t->gameObject());
  setPath = false;
}

void PathMaker::ApplyEditorRequests() {
  if (setPath) RebuildNodes();
}

Vector3 PathMaker::NodePosition(int i) const {
  if (i < 0 || i >= nodeCount()) return Vector3::zero();
  const GameObject* node = nodes[size_t(i)].get();
  return node ? node->transform().position() : Vector3::zero();
}

// Keeps one entry per node, so indexes match `nodes`; a destroyed node contributes the origin
// instead of being dropped.
std::vector<Vector3> PathMaker::NodePositions() const {
  std::vector<Vector3> out;
  out.reserve(nodes.size());
  for (int i = 0; i < nodeCount(); ++i) out.push_back(NodePosition(i));
  return out;
}

// ---- Path ----

void Path::Start() { lineColor = Color::red(); }

void Path::RebuildNodes() {
  std::vector<Transform*> all;
  CollectDescendants(transform(), all);
  nodes.clear();
  for (Transform* t : all) nodes.emplace_back(&t->gameObject());
}

// Destroyed nodes are skipped here, so the line joins their neighbours. The request flag is
// cleared even when there is no renderer, so the warning does not repeat for the same request.
void Path::DrawLineRenderer() {
  KLOG_INFO("Clicked!");
  std::vector<Vector3> points;
  points.reserve(nodes.size());
  for (const auto& n : nodes)
    if (const GameObject* node = n.get()) points.push_back(node->transform().position());
  if (LineRenderer* line = lineRenderer.get()) {
    line->SetPositionCount(static_cast<int>(points.size()));
    line->SetPositions(points);
  } else {
    KLOG_WARN("Path: no line renderer to draw into");
  }
  drawTrack = false;
}

std::vector<Vector3> Path::generateCurve(Vector3 pFrom, Vector3 pTo, float pRadius, float pMinDistance, bool shortest,
                                         bool side, bool up) {
  const Vector3 from = pFrom, to = pTo;
  float radius = pRadius;
  Vector3 mid = (from + to) / 2.0f;
  KLOG_INFO("Middle Between From and To = %s", Format(mid).c_str());
  float d = Vector3::Distance(from, to);
  KLOG_INFO("Distance between From and To = %g", d);
  // No circle through both points can have a radius below half their distance. For d = 10 and
  // radius 3 the radius becomes 5, which makes k zero and puts the centre at the midpoint.
  if (d > 2 * radius) {
    KLOG_INFO("The radius is too small! The given points wont fall on the circle.");
    radius = d / 2;
  }
  float lenSq = (to - from).sqrMagnitude();
  std::vector<Vector3> points;
  // Written as negated comparisons so that NaN is caught too. Zero length would divide by zero
  // below, and a zero step would keep the loop from ending.
  if (lenSq <= 0.0f || !(radius > 0.0f) || !(pMinDistance > 0.0f)) {
    // Coincident ends, no radius or no step: there is no arc to walk.
    points.push_back(to);
    return points;
  }
  // Rounding can push the root's argument just below zero when the radius is half the distance.
  float k = std::sqrt(std::max(0.0f, radius * radius / lenSq - 0.25f));
  // The centre lies on the perpendicular through the midpoint, k times the chord length away, and
  // `side` picks which side. From (0,0) to (2,0) with radius √2, k is 0.5, so the centre is (1,-1)
  // with `side` and (1,1) without.
  Vector3 c = Vector3::zero();
  if (up && side) {
    c.x = mid.x + (to.y - from.y) * k;
    c.y = mid.y + (from.x - to.x) * k;
  } else if (up) {
    c.x = mid.x - (to.y - from.y) * k;
    c.y = mid.y - (from.x - to.x) * k;
  }
  KLOG_INFO("Middle = %s", Format(c).c_str());
  float a1 = std::atan2(from.y - c.y, from.x - c.x);
  float a2 = std::atan2(to.y - c.y, to.x - c.x);
  float step = pMinDistance / radius;
  KLOG_INFO("Step = %g", step);
  float lo = std::min(a1, a2), hi = std::max(a1, a2);
  // When the long arc is wanted and lo to hi is the short one, the walk starts at hi and goes
  // round to lo plus a full turn. For angles of 45 and 135 degrees that is 135 to 405.
  bool wrap = !shortest && (hi - lo < Mathf::PI);
  float begin = wrap ? hi : lo;
  float end = wrap ? lo + 2 * Mathf::PI : hi;
  // Counting steps rather than adding them keeps long arcs free of drift.
  for (int i = 0;; ++i) {
    float angle = begin + step * static_cast<float>(i);
    if (!(angle < end)) break;
    points.push_back({radius * std::cos(angle) + c.x, radius * std::sin(angle) + c.y, 0});
  }
  // The loop stops short of the end angle, so the exact end point is added here and the last gap
  // may be smaller than the others. In the example with centre (1,-1), the unwrapped walk starts
  // at `to` and closes with `from`.
  points.push_back(wrap == side ? to : from);
  return points;
}

// ---- MeshCombiner ----

void MeshCombiner::ConbineMeshes() {
  Transform& self = transform();
  Vector3 position = self.position();
  Quaternion rotation = self.rotation();
  // With this object at the origin and unrotated, the children's world matrices leave out its
  // position and rotation. Otherwise both would be baked into the vertices and applied again once
  // the pose is restored below.
  self.SetRotation(Quaternion::identity());
  self.SetPosition(Vector3::zero());

  std::vector<CombineInstance> parts;
  std::shared_ptr<Material> material;
  std::vector<Transform*> all;
  CollectDescendants(self, all);
  for (Transform* t : all) {
    MeshFilter* filter = t->gameObject().GetComponent<MeshFilter>();
    if (!filter || !filter->mesh) continue;
    CombineInstance part;
    part.mesh = filter->mesh;
    part.transform = t->localToWorldMatrix();
    parts.push_back(part);
    // The first material found among the merged parts serves the whole mesh, and only if this
    // object's renderer has none yet.
    if (!material)
      if (MeshRenderer* r = t->gameObject().GetComponent<MeshRenderer>()) material = r->sharedMaterial;
  }
  auto combined = Mesh::Combine(parts);
  combined->name = gameObject().name + " (combined)";
  MeshFilter* own = gameObject().GetComponent<MeshFilter>();
  if (!own) own = gameObject().AddComponent<MeshFilter>();
  own->mesh = combined;
  MeshRenderer* renderer = gameObject().GetComponent<MeshRenderer>();
  if (!renderer) renderer = gameObject().AddComponent<MeshRenderer>();
  if (!renderer->sharedMaterial) renderer->sharedMaterial = material;

  self.SetRotation(rotation);
  self.SetPosition(position);
  // Hides the source parts, which would otherwise be drawn on top of the merged mesh. They stay in
  // the hierarchy, and the walk above does not test for activity, so a later merge still finds
  // them.
  for (int i = 0; i < self.childCount(); ++i) self.GetChild(i)->gameObject().SetActive(false);
}

void MeshCombiner::ApplyEditorRequests() {
  if (!combine) return;
  ConbineMeshes();
  combine = false;
}
