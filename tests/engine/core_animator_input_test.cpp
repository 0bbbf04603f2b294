#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {
using AnimatorTest = EngineTest;

// Records the last alpha the Animator sent; it starts at -1, outside the clips' 0 to 1 range, so
// an untouched probe cannot pass for an animated one.
struct AlphaProbe : Behaviour, AlphaTarget {
  float alpha = -1;
  void SetAnimatedAlpha(float a) override { alpha = a; }
};

// The end callback keeps the raw endCount pointer, so the counter must outlive every frame in
// which the clip can end.
std::shared_ptr<AnimationClip> Clip(const char* name, float length, int* endCount, bool loop = false) {
  auto c = std::make_shared<AnimationClip>();
  c->name = name;
  c->length = length;
  c->loop = loop;
  c->Scale({{0, {0, 0, 0}}, {length, {1, 1, 1}, Ease::Linear}});
  c->Alpha({{0, 0.0f}, {length, 1.0f}}, Ease::Linear);
  c->OnEnd([endCount](GameObject&) { ++*endCount; });
  return c;
}

TEST_F(AnimatorTest, PlayDoesNotRestartTheStateAlreadyPlayingAndTheEndEventFiresOnce) {
  GameObject* go = GameObject::Create("panel");
  auto* alpha = go->AddComponent<AlphaProbe>();
  auto* a = go->AddComponent<Animator>();
  int ends = 0;
  a->AddState("open", Clip("open", 0.5f, &ends));
  a->Play("open");
  Frames(15);  // 0.25 s
  EXPECT_NEAR(go->transform().localScale().x, 0.5f, 0.02f);
  EXPECT_NEAR(alpha->alpha, 0.5f, 0.02f);
  // Playing the state that is already running must keep its clock; a restart would put stateTime
  // back at 0.
  a->Play("open");
  EXPECT_NEAR(a->stateTime(), 0.25f, 0.01f);
  // These frames carry the total to 0.75 s, past the 0.5 s length, so the end is crossed once and
  // the scale rests on the last key.
  Frames(30);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(a->isPlaying());
  EXPECT_FLOAT_EQ(go->transform().localScale().x, 1.0f);
  a->Play("open");  // finished: stays finished
  Frames(30);
  EXPECT_EQ(ends, 1);
}

TEST_F(AnimatorTest, RunsOnUnscaledTimeAndLoopingClipsFireEachCycle) {
  GameObject* go = GameObject::Create("spinner");
  auto* a = go->AddComponent<Animator>();
  int ends = 0;
  a->AddState("spin", Clip("spin", 0.25f, &ends, true));
  a->Play("spin");
  Time::SetTimeScale(0.0f);
  Frames(60);  // one real second
  // With time scale 0 only unscaled time can move the clip: 1 s over a 0.25 s loop gives 4 ends.
  EXPECT_EQ(ends, 4);
  EXPECT_TRUE(a->isPlaying());
}

TEST_F(AnimatorTest, BoolParameterDrivesABlinkState) {
  GameObject* go = GameObject::Create("button");
  auto* a = go->AddComponent<Animator>();
  int idleEnds = 0, blinkEnds = 0;
  a->AddState("idle", Clip("idle", 0.1f, &idleEnds));
  a->AddState("blink", Clip("blink", 0.2f, &blinkEnds, true));
  a->SetDefaultState("idle");
  a->AddTransition("idle", "blink", "Blink", true);
  a->AddTransition("blink", "idle", "Blink", false);
  // The component was added before any state existed, so the object is switched off and on to
  // enter the default.
  go->SetActive(false);
  go->SetActive(true);  // enabling enters the default state
  EXPECT_EQ(a->currentState(), "idle");
  a->SetBool("Blink", true);
  Frames(1);
  EXPECT_EQ(a->currentState(), "blink");
  // Half a second holds two full 0.2 s cycles.
  Frames(30);
  EXPECT_GE(blinkEnds, 2);
  a->SetBool("Blink", false);
  Frames(1);
  EXPECT_EQ(a->currentState(), "idle");
}

