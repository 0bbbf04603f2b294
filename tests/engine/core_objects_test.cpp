#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/lifecycle.h"
#include "tests/engine/engine_fixture.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {
using ObjectsTest = EngineTest;

TEST_F(ObjectsTest, FirstFrameRunsTheLifecycleInOrder) {
  GameObject* go = GameObject::Create("a");
  go->AddComponent<Probe>(&log, "a");
  // Awake and OnEnable run inside AddComponent on an active object.
  ASSERT_EQ(log.calls, (std::vector<std::string>{"a:Awake", "a:OnEnable"}));
  engine->Frame(0.02f);  // exactly one fixed step
  EXPECT_EQ(log.calls, (std::vector<std::string>{"a:Awake", "a:OnEnable", "a:Start", "a:FixedUpdate", "a:Update",
                                                 "a:LateUpdate"}));
}

TEST_F(ObjectsTest, InactiveObjectWakesOnlyWhenActivated) {
  GameObject* go = GameObject::Create("a");
  go->SetActive(false);
  go->AddComponent<Probe>(&log, "a");
  Frames(3);
  EXPECT_TRUE(log.calls.empty());
  go->SetActive(true);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"a:Awake", "a:OnEnable"}));
  // SetActive runs Awake and OnEnable at once, but Start waits for the next frame, where it comes
  // before the first Update.
  engine->Frame(0.0f);
  EXPECT_EQ(log.Count("a:Start"), 1);
  EXPECT_EQ(log.Count("a:Update"), 1);
}

// An object's own flag and its effective state are separate. With the parent off, the child keeps
// activeSelf but loses activeInHierarchy, and the callbacks follow the effective state, so the
// child resumes without being touched itself.
TEST_F(ObjectsTest, DeactivatingAParentStopsItsChildrenAndReactivatingResumesThem) {
  GameObject* parent = GameObject::Create("p");
  GameObject* child = GameObject::Create("c", &parent->transform());
  child->AddComponent<Probe>(&log, "c");
  Frames(1, 0.0f);
  parent->SetActive(false);
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_EQ(log.Count("c:OnDisable"), 1);
  int updates = log.Count("c:Update");
  Frames(5, 0.0f);
  EXPECT_EQ(log.Count("c:Update"), updates);
  parent->SetActive(true);
  // OnEnable has run twice, in AddComponent and on reactivation, while Awake and Start are not
  // repeated.
  EXPECT_EQ(log.Count("c:OnEnable"), 2);
  EXPECT_EQ(log.Count("c:Awake"), 1);
  EXPECT_EQ(log.Count("c:Start"), 1);
  Frames(1, 0.0f);
  EXPECT_EQ(log.Count("c:Update"), updates + 1);
}

TEST_F(ObjectsTest, DisabledBehaviourSkipsUpdatesButKeepsItsObjectActive) {
  GameObject* go = GameObject::Create("a");
  Probe* p = go->AddComponent<Probe>(&log, "a");
  p->SetEnabled(false);
  EXPECT_EQ(log.Count("a:OnDisable"), 1);
  Frames(2, 0.0f);
  EXPECT_EQ(log.Count("a:Start"), 0);  // Start waits for the first enabled frame
  EXPECT_EQ(log.Count("a:Update"), 0);
  p->SetEnabled(true);
  Frames(1, 0.0f);
  EXPECT_EQ(log.Count("a:Start"), 1);
  EXPECT_EQ(log.Count("a:Update"), 1);
}

