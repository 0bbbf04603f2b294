// [Physics][Contacts] collision and trigger callbacks, ray casts and layers.
#include <cmath>
#include <functional>
#include <vector>

#include "tests/engine/physics/physics_fixture.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {
using ContactsTest = PhysicsTest;

// The box has 5 m to fall, so impact comes after sqrt(2 * 5 / 9.81) = 1.01 s, about step 51 of the
// first 100. Later steps look at rest and then at a teleport, so the order of the phases matters:
// each count is read before the next phase can add to it.
TEST_F(ContactsTest, DroppedBoxEntersOnceAtImpactSpeedStaysWhileRestingAndExitsWhenLifted) {
  GameObject* ground = Box("ground", {0, -0.5f, 0}, {10, 1, 10}, 0, "ground");
  auto* groundProbe = ground->AddComponent<ContactProbe>();
  GameObject* box = Box("box", {0, 5.5f, 0}, {1, 1, 1}, 1.0f, "crate");  // bottom 5 m above the ground
  auto* probe = box->AddComponent<ContactProbe>();
  Steps(100);  // falls in ~1.01 s, then rests

  // ASSERT rather than EXPECT, because First returns nullptr when there is no such entry and the
  // pointer is dereferenced just below.
  ASSERT_EQ(probe->Count("CollisionEnter"), 1);
  const auto* enter = probe->First("CollisionEnter");
  // Free fall gives v = sqrt(2 g h) = sqrt(98.1), about 9.9 m/s. The 5% tolerance, about 0.5 m/s,
  // leaves room for stepping, as gravity adds 0.196 m/s in each 0.02 s step.
  const float expected = std::sqrt(2.0f * 9.81f * 5.0f);
  EXPECT_NEAR(enter->relativeSpeed, expected, 0.05f * expected);
  EXPECT_EQ(enter->otherTag, "ground");
  EXPECT_GT(enter->contacts, 0);
  EXPECT_GT(enter->firstNormal.y, 0.99f) << "normal points from the ground to the box";
  // About 49 of the 100 steps remain after the impact, so more than 40 stays means that the
  // callback keeps coming while the box lies still.
  EXPECT_GT(probe->Count("CollisionStay"), 40);
  EXPECT_EQ(probe->Count("CollisionExit"), 0);
  EXPECT_NEAR(box->transform().position().y, 0.5f, 0.03f);
  // The ground hears the same contact from its side.
  ASSERT_EQ(groundProbe->Count("CollisionEnter"), 1);
  EXPECT_EQ(groundProbe->First("CollisionEnter")->otherTag, "crate");
  EXPECT_LT(groundProbe->First("CollisionEnter")->firstNormal.y, -0.99f);

  // The box is moved through its Rigidbody and its velocity is cleared, so the contact ends by the
  // jump alone. In the six steps that follow it falls less than 0.1 m from y = 3 and cannot touch
  // the ground again.
  Rigidbody* rb = box->GetComponent<Rigidbody>();
  rb->SetPosition({0, 3, 0});
  rb->SetVelocity({});
  Steps(1);
  EXPECT_EQ(probe->Count("CollisionExit"), 1);
  EXPECT_EQ(groundProbe->Count("CollisionExit"), 1);
  // The count is taken after the exit step, so a stay that still arrives for the broken contact
  // would show up as a difference.
  int stays = probe->Count("CollisionStay");
  Steps(5);
  EXPECT_EQ(probe->Count("CollisionStay"), stays);
}

