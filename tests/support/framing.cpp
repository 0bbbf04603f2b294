/*
 * Measures how a camera frames the car on screen and condenses many such measurements into one
 * summary. FramingRecorder::Frame runs once per frame: it has MeasureFraming project the car and
 * the road into pixels, stores the sample and marks it if a respawn was recent. Summarise later
 * turns the stored samples into minima, medians and a count of frames with the car out of view,
 * using Describe to put the worst one into words. Screen y grows upwards throughout.
 */
#include "tests/support/framing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/input.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "tests/support/race_runs.h"
#include "vehicle/driver.h"

namespace test_support {

using namespace kelvo;

namespace {

// The first solid thing a ray from the screen meets, past the car itself.
const Collider* FirstHit(const Ray& ray, float length, const Rigidbody* own) {
  // Triggers are ignored, and the result is the first match in the order RaycastAll returns.
  std::vector<RaycastHit> hits =
      Physics::RaycastAll(ray.origin, ray.direction, length, Physics::kAllLayers, QueryTriggerInteraction::Ignore);
  for (const RaycastHit& hit : hits)
    if (hit.collider && hit.rigidbody() != own) return hit.collider;
  return nullptr;
}

bool IsRoad(const Collider& c) { return c.gameObject().name == "Road" || c.CompareTag("Finish"); }

}  // namespace

// topBand takes the place of margin at the upper edge. Touching a limit still counts as in view.
bool FramingSample::carInView(float margin, float topBand) const {
  return left >= margin && right <= screenWidth - margin && bottom >= margin && top <= screenHeight - topBand;
}

FramingSample MeasureFraming(const Camera& camera, const Driver& car, int gridX, int gridY) {
  FramingSample s;
  s.screenWidth = float(Input::screenWidth());
  s.screenHeight = float(Input::screenHeight());
  s.nearPlane = camera.nearClipPlane;
  s.airborne = car.airTime;
  s.orthographicSize = camera.orthographicSize;
  const Transform& t = car.transform();
  // Half extents for a car without a BoxCollider, giving a box of 2 by 2 by 4.
  Vector3 centre, half(1, 1, 2);
  if (const auto* box = car.GetComponent<BoxCollider>()) {
    centre = box->center();
    half = box->size() * 0.5f;
  }
  // The bounds start inside out so that the first corner sets all four.
  s.left = s.bottom = 1e9f;
  s.right = s.top = -1e9f;
  for (int corner = 0; corner < 8; ++corner) {
    // Each bit of corner picks a side on one axis: 5 is binary 101, so +x, -y, +z. All eight are
    // needed because any corner can be outermost once the car turns.
    Vector3 local(centre.x + (corner & 1 ? half.x : -half.x), centre.y + (corner & 2 ? half.y : -half.y),
                  centre.z + (corner & 4 ? half.z : -half.z));
    Vector3 p = camera.WorldToScreenPoint(t.TransformPoint(local));
    s.left = std::min(s.left, p.x);
    s.right = std::max(s.right, p.x);
    s.bottom = std::min(s.bottom, p.y);
    s.top = std::max(s.top, p.y);
  }
  Vector3 nose = camera.WorldToScreenPoint(t.TransformPoint(centre + Vector3(0, 0, half.z)));
  Vector3 tail = camera.WorldToScreenPoint(t.TransformPoint(centre - Vector3(0, 0, half.z)));
  // The distance from nose to tail follows the car's heading, unlike the upright bounds above.
  s.carLength = std::hypot(nose.x - tail.x, nose.y - tail.y);

  // The nearest road vertex that projects into the view.
  s.nearestRoad = 1e9f;
  // Without a road mesh, or with no vertex in view, nearestRoad stays at 1e9. Only vertices are
  // tested, so a large triangle crossing the view between its corners does not count.
  if (GameObject* road = GameObject::Find("Road"))
    if (auto* filter = road->GetComponent<MeshFilter>(); filter && filter->mesh)
      for (const Vector3& v : filter->mesh->vertices) {
        Vector3 p = camera.WorldToScreenPoint(road->transform().TransformPoint(v));
        if (p.x >= 0 && p.x <= s.screenWidth && p.y >= 0 && p.y <= s.screenHeight) s.nearestRoad = std::min(s.nearestRoad, p.z);
      }

  // A zero grid skips the ray casts and leaves roadShare as it was initialised.
  if (gridX > 0 && gridY > 0) {
    const Rigidbody* own = car.rb.get();
    int road = 0;
    for (int j = 0; j < gridY; ++j)
      for (int i = 0; i < gridX; ++i) {
        // Rays go through cell centres: 4 columns on 800 px give x = 100, 300, 500 and 700.
        Vector2 at((float(i) + 0.5f) * s.screenWidth / float(gridX), (float(j) + 0.5f) * s.screenHeight / float(gridY));
        const Collider* hit = FirstHit(camera.ScreenPointToRay(at), camera.farClipPlane, own);
        if (hit && IsRoad(*hit)) ++road;
      }
    s.roadShare = float(road) / float(gridX * gridY);
  }
  return s;
}

FramingSummary Summarise(const std::vector<FramingSample>& samples, float margin, float topBand) {
  FramingSummary out;
  out.samples = int(samples.size());
  // The min_element calls below dereference their result, which an empty list does not allow.
  if (samples.empty()) return out;
  std::vector<float> lengths, heights, widths, roads, xs, ys;
  out.minExtent = 1e9f;
  float worstBy = 0;
  out.minNearestRoad = 1e9f;
  for (const FramingSample& s : samples) {
    lengths.push_back(s.carLength);
    heights.push_back(s.height());
    widths.push_back(s.width());
    // The car's longer side on screen is taken per sample, then the smallest of those is kept.
    out.minExtent = std::min(out.minExtent, std::max(s.width(), s.height()));
    xs.push_back((s.left + s.right) * 0.5f / s.screenWidth);
    ys.push_back((s.bottom + s.top) * 0.5f / s.screenHeight);
    if (s.roadShare >= 0) roads.push_back(s.roadShare);
    out.minNearestRoad = std::min(out.minNearestRoad, s.nearestRoad);
    // Samples just after a respawn are spared only this check and still count in the sizes and
    // medians.
    if (!s.afterRespawn && !s.carInView(margin, topBand)) {
      ++out.outOfView;
      // The largest overshoot over the four edges: with margin 20 and left 5 it is 15 px, if no
      // other edge is worse.
      float by = std::max({margin - s.left, s.right - (s.screenWidth - margin), margin - s.bottom,
                           s.top - (s.screenHeight - topBand)});
      if (by > worstBy) worstBy = by, out.worst = Describe(s);
    }
  }
  out.roadSamples = int(roads.size());
  out.minLength = *std::min_element(lengths.begin(), lengths.end());
  out.maxLength = *std::max_element(lengths.begin(), lengths.end());
  out.medianLength = Median(lengths);
  out.minHeight = *std::min_element(heights.begin(), heights.end());
  out.medianHeight = Median(heights);
  out.medianWidth = Median(widths);
  out.medianCarX = Median(xs);
  out.medianCarY = Median(ys);
  if (!roads.empty()) {
    out.minRoadShare = *std::min_element(roads.begin(), roads.end());
    out.medianRoadShare = Median(roads);
  }
  return out;
}

bool FramingRecorder::Frame(int frame) {
  Camera* cam = Camera::main();
  Driver* car = Driver::current();
  if (!cam || !car) return false;
  // Checking roadEvery_ first avoids a modulo by zero. On other frames a gridX of 0 switches the
  // costly road rays off.
  samples.push_back(MeasureFraming(*cam, *car, roadEvery_ > 0 && frame % roadEvery_ == 0 ? gridX_ : 0, gridY_));
  // The counter is reset before it is read, so the respawn frame itself is the first of
  // kRespawnGlideFrames marked samples.
  if (car->respawns != respawns) respawns = car->respawns, sinceRespawn_ = 0;
  samples.back().afterRespawn = sinceRespawn_++ < kRespawnGlideFrames;
  return true;
}

std::string Describe(const FramingSample& s) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "car x %.0f..%.0f y %.0f..%.0f of %.0fx%.0f px, length %.0f px, size %.1f%s",
                double(s.left), double(s.right), double(s.bottom), double(s.top), double(s.screenWidth),
                double(s.screenHeight), double(s.carLength), double(s.orthographicSize), s.airborne ? ", airborne" : "");
  return buf;
}

}  // namespace test_support
