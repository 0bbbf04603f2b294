// [Physics][Rigidbody] forces, teleports, kinematic bodies, fast bodies, sleep, determinism.
#include <cmath>
#include <random>

#include "tests/engine/physics/physics_fixture.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {
using BodiesTest = PhysicsTest;

// Force and Impulse divide by the mass, Acceleration and VelocityChange ignore it. Force and
// Acceleration also scale with the step time. For 10 on 2 kg, Impulse gives 5 m/s and
// VelocityChange gives 10 m/s.
TEST_F(BodiesTest, ForceModesChangeVelocityByTheirDefinition) {
  struct Case {
    ForceMode mode;
    float expected;  // m/s after one step of (10, 0, 0) on 2 kg
  };
  const Case cases[] = {{ForceMode::Force, 10.0f / 2 * kStep},
                        {ForceMode::Acceleration, 10.0f * kStep},
                        {ForceMode::Impulse, 10.0f / 2},
                        {ForceMode::VelocityChange, 10.0f}};
  float z = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // Each row's box sits 3 m further along z, so the 1 m boxes of earlier rows, which are still
    // in the world, do not touch it.
    GameObject* go = Box("b", {0, 0, z += 3}, {1, 1, 1}, 2.0f);
    auto* rb = go->GetComponent<Rigidbody>();
    rb->SetUseGravity(false);
    rb->AddForce({10, 0, 0}, c.mode);
    Steps(1);
    EXPECT_NEAR(rb->velocity().x, c.expected, 1e-4f);
    Steps(1);  // continuous forces last one step only
    EXPECT_NEAR(rb->velocity().x, c.expected, 1e-4f);
  }
  // Relative forces turn with the body: its +z is world +x after a 90° yaw.
  GameObject* go = Box("r", {0, 0, -5}, {1, 1, 1}, 2.0f);
  go->transform().SetRotation(Quaternion::Euler(0, 90, 0));
  auto* rb = go->GetComponent<Rigidbody>();
  rb->SetUseGravity(false);
  rb->AddRelativeForce({0, 0, 4}, ForceMode::VelocityChange);
  Steps(1);
  EXPECT_NEAR(rb->velocity().x, 4.0f, 1e-4f);
  EXPECT_NEAR(rb->velocity().z, 0.0f, 1e-4f);
}

TEST_F(BodiesTest, PositionSettersAndMovedTransformsTeleportKeepingVelocity) {
  GameObject* go = Box("b", {0, 0, 0}, {1, 1, 1}, 1.0f);
  auto* rb = go->GetComponent<Rigidbody>();
  rb->SetUseGravity(false);
  rb->SetVelocity({1, 0, 0});
  Steps(1);
  // 1 m/s over one 0.02 s step is 0.02 m; the later expectations add the same 0.02 m to the place
  // the body was moved to.
  EXPECT_NEAR(go->transform().position().x, 0.02f, 1e-5f);
  rb->SetPosition({10, 0, 0});
  EXPECT_NEAR(go->transform().position().x, 10.0f, 1e-6f) << "the transform follows at once";
  Steps(1);
  EXPECT_NEAR(go->transform().position().x, 10.02f, 1e-4f);
  go->transform().SetPosition({20, 0, 0});  // game code moves the transform
  Steps(1);
  EXPECT_NEAR(go->transform().position().x, 20.02f, 1e-4f);
  // Still 1 m/s: the jumps of about 10 m were not turned into speed.
  EXPECT_NEAR(rb->velocity().x, 1.0f, 1e-5f);
  rb->SetRotation(Quaternion::Euler(0, 90, 0));
  EXPECT_NEAR(Quaternion::Angle(go->transform().rotation(), Quaternion::Euler(0, 90, 0)), 0.0f, 0.01f);
}

TEST_F(BodiesTest, KinematicBodyFollowsItsTransformAndPushesDynamicBodies) {
  Box("ground", {0, -0.5f, 0}, {40, 1, 40});
  GameObject* crate = Box("crate", {0, 0.5f, 0}, {1, 1, 1}, 5.0f);
  // The pusher spans y = 0 to 1.2 and so stands on the ground while it slides. It gets its
  // Rigidbody separately and is made kinematic before the first step.
  GameObject* pusher = Box("pusher", {-3, 0.6f, 0}, {1, 1.2f, 3});
  auto* prb = pusher->AddComponent<Rigidbody>();
  prb->SetKinematic(true);
  for (int i = 0; i < 100; ++i) {
    // Each call asks for a target 0.06 m ahead of the current position. A hundred steps make 6 m,
    // which takes the pusher from x = -3 to x = 3.
    prb->MovePosition(pusher->transform().position() + Vector3{3.0f * kStep, 0, 0});
    Steps(1);
  }
  EXPECT_NEAR(pusher->transform().position().x, 3.0f, 1e-3f) << "gravity and contacts do not move it";
  EXPECT_NEAR(pusher->transform().position().y, 0.6f, 1e-4f);
  // The pusher's front face ends at x = 3.5, so a crate pushed ahead of it has its centre near 4.
  // The limit of 3.4 leaves room for some overlap or turning.
  EXPECT_GT(crate->transform().position().x, 3.4f) << "the crate was pushed ahead of it";
}

