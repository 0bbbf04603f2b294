// Scenery that looks placed by hand: on every track file each plant and rock stands upright on
// the ground under it, and through a whole race on the autopilot's line no valley plant or rock
// in view floats: none has its top over the horizon with its foot behind the sky wall, none
// shows its crown over the road's edge with its foot hidden behind the road.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content/tracks/track.h"
#include "engine/render/render.h"
#include "tests/support/headless_game.h"
#include "tests/support/race_runs.h"
#include "tests/support/scenery_watch.h"

using namespace test_support;

namespace {

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

class SceneryTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SceneryTest, EveryPieceStandsOnItsGroundAndNoneFloatsInTheView) {
  std::unique_ptr<SceneryWatch> watch;
  RaceRunSpec spec;
  spec.scene = "Levels/" + GetParam();
  spec.maxRaceSeconds = 120;  // two laps of a circuit
  spec.everyFrame = [&](int frame) {
    if (!watch) watch = std::make_unique<SceneryWatch>();
    if (frame % 10 == 0)
      if (kelvo::Camera* cam = kelvo::Camera::main()) watch->Look(*cam);
  };
  RaceRun run = RunRace(spec);
  ASSERT_TRUE(watch);
  ASSERT_GT(watch->pieces(), 10) << "the track has its scenery";
  EXPECT_TRUE(watch->notStanding.empty()) << watch->notStanding.size() << " pieces:" << Join(watch->notStanding);
  ASSERT_GT(watch->looks, 30) << run.report.ToJson();
  EXPECT_EQ(watch->behindTheSky, 0) << Join(watch->wrong);
  EXPECT_EQ(watch->footHidden, 0) << Join(watch->wrong);
}

INSTANTIATE_TEST_SUITE_P(Tracks, SceneryTest, ::testing::ValuesIn(content::TrackFileNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