TEST_F(ObjectsTest, DestroyIsDeferredToTheEndOfTheFrameAndRefsThenReadNull) {
  GameObject* parent = GameObject::Create("p");
  GameObject* child = GameObject::Create("c", &parent->transform());
  Probe* probe = child->AddComponent<Probe>(&log, "c");
  // Destroying the parent takes the child and the child's component along, so one ref watches each
  // of the three.
  Ref<GameObject> rp(parent), rc(child);
  Ref<Probe> rprobe(probe);

  Destroy(parent);
  Destroy(parent);  // twice is harmless
  EXPECT_TRUE(rp);  // still there until the frame ends
  EXPECT_EQ(log.Count("c:OnDestroy"), 0);
  engine->Frame(0.0f);
  EXPECT_FALSE(rp);
  EXPECT_FALSE(rc);
  EXPECT_FALSE(rprobe);
  EXPECT_EQ(rprobe.get(), nullptr);
  EXPECT_EQ(log.Count("c:OnDisable"), 1);
  EXPECT_EQ(log.Count("c:OnDestroy"), 1);
  EXPECT_LT(log.IndexOf("c:OnDisable"), log.IndexOf("c:OnDestroy"));

  // A new object may take the freed slot; the stale handle must not see it.
  for (int i = 0; i < 8; ++i) GameObject::Create("reuse");
  EXPECT_FALSE(rp);
  EXPECT_FALSE(rc);
}

TEST_F(ObjectsTest, ObjectDestroyedFromAnotherOnDestroyStillGetsItsCallbacks) {
  struct Chain : Behaviour {
    Ref<GameObject> next;
    // Runs while the engine is already carrying out this frame's destroys, so the request for the
    // next object arrives in the middle of that work.
    void OnDestroy() override { Destroy(next.get()); }
  };
  GameObject* a = GameObject::Create("a");
  GameObject* b = GameObject::Create("b");
  a->AddComponent<Chain>()->next = Ref<GameObject>(b);
  b->AddComponent<Probe>(&log, "b");
  Ref<GameObject> rb(b);
  Destroy(a);
  // One frame must finish both: a's OnDestroy asks for b, and b is gone, with its own callbacks
  // run, before Frame returns.
  engine->Frame(0.0f);
  EXPECT_FALSE(rb);
  EXPECT_EQ(log.Count("b:OnDisable"), 1);
  EXPECT_EQ(log.Count("b:OnDestroy"), 1);
}

TEST_F(ObjectsTest, DestroyedComponentLeavesItsObject) {
  GameObject* go = GameObject::Create("a");
  Probe* p = go->AddComponent<Probe>(&log, "a");
  Ref<Probe> rp(p);
  Destroy(p);
  engine->Frame(0.0f);
  EXPECT_FALSE(rp);
  EXPECT_EQ(go->GetComponent<Probe>(), nullptr);
  EXPECT_EQ(log.Count("a:OnDestroy"), 1);
  Destroy(&go->transform());  // refused and logged, never a crash
  engine->Frame(0.0f);
  EXPECT_NE(go->GetComponent<Transform>(), nullptr);
}

// Behaviours that implement only some phases, logging "name:Phase".
struct Phased : Behaviour {
  // Null until the test sets it after AddComponent. That works because no type derived from this
  // one overrides Awake or OnEnable, which run inside AddComponent on an active object.
  CallLog* log = nullptr;
  std::string name;
  void Say(const char* phase) { log->Add(name, phase); }
};
struct UpdateOnly : Phased {
  void Update() override { Say("Update"); }
};
struct FixedOnly : Phased {
  void FixedUpdate() override { Say("FixedUpdate"); }
};
struct FixedAndLate : Phased {
  void FixedUpdate() override { Say("FixedUpdate"); }
  void LateUpdate() override { Say("LateUpdate"); }
};
struct UpdateAndLate : Phased {
  void Update() override { Say("Update"); }
  void LateUpdate() override { Say("LateUpdate"); }
};
struct AllPhases : Phased {
  void FixedUpdate() override { Say("FixedUpdate"); }
  void Update() override { Say("Update"); }
  void LateUpdate() override { Say("LateUpdate"); }
};
// Overrides no phase, so it must never show up in the log, yet it still counts as a live behaviour
// in the final count.
struct NoPhase : Phased {};