TEST_F(BodiesTest, FastBodyDoesNotTunnelThroughAThinRoadAt300KilometresPerHour) {
  const float speed = 300.0f / 3.6f;  // 83.3 m/s: 1.67 m per step against a 0.2 m road
  struct Case {
    const char* name;
    bool mesh;
    Vector3 direction;
  };
  const Case cases[] = {{"box road, straight down", false, {0, -1, 0}},
                        {"mesh road, straight down", true, {0, -1, 0}},
                        {"mesh road, 30 degree dive", true, Vector3{0, -0.5f, 0.866f}}};
  float x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows are 100 m apart and the box road is 80 m wide, so what earlier rows left in the
    // world stays clear of this one.
    x += 100;
    if (c.mesh) {
      // A closed 0.2 m slab: top at y = 0, bottom at y = -0.2.
      std::vector<Vector3> v;
      std::vector<int32_t> idx;
      PhysicsTest::Grid(8, 10.0f, [](float, float) { return 0.0f; }, v, idx);
      size_t n = v.size();
      std::vector<int32_t> bottom;
      // The bottom vertices are copies of the top ones, appended in the same order, so the partner
      // of vertex i has index i + n. The loop stops at the old size because v grows meanwhile.
      for (size_t i = 0; i < n; ++i) v.push_back(v[i] + Vector3{0, -0.2f, 0});
      // Swapping the last two indices reverses the winding, so the underside faces down. The top
      // triangle (0, 1, 2) becomes (n, n + 2, n + 1).
      for (size_t i = 0; i < idx.size(); i += 3)
        bottom.insert(bottom.end(), {idx[i] + int32_t(n), idx[i + 2] + int32_t(n), idx[i + 1] + int32_t(n)});
      idx.insert(idx.end(), bottom.begin(), bottom.end());
      GameObject* road = GameObject::Create("road");
      road->transform().SetPosition({x, 0, 0});
      road->AddComponent<MeshCollider>()->SetMesh(v, idx);
    } else {
      Box("road", {x, -0.1f, 0}, {80, 0.2f, 80});
    }
    // The dive starts 8.66 m back in z, so that falling about 6 m at 30 degrees brings the car
    // down near the middle of the road. The vertical rows start at z = 0.
    GameObject* car = Box("car", {x, 6.0f, -10.0f * c.direction.z}, {1.8f, 0.5f, 4.0f}, 1500.0f);
    auto* rb = car->GetComponent<Rigidbody>();
    rb->SetVelocity(c.direction.normalized() * speed);
    float lowest = 1e9f;
    for (int i = 0; i < 50; ++i) {
      Steps(1);
      Vector3 p = car->transform().position();
      if (std::fabs(p.z) < 35) lowest = std::min(lowest, p.y);  // still over the road
    }
    // A car 0.5 m high rests with its centre at 0.25, so the check allows some sinking into the
    // road but not the centre passing through the surface.
    EXPECT_GT(lowest, -0.05f) << "the body's centre went below the road surface";
  }
}

TEST_F(BodiesTest, RestingBodyFallsAsleepAndWakesWhenPushed) {
  Box("ground", {0, -0.5f, 0}, {10, 1, 10});
  GameObject* box = Box("box", {0, 0.5f, 0}, {1, 1, 1}, 1.0f);
  auto* rb = box->GetComponent<Rigidbody>();
  // 200 steps are 4 s of simulated time, enough for the box to come to rest and fall asleep.
  Steps(200);
  EXPECT_TRUE(rb->IsSleeping());
  rb->AddForce({0, 0, 50}, ForceMode::Impulse);
  // The impulse wakes the body at once, before any step has run; otherwise the push could be lost
  // on a sleeping body.
  EXPECT_FALSE(rb->IsSleeping());
  Steps(5);
  EXPECT_GT(box->transform().position().z, 0.1f);
}

