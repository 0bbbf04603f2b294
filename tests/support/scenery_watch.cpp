#include "tests/support/scenery_watch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/input.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"

namespace test_support {

using namespace kelvo;

namespace {

constexpr float kOnGround = 0.3f;   // m between a piece's foot and the ground under it
constexpr float kUpright = 0.995f;  // cos of the largest tilt

bool IsScenery(const std::string& name) {
  return name == "Tree" || name == "Rock" || name == "ValleyTree" || name == "ValleyRock";
}

// The highest point of everything drawn under `t`.
float Top(Transform& t, float top) {
  if (auto* filter = t.gameObject().GetComponent<MeshFilter>(); filter && filter->mesh)
    for (const Vector3& v : filter->mesh->vertices) top = std::max(top, t.TransformPoint(v).y);
  for (int i = 0; i < t.childCount(); ++i) top = Top(*t.GetChild(i), top);
  return top;
}

std::string Where(const char* what, const std::string& name, Vector3 p, float value) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %s at (%.1f, %.1f, %.1f): %.2f", what, name.c_str(), double(p.x), double(p.y),
                double(p.z), double(value));
  return buf;
}

}  // namespace

SceneryWatch::SceneryWatch() {
  GameObject* track = GameObject::Find("Track");
  if (!track) return;
  Transform& root = track->transform();
  for (int i = 0; i < root.childCount(); ++i) {
    Transform& t = *root.GetChild(i);
    const std::string& name = t.gameObject().name;
    if (!IsScenery(name)) continue;
    Piece p{name, t.position(), {}, name.rfind("Valley", 0) == 0};
    p.top = Vector3(p.foot.x, Top(t, p.foot.y), p.foot.z);
    pieces_.push_back(p);
    // The ground under its foot and a hand's breadth around it (a foot on a seam between two
    // faces, or at the very end of a strip, has no face of its own): the first collider a ray
    // down from above meets, the farthest of the five from the foot.
    float worst = 0;
    for (Vector3 offset : {Vector3(0, 0, 0), Vector3(0.25f, 0, 0), Vector3(-0.25f, 0, 0), Vector3(0, 0, 0.25f),
                           Vector3(0, 0, -0.25f)}) {
      RaycastHit hit;
      const float drop = Physics::Raycast(p.foot + offset + Vector3(0, 3, 0), Vector3::down(), hit, 10.0f,
                                          Physics::kAllLayers, QueryTriggerInteraction::Ignore)
                             ? hit.point.y
                             : -1e9f;
      if (std::fabs(drop - p.foot.y) > std::fabs(worst)) worst = p.foot.y - drop;
    }
    if (std::fabs(worst) > kOnGround) notStanding.push_back(Where("off the ground:", name, p.foot, worst));
    const float up = Vector3::Dot(t.up(), Vector3::up());
    if (up < kUpright) notStanding.push_back(Where("tilted:", name, p.foot, up));
  }
}

int SceneryWatch::valleyPieces() const {
  return int(std::count_if(pieces_.begin(), pieces_.end(), [](const Piece& p) { return p.valley; }));
}

void SceneryWatch::Look(const Camera& camera) {
  ++looks;
  const Transform& view = camera.transform();
  const Transform* sky = view.Find("SkyBackdrop");
  const float skyDepth = sky ? sky->localPosition().z : 1e9f;
  const float w = float(Input::screenWidth()), h = float(Input::screenHeight());
  for (const Piece& p : pieces_) {
    if (!p.valley) continue;
    const Vector3 top = camera.WorldToScreenPoint(p.top), foot = camera.WorldToScreenPoint(p.foot);
    const bool inView = (top.x >= 0 && top.x <= w && top.y >= 0 && top.y <= h) ||
                        (foot.x >= 0 && foot.x <= w && foot.y >= 0 && foot.y <= h);
    if (!inView) continue;
    ++seen;
    if (top.z < skyDepth && foot.z > skyDepth) {  // the top in front of the sky wall, the foot behind it
      ++behindTheSky;
      if (wrong.size() < 5) wrong.push_back(Where("foot behind the sky:", p.name, p.foot, foot.z - skyDepth));
      continue;
    }
    // Something solid (the road, a verge, a bank) between the camera and the foot.
    const Vector3 lift = p.foot + Vector3(0, 0.2f, 0);
    const Ray ray = camera.ScreenPointToRay({camera.WorldToScreenPoint(lift).x, camera.WorldToScreenPoint(lift).y});
    const float along = Vector3::Dot(lift - ray.origin, ray.direction);
    RaycastHit hit;
    if (along > 0 && Physics::Raycast(ray.origin, ray.direction, hit, along - 0.5f, Physics::kAllLayers,
                                      QueryTriggerInteraction::Ignore) &&
        hit.collider && !hit.collider->CompareTag("Player") && top.y >= 0 && top.y <= h) {
      ++footHidden;
      if (wrong.size() < 5) wrong.push_back(Where("foot hidden behind", hit.collider->gameObject().name, p.foot, along - hit.distance));
    }
  }
}

}  // namespace test_support
