// The same touches make the same race at every frame rate. For touch timelines (press and
// release times on the race world's clock, laid out ahead as stamped input events) every
// level, the practice course and every circuit is raced at 30, 45, 60, 90 and 120 frames a
// second and with seeded jittered frames of 8 to 40 ms; the result (the time to the
// millisecond and beyond, checkpoints, damage, stars, the recorded run) must be the same
// each time, to the bit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "content/tracks/track.h"
#include "hud/ui_manager.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "tests/support/race_runs.h"
#include "tools/autopilot/ui_tap.h"

using namespace kelvo;

namespace {

constexpr float kRaceCapSeconds = 25.0f;  // race time after which an unfinished run is judged

// A touch timeline: pressed at switches[0], released at switches[1], pressed again ...
// Seconds on the race world's scaled clock, which stands at 0 until PLAY lets it run.
struct Timeline {
  const char* name;
  std::vector<double> switches;
};

std::vector<Timeline> Timelines() {
  // A pulsing hand with uneven holds and lifts, none on a step boundary (the step at such a
  // time is decided by the slack of input.cpp, tested on its own).
  Timeline pulsed{"pulsed", {}};
  std::mt19937 rng(2027);
  std::uniform_real_distribution<double> holdFor(0.6, 2.2), liftFor(0.12, 0.6);
  for (double t = 0.313; t < kRaceCapSeconds + 3; ) {
    pulsed.switches.push_back(t);
    t += holdFor(rng);
    pulsed.switches.push_back(t);
    t += liftFor(rng);
  }
  return {{"held", {0.313}}, pulsed};
}

// How frames are cut: a fixed rate, or jitter (seeded) between 8 and 40 ms.
struct Frames {
  const char* name;
  float fps;  // 0: jittered
};
constexpr Frames kFrameRates[] = {{"60fps", 60}, {"30fps", 30}, {"45fps", 45}, {"90fps", 90}, {"120fps", 120}, {"jitter", 0}};

struct Outcome {
  bool finished = false, gameOver = false;
  float time = 0, damage = 0;
  int checkpoints = 0, coins = 0;
  int stars = -1;            // from the result panel of a level; -1 without one
  float shownTime = -1;      // the time on that panel
  std::vector<CircuitRecordData> run;
  int64_t frames = 0;        // frames drawn (differs by rate; not compared)
};

// Takes the race's result on the step it is decided (the end, or the cap's race time).
class ResultOnTheStep final : public EngineSystem {
 public:
  const char* name() const override { return "result-on-the-step"; }
  void OnFixedStep(float) override {
    GameManager* gm = GameManager::instance.get();
    if (taken || !gm || !gm->started) return;
    if (!gm->finished && !gm->gameOver && gm->time < kRaceCapSeconds) return;
    taken = true;
    out.finished = gm->finished;
    out.gameOver = gm->gameOver;
    out.time = gm->time;
    out.checkpoints = gm->activatedCheckpoints();
    out.coins = gm->coinsGathered;
    if (RaceCar* car = gm->driver.get()) out.damage = car->damage;
    ended = out.finished || out.gameOver;
    if (gm->recordList) out.run = *gm->recordList;
  }
  bool taken = false, ended = false;
  Outcome out;
};

Outcome Race(const std::string& scene, const Timeline& timeline, const Frames& rate) {
  Outcome none;
  test_support::HeadlessGame game("fps", {});
  auto& result = static_cast<ResultOnTheStep&>(game.engine->AddSystem(std::make_unique<ResultOnTheStep>()));
  if (!game.Boot(scene)) {
    ADD_FAILURE() << scene << " does not boot";
    return none;
  }
  std::mt19937 jitter(7);
  std::uniform_real_distribution<float> jitterMs(8.0f, 40.0f);
  auto frame = [&] { game.engine->Frame(rate.fps > 0 ? 1.0f / rate.fps : jitterMs(jitter) / 1000.0f); };

  // PLAY on the objectives, through the UI as a player taps it.
  autopilot::UiTapper tap;
  for (int i = 0; i < 2000; ++i) {
    if (i >= 2 && Time::timeScale() > 0) break;  // the first frame freezes the world
    if (!tap.busy() && !tap.Tap("PlayButton")) tap.Tap("Play");  // a level's, a circuit's
    frame();
    tap.Step();
  }
  frame();
  tap.Step();
  GameManager* gm = GameManager::instance.get();
  if (!gm || Time::timeScale() == 0) {
    ADD_FAILURE() << scene << ": the race never let the world run";
    return none;
  }
  // The whole timeline at once, each switch stamped for its moment of the race world.
  bool down = true;
  for (double at : timeline.switches) {
    Input::InjectKey(KeyCode::Space, down, Time::RealtimeAt(at));
    down = !down;
  }
  const double limit = Time::timeAsDouble() + kRaceCapSeconds + 60;
  while (!result.taken && Time::timeAsDouble() < limit) frame();
  if (!result.taken) {
    ADD_FAILURE() << scene << ": the race never started";
    return none;
  }
  Outcome out = result.out;
  if (result.ended) {
    // The result panel (levels), and the rest of the recording after the end.
    const double until = Time::timeAsDouble() + 4.0;
    UiManager* ui = UiManager::current();
    while (Time::timeAsDouble() < until && !(ui && ui->result().shown)) frame();
    while (Time::timeAsDouble() < until) frame();
    if (ui && ui->result().shown) {
      out.stars = ui->result().stars;
      out.shownTime = ui->result().lastTime;
    }
    if (gm->recordList) out.run = *gm->recordList;
  }
  out.frames = game.engine->framesDrawn();
  Input::InjectKey(KeyCode::Space, false);
  return out;
}

bool SameSample(const CircuitRecordData& a, const CircuitRecordData& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::vector<std::string> Scenes() {
  std::vector<std::string> out;
  for (const std::string& level : test_support::LevelFileNames()) out.push_back(level);
  out.push_back("LevelSetup");
  for (const std::string& name : content::TrackFileNames())
    if (name.rfind("Circuit", 0) == 0) out.push_back(name);
  return out;
}

class FrameRateTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FrameRateTest, TheSameTouchesDriveTheSameRaceAtEveryFrameRate) {
  const std::string scene = "Levels/" + GetParam();
  for (const Timeline& timeline : Timelines()) {
    SCOPED_TRACE(timeline.name);
    const Outcome ref = Race(scene, timeline, kFrameRates[0]);
    ASSERT_GT(ref.run.size(), 10u) << "the race was recorded";
    for (size_t r = 1; r < std::size(kFrameRates); ++r) {
      const Frames& rate = kFrameRates[r];
      SCOPED_TRACE(rate.name);
      const Outcome o = Race(scene, timeline, rate);
      EXPECT_EQ(o.finished, ref.finished);
      EXPECT_EQ(o.gameOver, ref.gameOver);
      EXPECT_EQ(o.time, ref.time) << "race time, s";
      EXPECT_EQ(o.checkpoints, ref.checkpoints);
      EXPECT_EQ(o.damage, ref.damage);
      EXPECT_EQ(o.coins, ref.coins);
      EXPECT_EQ(o.stars, ref.stars);
      EXPECT_EQ(o.shownTime, ref.shownTime);
      ASSERT_EQ(o.run.size(), ref.run.size()) << "samples in the recorded run";
      size_t differ = 0;
      for (size_t i = 0; i < o.run.size(); ++i)
        if (!SameSample(o.run[i], ref.run[i])) ++differ;
      EXPECT_EQ(differ, 0u) << "samples of the recorded run that differ";
      EXPECT_NE(o.frames, ref.frames) << "the rates really differ";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Races, FrameRateTest, ::testing::ValuesIn(Scenes()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