TEST_F(BodiesTest, CenterOfMassDefaultsToTheCollidersAndCanBeSet) {
  GameObject* go = GameObject::Create("b");
  go->AddComponent<BoxCollider>(Vector3{1, 1, 1})->SetCenter({0, 0, 1});
  GameObject* child = GameObject::Create("c", &go->transform());
  child->transform().SetLocalPosition({0, 0, -1});
  child->AddComponent<BoxCollider>(Vector3{1, 1, 3});  // three times the volume
  auto* rb = go->AddComponent<Rigidbody>();
  rb->SetUseGravity(false);
  // Each collider counts by its volume, also one on a child object: volume 1 at z = 1 and volume 3
  // at z = -1 give (1 - 3) / 4 = -0.5.
  EXPECT_NEAR(rb->centerOfMass().z, (1.0f * 1 + 3.0f * -1) / 4.0f, 1e-5f);
  rb->SetCenterOfMass({0, 0, 0});
  // The object stands at the world origin without rotation, so the local centre and the world
  // centre are the same point here.
  EXPECT_NEAR(rb->worldCenterOfMass().z, 0.0f, 1e-5f);
  // A force through the set centre does not turn the body.
  rb->AddForceAtPosition({0, 10, 0}, go->transform().position(), ForceMode::Impulse);
  Steps(1);
  EXPECT_NEAR(rb->angularVelocity().magnitude(), 0.0f, 1e-5f);
  EXPECT_GT(rb->velocity().y, 0.0f);
}

TEST_F(BodiesTest, EachSceneHasItsWorldAndKeptObjectsMoveToTheNewOne) {
  SceneManager::RegisterExtraScene("A", [](SceneBuildContext&) {
    GameObject* g = GameObject::Create("groundA");
    g->transform().SetPosition({0, -0.5f, 0});
    g->AddComponent<BoxCollider>(Vector3{10, 1, 10});
  });
  SceneManager::RegisterExtraScene("B", [](SceneBuildContext&) {
    GameObject* g = GameObject::Create("groundB");
    g->transform().SetPosition({0, -2.5f, 0});
    g->AddComponent<BoxCollider>(Vector3{10, 1, 10});
  });
  // The scene is booted before the box is made, so the box starts out in scene A's world and has
  // to be carried over to B's.
  ASSERT_TRUE(engine->Boot("A"));
  GameObject* keeper = Box("keeper", {0, 0.5f, 0}, {1, 1, 1}, 1.0f);
  DontDestroyOnLoad(*keeper);
  auto* probe = keeper->AddComponent<ContactProbe>();
  Steps(30);
  EXPECT_NEAR(keeper->transform().position().y, 0.5f, 0.02f);
  SceneManager::LoadScene("B");
  // Ground A has its top at y = 0 and ground B at y = -2, so the box drops 2 m. That takes about
  // 0.64 s, or 32 steps; the rest is for settling.
  Steps(60);
  // Scene A's ground went with its scene; the kept box falls onto scene B's.
  EXPECT_NEAR(keeper->transform().position().y, -1.5f, 0.02f);
  // One enter for each ground: the contact with B's ground has to be reported as a new one.
  EXPECT_EQ(probe->Count("CollisionEnter"), 2);
  EXPECT_EQ(probe->Count("CollisionExit"), 0) << "a destroyed ground ends its contact silently";
  RaycastHit hit;
  // The ray passes beside the kept box, 3 m off in x but within both 10 m grounds. Had A's ground
  // stayed behind, its higher top would be hit first.
  ASSERT_TRUE(Physics::Raycast({3, 10, 0}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.collider->gameObject().name, "groundB");
}

TEST_F(BodiesTest, MeshColliderDropsBadTrianglesAndRefusesNonFiniteMeshes) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::vector<Vector3> vertices;
    std::vector<int32_t> indices;
    int triangles;
    bool blocksRay;
  };
  const std::vector<Vector3> quad = {{-5, 0, -5}, {-5, 0, 5}, {5, 0, -5}, {5, 0, 5}};
  // A bad index costs only its own triangle, and five indices hold just one whole triangle. A
  // non-finite vertex refuses the whole mesh, even where the indices are in order.
  const Case cases[] = {
      {"two good triangles", quad, {0, 1, 2, 2, 1, 3}, 2, true},
      {"index out of range dropped", quad, {0, 1, 2, 2, 1, 9}, 1, true},
      {"negative index dropped", quad, {0, 1, -1}, 0, false},
      {"trailing indices ignored", quad, {0, 1, 2, 2, 1}, 1, true},
      {"non-finite vertex: no mesh", {{-5, 0, -5}, {-5, nan, 5}, {5, 0, -5}}, {0, 1, 2}, 0, false},
  };
  float x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject* go = GameObject::Create("mesh");
    // Moves x on by 100 m for each row; the ray below uses the same x and so meets only this row's
    // mesh.
    go->transform().SetPosition({x += 100, 0, 0});
    auto* mc = go->AddComponent<MeshCollider>();
    mc->SetMesh(c.vertices, c.indices);
    EXPECT_EQ(mc->triangleCount(), c.triangles);
    // The offset (-3, -3) lies inside the triangle 0, 1, 2 and not in the second one, so the rows
    // that keep a single triangle still block the ray.
    EXPECT_EQ(Physics::Raycast({x - 3, 5, -3}, {0, -1, 0}, 10), c.blocksRay);
  }
  // A body's mass must be positive; a bad value keeps the old one.
  auto* rb = Box("b", {0, 5, 0}, {1, 1, 1}, 3.0f)->GetComponent<Rigidbody>();
  rb->SetMass(-1);
  // NaN makes every ordered comparison false, so a plain "mass <= 0" test would let it through. It
  // has to be refused like -1.
  rb->SetMass(nan);
  EXPECT_FLOAT_EQ(rb->mass(), 3.0f);
}

