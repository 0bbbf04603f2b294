// A race's touch timeline drives the same race again: the circuit's run re-driven from the
// timeline alone (the service's drive: no finger, no autopilot) finishes at the same time,
// bit for bit, with the same samples. This is what lets the leaderboard service prove a posted run by driving it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "content/tracks/track.h"
#include "data/run_codec.h"
#include "data/data_manager.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "tests/support/race_runs.h"
#include "tools/autopilot/autopilot.h"
#include "tools/redrive/redrive.h"

using test_support::HeadlessGame;

namespace {

struct Driven {
  float time = 0;
  bool finished = false;
  bool started = false;
  kelvo::Run samples;  // up to the finish
  kelvo::TouchTimeline timeline;
};

Driven Collect(GameManager& gm) {
  Driven d;
  d.time = gm.time;
  d.finished = gm.finished;
  d.timeline = gm.touchTimeline;
  d.started = gm.started;
  if (kelvo::DataManager* data = HeadlessGame::data()) {
    d.timeline.car = data->playerData.selectedCar;
    d.timeline.color = data->playerData.selectedColor;
  }
  if (gm.recordList)
    for (const kelvo::CircuitRecordData& s : *gm.recordList)
      if (s.time <= gm.time) d.samples.push_back(s);
  return d;
}

Driven DriveWithPilot(const std::string& scene, float skill, uint32_t seed) {
  HeadlessGame game("redrive", {.autopilot = true, .pilotSkill = skill, .pilotSeed = seed});
  EXPECT_TRUE(game.Boot(scene));
  EXPECT_TRUE(game.RunUntilReported()) << "the race never ended";
  game.Frames(30);  // the game records on past the finish; a sample just before it comes a step late
  return Collect(*HeadlessGame::race());
}

// The timeline alone, in the service's own drive (tools/redrive): no finger, no autopilot.
Driven Redrive(const std::string& scene, kelvo::TouchTimeline timeline) {
  timeline.circuit = std::stoi(scene.substr(scene.find("Circuit") + 7));
  test_support::TempDataDir dir("redrive");
  redrive::Result r = redrive::Drive(timeline, dir.string());
  EXPECT_EQ(r.error, "");
  Driven d;
  d.time = r.time;
  d.finished = r.finished;
  d.samples = r.samples;
  d.timeline = timeline;
  d.started = r.started;
  return d;
}

bool SameBits(const kelvo::CircuitRecordData& a, const kelvo::CircuitRecordData& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Case {
  std::string scene;
  float skill;
  uint32_t seed;
};

std::vector<Case> Cases() {
  std::vector<Case> out;
  for (const std::string& name : content::TrackFileNames())
    if (name.rfind("Circuit", 0) == 0)
      for (Case c : {Case{name, 1.0f, 0}, Case{name, 0.4f, 7}}) out.push_back({"Levels/" + c.scene, c.skill, c.seed});
  return out;
}

class RedriveTest : public ::testing::TestWithParam<Case> {};

TEST_P(RedriveTest, TheTimelineDrivesTheSameRace) {
  const Case& c = GetParam();
  Driven first = DriveWithPilot(c.scene, c.skill, c.seed);
  ASSERT_TRUE(first.finished);
  ASSERT_GT(first.timeline.touchChanges(), 0u);
  Driven again = Redrive(c.scene, first.timeline);
  ASSERT_TRUE(again.finished) << "the timeline did not drive the run to the finish";
  EXPECT_EQ(again.time, first.time);
  ASSERT_EQ(again.samples.size(), first.samples.size());
  for (size_t i = 0; i < first.samples.size(); ++i)
    ASSERT_TRUE(SameBits(again.samples[i], first.samples[i])) << "sample " << i << " of " << first.samples.size();
}

// The reacting hand (the pilot's plan with 80-200 ms of delay on every switch, seeded): a
// player's timing, not the autopilot's, driven again from its timeline.
class ReactingRedriveTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ReactingRedriveTest, TheReactingHandsRunsAreDrivenAgain) {
  int driven = 0;
  for (uint64_t seed : {1u, 2u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Driven first;
    test_support::RaceRunSpec spec{.scene = "Levels/" + GetParam(),
                                   .player = {.policy = autopilot::Policy::React, .seed = seed},
                                   .maxRaceSeconds = 150};
    spec.everyFrame = [&first](int) {
      if (GameManager* gm = HeadlessGame::race()) first = Collect(*gm);
    };
    test_support::RaceRun run = test_support::RunRace(spec);
    if (!run.report.finished) continue;  // a hand that gave up has no run to post
    ASSERT_TRUE(first.finished);
    Driven again = Redrive("Levels/" + GetParam(), first.timeline);
    ASSERT_TRUE(again.finished);
    EXPECT_EQ(again.time, first.time);
    ASSERT_EQ(again.samples.size(), first.samples.size());
    EXPECT_EQ(std::memcmp(again.samples.data(), first.samples.data(), sizeof(kelvo::CircuitRecordData) * first.samples.size()), 0);
    ++driven;
  }
  EXPECT_GE(driven, 1) << "no reacting hand finished the circuit";
}

INSTANTIATE_TEST_SUITE_P(Circuits, ReactingRedriveTest, ::testing::ValuesIn([] {
                           std::vector<std::string> out;
                           for (const std::string& name : content::TrackFileNames())
                             if (name.rfind("Circuit", 0) == 0) out.push_back(name);
                           return out;
                         }()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(RedriveTest, AnEditedTimelineDrivesAnotherRace) {
  const std::string scene = "Levels/Circuit2";
  Driven first = DriveWithPilot(scene, 1.0f, 0);
  ASSERT_TRUE(first.finished);
  kelvo::TouchTimeline edited = first.timeline;
  ASSERT_GT(edited.events.size(), 6u);
  edited.events[edited.events.size() / 2].step += 5;  // one release a tenth of a second later
  Driven again = Redrive(scene, edited);
  ASSERT_TRUE(again.started) << "the replay never drove";
  EXPECT_TRUE(again.time != first.time || again.samples.size() != first.samples.size() ||
              std::memcmp(again.samples.data(), first.samples.data(), sizeof(kelvo::CircuitRecordData) * first.samples.size()))
      << "one touch moved and nothing changed";
}

INSTANTIATE_TEST_SUITE_P(Circuits, RedriveTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.scene.substr(info.param.scene.find('/') + 1);
                           return name + "_skill" + std::to_string(int(info.param.skill * 10)) + "_seed" +
                                  std::to_string(info.param.seed);
                         });

}  // namespace
