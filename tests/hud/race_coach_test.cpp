// [HUD] the first race's teaching: the respawn causes from the car's story (a table of
// stories), and each cause brought on in a race (a level, or a small track of its own where
// the cause rides on one shape of road) by a scripted touch timeline that a
// player could press, shown as a hint after the second respawn at the same checkpoint and
// never again once shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "data/data_manager.h"
#include "engine/core/core.h"
#include "content/tracks/track.h"
#include "hud/race_coach.h"
#include "hud/ui_manager.h"
#include "race/race.h"
#include "race/race_prefs.h"
#include "tests/support/headless_game.h"
#include "engine/physics/rigidbody.h"
#include "vehicle/driver.h"

namespace {

using namespace kelvo;

TEST(RespawnCause, TheFirstRowThatFitsTheCarsStory) {
  auto story = [](auto edit) {
    CarStory s;
    edit(s);
    return s;
  };
  struct Case {
    const char* what;
    CarStory s;
    const char* key;  // nullptr: no hint
  } cases[] = {
      {"came down on the roof", story([](CarStory& s) { s.tookOff = s.touchedDown = s.touchdownOnTrack = s.touchdownOnRoof = true; }), "roof"},
      {"on the roof at the bottom of the gap after a slow lip",
       story([](CarStory& s) { s.tookOff = s.touchedDown = s.touchdownOnRoof = true, s.takeoffSpeed = 9; }), "too-slow"},
      {"lying on the roof after a slide", story([](CarStory& s) { s.onRoofAtRespawn = true; }), "roof"},
      {"tail first, then over onto the roof",
       story([](CarStory& s) { s.tookOff = s.touchedDown = s.touchdownOnTrack = s.onRoofAtRespawn = true, s.touchdownPitchDeg = 50; }), "nose-up"},
      {"nose first", story([](CarStory& s) { s.tookOff = s.touchedDown = s.touchdownOnTrack = true, s.touchdownPitchDeg = -40; }), "nose-down"},
      {"a small miss is no mistake", story([](CarStory& s) { s.tookOff = s.touchedDown = s.touchdownOnTrack = s.wheelsOnRoad = true, s.touchdownPitchDeg = 30; }), nullptr},
      {"let go at the lip and fell", story([](CarStory& s) { s.tookOff = s.releasedBeforeTakeoff = true, s.takeoffSpeed = 25; }), "braked-crest"},
      {"slow off the lip and fell", story([](CarStory& s) { s.tookOff = true, s.takeoffSpeed = 9; }), "too-slow"},
      {"slow but landed on the road", story([](CarStory& s) { s.tookOff = s.wheelsOnRoad = true, s.takeoffSpeed = 9; }), nullptr},
      {"off the road on a bend", story([](CarStory& s) { s.offroadAtRespawn = true, s.bendDeg = 45; }), "off-bend"},
      {"off the road on a straight", story([](CarStory& s) { s.offroadAtRespawn = true, s.bendDeg = 5; }), nullptr},
  };
  for (const Case& c : cases) {
    auto cause = ClassifyRespawn(c.s);
    if (!c.key) {
      EXPECT_FALSE(cause) << c.what << ": " << (cause ? cause->key : "");
      continue;
    }
    ASSERT_TRUE(cause) << c.what;
    EXPECT_STREQ(cause->key, c.key) << c.what;
  }
}

// Small tracks of their own: each cause rides on one shape of road, and the levels' shapes
// change with their tuning. `Levels/<name>` is registered from the text when a race starts.
struct Fixture {
  const char* name;
  const char* text;
};
// A 15-degree kicker over a short gap 2 m down: let go as it leaves the lip and the nose
// drops through the flight into the far side.
// A run-up to a 12-degree kicker over a 14 m gap 3 m down, like the first level's: the touch
// must be timed at the lip and in the air.
constexpr Fixture kKicker{"CoachKicker", "width 10\nstraight 45\nkicker 25 12\ngap 14 3 -12\nslope 25 0\ncheckpoint\nstraight 35\nfinish\nstraight 70\n"};
// A longer flight (15 m, 4 m down): held all the way the car turns over onto its roof.
constexpr Fixture kLongJump{"CoachLongJump", "width 10\nstraight 40\nkicker 25 12\ngap 15 4 -14\nslope 30 0\ncheckpoint\nstraight 30\nfinish\nstraight 70\n"};
constexpr Fixture kShortHop{"CoachHop", "straight 50\nkicker 12 15\ngap 12 2\nstraight 40\ncheckpoint\nstraight 20\nfinish\nstraight 60\n"};
// 80 m of straight into a 90-degree bend on a 12 m radius: held through it, the car runs wide
// onto the verge and stays there.
constexpr Fixture kHairpin{"CoachHairpin", "straight 80\ncurve right 12 90\nstraight 20\ncheckpoint\nstraight 30\nfinish\nstraight 60\n"};
// Two 10-degree hops back to back, the second over a 12 m gap, then a climb to a drop-off
// (Level 4's first shape): let go for a moment on the way and the car comes to the second hop
// slower, its nose still up as it lands.
constexpr Fixture kTwoHops{"CoachTwoHops",
                           "width 10\nterrain 7\ncoins 10 5\nstraight 40\nkicker 20 10\ngap 8 1 -10\nslope 15 0\nkicker 20 10\n"
                           "gap 12 1.5 -10\nslope 20 0\ncheckpoint\nstraight 15\nslope 20 5\nstraight 30\nslope 15 0\n"
                           "gap 11 4 -14\nslope 25 0\ncheckpoint\ncurve left 70 12\nfinish\nstraight 70\n"};

// A touch timeline as a player would press it, from the moment the car stands ready (the
// start or a respawn): whether the finger is down `t` seconds in, given the car.
using Timeline = std::function<bool(float t, const Driver& car)>;

struct Outcome {
  std::vector<std::string> causes;  // per respawn
  std::string hint;                 // the hint shown, if any
  bool bannerShown = false;
  int hintsShown = 0;               // times the banner came up
  bool learnt = false;              // the hint is in race.json afterwards
  bool finished = false;
};

// Registers the fixture's scene in the running game; returns its name ("" when it does not parse).
std::string Register(const Fixture& fixture) {
  std::string error;
  auto spec = content::ParseTrack(fixture.text, error);
  if (!spec) {
    ADD_FAILURE() << fixture.name << ": " << error;
    return "";
  }
  spec->name = fixture.name;
  const std::string scene = "Levels/" + spec->name;
  SceneManager::RegisterExtraScene(scene, [spec = *spec](SceneBuildContext&) { content::BuildRaceSceneOf(spec); });
  return scene;
}

Outcome Drive(std::string scene, const Timeline& touch, int respawns, float maxSeconds = 40,
              const Fixture* fixture = nullptr) {
  test_support::HeadlessGame game("coach");
  Outcome out;
  if (fixture && (scene = Register(*fixture)).empty()) return out;
  if (!game.Boot(scene) || !game.StartRace()) {
    ADD_FAILURE() << scene << " did not start";
    return out;
  }
  UiManager* ui = UiManager::current();
  RaceCoach* coach = ui ? ui->GetComponent<RaceCoach>() : nullptr;
  Driver* car = Driver::current();
  if (!coach || !car) {
    ADD_FAILURE() << scene << ": no coach or no car";
    return out;
  }
  RacePrefs::Get().Learn("hold");
  int seen = car->respawns;
  bool bannerUp = false;
  float since = 0;
  bool held = false;
  for (int frame = 0; frame < int(maxSeconds * 60) && int(out.causes.size()) < respawns; ++frame) {
    const bool want = touch(since, *car) || !test_support::HeadlessGame::race()->started;
    if (want != held) Input::InjectKey(KeyCode::Space, held = want);
    game.Frames(1);
    since += 1 / 60.0f;
    if (car->respawns != seen) {
      seen = car->respawns;
      out.causes.push_back(coach->lastCause);
      since = 0;
      if (held) Input::InjectKey(KeyCode::Space, held = false);
      game.Frames(1);
    }
    const bool banner = coach->hintBanner && coach->hintBanner->activeSelf();
    if (banner && !bannerUp) ++out.hintsShown;
    bannerUp = banner;
  }
  out.bannerShown = out.hintsShown > 0;
  out.finished = test_support::HeadlessGame::race() && test_support::HeadlessGame::race()->finished;
  if (held) Input::InjectKey(KeyCode::Space, false);
  out.hint = coach->lastHint;
  if (!out.hint.empty()) {
    RacePrefs stored;
    stored.LoadFrom(RacePrefs::PathIn(DataManager::ConfiguredSaveSettings().dataDir));
    out.learnt = stored.IsLearnt(out.hint);
  }
  return out;
}

float PitchDeg(const Driver& car) {
  // The physics pose: the transform shows the car drawn between its last two steps.
  const Vector3 f = (car.rb ? car.rb->rotation() : car.transform().rotation()) * Vector3::forward();
  return std::asin(std::clamp(f.y, -1.0f, 1.0f)) * 57.29578f;
}

struct Scripted {
  const char* cause;
  const char* scene;  // a level, or null for the fixture
  int respawn;  // the respawn (counted from 1) that the timeline brings on this cause
  Timeline touch;
  const Fixture* fixture = nullptr;
};

class RespawnCauseInARace : public ::testing::TestWithParam<Scripted> {};

TEST_P(RespawnCauseInARace, TheTimelineCrashesTheCarThatWay) {
  const Scripted& s = GetParam();
  Outcome out = Drive(s.scene ? s.scene : "", s.touch, s.respawn, 40, s.fixture);
  std::string seen;
  for (const auto& c : out.causes) seen += (c.empty() ? "-" : c) + " ";
  ASSERT_EQ(int(out.causes.size()), s.respawn) << seen;
  EXPECT_EQ(out.causes.back(), s.cause) << seen;
}

bool OnTheKicker(const Driver& car) { return !car.airTime && PitchDeg(car) >= 5; }

INSTANTIATE_TEST_SUITE_P(
    Timelines, RespawnCauseInARace,
    ::testing::Values(
        // Held everywhere, in the air too: the longer jump turns the car over onto its roof.
        Scripted{"roof", nullptr, 1, [](float, const Driver&) { return true; }, &kLongJump},
        // Let go for 0.6 s after 1.2 s, then held everywhere: onto the second hop slower, the
        // nose still up as it comes down.
        Scripted{"nose-up", nullptr, 1, [](float t, const Driver&) { return t < 1.2f || t > 1.8f; }, &kTwoHops},
        // Let go as the car leaves the short hop's lip: the nose drops into the far side.
        Scripted{"nose-down", nullptr, 1, [](float, const Driver& car) { return !car.airTime; }, &kShortHop},
        // Held into the hairpin: off the road on the bend.
        Scripted{"off-bend", nullptr, 1, [](float, const Driver&) { return true; }, &kHairpin},
        // Let go on the kicker's ramp (a brake at the lip), held again in the air: into the gap.
        Scripted{"braked-crest", nullptr, 1, [](float, const Driver& car) { return !OnTheKicker(car); }, &kKicker},
        // Stopped 10 m into the run-up (let go until the car stands), then held from 30 m on:
        // 40 m are too short to gather the gap's speed, and the car drops into it.
        Scripted{"too-slow", nullptr, 1, [](float, const Driver& car) {
                   const float z = car.rb ? car.rb->position().z : car.transform().position().z;
                   return z < 10 || z >= 30 || car.currentSpeed < 3;
                 }, &kKicker}),
    [](const ::testing::TestParamInfo<Scripted>& info) {
      std::string n = info.param.cause;
      for (char& c : n)
        if (c == '-') c = '_';
      return n;
    });

TEST(RespawnCause, LettingGoBeforeTheHairpinAsTheHintSaysTakesTheCarRoundIt) {
  // The off-bend line's advice, pressed: let go for the 15 m before the bend.
  const Timeline slowIn = [](float, const Driver& car) {
    const float z = car.rb ? car.rb->position().z : car.transform().position().z;
    return z < 65 || z > 80;
  };
  Outcome out = Drive("", slowIn, 1, 30, &kHairpin);
  EXPECT_TRUE(out.causes.empty()) << (out.causes.empty() ? "" : out.causes.front());
  EXPECT_TRUE(out.finished);
}

// The first respawn's cause and story with the touch held from 0.313 s of race time (stamped
// on the race's clock, as a real touch is), the frames cut at `fps` (0: jittered 8-40 ms).
struct Told {
  std::string cause;
  CarStory story;
  bool respawned = false;
};
Told HeldAtRate(const std::string& level, const Fixture* fixture, float fps) {
  test_support::HeadlessGame game("coach-rate");
  Told told;
  const std::string scene = fixture ? Register(*fixture) : level;
  if (scene.empty() || !game.Boot(scene) || !game.StartRace(600, fps > 0 ? 1 / fps : 1 / 60.0f)) {
    ADD_FAILURE() << scene << " did not start";
    return told;
  }
  RacePrefs::Get().Learn("hold");
  UiManager* ui = UiManager::current();
  RaceCoach* coach = ui ? ui->GetComponent<RaceCoach>() : nullptr;
  Driver* car = Driver::current();
  if (!coach || !car) {
    ADD_FAILURE() << scene << ": no coach or no car";
    return told;
  }
  Input::InjectKey(KeyCode::Space, true, Time::RealtimeAt(0.313));
  std::mt19937 jitter(11);
  std::uniform_real_distribution<float> ms(8.0f, 40.0f);
  for (int frame = 0; frame < 60 * 40 && car->respawns == 0; ++frame) game.Frames(1, fps > 0 ? 1 / fps : ms(jitter) / 1000);
  game.Frames(2, fps > 0 ? 1 / fps : 0.02f);  // the coach's step after the respawn
  Input::InjectKey(KeyCode::Space, false);
  told.respawned = car->respawns > 0;
  told.cause = coach->lastCause;
  told.story = coach->lastStory;
  return told;
}

TEST(RespawnCause, TheCoachReadsTheCarOnTheRaceStepsSoItsStoryIsTheSameAtEveryFrameRate) {
  struct Case {
    const char* level;
    const Fixture* fixture;
    const char* cause;
  } cases[] = {{"", &kLongJump, "roof"}, {"", &kHairpin, "off-bend"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture ? c.fixture->name : c.level);
    const Told ref = HeldAtRate(c.level, c.fixture, 60);
    ASSERT_TRUE(ref.respawned);
    EXPECT_EQ(ref.cause, c.cause);
    for (float fps : {30.0f, 45.0f, 120.0f, 0.0f}) {
      SCOPED_TRACE(fps);
      const Told o = HeldAtRate(c.level, c.fixture, fps);
      ASSERT_TRUE(o.respawned);
      EXPECT_EQ(o.cause, ref.cause);
      const CarStory &a = o.story, &b = ref.story;
      EXPECT_EQ(a.tookOff, b.tookOff);
      EXPECT_EQ(a.takeoffSpeed, b.takeoffSpeed);
      EXPECT_EQ(a.releasedBeforeTakeoff, b.releasedBeforeTakeoff);
      EXPECT_EQ(a.touchedDown, b.touchedDown);
      EXPECT_EQ(a.touchdownOnTrack, b.touchdownOnTrack);
      EXPECT_EQ(a.wheelsOnRoad, b.wheelsOnRoad);
      EXPECT_EQ(a.touchdownPitchDeg, b.touchdownPitchDeg) << "to the bit";
      EXPECT_EQ(a.touchdownOnRoof, b.touchdownOnRoof);
      EXPECT_EQ(a.onRoofAtRespawn, b.onRoofAtRespawn);
      EXPECT_EQ(a.offroadAtRespawn, b.offroadAtRespawn);
      EXPECT_EQ(a.bendDeg, b.bendDeg);
    }
  }
}

TEST(RespawnHint, TwoRespawnsAtOnePlaceShowTheirCauseOnceAndItIsKept) {
  // Braking on the kicker every time: into the gap twice from the start line.
  const Timeline brakeAtTheLip = [](float, const Driver& car) { return !OnTheKicker(car); };
  Outcome out = Drive("", brakeAtTheLip, 3, 40, &kKicker);
  ASSERT_GE(out.causes.size(), 2u);
  EXPECT_EQ(out.causes[0], "braked-crest");
  EXPECT_EQ(out.causes[1], "braked-crest");
  EXPECT_EQ(out.hint, "braked-crest") << "shown after the second respawn at the start line";
  EXPECT_TRUE(out.bannerShown);
  EXPECT_EQ(out.hintsShown, 1) << "once: a third respawn there does not show it again";
  EXPECT_TRUE(out.learnt) << "kept in race.json";
}

}  // namespace
