// The race camera frames every race as a player needs it: through a whole race on the
// autopilot's line (levels and circuits, one case each) the car stays wholly on the screen
// and clear of the HUD's top band, never shrinks to a speck, reads at a good size most of
// the time, the road fills a fair share of the view, and no road in view comes near the
// near plane (which would cut it open at the screen's edge). A respawn is the one moment the
// car may leave the view: the follow camera glides back to the checkpoint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/tracks/track.h"
#include "engine/render/render.h"
#include "tests/support/framing.h"
#include "tests/support/race_runs.h"
#include "vehicle/driver.h"

using namespace test_support;

namespace {

constexpr float kSmallestCar = 70.0f;   // px, the wider side of the car's screen box at any moment
constexpr float kMedianCarHeight = 85.0f;  // px, the car's box height on a typical frame
constexpr float kMedianRoadShare = 0.24f;

std::vector<std::string> RaceScenes() {
  std::vector<std::string> out;
  for (const std::string& level : LevelFileNames()) out.push_back(level);
  for (const std::string& name : content::TrackFileNames())
    if (name.rfind("Circuit", 0) == 0) out.push_back(name);
  return out;
}

class CameraFramingTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CameraFramingTest, TheCarAndTheRoadAheadStayInView) {
  FramingRecorder recorder;
  RaceRunSpec spec;
  spec.scene = "Levels/" + GetParam();
  spec.maxRaceSeconds = 120;  // two laps of a circuit
  spec.everyFrame = [&](int frame) { recorder.Frame(frame); };
  RaceRun run = RunRace(spec);
  ASSERT_TRUE(run.report.finished) << run.report.ToJson();
  const std::vector<FramingSample>& samples = recorder.samples;
  ASSERT_GT(samples.size(), 100u);

  FramingSummary f = Summarise(samples, kCarEdgeMargin, kHudBand);
  EXPECT_EQ(f.outOfView, 0) << "frames with the car (partly) off the screen or under the HUD; worst: " << f.worst;
  EXPECT_GE(f.minExtent, kSmallestCar);
  EXPECT_GE(f.medianHeight, kMedianCarHeight);
  EXPECT_GE(f.medianRoadShare, kMedianRoadShare);
  EXPECT_GT(f.minNearestRoad, samples.front().nearPlane + 10.0f) << "m from the camera to the nearest road in view";
}

INSTANTIATE_TEST_SUITE_P(Races, CameraFramingTest, ::testing::ValuesIn(RaceScenes()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
