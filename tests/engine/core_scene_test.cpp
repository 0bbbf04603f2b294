// Scenes, background loading, DontDestroyOnLoad, singletons and the boot/transition flow.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

// A behaviour that claims a static slot in Awake. The first one to claim it is kept across scene
// loads, while a later one finds the slot taken and its object is destroyed. The update count
// shows whether the survivor is still being run.
class Keeper : public Behaviour {
 public:
  static Ref<Keeper> instance;
  int updates = 0;
  void Awake() override { ClaimSingleton(instance, *this); }
  void Update() override { ++updates; }
};
Ref<Keeper> Keeper::instance;

class SceneTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The static outlives each test's engine, so it is cleared here to let the first Keeper of
    // every test claim an empty slot.
    Keeper::instance = nullptr;
  }
  // A scene whose builder queues `steps` steps; each creates one object.
  static void AddSteppedScene(const std::string& name, int steps, CallLog* log = nullptr) {
    // The builder runs later, when the scene is loaded, so name, steps and log are captured by
    // value and not by reference.
    SceneManager::RegisterScene(name, [name, steps, log](SceneBuildContext& ctx) {
      GameObject* root = GameObject::Create(name + "-root");
      if (log) root->AddComponent<Probe>(log, name);
      for (int i = 0; i < steps; ++i) ctx.Step([] { GameObject::Create("part"); });
    });
  }
};

TEST_F(SceneTest, HeldLoadStopsAtNinetyPercentAndActivatesWhenAllowed) {
  AddSteppedScene("A", 0, &log);
  AddSteppedScene("B", 4, &log);
  ASSERT_TRUE(engine->Boot("A"));
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "A");
  // Build indices follow the order of registration: A is 0 and B is 1.
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex(), 0);

  auto op = SceneManager::LoadSceneAsync("B");
  op->allowSceneActivation = false;
  float last = -1;
  // Twenty frames are more than the four queued steps need, so the load reaches its ceiling and
  // then has to stay there.
  for (int i = 0; i < 20; ++i) {
    engine->Frame(0.0f);
    EXPECT_GE(op->progress(), last);
    last = op->progress();
    EXPECT_LE(op->progress(), 0.9f + 1e-6f);
  }
  EXPECT_NEAR(op->progress(), 0.9f, 1e-6f);
  EXPECT_FALSE(op->isDone());
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "A");
  EXPECT_EQ(log.Count("B:Awake"), 0);  // nothing in a loading scene is awake

  op->allowSceneActivation = true;
  // With all steps already built, a single frame is enough to swap the scenes and complete the
  // operation.
  engine->Frame(0.0f);
  EXPECT_TRUE(op->isDone());
  EXPECT_FLOAT_EQ(op->progress(), 1.0f);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "B");
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex(), 1);
  EXPECT_EQ(log.Count("A:OnDestroy"), 1);
  EXPECT_EQ(log.Count("B:Awake"), 1);
  // The old scene is torn down before the new one wakes, so B's Awake never meets A's objects.
  EXPECT_LT(log.IndexOf("A:OnDestroy"), log.IndexOf("B:Awake"));
  EXPECT_EQ(GameObject::Find("A-root"), nullptr);
}

TEST_F(SceneTest, DontDestroyOnLoadSurvivesAndALaterDuplicateDestroysItself) {
  SceneManager::RegisterScene("A", [](SceneBuildContext&) { GameObject::Create("keeper")->AddComponent<Keeper>(); });
  SceneManager::RegisterScene("B", [](SceneBuildContext&) { GameObject::Create("keeper2")->AddComponent<Keeper>(); });
  ASSERT_TRUE(engine->Boot("A"));
  Ref<Keeper> first = Keeper::instance;
  ASSERT_TRUE(first);
  SceneManager::LoadSceneAsync("B");
  Frames(3, 0.0f);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "B");
  EXPECT_TRUE(first);
  EXPECT_EQ(Keeper::instance.get(), first.get());
  EXPECT_EQ(GameObject::Find("keeper2"), nullptr);  // the duplicate went at the end of its frame
  int updates = first->updates;
  Frames(2, 0.0f);
  EXPECT_EQ(first->updates, updates + 2);  // persistent objects keep updating
}

TEST_F(SceneTest, UnknownSceneIsAnErrorAndTheCurrentSceneKeepsRunning) {
  AddSteppedScene("A", 0);
  ASSERT_TRUE(engine->Boot("A"));
  std::vector<std::string> errors;
  SetLogSink([&](LogLevel level, std::string_view line) {
    if (level == LogLevel::Error) errors.emplace_back(line);
  });
  auto op = SceneManager::LoadSceneAsync("Levels/Nowhere");
  // The sink refers to the local errors vector, so it is replaced before any assertion can leave
  // the test. Taking it away this early also requires the error to be logged inside LoadSceneAsync
  // itself.
  SetLogSink({});
  // A failed load also counts as done, so code that waits for isDone does not wait forever.
  EXPECT_TRUE(op->failed());
  EXPECT_TRUE(op->isDone());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Levels/Nowhere"), std::string::npos);
  Frames(3, 0.0f);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "A");
  EXPECT_NE(GameObject::Find("A-root"), nullptr);
}

}  // namespace