TEST_F(ObjectsTest, EachPhaseRunsItsBehavioursInTheOrderTheyWereAddedAcrossDestroys) {
  // The pointer argument is null at each call and is there only so that the compiler can deduce T;
  // its value is never read.
  auto add = [&]<class T>(T*, const char* name) {
    GameObject* go = GameObject::Create(name);
    T* b = go->template AddComponent<T>();
    b->log = &log;
    b->name = name;
    return go;
  };
  GameObject* a = add((UpdateOnly*)nullptr, "a");
  GameObject* b = add((FixedAndLate*)nullptr, "b");
  add((NoPhase*)nullptr, "c");
  GameObject* d = add((AllPhases*)nullptr, "d");
  GameObject* e = add((UpdateAndLate*)nullptr, "e");
  add((FixedOnly*)nullptr, "f");
  (void)a;
  struct Step {
    std::function<void()> before;  // changes made between frames
    std::vector<std::string> calls;  // one frame of exactly one fixed step
  };
  const std::vector<Step> steps = {
      {[] {}, {"b:FixedUpdate", "d:FixedUpdate", "f:FixedUpdate", "a:Update", "d:Update", "e:Update", "b:LateUpdate",
               "d:LateUpdate", "e:LateUpdate"}},
      // Two go at once (their slots are compacted at the frame's end); a newcomer joins last.
      {[&] {
         // b and d are not neighbours in the add order a, b, c, d, e, f, so closing the gaps must
         // keep a, c, e, f in sequence.
         Destroy(b);
         Destroy(d);
         // A zero-length frame carries out both destroys but adds no fixed time, so the measured
         // 0.02 s frame still holds exactly one step.
         engine->Frame(0.0f);
         add((AllPhases*)nullptr, "g");
       },
       {"f:FixedUpdate", "g:FixedUpdate", "a:Update", "e:Update", "g:Update", "e:LateUpdate", "g:LateUpdate"}},
      // After the compaction, a destroy still removes exactly the one it names.
      {[&] {
         // e was added fifth but is third among a, c, e, f, g, so removal by its old position
         // would take g instead.
         Destroy(e);
         engine->Frame(0.0f);
       },
       {"f:FixedUpdate", "g:FixedUpdate", "a:Update", "g:Update", "g:LateUpdate"}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].before();
    // Cleared only after before(), which may run a frame of its own; the log then holds just the
    // measured frame.
    log.calls.clear();
    engine->Frame(0.02f);
    EXPECT_EQ(log.calls, steps[i].calls) << "step " << i;
  }
  EXPECT_EQ(detail::Lifecycle::behaviourCount(), 4u);  // a, c, f, g
}

TEST_F(ObjectsTest, BehaviourCreatedDuringUpdateStartsOnTheNextFrame) {
  struct Spawner : Behaviour {
    CallLog* log;
    bool done = false;
    explicit Spawner(CallLog* l) : log(l) {}
    void Update() override {
      if (done) return;
      done = true;
      GameObject::Create("late")->AddComponent<Probe>(log, "late");
    }
  };
  GameObject::Create("s")->AddComponent<Spawner>(&log);
  engine->Frame(0.0f);
  // Awake runs at once inside AddComponent, but the newcomer sits out the rest of this frame, even
  // LateUpdate, which comes after the Update that created it.
  EXPECT_EQ(log.Count("late:Awake"), 1);
  EXPECT_EQ(log.Count("late:Update"), 0);
  EXPECT_EQ(log.Count("late:LateUpdate"), 0);
  engine->Frame(0.0f);
  EXPECT_EQ(log.Count("late:Update"), 1);
  EXPECT_EQ(log.Count("late:LateUpdate"), 1);
  EXPECT_LT(log.IndexOf("late:Start"), log.IndexOf("late:Update"));
}

