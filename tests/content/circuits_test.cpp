// Every circuit is a race: its jumps reward the touch's timing in the air. Holding the whole
// way (the nose pulled up over every jump) must cost time or damage against the autopilot,
// which meets each landing's slope. A circuit whose time does not depend on the touch is
// no race at all.
#include <gtest/gtest.h>

#include "content/tracks/track.h"
#include "race/race.h"
#include "race/race_car.h"
#include "tests/support/headless_game.h"
#include "tools/autopilot/autopilot.h"

using namespace kelvo;

namespace {

struct Result {
  bool finished = false, gameOver = false;
  float time = 0, damage = 0;
};

// The circuit driven with Space held from the start (after the play button) to the end.
Result HoldAllTheWay(const std::string& circuit) {
  test_support::HeadlessGame game("circuit-hold");
  Result r;
  if (!game.Boot("Levels/" + circuit)) return r;
  for (int i = 0; i < 180 && (i < 10 || Time::timeScale() == 0); ++i) {
    if (i % 20 == 10) autopilot::TapButton(autopilot::kPlayButton);
    if (i % 20 == 11) Input::InjectMouseButton(0, false);
    game.Frames(1, 1.0f / 60);
  }
  Input::InjectMouseButton(0, false);
  Input::InjectKey(KeyCode::Space, true);
  GameManager* gm = game.race();
  for (int i = 0; i < 60 * 150 && gm && !gm->finished && !gm->gameOver; ++i) game.Frames(1, 1.0f / 60);
  Input::InjectKey(KeyCode::Space, false);
  if (!gm) return r;
  r.finished = gm->finished;
  r.gameOver = gm->gameOver;
  r.time = gm->time;
  if (RaceCar* car = gm->driver.get()) r.damage = car->damage;
  return r;
}

Result Autopilot(const std::string& circuit) {
  test_support::HeadlessGame game("circuit-pilot", {.autopilot = true});
  Result r;
  if (!game.Boot("Levels/" + circuit) || !game.RunUntilReported()) return r;
  const autopilot::RaceReport& rep = game.pilot->report();
  r.finished = rep.finished;
  r.gameOver = rep.gameOver;
  r.time = rep.time;
  r.damage = rep.damage;
  return r;
}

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
  if (jumps == 0) GTEST_SKIP() << GetParam() << " has no jump yet";
  EXPECT_GE(jumps, 2) << "a jump on each side of the lap at least";
  const Result pilot = Autopilot(GetParam());
  ASSERT_TRUE(pilot.finished) << "the autopilot finishes two laps";
  EXPECT_FALSE(pilot.gameOver);
  const Result hold = HoldAllTheWay(GetParam());
  SCOPED_TRACE(testing::Message() << "autopilot " << pilot.time << " s, damage " << pilot.damage << "; held "
                                  << hold.time << " s, damage " << hold.damage << (hold.gameOver ? ", game over" : ""));
  const bool costs = !hold.finished || hold.gameOver || hold.damage > pilot.damage + 1 || hold.time > pilot.time + 0.5f;
  EXPECT_TRUE(costs) << "holding through the jumps costs nothing: the touch's timing does not matter";
}

INSTANTIATE_TEST_SUITE_P(Circuits, CircuitTouchTest, ::testing::ValuesIn(Circuits()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
