// How the race camera frames the car and the road, measured on the live scene: the car's
// chassis box projected through the main camera (its size and place on the screen), the
// share of the view that shows road (a grid of rays from the screen into the world, the
// first solid thing each meets), and how near the camera the nearest road in view comes
// (a road nearer than the near plane is cut open at the screen's edge). For the framing
// test and the framing benchmark; measures, never changes, the race.
//
//   FramingSample s = MeasureFraming(*Camera::main(), *Driver::current());
//   s.carLength;  s.roadShare;  s.carInView(kHudTop);
#pragma once

#include <string>
#include <vector>

class Driver;
namespace kelvo {
class Camera;
}

namespace test_support {

struct FramingSample {
  float screenWidth = 0, screenHeight = 0;  // px
  // The chassis box's screen rectangle, px, origin bottom left.
  float left = 0, right = 0, bottom = 0, top = 0;
  float carLength = 0;   // px between the projected nose and tail centres
  float roadShare = -1;  // 0..1 of the view that shows road; < 0 when not measured
  float nearestRoad = 0; // m in front of the camera of the nearest road in view
  float nearPlane = 0;   // m, the camera's near clip plane
  bool airborne = false;
  // Set by the caller: the camera glides back to the car after a respawn (the follow moves
  // on; only a restart snaps it), so the car may be out of view for a moment.
  bool afterRespawn = false;
  float orthographicSize = 0;

  float width() const { return right - left; }
  float height() const { return top - bottom; }
  // The whole car on screen, at least `margin` px inside the left, right and bottom edges and
  // below `topBand` px from the top (where the HUD's timer and pause button sit).
  bool carInView(float margin = 0, float topBand = 0) const;
};

// One measurement of the current frame. `gridX` x `gridY` rays for the road share (0: not
// measured, it is the slow part).
FramingSample MeasureFraming(const kelvo::Camera& camera, const Driver& car, int gridX = 64, int gridY = 36);

// A whole race's samples, summarised.
struct FramingSummary {
  int samples = 0, roadSamples = 0;
  int outOfView = 0;           // samples with the car not wholly in view (with the margins asked),
                               // those after a respawn not counted
  float minLength = 0, medianLength = 0, maxLength = 0;  // px
  float minHeight = 0, medianHeight = 0;                 // px
  float medianWidth = 0;                                 // px
  float minExtent = 0;         // px, the smallest of the wider side of the car's screen rectangle
  float minRoadShare = 0, medianRoadShare = 0;
  float minNearestRoad = 0;    // m
  float medianCarX = 0, medianCarY = 0;  // the car's centre, 0..1 of the view from the bottom left
  std::string worst;           // the sample farthest out of view, described
};
FramingSummary Summarise(const std::vector<FramingSample>& samples, float margin = 0, float topBand = 0);

// What a player must see of the car: this far inside the left, right and bottom edges, and
// below the HUD's band at the top (the pause button and the race timer), px.
inline constexpr float kCarEdgeMargin = 8.0f, kHudBand = 100.0f;

// A race watched frame by frame (RaceRunSpec::everyFrame): every frame's framing, the road
// share every `roadEvery` frames, and the camera's glide after each respawn marked.
class FramingRecorder {
 public:
  static constexpr int kRespawnGlideFrames = 90;  // 1.5 s: the follow camera's glide back to a respawned car
  explicit FramingRecorder(int roadEvery = 30, int gridX = 32, int gridY = 18)
      : roadEvery_(roadEvery), gridX_(gridX), gridY_(gridY) {}
  // Measures the race's current frame; false (nothing kept) without a camera or a car.
  bool Frame(int frame);
  std::vector<FramingSample> samples;
  int respawns = 0;  // the car's respawns so far

 private:
  int roadEvery_, gridX_, gridY_;
  int sinceRespawn_ = kRespawnGlideFrames;
};
std::string Describe(const FramingSample& s);

}  // namespace test_support