// The ball moves 0.1 m per step. Its radius of 0.5 and the gate's half width of 0.5 make them
// overlap from x = -1 to x = 1, which is about 20 steps. After 75 steps it is at x = 4.5, well
// clear, so the exit has had time to arrive.
TEST_F(ContactsTest, TriggerReportsEnterStayExitWithTheOtherSidesTag) {
  GameObject* gate = Box("gate", {0, 0, 0}, {1, 4, 4}, 0, "checkpoint");
  // Box builds a solid collider. The flag is set before the first step, so the pair never meets as
  // a solid contact, which the zero CollisionEnter count below relies on.
  gate->GetComponent<BoxCollider>()->SetIsTrigger(true);
  auto* gateProbe = gate->AddComponent<ContactProbe>();
  GameObject* ball = GameObject::Create("ball");
  ball->tag = "Player";
  ball->transform().SetPosition({-3, 0, 0});
  ball->AddComponent<SphereCollider>(0.5f);
  auto* rb = ball->AddComponent<Rigidbody>();
  // Without gravity the ball flies straight along x, so its speed at the end can be compared with
  // the 5 m/s it started with.
  rb->SetUseGravity(false);
  rb->SetVelocity({5, 0, 0});
  auto* ballProbe = ball->AddComponent<ContactProbe>();
  Steps(75);  // passes through the gate in ~0.4 s, then leaves

  EXPECT_EQ(gateProbe->Count("TriggerEnter"), 1);
  EXPECT_EQ(gateProbe->First("TriggerEnter")->otherTag, "Player");
  EXPECT_GE(gateProbe->Count("TriggerStay"), 5);
  EXPECT_EQ(gateProbe->Count("TriggerExit"), 1);
  EXPECT_EQ(ballProbe->Count("TriggerEnter"), 1);
  EXPECT_EQ(ballProbe->First("TriggerEnter")->otherTag, "checkpoint");
  EXPECT_EQ(ballProbe->Count("TriggerExit"), 1);
  EXPECT_EQ(gateProbe->Count("CollisionEnter") + ballProbe->Count("CollisionEnter"), 0);
  EXPECT_NEAR(rb->velocity().x, 5.0f, 1e-4f) << "a trigger never pushes";
}

// The coin's handler switches the coin off while the step's callbacks are still being delivered.
// The second collider's enter, already due in that same step, must then be dropped, or the coin
// would be gathered twice.
TEST_F(ContactsTest, CoinThatDeactivatesItselfCountsOnceEvenWhenTwoCollidersEnterTogether) {
  GameObject* coin = GameObject::Create("coin");
  coin->AddComponent<SphereCollider>(1.0f)->SetIsTrigger(true);
  auto* coinProbe = coin->AddComponent<ContactProbe>();
  int gathered = 0;
  // The probe stores its entry before it calls onEvent, so the enter is on record even though the
  // coin goes inactive inside the handler. The handler holds references to locals, which is fine
  // as long as the steps run within this test body.
  coinProbe->onEvent = [&](const std::string& what, Collider&) {
    if (what != "TriggerEnter") return;
    ++gathered;
    coin->SetActive(false);
  };
  // A car-like body with two colliders side by side that reach the coin in the same step.
  GameObject* car = GameObject::Create("car");
  car->transform().SetPosition({0, 0, -4});
  // The parts span x = -0.95 to -0.05 and 0.05 to 0.95, mirror images about the coin's centre, so
  // both reach the sphere at the same z and therefore in the same step.
  for (float x : {-0.5f, 0.5f}) {
    GameObject* part = GameObject::Create(x < 0 ? "left" : "right", &car->transform());
    part->transform().SetLocalPosition({x, 0, 0});
    part->AddComponent<BoxCollider>(Vector3{0.9f, 0.5f, 1.0f});
  }
  // The one Rigidbody sits on the parent and carries both child colliders, which have none of
  // their own.
  auto* rb = car->AddComponent<Rigidbody>();
  rb->SetUseGravity(false);
  rb->SetVelocity({0, 0, 5});
  auto* carProbe = car->AddComponent<ContactProbe>();
  // 60 steps carry the car 6 m, from z = -4 to z = 2. The back of the parts is then at 1.5, past
  // the coin's edge at 1, so an exit would have been due had the coin stayed active.
  Steps(60);
  EXPECT_EQ(gathered, 1);
  EXPECT_FALSE(coin->activeSelf());
  EXPECT_EQ(carProbe->Count("TriggerEnter"), 0) << "the coin switched off before the car side heard of it";
  EXPECT_EQ(coinProbe->Count("TriggerExit"), 0) << "nothing is called on an inactive object";
}