TEST_F(ObjectsTest, InstantiateWakesTheWholeHierarchyAfterItIsBuilt) {
  struct Root : Behaviour {
    bool sawChild = false;
    // Root is added before the car has any child, so finding a Probe here shows that Awake is held
    // back until the builder has finished.
    void Awake() override { sawChild = gameObject().GetComponentInChildren<Probe>() != nullptr; }
  };
  CallLog* calls = &log;
  auto part = std::make_shared<Prefab>("Graphics", [calls](GameObject& root) {
    root.AddComponent<Probe>(calls, "graphics");
  });
  Prefab car("Car", [calls, part](GameObject& root) {
    root.tag = "Player";
    root.AddComponent<Root>();
    GameObject* body = GameObject::Create("Body", &root.transform());
    body->transform().SetLocalPosition({0, 1, 0});
    body->AddComponent<Probe>(calls, "body");
    Instantiate(*part, &root.transform());
  }, Vector3{10, 0, 0}, Quaternion::Euler(0, 90, 0));
  car.SetSubPrefab("graphics", part);

  GameObject* a = Instantiate(car);
  EXPECT_TRUE(a->GetComponent<Root>()->sawChild);
  EXPECT_EQ(a->tag, "Player");
  EXPECT_NEAR(a->transform().position().x, 10.0f, 1e-5f);
  EXPECT_EQ(log.Count("body:Awake"), 1);
  EXPECT_EQ(log.Count("graphics:Awake"), 1);
  // The body's world position follows the car's pose.
  Vector3 body = a->transform().Find("Body")->position();
  // The car stands at (10, 0, 0), turned 90 degrees about Y. That turn leaves the local offset (0,
  // 1, 0) as it is, so the body ends up at (10, 1, 0).
  EXPECT_NEAR(body.x, 10.0f, 1e-4f);
  EXPECT_NEAR(body.y, 1.0f, 1e-4f);

  GameObject* holder = GameObject::Create("holder");
  holder->transform().SetPosition({0, 5, 0});
  GameObject* g = Instantiate(*car.subPrefab("graphics"), &holder->transform());
  EXPECT_EQ(g->transform().parent(), &holder->transform());
  EXPECT_EQ(log.Count("graphics:Awake"), 2);
  EXPECT_NEAR(g->transform().position().y, 5.0f, 1e-5f);
}

TEST_F(ObjectsTest, FindLooksAtActiveObjectsByNameAndTag) {
  GameObject* a = GameObject::Create("Finish");
  a->tag = "Finish";
  GameObject* b = GameObject::Create("cp");
  b->tag = "checkpoint";
  GameObject* c = GameObject::Create("cp2");
  c->tag = "checkpoint";
  // c shares b's tag but is inactive, so both tag searches must pass over it and the list holds b
  // alone.
  c->SetActive(false);
  EXPECT_EQ(GameObject::Find("Finish"), a);
  EXPECT_EQ(GameObject::FindWithTag("checkpoint"), b);
  EXPECT_EQ(GameObject::FindGameObjectsWithTag("checkpoint").size(), 1u);
  EXPECT_EQ(GameObject::Find("nothing"), nullptr);
}

TEST_F(ObjectsTest, TransformPointsRoundTripThroughRotatedScaledParents) {
  GameObject* p = GameObject::Create("p");
  p->transform().SetPosition({1, 2, 3});
  p->transform().SetRotation(Quaternion::Euler(10, 30, 50));
  p->transform().SetLocalScale({2, 2, 2});
  GameObject* c = GameObject::Create("c", &p->transform());
  c->transform().SetLocalPosition({0, 0, 1});

  // One unit forward of a parent scaled 2 is two units along its forward axis.
  Vector3 expected = Vector3{1, 2, 3} + p->transform().forward() * 2.0f;
  Vector3 world = c->transform().position();
  EXPECT_NEAR((world - expected).magnitude(), 0.0f, 1e-4f);
  // The inverse undoes scale as well as rotation and translation, so the result is the local (0,
  // 0, 1) and not (0, 0, 2).
  Vector3 back = p->transform().InverseTransformPoint(world);
  EXPECT_NEAR((back - Vector3{0, 0, 1}).magnitude(), 0.0f, 1e-5f);
  Vector3 dir = p->transform().TransformDirection({0, 0, 1});
  EXPECT_NEAR(dir.magnitude(), 1.0f, 1e-5f);  // directions ignore scale

  // Re-parenting keeps the world pose by default.
  Quaternion before = c->transform().rotation();
  c->transform().SetParent(nullptr);
  EXPECT_NEAR((c->transform().position() - expected).magnitude(), 0.0f, 1e-4f);
  EXPECT_LT(Quaternion::Angle(before, c->transform().rotation()), 0.01f);
  // Without a parent the inherited factor has to move into the child's own scale: 1 times 2 gives
  // 2.
  EXPECT_NEAR(c->transform().localScale().x, 2.0f, 1e-4f);

  // A cycle is refused.
  c->transform().SetParent(&p->transform());
  // c is a child of p at this point, so putting p under c would close a loop; the call leaves p at
  // the root.
  p->transform().SetParent(&c->transform());
  EXPECT_EQ(p->transform().parent(), nullptr);
}

