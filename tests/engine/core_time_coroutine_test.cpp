/*
 * Checks the engine's clocks, its fixed-step loop and the coroutines that wait on them. Tests feed
 * chosen frame lengths to the engine and then read Time, a counter behaviour or the list of steps
 * a coroutine has recorded. A coroutine belongs to the behaviour that started it, so several tests
 * end the owner or deactivate it and check that the coroutine and its locals go too.
 */
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {
using TimeTest = EngineTest;

struct FixedCounter : Behaviour {
  int fixed = 0;
  std::vector<float> fixedDt;
  // Inside a fixed step deltaTime reads as the step length, whatever the length of the frame; the
  // recorded values let the test check this.
  void FixedUpdate() override {
    ++fixed;
    fixedDt.push_back(Time::deltaTime());
  }
};

TEST_F(TimeTest, FixedStepsCatchUpAtMostAThirdOfASecondPerFrame) {
  struct Case {
    std::vector<float> frames;
    int expectedSteps;
  };
  // Each fixed step takes 0.02 s and the remainder carries over. In the stall case 5 s is cut to
  // 0.333 s, giving 16 steps and leaving 0.013 s; the next 0.02 s makes 0.033 s, enough for one
  // more step, 17 in all.
  const Case cases[] = {
      {{0.02f}, 1},
      {{0.01f, 0.01f}, 1},
      {{0.05f}, 2},           // 0.01 s carried over
      {{0.05f, 0.05f}, 5},    // ...and used by the next frame
      {{1.0f}, 16},           // capped at 0.333 s
      {{5.0f, 0.02f}, 17},    // a stall does not queue a backlog
      {std::vector<float>(100, 0.02f), 100},
  };
  for (const Case& c : cases) {
    // The old engine is torn down before the next one is built; assigning directly would construct
    // the new one while the old one still lives. Each case also starts with no carried-over time.
    engine.reset();
    engine = std::make_unique<Engine>();
    auto* counter = GameObject::Create("c")->AddComponent<FixedCounter>();
    for (float dt : c.frames) engine->Frame(dt);
    EXPECT_EQ(counter->fixed, c.expectedSteps) << "frames: " << c.frames.size() << " first " << c.frames[0];
    for (float dt : counter->fixedDt) EXPECT_FLOAT_EQ(dt, 0.02f);
  }
}

TEST_F(TimeTest, TimeScaleZeroFreezesScaledTimeButNotUnscaled) {
  auto* counter = GameObject::Create("c")->AddComponent<FixedCounter>();
  Frames(30, 0.02f);
  float t = Time::time();
  int fixed = counter->fixed;
  Time::SetTimeScale(0.0f);
  float unscaled = Time::unscaledTime();
  Frames(30, 0.02f);
  EXPECT_FLOAT_EQ(Time::time(), t);
  EXPECT_FLOAT_EQ(Time::deltaTime(), 0.0f);
  EXPECT_EQ(counter->fixed, fixed);
  EXPECT_NEAR(Time::unscaledTime() - unscaled, 0.6f, 1e-4f);
  EXPECT_NEAR(Time::unscaledDeltaTime(), 0.02f, 1e-6f);
  // Real time counts the frozen frames as well: 60 frames of 0.02 s make 1.2 s.
  EXPECT_NEAR(Time::realtimeSinceStartup(), 1.2f, 1e-4f);
  Time::SetTimeScale(0.5f);
  Frames(10, 0.02f);
  // Ten frames of 0.02 s at half speed advance scaled time by 0.1 s.
  EXPECT_NEAR(Time::time() - t, 0.1f, 1e-4f);
}

// --- Coroutines -------------------------------------------------------------------------

struct Runner : Behaviour {
  std::vector<std::string> steps;
  Coroutine Sequence() {
    steps.push_back("begin");
    co_await NextFrame();
    steps.push_back("frame");
    co_await WaitForSeconds(0.5f);
    steps.push_back("scaled");
    co_await WaitForSecondsRealtime(0.5f);
    steps.push_back("realtime");
  }
  Coroutine Forever(int* counter) {
    // Its destructor runs when the coroutine's frame is destroyed, which is the only way out of
    // the endless loop below, so the counter tells how many coroutines were really freed.
    struct Guard {
      int* destroyed;
      ~Guard() { ++*destroyed; }
    };
    static int dummy = 0;
    Guard g{counter ? counter : &dummy};
    while (true) co_await NextFrame();
  }
  Coroutine Until(bool* flag) {
    co_await WaitUntil([flag] { return *flag; });
    steps.push_back("until");
  }
  // Ends its own owner from inside. The body is still executing when SetActive ends the coroutine,
  // so it runs on to the next co_await and must not be resumed from there. Destroy is deferred, so
  // steps can still be written in between.
  Coroutine DestroySelf() {
    co_await NextFrame();
    Destroy(&gameObject());
    gameObject().SetActive(false);  // ends this coroutine while it runs
    steps.push_back("after-deactivate");
    co_await NextFrame();
    steps.push_back("never");
  }
};

TEST_F(TimeTest, CoroutineRunsToItsFirstAwaitAtOnceThenOncePerFrame) {
  auto* r = GameObject::Create("r")->AddComponent<Runner>();
  r->StartCoroutine(r->Sequence());
  EXPECT_EQ(r->steps, (std::vector<std::string>{"begin"}));
  engine->Frame(0.1f);
  EXPECT_EQ(r->steps.back(), "frame");
  Frames(4, 0.1f);  // 0.4 s
  EXPECT_EQ(r->steps.back(), "frame");
  // The frame that started the wait does not count towards it, so the fifth 0.1 s frame after it
  // completes the 0.5 s.
  engine->Frame(0.1f);
  EXPECT_EQ(r->steps.back(), "scaled");
  Time::SetTimeScale(0.0f);  // real-time waits ignore the scale
  Frames(5, 0.1f);
  EXPECT_EQ(r->steps.back(), "realtime");
}

TEST_F(TimeTest, ScaledWaitNeverEndsWhileFrozen) {
  auto* r = GameObject::Create("r")->AddComponent<Runner>();
  Time::SetTimeScale(0.0f);
  r->StartCoroutine(r->Sequence());
  Frames(200, 0.1f);
  // NextFrame still resumes at time scale zero, but the scaled wait after it makes no progress,
  // even over 20 s of real time.
  EXPECT_EQ(r->steps.back(), "frame");
}

TEST_F(TimeTest, CoroutinesEndWithTheirOwnerAndWhenItIsDeactivated) {
  int destroyed = 0;
  GameObject* a = GameObject::Create("a");
  auto* r = a->AddComponent<Runner>();
  CoroutineHandle h = r->StartCoroutine(r->Forever(&destroyed));
  EXPECT_TRUE(h.running());
  a->SetActive(false);
  EXPECT_FALSE(h.running());
  EXPECT_EQ(destroyed, 1);  // the frame and its locals are gone
  a->SetActive(true);
  Frames(2);
  EXPECT_FALSE(h.running());  // reactivation does not bring it back

  CoroutineHandle h2 = r->StartCoroutine(r->Forever(&destroyed));
  Destroy(a);
  // Destroy is deferred, so the coroutine ends during this frame and not at the call.
  Frames(1);
  EXPECT_FALSE(h2.running());
  EXPECT_EQ(destroyed, 2);

  GameObject* off = GameObject::Create("off");
  off->SetActive(false);
  auto* r2 = off->AddComponent<Runner>();
  EXPECT_FALSE(r2->StartCoroutine(r2->Forever(nullptr)));  // refused on an inactive object
}

TEST_F(TimeTest, CoroutineThatEndsItsOwnOwnerStopsSafely) {
  auto* r = GameObject::Create("r")->AddComponent<Runner>();
  Ref<Runner> ref(r);
  r->StartCoroutine(r->DestroySelf());
  Frames(3);
  EXPECT_FALSE(ref);
}

TEST_F(TimeTest, CoroutineAwaitsAPredicateAnotherCoroutineAndASceneLoad) {
  SceneManager::RegisterScene("A", [](SceneBuildContext&) {});
  SceneManager::RegisterScene("B", [](SceneBuildContext& ctx) { ctx.Step([] {}); });
  ASSERT_TRUE(engine->Boot("A"));
  GameObject* go = GameObject::Create("r");
  // Loading B destroys the objects of A. Without this, the object would go with them and take both
  // coroutines along before the second entry is logged.
  DontDestroyOnLoad(*go);
  auto* r = go->AddComponent<Runner>();
  bool flag = false;
  CoroutineHandle inner = r->StartCoroutine(r->Until(&flag));
  struct Outer : Behaviour {
    std::vector<std::string> log;
    Coroutine Run(CoroutineHandle inner) {
      co_await inner;
      log.push_back("inner-done");
      auto op = SceneManager::LoadSceneAsync("B");
      co_await op;
      // Awaiting the load resumes once the new scene is active, so the name recorded here is B.
      log.push_back(SceneManager::GetActiveScene().name());
    }
  };
  auto* outer = go->AddComponent<Outer>();
  outer->StartCoroutine(outer->Run(inner));
  Frames(5);
  EXPECT_TRUE(outer->log.empty());
  flag = true;
  Frames(10);
  EXPECT_EQ(r->steps.back(), "until");
  EXPECT_EQ(outer->log, (std::vector<std::string>{"inner-done", "B"}));
}

TEST_F(TimeTest, StopCoroutineEndsOnlyThatOne) {
  int destroyed = 0;
  auto* r = GameObject::Create("r")->AddComponent<Runner>();
  CoroutineHandle a = r->StartCoroutine(r->Forever(&destroyed));
  CoroutineHandle b = r->StartCoroutine(r->Forever(&destroyed));
  r->StopCoroutine(a);
  Frames(2);
  EXPECT_FALSE(a.running());
  EXPECT_TRUE(b.running());
  // Both coroutines share one counter and one owner, so a value of 1 means that just the stopped
  // one was freed.
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