// The two ways of ending a contact differ for the partner: deactivating the box gives the ground
// one exit, destroying it gives none. The object that was switched off hears nothing in either
// case.
TEST_F(ContactsTest, DeactivatingOrDestroyingAnObjectMidContactEndsItsContactsSafely) {
  struct Case {
    const char* name;
    bool destroy;
    // Number of CollisionExit calls the ground should have received after the box is gone.
    int groundExits;
  };
  for (const Case& c : {Case{"deactivate", false, 1}, Case{"destroy", true, 0}}) {
    SCOPED_TRACE(c.name);
    GameObject* ground = Box(std::string("ground-") + c.name, {0, -0.5f, 0}, {10, 1, 10});
    auto* groundProbe = ground->AddComponent<ContactProbe>();
    // The box starts exactly on the ground, its centre half a metre above the top face at y = 0,
    // so five steps are enough for the enter.
    GameObject* box = Box("box", {0, 0.5f, 0}, {1, 1, 1}, 1.0f);
    auto* boxProbe = box->AddComponent<ContactProbe>();
    Steps(5);
    ASSERT_EQ(groundProbe->Count("CollisionEnter"), 1);
    if (c.destroy) {
      Destroy(box);
    } else {
      box->SetActive(false);
    }
    Steps(3);
    EXPECT_EQ(groundProbe->Count("CollisionExit"), c.groundExits);
    // In the destroy case boxProbe belonged to the box and went with it, so the pointer must not
    // be read.
    if (!c.destroy) {
      EXPECT_EQ(boxProbe->Count("CollisionExit"), 0);
    }
    // Both cases build at the same place. Without this clearing and the step after it, the next
    // ground would overlap the old one and the counts would mix.
    Destroy(ground);
    if (!c.destroy) Destroy(box);
    Steps(1);
  }
}

// All boxes stand in a row along the ray from the origin towards +x, so a hit's distance equals
// its x and the expected values are simply the near faces.
TEST_F(ContactsTest, RaycastsHonourLayerMasksDistanceAndTriggers) {
  Box("near", {2.5f, 0, 0}, {1, 1, 1});                           // face at x = 2
  GameObject* mid = Box("mid", {4.5f, 0, 0}, {1, 1, 1});          // face at x = 4
  mid->layer = 8;
  Box("far", {6.5f, 0, 0}, {1, 1, 1}, 0, "ground");               // face at x = 6
  GameObject* zone = Box("zone", {1.0f, 0, 0}, {0.5f, 3, 3});     // trigger from x = 0.75
  zone->GetComponent<BoxCollider>()->SetIsTrigger(true);

  // All layer bits set except bit 8, the layer of the middle box.
  const int notEight = ~(1 << 8);
  struct Case {
    const char* what;
    int mask;
    float maxDistance;
    // UseGlobal follows the setting that the fixture turns back to false after each test, so
    // triggers are skipped. Collide includes them for this one query.
    QueryTriggerInteraction triggers;
    const char* hitName;  // nullptr: no hit
    float distance;
  };
  const Case cases[] = {
      {"default mask skips the trigger", Physics::kDefaultRaycastLayers, 100, QueryTriggerInteraction::UseGlobal, "near", 2},
      {"asking for triggers hits it", Physics::kDefaultRaycastLayers, 100, QueryTriggerInteraction::Collide, "zone", 0.75f},
      {"only layer 8", 1 << 8, 100, QueryTriggerInteraction::UseGlobal, "mid", 4},
      {"too short", Physics::kAllLayers, 1.5f, QueryTriggerInteraction::UseGlobal, nullptr, 0},
      {"no layer", 0, 100, QueryTriggerInteraction::Collide, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaycastHit hit;
    bool got = Physics::Raycast({0, 0, 0}, {1, 0, 0}, hit, c.maxDistance, c.mask, c.triggers);
    // Rows without a name expect a miss. With a reach of 1.5 the ray passes the trigger at 0.75,
    // which is skipped, and stops short of the first solid face at 2.
    ASSERT_EQ(got, c.hitName != nullptr);
    if (!got) continue;
    EXPECT_EQ(hit.collider->gameObject().name, c.hitName);
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
    EXPECT_NEAR(hit.point.x, c.distance, 1e-3f);
    // The ray travels towards +x and enters through the face that looks back at it, hence a normal
    // of -1.
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-4f);
  }
  // Layer 8 masked out: the ray passes the middle box and finds the far one behind it.
  Box("blocker", {3.0f, 0, 0}, {0.2f, 0.2f, 0.2f})->layer = 8;
  // Results come nearest first. The middle box and the blocker share layer 8 and drop out, and the
  // trigger is skipped by default, which leaves two. The blocker is added after the loop because
  // its face at 2.9 would otherwise win the row that expects the middle box at 4.
  auto hits = Physics::RaycastAll({0, 0, 0}, {1, 0, 0}, 100, notEight);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].collider->gameObject().name, "near");
  EXPECT_EQ(hits[1].collider->gameObject().name, "far");
  EXPECT_EQ(hits[1].collider->tag(), "ground");
  // With every layer and triggers included the ray meets the zone at 0.75, near at 2, the blocker
  // at 2.9, mid at 4 and far at 6.
  EXPECT_EQ(Physics::RaycastAll({0, 0, 0}, {1, 0, 0}, 100, Physics::kAllLayers, QueryTriggerInteraction::Collide).size(),
            5u);
  EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 0}, 100)) << "a zero direction hits nothing";
}

