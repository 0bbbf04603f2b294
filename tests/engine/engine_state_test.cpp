// [Engine] the engine owns the lifecycle lists, the scenes and their registry, the physics
// registry and the render overlay: a new engine starts clean, teardown runs in one order.
#include <gtest/gtest.h>

#include "engine/core/core.h"
#include "engine/core/lifecycle.h"
#include "engine/physics/physics.h"
#include "engine/render/render_system.h"

using namespace kelvo;

namespace {

// What a witness saw during teardown. It lives outside the engine, so a test can read it once the
// engine is gone.
struct Seen {
  bool systemAlive = false;
  bool sceneRegistered = false;
  Vector3 gravity;
  int destroyed = 0;
};

// Looks at the engine from its OnDestroy, which teardown runs before anything else goes.
class TeardownWitness : public Behaviour {
 public:
  explicit TeardownWitness(Seen* seen) : seen_(seen) {}
  void OnDestroy() override {
    Engine* engine = Engine::instance();
    // Checks the engine pointer first, so a missing engine is recorded as false and does not crash
    // the teardown.
    seen_->systemAlive = engine && engine->GetSystem<PhysicsSystem>() != nullptr;
    seen_->sceneRegistered = SceneManager::HasScene("Ground");
    seen_->gravity = Physics::gravity();
    // Witnesses can share one Seen: the count adds up, while the other fields keep what the last
    // one saw.
    ++seen_->destroyed;
  }

 private:
  Seen* seen_;
};

void BuildGround(SceneBuildContext&) {
  GameObject* ground = GameObject::Create("ground");
  ground->AddComponent<BoxCollider>(Vector3{10, 1, 10});
}

TEST(EngineState, ANewEngineStartsWithNoneOfTheLastOnesScenesObjectsOrPhysicsSettings) {
  SetLogLevel(LogLevel::Error);
  {
    // The inner scope ends the first engine before the second is built, so anything found later
    // would have to have leaked through static state.
    Engine first;
    first.AddSystem(std::make_unique<PhysicsSystem>());
    SceneManager::RegisterScene("Ground", BuildGround);
    ASSERT_TRUE(first.Boot("Ground"));
    GameObject::Create("keeper")->AddComponent<Behaviour>();
    Physics::SetGravity({0, -1, 0});
    Physics::IgnoreLayerCollision(8, 9);
    SetOverlayBuilder([](OverlayBatch&, int, int) {});
    first.Frame(0.02f);
    // Makes sure there was something to clean up; otherwise the zero count expected from the
    // second engine would prove nothing.
    ASSERT_GT(detail::Lifecycle::behaviourCount(), 0u);
  }
  Engine second;
  second.AddSystem(std::make_unique<PhysicsSystem>());
  EXPECT_FALSE(SceneManager::HasScene("Ground"));
  EXPECT_EQ(SceneManager::sceneCountInBuildSettings(), 0);
  EXPECT_EQ(GameObject::Find("keeper"), nullptr);
  EXPECT_EQ(GameObject::Find("ground"), nullptr);
  EXPECT_EQ(detail::Lifecycle::behaviourCount(), 0u);
  EXPECT_EQ(Physics::gravity(), Vector3(0, -9.81f, 0));
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(8, 9));
  // The ray runs from height 5 down to -5 through the origin, where the first engine's ground
  // stood, so a collider left behind would be hit.
  EXPECT_FALSE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 10.0f)) << "the old ground is gone from the physics world";
  // The log level is global and these tests have no fixture to reset it.
  SetLogLevel(LogLevel::Info);
}

TEST(EngineState, ScenesRegisteredBeforeTheEngineCarryIntoItOnce) {
  SetLogLevel(LogLevel::Error);
  // With no engine alive, the registration is held until the next engine is constructed and then
  // belongs to that engine. It is handed over once, so a second engine does not see it.
  SceneManager::RegisterScene("Ground", BuildGround);  // as main() does before the engine
  {
    Engine engine;
    EXPECT_TRUE(SceneManager::HasScene("Ground"));
    EXPECT_TRUE(engine.Boot("Ground"));
    EXPECT_NE(GameObject::Find("ground"), nullptr);
  }
  Engine next;
  EXPECT_FALSE(SceneManager::HasScene("Ground")) << "went with the engine that took it";
  SetLogLevel(LogLevel::Info);
}

TEST(EngineState, TeardownDestroysObjectsWhileSystemsAndRegistriesStillStand) {
  SetLogLevel(LogLevel::Error);
  // Declared before the inner scope because the witnesses write to it while the engine is being
  // destroyed.
  Seen seen;
  {
    Engine engine;
    engine.AddSystem(std::make_unique<PhysicsSystem>());
    SceneManager::RegisterScene("Ground", BuildGround);
    ASSERT_TRUE(engine.Boot("Ground"));
    // Differs from the default of -9.81, so reading -2 in OnDestroy shows that the physics
    // settings had not yet been reset.
    Physics::SetGravity({0, -2, 0});
    GameObject::Create("witness")->AddComponent<TeardownWitness>(&seen);
    GameObject* kept = GameObject::Create("kept witness");
    kept->AddComponent<TeardownWitness>(&seen);
    // One witness belongs to the scene and the other is kept across loads, so both groups of
    // objects are covered and the count must be 2.
    DontDestroyOnLoad(*kept);
    engine.Frame(0.02f);
  }
  EXPECT_EQ(seen.destroyed, 2) << "the scene's object and the one kept across loads";
  EXPECT_TRUE(seen.systemAlive);
  EXPECT_TRUE(seen.sceneRegistered);
  EXPECT_EQ(seen.gravity, Vector3(0, -2, 0)) << "the physics registry still stands";
  SetLogLevel(LogLevel::Info);
}

}  // namespace