TEST_F(AnimatorTest, EndEventMayStartTheNextState) {
  GameObject* go = GameObject::Create("p");
  auto* a = go->AddComponent<Animator>();
  int closeEnds = 0;
  auto open = std::make_shared<AnimationClip>();
  open->name = "open";
  open->length = 0.1f;
  // Play is called from inside the end callback, so the switch to "close" must survive the
  // Animator finishing its handling of "open".
  open->OnEnd([a](GameObject&) { a->Play("close"); });
  a->AddState("open", open);
  a->AddState("close", Clip("close", 0.1f, &closeEnds));
  a->Play("open");
  // 20 frames are about 0.33 s, enough for both 0.1 s clips in turn.
  Frames(20);
  EXPECT_EQ(a->currentState(), "close");
  EXPECT_EQ(closeEnds, 1);
}

// --- Input ------------------------------------------------------------------------------
using InputTest = EngineTest;

// What each fixed step read of the touch, with its moment on the step clock.
struct StepTouchProbe : Behaviour {
  std::vector<std::pair<float, bool>> reads;
  void FixedUpdate() override { reads.emplace_back(Time::fixedTime(), Input::GetKey(KeyCode::Space)); }
};

TEST_F(InputTest, EachStepReadsTheTouchAsItStoodAtItsOwnMoment) {
  // Pressed at 0.05 s and released at 0.13 s on the clock: steps at 0.06 ... 0.12 read it
  // held, whatever frames ran them (one frame with all the steps, or many small frames).
  struct Case {
    const char* name;
    std::vector<float> frames;  // s
  };
  const Case cases[] = {
      {"one long frame", {0.2f}},
      {"120 fps", std::vector<float>(24, 1.0f / 120)},
      {"30 fps", std::vector<float>(6, 1.0f / 30)},
      {"uneven", {0.007f, 0.031f, 0.004f, 0.058f, 0.1f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts on a whole step (every case lasts 0.2 s).
    const double base = Time::timeAsDouble();
    auto* probe = GameObject::Create("probe")->AddComponent<StepTouchProbe>();
    Input::InjectKey(KeyCode::Space, true, base + 0.05);
    Input::InjectKey(KeyCode::Space, false, base + 0.13);
    for (float dt : c.frames) engine->Frame(dt);
    ASSERT_EQ(probe->reads.size(), 10u);
    for (const auto& [at, held] : probe->reads) {
      const double t = double(at) - base;
      EXPECT_EQ(held, t > 0.05 && t < 0.13) << "step at " << t;
    }
    Destroy(&probe->gameObject());
  }
}

TEST_F(InputTest, ATapBetweenTwoStepsReadsAsHeldForTheNextStepOnly) {
  auto* probe = GameObject::Create("probe")->AddComponent<StepTouchProbe>();
  Input::InjectKey(KeyCode::Space, true, 0.043);
  Input::InjectKey(KeyCode::Space, false, 0.047);
  engine->Frame(0.1f);
  ASSERT_EQ(probe->reads.size(), 5u);
  for (size_t i = 0; i < probe->reads.size(); ++i) EXPECT_EQ(probe->reads[i].second, i == 2) << "step " << i + 1;
}

TEST_F(InputTest, WhileTheWorldIsFrozenTheStepsFollowTheTouchWithoutItsEdges) {
  auto* probe = GameObject::Create("probe")->AddComponent<StepTouchProbe>();
  Time::SetTimeScale(0);
  // A tap on PLAY while frozen, and a finger that goes down and stays.
  Input::InjectMouseButton(0, true);
  Frames(2);
  Input::InjectMouseButton(0, false);
  Input::InjectKey(KeyCode::Space, true);
  Frames(2);
  Time::SetTimeScale(1);
  probe->reads.clear();
  struct MouseProbe : Behaviour {
    int downs = 0, held = 0;
    void FixedUpdate() override {
      downs += Input::GetMouseButtonDown(0);
      held += Input::GetMouseButton(0);
    }
  };
  auto* mouse = GameObject::Create("mouse")->AddComponent<MouseProbe>();
  Frames(3, 0.02f);
  EXPECT_EQ(mouse->downs, 0) << "the tap on PLAY is no press in the first step that runs";
  EXPECT_EQ(mouse->held, 0);
  ASSERT_FALSE(probe->reads.empty());
  EXPECT_TRUE(probe->reads.front().second) << "the finger still down is";
}

TEST_F(InputTest, LosingTheFocusLetsGoSoThatTheFirstPressAfterItCounts) {
  Input::InjectMouseButton(0, true);
  Frames(1);
  ASSERT_TRUE(Input::GetMouseButton(0));
  // The button comes up outside the window: the release never arrives.
  Application::SetFocused(false);
  Frames(1);
  EXPECT_FALSE(Input::GetMouseButton(0)) << "focus loss releases the touch";
  Application::SetFocused(true);
  Frames(1);
  Input::InjectMouseButton(0, true);
  Frames(1);
  EXPECT_TRUE(Input::GetMouseButtonDown(0)) << "the first click after the focus returns is a press";
  Input::InjectMouseButton(0, false);
  Frames(1);
}

TEST_F(InputTest, AnEventStampedAheadWaitsForItsMoment) {
  Input::InjectKey(KeyCode::Space, true, 0.51);
  Frames(30);  // 0.5 s
  EXPECT_FALSE(Input::GetKey(KeyCode::Space));
  Frames(1);  // the frame that ends at 0.517 s
  EXPECT_TRUE(Input::GetKey(KeyCode::Space));
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
  Input::InjectKey(KeyCode::Space, false);
  Frames(1);
}

TEST_F(InputTest, PressesAndReleasesBetweenFramesAreNeverLost) {
  struct Case {
    const char* name;
    std::vector<bool> events;  // button states injected before the frame
    bool down, held, up;
  };
  // A tap within one frame reports down, held and up together, although the button is already
  // released. A release with nothing pressed before it gives no up.
  const Case cases[] = {
      {"press", {true}, true, true, false},
      {"tap inside one frame", {true, false}, true, true, true},
      {"release then press", {false, true}, true, true, false},
  };
  for (const Case& c : cases) {
    Input::Reset();
    for (bool e : c.events) Input::InjectMouseButton(0, e);
    engine->Frame(0.016f);
    EXPECT_EQ(Input::GetMouseButtonDown(0), c.down) << c.name;
    EXPECT_EQ(Input::GetMouseButton(0), c.held) << c.name;
    EXPECT_EQ(Input::GetMouseButtonUp(0), c.up) << c.name;
  }
  Input::Reset();
  Input::InjectMouseButton(0, true);
  // The press edge belongs to the first frame only; by the second the button is merely held.
  Frames(2);
  EXPECT_TRUE(Input::GetMouseButton(0));
  EXPECT_FALSE(Input::GetMouseButtonDown(0));
  Input::InjectMouseButton(0, false);
  Frames(1);
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  EXPECT_FALSE(Input::GetMouseButton(0));
}

TEST_F(InputTest, SpaceAndTouchesCountAsTheDrivingInput) {
  EXPECT_FALSE(Input::primaryHeld());
  Input::InjectKey(KeyCode::Space, true);
  Frames(1);
  EXPECT_TRUE(Input::primaryHeld());
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
  Input::InjectKey(KeyCode::Space, false);
  Frames(1);
  EXPECT_FALSE(Input::primaryHeld());

  Input::InjectTouch(7, {100, 200}, true);
  Frames(1);
  EXPECT_EQ(Input::touchCount(), 1);
  EXPECT_TRUE(Input::GetMouseButton(0));
  EXPECT_EQ(Input::mousePosition(), Vector2(100, 200));
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  Input::InjectTouch(7, {100, 200}, false);
  Frames(1);
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  Frames(1);
  EXPECT_EQ(Input::touchCount(), 0);
  EXPECT_FALSE(Input::primaryHeld());

  Input::InjectText("é");
  Input::InjectKey(KeyCode::Backspace, true);
  Input::InjectText("!");
  Frames(1);
  EXPECT_EQ(Input::inputString(), "é\b!") << "a backspace in its place among the text";
  Frames(1);
  EXPECT_EQ(Input::inputString(), "");
}

}  // namespace