// The mask is matched against the layer of the collider's own object, not that of the body's root.
// No step runs here, so the queries also depend on new colliders being visible straight away.
TEST_F(ContactsTest, RaycastTestsEachColliderOfABodyOnItsOwnLayerAndHitsMeshesFromAbove) {
  GridMesh("floor", 4, 5.0f, [](float, float) { return 0.0f; }, "track");
  GameObject* car = GameObject::Create("car");
  car->transform().SetPosition({0, 3, 0});
  GameObject* roof = GameObject::Create("roof", &car->transform());
  roof->layer = 8;
  roof->transform().SetLocalPosition({0, 1, 0});
  roof->AddComponent<BoxCollider>(Vector3{1, 0.2f, 1});
  car->AddComponent<BoxCollider>(Vector3{1, 1, 1});
  car->AddComponent<Rigidbody>()->SetKinematic(true);

  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.collider->gameObject().name, "roof");
  // The roof has no Rigidbody itself; the hit resolves to the one on its parent.
  EXPECT_EQ(hit.rigidbody(), car->GetComponent<Rigidbody>());
  // With layer 8 masked out the ray goes through the roof, whose top is at 4.1, and lands on the
  // car's own box at 3 + 0.5 = 3.5, although both belong to one body.
  ASSERT_TRUE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, hit, 100, ~(1 << 8)));
  EXPECT_EQ(hit.collider->gameObject().name, "car");
  EXPECT_NEAR(hit.point.y, 3.5f, 1e-3f);
  // x = 7, z = 3 is clear of the car but within the 20 m floor, which reaches 10 m each way. The
  // upward normal depends on the winding order that Grid gives its triangles.
  ASSERT_TRUE(Physics::Raycast({7, 10, 3}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.collider->tag(), "track");
  EXPECT_NEAR(hit.distance, 10.0f, 1e-3f);
  EXPECT_GT(hit.normal.y, 0.999f);
}

// The box first comes to rest on the ground, so the new rule has to end a contact that already
// exists, not just prevent a future one.
TEST_F(ContactsTest, IgnoredLayerPairsPassThroughEachOtherAtTheNextStep) {
  GameObject* ground = Box("ground", {0, -0.5f, 0}, {10, 1, 10});
  ground->layer = 9;
  GameObject* box = Box("box", {0, 0.6f, 0}, {1, 1, 1}, 1.0f);
  box->layer = 8;
  Steps(30);
  EXPECT_NEAR(box->transform().position().y, 0.5f, 0.03f);
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(8, 9));
  // Set as (9, 8) but read as (8, 9): the order of the two layers must not matter.
  Physics::IgnoreLayerCollision(9, 8);
  EXPECT_TRUE(Physics::GetIgnoreLayerCollision(8, 9));
  // 0.6 s of free fall is about 1.8 m, which takes the box from 0.5 to roughly -1.3, so the limit
  // of -0.5 cannot be met by slight sinking.
  Steps(30);
  EXPECT_LT(box->transform().position().y, -0.5f);
  // The table is shared by the whole process rather than held by this engine, so the pair is
  // switched back on here, and the fixture's TearDown clears it as well.
  Physics::IgnoreLayerCollision(8, 9, false);
  Physics::IgnoreLayerCollision(40, 1);  // refused, logged
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(40, 1));
}

