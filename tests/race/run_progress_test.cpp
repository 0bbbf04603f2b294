// Distance along the racing line and the gap between two runs: an L-shaped open line, a
// square circuit, and runs whose times at each distance are known.
#include <gtest/gtest.h>

#include "race/run_progress.h"

namespace {

using kelvo::CircuitRecordData;
using kelvo::Quaternion;
using kelvo::Vector3;

// 100 m along +z, then 50 m along +x.
PathLine LLine() { return PathLine({{0, 0, 0}, {0, 0, 50}, {0, 0, 100}, {25, 0, 100}, {50, 0, 100}}, false); }
// A 40 m square lap.
PathLine Square() { return PathLine({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}}, true); }

TEST(PathLine, LocatesTheNearestPointAlongTheNodes) {
  const PathLine line = LLine();
  EXPECT_FLOAT_EQ(line.length(), 150);
  struct Case {
    Vector3 at;
    float distance;
  } cases[] = {
      {{2, 1, 30}, 30},      // beside the first leg
      {{-3, 0, -5}, 0},      // behind the start
      {{30, 0, 103}, 130},   // beside the second leg
      {{70, 0, 100}, 150},   // past the end
  };
  for (const Case& c : cases) EXPECT_NEAR(line.Locate(c.at), c.distance, 1e-3f) << c.at.x << "," << c.at.z;
  EXPECT_FLOAT_EQ(Square().length(), 40);
  EXPECT_NEAR(Square().Locate({-1, 0, 4}), 4, 1e-4f);
  EXPECT_NEAR(Square().Locate({5, 0, -1}), 35, 1e-4f) << "the leg back to node 0";
}

TEST(PathLine, PrefersThePlaceNearWhereTheCarWas) {
  // A hairpin: two legs 6 m apart. A car at x = 3 is as near one as the other; where it
  // was decides.
  const PathLine pin({{0, 0, 0}, {0, 0, 100}, {6, 0, 100}, {6, 0, 0}}, false);
  EXPECT_NEAR(pin.Locate({3, 0, 40}, 38), 40, 1e-3f);
  EXPECT_NEAR(pin.Locate({3, 0, 40}, 168), 166, 1e-3f);
}

TEST(LineFollower, CountsLapsAndGoesBackOnARespawn) {
  const PathLine square = Square();
  LineFollower lap(&square);
  EXPECT_NEAR(lap.Step({1, 0, -0.5f}), -1, 1e-3f) << "just behind the lap line at the start";
  for (Vector3 p : {Vector3(0, 0, 5), Vector3(5, 0, 10), Vector3(10, 0, 5), Vector3(5, 0, 0), Vector3(0, 0, 3)})
    lap.Step(p);
  EXPECT_NEAR(lap.covered(), 43, 1e-3f) << "round once and 3 m on";
  EXPECT_NEAR(lap.onLap(), 3, 1e-3f);
  lap.Step({0, 0, 1});
  EXPECT_NEAR(lap.covered(), 41, 1e-3f) << "backing over the lap line undoes the lap";

  const PathLine open = LLine();
  LineFollower level(&open);
  level.Step({0, 0, 80});
  EXPECT_NEAR(level.Step({0, 0, 40}), 40, 1e-3f) << "put back at a checkpoint";
}

// A run at constant speed `speed` m/s along the L line's first leg, sampled every 0.05 s.
std::vector<CircuitRecordData> SteadyRun(float speed, float seconds) {
  std::vector<CircuitRecordData> run;
  for (float t = 0.05f; t <= seconds + 1e-4f; t += 0.05f) run.emplace_back(t, Vector3(0.5f, 0, speed * t), Quaternion());
  return run;
}

TEST(RunGap, IsTheTimeDifferenceAtTheSameDistance) {
  const PathLine line = LLine();
  const RunProfile ghost(SteadyRun(20, 4), line);  // 20 m/s: 60 m at 3 s
  EXPECT_NEAR(*ghost.TimeAt(60), 3, 1e-4f);
  EXPECT_NEAR(ghost.DistanceAt(2.5f), 50, 1e-3f);
  struct Case {
    const char* what;
    float now, distance, gap;
  } cases[] = {
      {"ahead: at 60 m 0.5 s sooner", 2.5f, 60, -0.5f},
      {"behind: at 40 m 0.8 s later", 2.8f, 40, 0.8f},
      {"level", 1.0f, 20, 0.0f},
  };
  for (const Case& c : cases) {
    auto gap = GapSeconds(c.now, c.distance, ghost);
    ASSERT_TRUE(gap) << c.what;
    EXPECT_NEAR(*gap, c.gap, 1e-3f) << c.what;
  }
  EXPECT_FALSE(GapSeconds(5, 90, ghost)) << "past where the ghost's run ended";
  EXPECT_FALSE(GapSeconds(1, 10, RunProfile())) << "no ghost";
}

TEST(RunGap, ARunThatGoesBackIsTimedWhereItFirstGotThere) {
  // Out to 60 m by 3 s, put back to 40 m, on again: 50 m was first reached at 2.5 s.
  const RunProfile run({1, 2, 2.5f, 3, 3.1f, 4}, {20, 40, 50, 60, 40, 50});
  EXPECT_NEAR(*run.TimeAt(50), 2.5f, 1e-4f);
  EXPECT_NEAR(*run.TimeAt(60), 3, 1e-4f);
}

TEST(RunGap, ReadsWithItsSignInTenths) {
  struct Case {
    float seconds;
    const char* text;
  } cases[] = {{-0.3f, "-0.3 s"}, {0.8f, "+0.8 s"}, {0.04f, "0.0 s"}, {-0.04f, "0.0 s"}, {-12.46f, "-12.5 s"}};
  for (const Case& c : cases) EXPECT_EQ(GapText(c.seconds), c.text) << c.seconds;
}

}  // namespace