// The world matrix is kept between reads; every way a pose can change up the chain must be
// seen by the next read, which is checked against the matrix built from the locals afresh.
TEST_F(ObjectsTest, AWorldPoseReadAgainFollowsEveryChangeUpTheChain) {
  struct Case {
    const char* name;
    std::function<void(Transform& grand, Transform& parent, Transform& child, Transform& other)> change;
  };
  const Case cases[] = {
      {"grandparent moved", [](Transform& g, Transform&, Transform&, Transform&) { g.SetLocalPosition({5, 0, -2}); }},
      {"grandparent turned", [](Transform& g, Transform&, Transform&, Transform&) { g.SetLocalRotation(Quaternion::Euler(0, 90, 0)); }},
      {"parent scaled", [](Transform&, Transform& p, Transform&, Transform&) { p.SetLocalScale({1, 3, 1}); }},
      {"parent's pose put back", [](Transform&, Transform& p, Transform&, Transform&) { p.RestoreLocalPose({0, 9, 0}, Quaternion::identity()); }},
      {"child moved in world", [](Transform&, Transform&, Transform& c, Transform&) { c.SetPosition({7, 7, 7}); }},
      {"parent re-parented", [](Transform&, Transform& p, Transform&, Transform& o) { p.SetParent(&o, false); }},
      {"child detached", [](Transform&, Transform&, Transform& c, Transform&) { c.SetParent(nullptr, false); }},
  };
  auto fresh = [](const Transform& t) {
    glm::mat4 m(1.0f);
    std::vector<const Transform*> chain;
    for (const Transform* x = &t; x; x = x->parent()) chain.push_back(x);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      m = m * glm::translate(glm::mat4(1.0f), (*it)->localPosition().glm()) * glm::mat4_cast((*it)->localRotation().glm()) *
          glm::scale(glm::mat4(1.0f), (*it)->localScale().glm());
    return m;
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    GameObject* g = GameObject::Create("g");
    GameObject* o = GameObject::Create("other");
    o->transform().SetLocalPosition({-4, 1, 0});
    o->transform().SetLocalRotation(Quaternion::Euler(0, 0, 45));
    GameObject* p = GameObject::Create("p", &g->transform());
    p->transform().SetLocalPosition({0, 1, 0});
    GameObject* c = GameObject::Create("c", &p->transform());
    c->transform().SetLocalPosition({0, 0, 2});
    (void)c->transform().localToWorldMatrix();  // kept from here on
    (void)c->transform().position();
    tc.change(g->transform(), p->transform(), c->transform(), o->transform());
    const glm::mat4 want = fresh(c->transform());
    const glm::mat4 got = c->transform().localToWorldMatrix();
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) EXPECT_NEAR(got[col][row], want[col][row], 1e-4f) << col << "," << row;
    Destroy(g);
    Destroy(o);
    Destroy(c);
    Frames(1);
  }
}

}  // namespace