// The root holds the Rigidbody but no collider, and the child holds the collider. One touch must
// give each probe exactly one enter, and the root can tell from thisCollider which part was hit.
TEST_F(ContactsTest, ChildColliderOfABodyReportsToItsObjectAndToTheBodysObject) {
  Box("ground", {0, -0.5f, 0}, {10, 1, 10}, 0, "track");
  GameObject* car = GameObject::Create("car");
  car->transform().SetPosition({0, 1.0f, 0});
  auto* rootProbe = car->AddComponent<ContactProbe>();
  GameObject* body = GameObject::Create("body", &car->transform());
  body->AddComponent<BoxCollider>(Vector3{2, 0.5f, 4});
  auto* bodyProbe = body->AddComponent<ContactProbe>();
  car->AddComponent<Rigidbody>()->SetMass(100);
  Steps(60);
  ASSERT_EQ(rootProbe->Count("CollisionEnter"), 1);
  EXPECT_EQ(bodyProbe->Count("CollisionEnter"), 1);
  EXPECT_EQ(rootProbe->First("CollisionEnter")->thisCollider, "body");
  EXPECT_EQ(rootProbe->First("CollisionEnter")->otherTag, "track");
  // The box is 0.5 m high and centred on the root, so the car rests with its origin 0.25 m up.
  EXPECT_NEAR(car->transform().position().y, 0.25f, 0.03f);
}

TEST_F(ContactsTest, HeadOnBodiesBothReportTheClosingSpeed) {
  // Gravity is a global setting. Changing it here is harmless to later tests because TearDown puts
  // the default back.
  Physics::SetGravity({0, 0, 0});
  GameObject* a = Box("a", {-3, 0, 0}, {1, 1, 1}, 2.0f, "left");
  GameObject* b = Box("b", {3, 0, 0}, {1, 1, 1}, 1.0f, "right");
  a->GetComponent<Rigidbody>()->SetVelocity({4, 0, 0});
  b->GetComponent<Rigidbody>()->SetVelocity({-6, 0, 0});
  auto* pa = a->AddComponent<ContactProbe>();
  auto* pb = b->AddComponent<ContactProbe>();
  // The facing sides are 5 m apart and close at 4 + 6 = 10 m/s, so they meet after 0.5 s, about
  // step 25 of 40.
  Steps(40);
  ASSERT_EQ(pa->Count("CollisionEnter"), 1);
  ASSERT_EQ(pb->Count("CollisionEnter"), 1);
  // The size of the relative velocity is 4 - (-6) = 10 from either side, although the masses
  // differ.
  EXPECT_NEAR(pa->First("CollisionEnter")->relativeSpeed, 10.0f, 0.05f);
  EXPECT_NEAR(pb->First("CollisionEnter")->relativeSpeed, 10.0f, 0.05f);
  EXPECT_EQ(pa->First("CollisionEnter")->otherTag, "right");
  EXPECT_LT(pa->First("CollisionEnter")->firstNormal.x, -0.99f) << "from b towards a";
  // Momentum is kept: 2 * 4 - 1 * 6 = 2 kg m/s.
  float p = 2.0f * a->GetComponent<Rigidbody>()->velocity().x + 1.0f * b->GetComponent<Rigidbody>()->velocity().x;
  EXPECT_NEAR(p, 2.0f, 0.01f);
}