// The clamp that stops tunnelling must not catch a fast car on a slope its wheels climb.
TEST_F(BodiesTest, FastCarClimbsARampWithoutBeingHeldBack) {
  // A slope of 10 degrees rises about 0.176 m for each metre beyond z = 0; before that the road is
  // flat, so the car meets the kink at speed.
  const float k = std::tan(10 * Mathf::Deg2Rad);
  GridMesh("road", 40, 2.0f, [k](float, float z) { return z > 0 ? z * k : 0.0f; }, "track");
  Car car = MakeCar({0, kRideHeight, -8});
  // A low centre of mass: the swept sphere (0.4 of the smallest extent) nearly grazes the road.
  car.rb->SetCenterOfMass({0, -0.3f, 0});
  Steps(10);
  car.rb->SetVelocity({0, 0, 40});
  float z = car.root->transform().position().z, slowest = 1e9f;
  for (int i = 0; i < 40; ++i) {
    Steps(1);
    float nz = car.root->transform().position().z;
    // Speed is measured from the distance covered in a step and not from velocity(), so a body
    // held in place shows up even if it still reports a velocity.
    slowest = std::min(slowest, (nz - z) / kStep);
    z = nz;
  }
  EXPECT_GT(slowest, 20.0f) << "the car was held in place";
  // 40 steps at 40 m/s cover 32 m, from z = -8 to about 24, where the ramp is some 4.2 m high. The
  // limit of 3 m allows for lost speed.
  EXPECT_GT(car.root->transform().position().y, 3.0f) << "it went up the ramp";
}

