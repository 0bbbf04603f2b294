// The player models: what each hand does with the autopilot's plan, and the command-line
// forms of their settings.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/autopilot/player_models.h"

using namespace autopilot;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// Feeds `plan` (one entry per frame) to a hand and returns its touch per frame.
std::vector<bool> Drive(PlayerModel& hand, const std::vector<bool>& plan, const std::vector<bool>& air = {}) {
  std::vector<bool> out;
  for (size_t i = 0; i < plan.size(); ++i)
    out.push_back(hand.Next(plan[i], i < air.size() && air[i], /*settled=*/i >= 3, float(i) * kFrame));
  return out;
}

// The frame of the first `value` at or after `from`, or -1.
int FirstAt(const std::vector<bool>& v, bool value, size_t from = 0) {
  for (size_t i = from; i < v.size(); ++i)
    if (v[i] == value) return int(i);
  return -1;
}

TEST(PlayerModels, HandsWithoutTimingIgnoreThePlan) {
  // The plan switches often; the car is in the air for frames 10-29.
  std::vector<bool> plan(60), air(60);
  for (size_t i = 0; i < plan.size(); ++i) {
    plan[i] = (i / 4) % 2 == 0;
    air[i] = i >= 10 && i < 30;
  }
  struct Case {
    Policy policy;
    std::function<bool(size_t)> expected;
  } cases[] = {
      {Policy::Autopilot, [&](size_t i) { return bool(plan[i]); }},
      {Policy::Hold, [](size_t) { return true; }},
      {Policy::AirRelease, [&](size_t i) { return !air[i]; }},
      {Policy::GroundHold, [](size_t i) { return i >= 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PolicyName(c.policy));
    PlayerModel hand({.policy = c.policy});
    std::vector<bool> out = Drive(hand, plan, air);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], c.expected(i)) << "frame " << i;
  }
}

TEST(PlayerModels, TheReactingHandFollowsEverySwitchOfThePlanWithinItsReactionTime) {
  // Press at frame 10, release at 40, press at 70.
  std::vector<bool> plan(120, false);
  for (size_t i = 10; i < 40; ++i) plan[i] = true;
  for (size_t i = 70; i < 120; ++i) plan[i] = true;
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    PlayerModel hand({.policy = Policy::React, .reactionMin = 0.08f, .reactionMax = 0.2f, .seed = seed});
    std::vector<bool> out = Drive(hand, plan);
    int press = FirstAt(out, true), release = FirstAt(out, false, size_t(press)), again = FirstAt(out, true, size_t(release));
    for (auto [at, planned] : {std::pair{press, 10}, {release, 40}, {again, 70}}) {
      float late = float(at - planned) * kFrame;
      EXPECT_GE(late, 0.08f - 1e-4f);
      EXPECT_LE(late, 0.2f + kFrame);
    }
    EXPECT_EQ(hand.switches(), 3);
  }
  // The delays differ between seeds and repeat for one seed.
  PlayerModel a({.policy = Policy::React, .seed = 1}), b({.policy = Policy::React, .seed = 1}),
      c({.policy = Policy::React, .seed = 2});
  EXPECT_EQ(Drive(a, plan), Drive(b, plan));
  std::vector<bool> first = Drive(c, plan);
  bool differs = false;
  for (uint64_t seed = 3; seed < 10 && !differs; ++seed) {
    PlayerModel d({.policy = Policy::React, .seed = seed});
    differs = Drive(d, plan) != first;
  }
  EXPECT_TRUE(differs);
}

TEST(PlayerModels, TheMinimumSwitchTimeHoldsOffASecondSwitch) {
  // The plan holds for 5 frames only; the finger presses a reaction time late and releases
  // no sooner than the minimum switch time after that.
  std::vector<bool> plan(90, false);
  for (size_t i = 10; i < 15; ++i) plan[i] = true;
  for (float minSwitch : {0.0f, 0.25f, 0.5f}) {
    SCOPED_TRACE(minSwitch);
    PlayerModel hand({.policy = Policy::React, .reactionMin = 0.1f, .reactionMax = 0.1f, .minSwitch = minSwitch});
    std::vector<bool> out = Drive(hand, plan);
    int press = FirstAt(out, true), release = FirstAt(out, false, size_t(press));
    EXPECT_EQ(press, 16);
    EXPECT_GE(float(release - press) * kFrame, std::max(minSwitch, 5 * kFrame) - 1e-4f);
    EXPECT_LE(float(release - press) * kFrame, std::max(minSwitch, 5 * kFrame) + 1.5f * kFrame);
  }
}