TEST_F(ContactsTest, TriggerOnAMovingBodyFollowsItAndReportsToTheBody) {
  Box("wall", {0, 0, 10}, {4, 4, 1}, 0, "checkpoint");
  GameObject* car = GameObject::Create("car");
  GameObject* sensor = GameObject::Create("sensor", &car->transform());
  sensor->transform().SetLocalPosition({0, 0, 3});  // reaches the wall 3 m before the body
  sensor->AddComponent<SphereCollider>(0.5f)->SetIsTrigger(true);
  car->AddComponent<SphereCollider>(0.5f);
  auto* rb = car->AddComponent<Rigidbody>();
  rb->SetUseGravity(false);
  rb->SetVelocity({0, 0, 5});
  auto* probe = car->AddComponent<ContactProbe>();
  // Negative means that no trigger has fired yet. The handler writes the value once, so a later
  // enter could not overwrite the first position.
  float zAtTrigger = -1;
  probe->onEvent = [&](const std::string& what, Collider&) {
    if (what == "TriggerEnter" && zAtTrigger < 0) zAtTrigger = car->transform().position().z;
  };
  // The body's own sphere touches the wall when the car is at z = 9, after 1.8 s or 90 steps, so
  // 100 steps cover both events.
  Steps(100);
  ASSERT_EQ(probe->Count("TriggerEnter"), 1);
  EXPECT_EQ(probe->First("TriggerEnter")->otherTag, "checkpoint");
  // The wall's face is at 10 - 0.5 = 9.5; taking off the sensor's radius and its 3 m lead gives z
  // = 6. The tolerance of 0.25 is two and a half steps of travel at 0.1 m each.
  EXPECT_NEAR(zAtTrigger, 10 - 0.5f - 0.5f - 3, 0.25f);
  EXPECT_EQ(probe->Count("CollisionEnter"), 1) << "the body itself hits the wall later";
}

// Contacts with inner edges of a flat mesh can produce tilted normals that kick a body up or make
// it spin. On a perfectly flat grid any such motion comes from the seams.
TEST_F(ContactsTest, BodySlidingOverAMeshDoesNotTripOnTheSeamsBetweenTriangles) {
  GridMesh("flat", 40, 1.0f, [](float, float) { return 0.0f; }, "track");
  GameObject* slider = Box("slider", {0.3f, 0.25f, -15}, {1.8f, 0.5f, 4.0f}, 1500);
  auto* rb = slider->GetComponent<Rigidbody>();
  Steps(20);
  rb->SetVelocity({3, 0, 25});  // diagonally across the triangles' edges
  float maxUp = 0, maxSpin = 0;
  // The peaks are gathered after every single step, because a kick may be gone again by the end.
  // In 1.2 s the box covers at most 30 m, to z = 15, and stays on the grid, which ends at 20.
  for (int i = 0; i < 60; ++i) {
    Steps(1);
    maxUp = std::max(maxUp, std::fabs(rb->velocity().y));
    maxSpin = std::max(maxSpin, rb->angularVelocity().magnitude());
  }
  EXPECT_LT(maxUp, 0.3f);
  EXPECT_LT(maxSpin, 0.4f);
  EXPECT_NEAR(slider->transform().position().y, 0.25f, 0.03f);
}

// Queries see the pose the physics holds, not the transform. Each expected distance is the wall's
// x less its half thickness of 0.5, so 8 gives 7.5 once the change has been passed on.
TEST_F(ContactsTest, MovedCollidersReachRayCastsAtTheNextStepOrOnSyncTransforms) {
  GameObject* wall = Box("wall", {5, 0, 0}, {1, 4, 4});
  Steps(1);
  wall->transform().SetPosition({8, 0, 0});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {1, 0, 0}, hit));
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f) << "still where the last step left it";
  Physics::SyncTransforms();
  ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {1, 0, 0}, hit));
  EXPECT_NEAR(hit.distance, 7.5f, 1e-3f);
  wall->transform().SetPosition({3, 0, 0});
  Steps(1);
  ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {1, 0, 0}, hit));
  EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
  // A collider created just now is there at once.
  Box("post", {1, 0, 0}, {0.2f, 4, 4});
  ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {1, 0, 0}, hit));
  EXPECT_NEAR(hit.distance, 0.9f, 1e-3f);
}