TEST_F(BodiesTest, ColliderReparentedUnderABodyJoinsItAndLeavesItWhenMovedAway) {
  Box("ground", {0, -0.5f, 0}, {20, 1, 20});
  GameObject* cart = Box("cart", {0, 0.5f, 0}, {1, 1, 1}, 10.0f);
  GameObject* plank = Box("plank", {0, 1.5f, 3}, {1, 0.2f, 1});  // static, in mid-air
  Steps(20);
  plank->transform().SetParent(&cart->transform());
  cart->GetComponent<Rigidbody>()->SetVelocity({2, 0, 0});
  // At 2 m/s the cart would cover 1 m in these 25 steps without friction; half of that is enough
  // to show that the plank moves along.
  Steps(25);
  EXPECT_GT(plank->transform().position().x, 0.5f) << "the plank rides with the cart now";
  plank->transform().SetParent(nullptr);
  // One step runs before the position is noted, so the detached collider has been through a
  // physics update before the 25 steps in which it must stay put.
  Steps(1);
  Vector3 left = plank->transform().position();
  Steps(25);
  EXPECT_NEAR(Vector3::Distance(plank->transform().position(), left), 0.0f, 1e-4f) << "static again";
  RaycastHit hit;
  // The ray finds the plank where it was left, so its collider went back to being a static one
  // there and did not vanish with the cart's body.
  ASSERT_TRUE(Physics::Raycast(left + Vector3{0, 5, 0}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.collider->gameObject().name, "plank");
}

// The same inputs give bit-identical runs: the autopilot and ghost runs rely on it.
TEST_F(BodiesTest, SameInputsGiveIdenticalRuns) {
  auto run = [&]() {
    // The old engine is destroyed before the new one is built. Assigning alone would construct the
    // second engine while the first still existed.
    engine.reset();
    engine = std::make_unique<Engine>();
    // The fixture's pointer refers to a system owned by the engine, so it has to be set again
    // after each rebuild or it would dangle.
    physics = static_cast<PhysicsSystem*>(&engine->AddSystem(std::make_unique<PhysicsSystem>()));
    GridMesh("terrain", 30, 2.0f, [](float x, float z) { return 0.3f * std::sin(x * 0.7f) * std::cos(z * 0.5f); });
    for (int i = 0; i < 6; ++i) Box("crate", {float(i) - 3.0f, 2.0f + i, 5}, {0.8f, 0.8f, 0.8f}, 10.0f);
    Car car = MakeCar({0, 1.2f, 0}, 20);
    // The generator is local with a fixed seed, so both runs draw the same inputs. Motor and
    // steering draw in separate statements, which fixes their order.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < 400; ++i) {
      // New inputs come every 25 steps, or 0.5 s, which makes 16 changes in 400 steps.
      if (i % 25 == 0) {
        car.Motor(u(rng) > -0.3f ? 1500 : 0);
        car.Steer(15 * u(rng));
      }
      Steps(1);
    }
    Vector3 p = car.root->transform().position();
    Quaternion q = car.root->transform().rotation();
    return std::vector<float>{p.x, p.y, p.z, q.x, q.y, q.z, q.w, car.wheels[3]->rpm()};
  };
  std::vector<float> first = run();
  std::vector<float> second = run();
  // Two runs of a car that stood still would also be equal, so movement is checked first.
  EXPECT_GT(std::fabs(first[2]) + std::fabs(first[0]), 1.0f) << "the car drove";
  // Vector equality compares the floats with ==, without a tolerance, so the smallest drift
  // between the runs fails.
  EXPECT_EQ(first, second);
}

}  // namespace

namespace {

// Where the body is at each moment the frame shows it (LateUpdate, before rendering) and at
// each fixed step.
struct PoseProbe : Behaviour {
  Ref<Rigidbody> body;
  std::vector<float> shownX, steppedX;
  void FixedUpdate() override { steppedX.push_back(body->transform().position().x); }
  void LateUpdate() override { shownX.push_back(body->transform().position().x); }
};

TEST_F(BodiesTest, AnInterpolatedBodyIsDrawnBetweenItsLastTwoStepsAndStepsFromItsPhysicsPose) {
  Physics::SetGravity({0, 0, 0});
  GameObject* go = GameObject::Create("mover");
  go->AddComponent<BoxCollider>(Vector3::one());
  auto* body = go->AddComponent<Rigidbody>();
  body->SetInterpolate(true);
  body->SetDrag(0);
  auto* probe = GameObject::Create("probe")->AddComponent<PoseProbe>();
  probe->body = Ref<Rigidbody>(body);
  Steps(1);
  body->SetVelocity({10, 0, 0});  // 0.2 m a step
  Steps(2);
  probe->shownX.clear();
  probe->steppedX.clear();
  // 0.03 s: one step and half of the next; then 0.005 s twice: no step, then the next one.
  engine->Frame(0.03f);
  ASSERT_EQ(probe->steppedX.size(), 1u);
  const float before = probe->steppedX[0];  // the pose the step started from
  EXPECT_NEAR(probe->shownX.back(), before + 0.2f * 0.5f, 1e-3f) << "drawn halfway between the last two steps";
  engine->Frame(0.005f);
  EXPECT_NEAR(probe->shownX.back(), before + 0.2f * 0.75f, 1e-3f) << "a frame without a step moves on";
  engine->Frame(0.005f);
  ASSERT_EQ(probe->steppedX.size(), 2u);
  EXPECT_NEAR(probe->steppedX[1], before + 0.2f, 1e-4f) << "the step starts from the physics pose, not the drawn one";
  EXPECT_NEAR(probe->shownX.back(), before + 0.2f, 1e-3f) << "on a step's time: the pose that step started from (drawing runs a step behind)";
  // A teleport by game code between frames is where the body is drawn and steps from.
  go->transform().SetPosition({-50, 0, 0});
  engine->Frame(0.01f);
  EXPECT_NEAR(probe->shownX.back(), -50.0f, 1e-3f);
  Physics::SetGravity({0, -9.81f, 0});
}

}  // namespace
