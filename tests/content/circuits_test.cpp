// Every circuit is a race: its jumps reward the touch's timing in the air. Holding the whole
// way (the nose pulled up over every jump) must cost time or damage against the autopilot,
// which meets each landing's slope. A circuit whose time does not depend on the touch is
// no race at all.
#include <gtest/gtest.h>

#include "content/tracks/track.h"
#include "tests/support/race_runs.h"

namespace {

std::vector<std::string> Circuits() {
  std::vector<std::string> out;
  for (const std::string& name : content::TrackFileNames())
    if (name.rfind("Circuit", 0) == 0) out.push_back(name);
  return out;
}

class CircuitTouchTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CircuitTouchTest, TheTouchInTheAirDecidesTheTime) {
  std::string error;
  auto spec = content::LoadTrack(GetParam(), error);
  ASSERT_TRUE(spec) << error;
  int jumps = 0;
  for (const auto& s : spec->segments)
    if (s.kind == content::TrackSegment::Kind::Gap) ++jumps;
  EXPECT_GE(jumps, 2) << "a jump on each side of the lap at least";
  const std::string scene = "Levels/" + GetParam();
  const test_support::RaceRun pilot = test_support::RunRace({.scene = scene, .player = {}, .maxRaceSeconds = 150});
  ASSERT_TRUE(pilot.report.finished) << "the autopilot finishes two laps";
  EXPECT_FALSE(pilot.report.gameOver);
  const test_support::RaceRun hold =
      test_support::RunRace({.scene = scene, .player = {.policy = autopilot::Policy::Hold}, .maxRaceSeconds = 150});
  SCOPED_TRACE(testing::Message() << "autopilot " << pilot.report.ToJson() << "; held " << hold.report.ToJson());
  // A run that never got going would not finish either: it must have driven to count.
  ASSERT_GE(hold.farthest, 100.0f) << "the held touch never drove";
  const bool costs = !hold.report.finished || hold.report.gameOver || hold.report.damage > pilot.report.damage + 1 ||
                     hold.report.time > pilot.report.time + 0.5f;
  EXPECT_TRUE(costs) << "holding through the jumps costs nothing: the touch's timing does not matter";
}

INSTANTIATE_TEST_SUITE_P(Circuits, CircuitTouchTest, ::testing::ValuesIn(Circuits()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
