// [Physics][Bookkeeping] random creation, destruction, activation and edits while bodies
// collide, including from inside contact callbacks: nothing dangles, nothing goes non-finite.
#include <random>

#include "tests/engine/physics/physics_fixture.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

// Does something disruptive to the other side now and then, from inside the callback.
class Vandal : public Behaviour {
 public:
  // The generator is the test's own, so draws made inside callbacks advance the same sequence that
  // chooses the test's edits.
  Vandal(std::mt19937* rng, int* calls) : rng_(rng), calls_(calls) {}
  void OnCollisionEnter(const Collision& c) override { Act(*c.collider); }
  void OnCollisionStay(const Collision& c) override { Act(*c.collider); }
  void OnTriggerEnter(Collider& other) override { Act(other); }
  void OnTriggerExit(Collider& other) override { Act(other); }

 private:
  // Values 0 to 5 disturb something and the other ten only count the call, so many contacts live
  // on to report stays and exits. The cases hit both sides: the other object can be destroyed or
  // switched off, and case 3 switches off the object whose callback is running.
  void Act(Collider& other) {
    ++*calls_;
    switch ((*rng_)() % 16) {
      case 0: other.gameObject().SetActive(false); break;
      case 1: Destroy(&other.gameObject()); break;
      case 2: other.SetEnabled(false); break;
      case 3: gameObject().SetActive(false); break;
      case 4: other.SetIsTrigger(!other.isTrigger()); break;
      // The result is ignored; the point is that a query can run while contacts are being
      // reported.
      case 5: Physics::Raycast(transform().position(), Vector3::down(), 10); break;
      default: break;
    }
  }
  std::mt19937* rng_;
  int* calls_;
};

class ChurnTest : public PhysicsTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(ChurnTest, RandomEditsDuringContactsLeaveAConsistentWorld) {
  // The test parameter is the seed, so a failing run can be repeated by its number.
  std::mt19937 rng(GetParam());
  std::uniform_real_distribution<float> u(0, 1);
  GridMesh("floor", 10, 4.0f, [](float x, float z) { return 0.2f * std::sin(x) * std::cos(z); }, "track");
  // get() gives null once an object has been destroyed. Entries are not removed from the list, so
  // each use below checks the pointer first.
  std::vector<Ref<GameObject>> objects;
  int callbacks = 0;  // across all vandals, also those destroyed since
  auto spawn = [&]() {
    GameObject* go = GameObject::Create("thing");
    // Braced initialisers are evaluated from left to right, so the draws go to x, y and z in a
    // fixed order. Things start within 8 m of the centre and 0.5 to 4.5 m up.
    go->transform().SetPosition({-8 + 16 * u(rng), 0.5f + 4 * u(rng), -8 + 16 * u(rng)});
    int kind = static_cast<int>(rng() % 4);
    Collider* c = nullptr;
    if (kind == 0) c = go->AddComponent<BoxCollider>(Vector3{0.5f + u(rng), 0.5f + u(rng), 0.5f + u(rng)});
    if (kind == 1) c = go->AddComponent<SphereCollider>(0.3f + u(rng));
    if (kind == 2) c = go->AddComponent<CapsuleCollider>(0.3f, 1.5f, static_cast<int>(rng() % 3));
    // A compound: a box on a child and a sphere on the root. c is the child's box, so only that
    // part may become a trigger below.
    if (kind == 3) {
      GameObject* child = GameObject::Create("part", &go->transform());
      child->transform().SetLocalPosition({0, 0.5f, 0});
      c = child->AddComponent<BoxCollider>(Vector3{1, 0.3f, 1});
      go->AddComponent<SphereCollider>(0.4f);
    }
    if (u(rng) < 0.2f) c->SetIsTrigger(true);
    // About three in ten things get no body and stay static colliders, which the others run into.
    if (u(rng) < 0.7f) {
      auto* rb = go->AddComponent<Rigidbody>();
      rb->SetMass(0.5f + 5 * u(rng));
      if (u(rng) < 0.15f) rb->SetKinematic(true);
    }
    if (u(rng) < 0.5f) go->AddComponent<Vandal>(&rng, &callbacks);
    // Layers run from 7 to 9. The pair 7 and 9 is ignored below, so a layer change in case 10 can
    // turn collisions between two things on or off.
    go->layer = static_cast<int>(rng() % 3) + 7;
    objects.emplace_back(*go);
  };
  for (int i = 0; i < 30; ++i) spawn();
  Physics::IgnoreLayerCollision(7, 9);
  for (int step = 0; step < 600; ++step) {
    // Values 0 to 10 edit or query the world and 11 leaves it alone, so some steps run without an
    // edit from outside.
    int op = static_cast<int>(rng() % 12);
    GameObject* pick = objects.empty() ? nullptr : objects[rng() % objects.size()].get();
    switch (op) {
      case 0: spawn(); break;
      case 1: if (pick) Destroy(pick); break;
      case 2: if (pick) pick->SetActive(!pick->activeSelf()); break;
      case 3:
        if (pick)
          if (auto* rb = pick->GetComponent<Rigidbody>()) rb->SetKinematic(!rb->isKinematic());
        break;
      case 4:
        if (pick)
          if (auto* rb = pick->GetComponent<Rigidbody>()) rb->SetEnabled(!rb->enabled());
        break;
      case 5:
        if (pick)
          if (auto* b = pick->GetComponent<BoxCollider>()) b->SetSize({0.2f + u(rng), 0.2f + u(rng), 0.2f + u(rng)});
        break;
      case 6:
        if (pick) pick->transform().SetPosition({-8 + 16 * u(rng), 3, -8 + 16 * u(rng)});
        break;
      case 7:
        if (pick && objects.size() > 1)
          if (GameObject* other = objects[rng() % objects.size()].get(); other && other != pick)
            pick->transform().SetParent(&other->transform());
        break;
      case 8:
        if (pick)
          if (auto* rb = pick->GetComponent<Rigidbody>()) rb->AddForce({0, 50 * u(rng), 0}, ForceMode::Impulse);
        break;
      case 9: Physics::RaycastAll({0, 10, 0}, {u(rng) - 0.5f, -1, u(rng) - 0.5f}, 50); break;
      case 10: pick ? pick->layer = static_cast<int>(rng() % 3) + 7 : 0; break;
      default: break;
    }
    Steps(1);
    // Runs after every step, so a position or velocity that is no longer finite stops the test
    // close to the edit that caused it.
    for (auto& ref : objects)
      if (GameObject* g = ref.get()) {
        ASSERT_TRUE(Finite(g->transform().position())) << "step " << step;
        if (auto* rb = g->GetComponent<Rigidbody>()) {
          ASSERT_TRUE(Finite(rb->velocity()));
        }
      }
  }
  // Without a single callback the run would prove nothing about edits made during contacts.
  EXPECT_GT(callbacks, 0) << "the churn reached the callbacks";
}
INSTANTIATE_TEST_SUITE_P(Seeds, ChurnTest, ::testing::Values(99u, 1u, 2u, 3u, 4u, 5u));

}  // namespace
