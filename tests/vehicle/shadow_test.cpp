// [vehicle][shadow] receivers marked by the caster's rays, layer 11 never, release on clear.
#include <gtest/gtest.h>

#include "engine/physics/physics.h"
#include "tests/engine/engine_fixture.h"
#include "vehicle/shadow.h"

using namespace kelvo;

namespace {

// Lays flat boxes under a shadow object, runs frames and reads the boxes' layers to see what its
// downward rays touched. A marked surface moves to the receiver layer and is remembered by the
// caster, which returns it to the default layer on clear or once the rays have moved on. SetUp
// adds the physics system after the base set-up, since the rays need it to find the colliders.
class ShadowTest : public kelvo::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine->AddSystem(std::make_unique<PhysicsSystem>());
  }
  GameObject* Ground(const char* name, Vector3 pos, int layer = 0) {
    GameObject* g = GameObject::Create(name);
    g->transform().SetPosition(pos);
    g->AddComponent<BoxCollider>(Vector3(20, 1, 20));
    g->layer = layer;
    return g;
  }
};

TEST_F(ShadowTest, ShadowObjectLooksDownAndMarksTheSurfaceBelowOnce) {
  // The box is 1 high, so its centre at -0.5 puts the top at height 0, 6 below the caster.
  GameObject* ground = Ground("ground", {0, -0.5f, 0});
  GameObject* shadow = CreateShadowObject();
  EXPECT_FALSE(shadow->activeSelf()) << "inactive until the car is airborne";
  EXPECT_NEAR(Vector3::Distance(shadow->transform().forward(), Vector3::down()), 0.0f, 1e-5f);
  shadow->transform().SetPosition({0, 6, 0});
  shadow->SetActive(true);
  Frames(2);
  auto* caster = shadow->GetComponent<ShadowCaster>();
  EXPECT_EQ(ground->layer, ShadowCaster::kReceiverLayer);
  // Both rays hit the same object: it is remembered twice and restored once.
  EXPECT_EQ(caster->lasthitFrontR.get(), ground);
  EXPECT_EQ(caster->lasthitBackR.get(), ground);
  EXPECT_FALSE(caster->lasthitFrontL) << "offsetW is 0: the left rays are not cast";
  caster->clear();
  EXPECT_EQ(ground->layer, ShadowCaster::kDefaultLayer);
}

TEST_F(ShadowTest, LayerElevenIsNeverRelabelledAndLayerEightIsSeenThrough) {
  // This box lies between the caster at height 6 and the rock, so the rays must pass through it to
  // reach the rock, which is then neither relabelled nor remembered.
  GameObject* car = Ground("car", {0, 3, 0}, ShadowCaster::kIgnoredLayer);
  GameObject* rock = Ground("rock", {0, -0.5f, 0}, ShadowCaster::kNeverMarkedLayer);
  GameObject* shadow = CreateShadowObject();
  shadow->transform().SetPosition({0, 6, 0});
  shadow->SetActive(true);
  Frames(2);
  EXPECT_EQ(car->layer, ShadowCaster::kIgnoredLayer);
  EXPECT_EQ(rock->layer, ShadowCaster::kNeverMarkedLayer);
  EXPECT_FALSE(shadow->GetComponent<ShadowCaster>()->lasthitFrontR);
}

TEST_F(ShadowTest, MovingOnReleasesTheOldReceiver) {
  GameObject* a = Ground("a", {0, -0.5f, 0});
  // The boxes reach 10 to each side, so 40 apart they never lie under the caster together. No
  // clear is called: moving alone must release the first.
  GameObject* b = Ground("b", {40, -0.5f, 0});
  GameObject* shadow = CreateShadowObject();
  shadow->transform().SetPosition({0, 6, 0});
  shadow->SetActive(true);
  Frames(2);
  EXPECT_EQ(a->layer, ShadowCaster::kReceiverLayer);
  shadow->transform().SetPosition({40, 6, 0});
  Frames(2);
  EXPECT_EQ(a->layer, ShadowCaster::kDefaultLayer);
  EXPECT_EQ(b->layer, ShadowCaster::kReceiverLayer);
}

}  // namespace