TEST(PlayerModels, TheFlipHandHoldsOverTheLipAndLetsGoAReactionTimeAfterItsCue) {
  // On the ground to frame 20, then 60 frames in the air turning nose up 6 degrees a frame
  // from 10 degrees, towards a landing slope of -10 degrees (350 of turn from the lip); the
  // plan itself would let go at once in the air. Cue 120 degrees short: turned to 230, at
  // frame 20 + 37 = 57.
  constexpr size_t kLip = 20, kDown = 80;
  struct Case {
    const char* what;
    bool possible;
    int reactionFrames;
    int releaseAt;  // -1: the plan's switch a reaction time late (frame 20 + reaction)
  } cases[] = {
      {"a long jump, quick hand", true, 6, 57 + 6},
      {"a long jump, slow hand", true, 12, 57 + 12},
      {"no room for a turn: as react", false, 6, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float reaction = float(c.reactionFrames) * kFrame;
    PlayerModel hand({.policy = Policy::Flip, .reactionMin = reaction, .reactionMax = reaction});
    std::vector<bool> out;
    for (size_t i = 0; i < 100; ++i) {
      const bool air = i >= kLip && i < kDown;
      const float turned = air ? 10.0f + 6.0f * float(i - kLip) : 0.0f;
      AirView view{.pitchDeg = turned - 360.0f * std::round(turned / 360.0f), .landingPitchDeg = -10,
                   .backflipPossible = c.possible};
      out.push_back(hand.Next(/*planned=*/!air, air, /*settled=*/i >= 3, float(i) * kFrame, view));
    }
    const int release = FirstAt(out, false, kLip);
    const int expected = c.releaseAt >= 0 ? c.releaseAt : int(kLip) + c.reactionFrames;
    EXPECT_NEAR(release, expected, 1) << "let go";
    EXPECT_EQ(FirstAt(out, true, size_t(release)), int(kDown) + c.reactionFrames) << "pressed again a reaction after landing";
  }
}

TEST(PlayerModels, CommandLineForms) {
  for (auto [text, policy] : {std::pair{"autopilot", Policy::Autopilot}, {"hold", Policy::Hold},
                              {"air-release", Policy::AirRelease}, {"ground-hold", Policy::GroundHold},
                              {"react", Policy::React}, {"flip", Policy::Flip}}) {
    ASSERT_TRUE(ParsePolicy(text)) << text;
    EXPECT_EQ(*ParsePolicy(text), policy);
    EXPECT_STREQ(PolicyName(policy), text);
  }
  for (const char* bad : {"", "Hold", "reaction", "air_release"}) EXPECT_FALSE(ParsePolicy(bad)) << bad;

  struct ReactionCase {
    const char* text;
    bool ok;
    float lo, hi;
  } reactions[] = {{"80:200", true, 0.08f, 0.2f}, {"0:0", true, 0, 0},      {"150:150", true, 0.15f, 0.15f},
                   {"200:80", false, 0, 0},       {"80", false, 0, 0},     {"80:", false, 0, 0},
                   {":200", false, 0, 0},         {"-5:100", false, 0, 0}, {"80:200x", false, 0, 0},
                   {"80:9000", false, 0, 0}};
  for (const ReactionCase& c : reactions) {
    SCOPED_TRACE(c.text);
    float lo = -1, hi = -1;
    std::string error;
    EXPECT_EQ(ParseReaction(c.text, lo, hi, error), c.ok);
    if (c.ok) {
      EXPECT_FLOAT_EQ(lo, c.lo);
      EXPECT_FLOAT_EQ(hi, c.hi);
    } else {
      EXPECT_NE(error.find(c.text), std::string::npos) << "the message quotes the input";
    }
  }
  float s = -1;
  std::string error;
  EXPECT_TRUE(ParseMilliseconds("250", s, error));
  EXPECT_FLOAT_EQ(s, 0.25f);
  EXPECT_FALSE(ParseMilliseconds("2.5", s, error));
  EXPECT_FALSE(ParseMilliseconds("-1", s, error));
}

}  // namespace
