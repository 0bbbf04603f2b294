// The own best's file (kept only when faster, read back, a damaged one moved aside) and the
// race's preferences file (learnt hints and the ghost switch kept across starts).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/save_files.h"
#include "data/touch_timeline.h"
#include "race/best_ghost.h"
#include "race/race_prefs.h"
#include "tests/support/headless_game.h"

namespace {

using kelvo::CircuitRecordData;
using kelvo::Run;

Run RunOf(float seconds, float x = 0) {
  Run run;
  for (float t = 0.05f; t < seconds; t += 0.05f) run.emplace_back(t, kelvo::Vector3(x, 0, t * 20), kelvo::Quaternion());
  run.emplace_back(seconds, kelvo::Vector3(x, 0, seconds * 20), kelvo::Quaternion());
  return run;
}

int BadCopies(const std::filesystem::path& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().filename().string().find(".bad-") != std::string::npos;
  return n;
}

TEST(OwnBestFile, KeepsOnlyAFasterRunAndReadsItBack) {
  test_support::TempDataDir dir("best");
  const std::string path = BestRunPath(dir.string(), "Level3");
  EXPECT_FALSE(ReadBestRun(path)) << "none yet";
  struct Step {
    const char* what;
    float time;
    bool kept;
    float stored;
  } steps[] = {
      {"the first finish", 9.033f, true, 9.033f},
      {"a slower run", 9.5f, false, 9.033f},
      {"an equal time", 9.033f, false, 9.033f},
      {"a faster run", 8.583f, true, 8.583f},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(KeepIfBest(path, RunOf(s.time, s.time)), s.kept) << s.what;
    auto back = ReadBestRun(path);
    ASSERT_TRUE(back) << s.what;
    EXPECT_EQ(back->back().time, s.stored) << s.what;
    EXPECT_EQ(back->front().positionX, s.stored) << s.what << ": the samples of the kept run";
    EXPECT_EQ(back->size(), RunOf(s.stored).size()) << s.what;
  }
}

TEST(OwnBestFile, ADamagedFileIsMovedAsideAndThenReplaced) {
  test_support::TempDataDir dir("best-damaged");
  const std::string path = BestRunPath(dir.string(), "Level3");
  for (const char* bytes : {"not a run stream", ""}) {
    SCOPED_TRACE(bytes);
    { std::ofstream(path) << bytes; }
    std::string moved;
    EXPECT_FALSE(ReadBestRun(path, &moved));
    EXPECT_FALSE(moved.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(moved));
  }
  EXPECT_EQ(BadCopies(dir.path()), 2);
  { std::ofstream(path) << "garbage again"; }
  EXPECT_TRUE(KeepIfBest(path, RunOf(12))) << "a damaged best is no best";
  EXPECT_TRUE(ReadBestRun(path));
}

// A best run of another simulation version was driven on other physics or another shape of
// the track: it is never raced, and the first new best of this version removes it.
TEST(OwnBestFile, ARunOfAnOlderSimulationIsNotRacedAndANewBestRemovesIt) {
  test_support::TempDataDir dir("best-version");
  const std::string current = BestRunPath(dir.string(), "Level3");
  EXPECT_NE(current, BestRunPath(dir.string(), "Level3", kelvo::kSimulationVersion + 1));
  const std::string legacy = dir.string() + "/ghost-Level3.run";  // before runs had versions
  std::vector<std::string> older = {legacy};
  for (int32_t v = 1; v < kelvo::kSimulationVersion; ++v) older.push_back(BestRunPath(dir.string(), "Level3", v));
  for (const std::string& path : older) ASSERT_TRUE(KeepIfBest(path, RunOf(5)));
  EXPECT_FALSE(ReadBestRun(current)) << "the current version has no best yet";
  ASSERT_TRUE(KeepIfBest(current, RunOf(9)));
  ForgetOlderBestRuns(dir.string(), "Level3");
  for (const std::string& path : older) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  ASSERT_TRUE(ReadBestRun(current));
  EXPECT_EQ(ReadBestRun(current)->back().time, 9.0f);
}

TEST(RacePrefs, LearntHintsAndTheGhostSwitchLastAndResetClearsTheHints) {
  test_support::TempDataDir dir("prefs");
  const std::string path = RacePrefs::PathIn(dir.string());
  RacePrefs prefs;
  prefs.LoadFrom(path);
  EXPECT_TRUE(prefs.ownBestGhost()) << "on by default";
  EXPECT_TRUE(prefs.Learn("hold"));
  EXPECT_FALSE(prefs.Learn("hold")) << "once";
  prefs.Learn("nose-up");
  prefs.SetOwnBestGhost(false);

  RacePrefs again;
  again.LoadFrom(path);
  EXPECT_TRUE(again.IsLearnt("hold"));
  EXPECT_TRUE(again.IsLearnt("nose-up"));
  EXPECT_FALSE(again.IsLearnt("flip"));
  EXPECT_FALSE(again.ownBestGhost());
  again.ResetHints();

  RacePrefs third;
  third.LoadFrom(path);
  EXPECT_TRUE(third.learnt().empty());
  EXPECT_FALSE(third.ownBestGhost()) << "the reset is of the hints only";
}

TEST(RacePrefs, ADamagedFileIsMovedAsideAndTheDefaultsUsed) {
  test_support::TempDataDir dir("prefs-damaged");
  const std::string path = RacePrefs::PathIn(dir.string());
  for (const char* text : {"{not json", "[1,2]", "{\"ownBestGhost\":\"yes\"}", "{\"learnt\":7}"}) {
    SCOPED_TRACE(text);
    { std::ofstream(path) << text; }
    RacePrefs prefs;
    prefs.LoadFrom(path);
    EXPECT_TRUE(prefs.ownBestGhost());
    EXPECT_TRUE(prefs.learnt().empty());
    EXPECT_FALSE(prefs.movedAside().empty());
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

}  // namespace