// A static collider two levels down a hierarchy, moved by every kind of change up its chain:
// the next step must place it where its transform now says, whichever link changed.
TEST_F(ContactsTest, AStaticColliderFollowsEveryChangeUpItsChainAtTheNextStep) {
  struct Case {
    const char* name;
    // Each move gets all four objects and changes one link, so a case can act on any level of the
    // chain.
    std::function<void(GameObject& grand, GameObject& parent, GameObject& wall, GameObject& other)> move;
  };
  const std::vector<Case> cases = {
      {"grandparent moved", [](GameObject& g, GameObject&, GameObject&, GameObject&) { g.transform().SetPosition({0, 0, 9}); }},
      {"parent's local position", [](GameObject&, GameObject& p, GameObject&, GameObject&) { p.transform().SetLocalPosition({6, 0, 0}); }},
      {"parent turned on its own axis",
       [](GameObject&, GameObject& p, GameObject&, GameObject&) { p.transform().Rotate(Vector3::up(), 90.0f); }},
      {"grandparent turned by euler angles",
       [](GameObject& g, GameObject&, GameObject&, GameObject&) { g.transform().SetLocalEulerAngles({0, 180, 0}); }},
      {"grandparent's world rotation",
       [](GameObject& g, GameObject&, GameObject&, GameObject&) { g.transform().SetRotation(Quaternion::Euler(0, -90, 0)); }},
      {"parent scaled", [](GameObject&, GameObject& p, GameObject&, GameObject&) { p.transform().SetLocalScale({2, 2, 2}); }},
      {"wall translated", [](GameObject&, GameObject&, GameObject& w, GameObject&) { w.transform().Translate({0, 0, -7}); }},
      {"wall moved under another parent, keeping local values",
       [](GameObject&, GameObject&, GameObject& w, GameObject& o) { w.transform().SetParent(&o.transform(), false); }},
      {"parent moved under another parent, keeping local values",
       [](GameObject&, GameObject& p, GameObject&, GameObject& o) { p.transform().SetParent(&o.transform(), false); }},
      {"wall taken out of the hierarchy, keeping local values",
       [](GameObject&, GameObject&, GameObject& w, GameObject&) { w.transform().SetParent(nullptr, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* grand = GameObject::Create("grand");
    GameObject* parent = GameObject::Create("parent", &grand->transform());
    // The local offsets of 2 and 3 add up to a wall at x = 5 before the move.
    parent->transform().SetLocalPosition({2, 0, 0});
    GameObject* wall = GameObject::Create("wall", &parent->transform());
    wall->transform().SetLocalPosition({3, 0, 0});
    wall->AddComponent<BoxCollider>(Vector3{1, 4, 1});
    GameObject* other = GameObject::Create("other");
    other->transform().SetPosition({-20, 0, -20});
    // These steps let the physics take in the starting pose, so that the move is a change to a
    // known collider and not part of its creation.
    Steps(2);
    const Vector3 before = wall->transform().position();
    c.move(*grand, *parent, *wall, *other);
    Steps(1);
    const Vector3 now = wall->transform().position();
    // The smallest move is the wall leaving the hierarchy: it keeps its local x of 3 and goes from
    // 5 to 3. Its half width is 0.5, so even then the old and new places do not overlap.
    ASSERT_GT(Vector3::Distance(before, now), 1.5f) << "the case must move the wall";
    // The box is 4 m high, so its top is 2 m above the centre, or 4 m when the parent's scale of 2
    // applies. The collider must follow scale as well as position.
    const float top = now.y + 2.0f * wall->transform().lossyScale().y;
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(now + Vector3{0, 10, 0}, Vector3::down(), hit));
    EXPECT_NEAR(hit.point.y, top, 1e-3f);
    EXPECT_EQ(&hit.collider->gameObject(), wall);
    EXPECT_FALSE(Physics::Raycast(before + Vector3{0, 10, 0}, Vector3::down(), hit)) << "still at its old place";
    Destroy(grand);
    Destroy(other);
    // A wall that was moved out of grand's tree is not destroyed along with it and needs its own
    // call, or it would stand in the next case's way.
    if (!wall->transform().IsChildOf(grand->transform())) Destroy(wall);
    Steps(1);
  }
}

}  // namespace
