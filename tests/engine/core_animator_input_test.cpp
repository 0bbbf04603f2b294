/*
 * Steps the engine a frame at a time and checks what Animator and Input report afterwards. The
 * animation tests build clips whose values rise linearly from 0 to 1, so elapsed time can be read
 * from an object's scale, and a counter records how often a clip ended. The input tests inject raw
 * events first and then run a frame, because the queries are checked as per-frame results. Frames
 * advances 1/60 s per step, so 15 frames make 0.25 s.
 */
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

  // The touch id 7 is not its index: the touch is read back as GetTouch(0), and it also acts as
  // mouse button 0.
  Input::InjectTouch(7, {100, 200}, true);
  Frames(1);
  EXPECT_EQ(Input::touchCount(), 1);
  EXPECT_TRUE(Input::GetMouseButton(0));
  EXPECT_EQ(Input::mousePosition(), Vector2(100, 200));
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  Input::InjectTouch(7, {100, 200}, false);
  Frames(1);
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  // The release is reported for one frame, and after one more the touch is gone from the list.
  Frames(1);
  EXPECT_EQ(Input::touchCount(), 0);
  EXPECT_FALSE(Input::primaryHeld());

  Input::InjectText("é!");
  Frames(1);
  EXPECT_EQ(Input::inputString(), "é!");
  Frames(1);
  EXPECT_EQ(Input::inputString(), "");
}

}  // namespace
