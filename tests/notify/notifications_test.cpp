// [Menus][Notifications] the shared spinner and toast: creation on demand, per-scene overlays,
// the toast's timing and fade on scaled time, the spinner on unscaled time.
#include <gtest/gtest.h>

#include "engine/core/core.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "notify/notifications.h"
#include "tests/engine/engine_fixture.h"

namespace {

using kelvo::GameObject;
using kelvo::SceneManager;
using kelvo::Time;

constexpr float kDt = 1.0f / 60.0f;

class NotificationsTest : public kelvo::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SceneManager::RegisterScene("A", [](kelvo::SceneBuildContext&) {
      GameObject::Create("Notifications")->AddComponent<NotificationManager>();
    });
    SceneManager::RegisterScene("B", [](kelvo::SceneBuildContext&) { GameObject::Create("in B"); });
    ASSERT_TRUE(engine->Boot("A"));
    manager = NotificationManager::instance.get();
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    Time::SetTimeScale(1);
    EngineTest::TearDown();
  }
  Toast& toast() { return *manager->canvasToast->GetComponentInChildren<Toast>(true); }
  float alpha() { return toast().box->alpha; }
  bool toastShown() { return manager->canvasToast && manager->canvasToast->activeInHierarchy(); }
  void Seconds(float s) { Frames(static_cast<int>(s / kDt + 0.5f), kDt); }

  NotificationManager* manager = nullptr;
};

TEST_F(NotificationsTest, HidingBeforeShowingDoesNothing) {
  manager->hideLoad();
  manager->hideToast();
  Frames(2);
  EXPECT_FALSE(manager->canvasLoad);
  EXPECT_FALSE(manager->canvasToast);
}

TEST_F(NotificationsTest, TheSpinnerIsMadeOnceAndSwitchedOnAndOff) {
  manager->showLoad();
  ASSERT_TRUE(manager->canvasLoad);
  GameObject* first = manager->canvasLoad.get();
  EXPECT_TRUE(first->activeSelf());
  manager->hideLoad();
  EXPECT_FALSE(first->activeSelf());
  manager->showLoad();
  EXPECT_EQ(manager->canvasLoad.get(), first);
  EXPECT_TRUE(first->activeSelf());
}

TEST_F(NotificationsTest, TheToastStandsTwoSecondsThenFadesAndSwitchesOff) {
  manager->showToast("score submitted");
  ASSERT_TRUE(toastShown());
  EXPECT_EQ(toast().message->text, "score submitted");
  Seconds(1.95f);
  EXPECT_FLOAT_EQ(alpha(), 1.0f) << "fully visible for two seconds";
  Seconds(0.5f);
  EXPECT_LT(alpha(), 1.0f);
  EXPECT_GT(alpha(), 0.0f);
  EXPECT_TRUE(toastShown());
  Seconds(1.6f);  // time reaches 2 by 4 s at the latest: alpha 0, switched off a frame later
  EXPECT_FALSE(toastShown());
  EXPECT_LE(alpha(), 0.0f);
}

TEST_F(NotificationsTest, ASecondToastReplacesTheTextAndRestartsTheFullTime) {
  manager->showToast("first");
  Seconds(1.0f);
  manager->showToast("second");
  EXPECT_EQ(toast().message->text, "second");
  EXPECT_FLOAT_EQ(toast().time, 0.0f);
  Seconds(1.95f);
  EXPECT_FLOAT_EQ(alpha(), 1.0f) << "two full seconds from the second call";
  Seconds(2.2f);
  EXPECT_FALSE(toastShown());
  manager->showToast("third");
  EXPECT_TRUE(toastShown()) << "a faded toast comes back on the next message";
  EXPECT_FLOAT_EQ(alpha(), 1.0f);
}

TEST_F(NotificationsTest, AToastDoesNotFadeWhileTimeIsStopped) {
  manager->showToast("paused");
  Time::SetTimeScale(0);
  Seconds(6.0f);
  EXPECT_TRUE(toastShown());
  EXPECT_FLOAT_EQ(alpha(), 1.0f);
  EXPECT_FLOAT_EQ(toast().time, 0.0f);
  Time::SetTimeScale(1);
  Seconds(4.2f);
  EXPECT_FALSE(toastShown());
}

TEST_F(NotificationsTest, HideToastHidesAtOnce) {
  manager->showToast("x");
  manager->hideToast();
  EXPECT_FALSE(toastShown());
}

TEST_F(NotificationsTest, OverlaysGoWithTheirSceneAndComeBackInTheNextOne) {
  manager->showLoad();
  manager->showToast("before");
  kelvo::Scene* sceneA = manager->canvasLoad->scene();
  SceneManager::LoadScene("B");
  Frames(1);
  ASSERT_EQ(SceneManager::GetActiveScene().name(), "B");
  ASSERT_EQ(NotificationManager::instance.get(), manager) << "the manager survives scene loads";
  EXPECT_FALSE(manager->canvasLoad);
  EXPECT_FALSE(manager->canvasToast);
  manager->hideLoad();  // nothing to hide, nothing made
  EXPECT_FALSE(manager->canvasLoad);
  manager->showLoad();
  manager->showToast("after");
  ASSERT_TRUE(manager->canvasLoad);
  EXPECT_NE(manager->canvasLoad->scene(), sceneA);
  EXPECT_EQ(manager->canvasLoad->scene(), &SceneManager::GetActiveScene());
  EXPECT_EQ(manager->canvasToast->scene(), &SceneManager::GetActiveScene());
  EXPECT_EQ(toast().message->text, "after");
}

TEST_F(NotificationsTest, ALaterManagerDestroysItself) {
  GameObject* second = GameObject::Create("second");
  second->AddComponent<NotificationManager>();
  kelvo::Ref<GameObject> handle(second);
  Frames(1);
  EXPECT_FALSE(handle);
  EXPECT_EQ(NotificationManager::instance.get(), manager);
}

TEST_F(NotificationsTest, TemplatesSetInTheSceneAreUsed) {
  int built = 0;
  manager->toastTemplate = std::make_shared<const kelvo::Prefab>("MyToast", [&built](GameObject& root) {
    ++built;
    Toast* t = root.AddComponent<Toast>();
    GameObject* box = kelvo::CreateUIObject("box", &root.transform());
    t->box = box->AddComponent<kelvo::CanvasGroup>();
    t->message = box->AddComponent<kelvo::Text>();
  });
  manager->showToast("mine");
  manager->showToast("mine again");
  EXPECT_EQ(built, 1);
  EXPECT_EQ(manager->canvasToast->name, "MyToast");
  EXPECT_EQ(toast().message->text, "mine again");
}

TEST_F(NotificationsTest, TheSpinnerTurnsOnUnscaledTime) {
  manager->showLoad();
  Spinner* spinner = manager->canvasLoad->GetComponentInChildren<Spinner>();
  ASSERT_NE(spinner, nullptr);
  Time::SetTimeScale(0);
  Frames(1);
  kelvo::Quaternion before = spinner->transform().localRotation();
  Frames(10);
  EXPECT_GT(kelvo::Quaternion::Angle(before, spinner->transform().localRotation()), 10.0f);
}

// The toast stands where it covers no button: low under a screen's card when nothing is
// there, over a bottom bar's buttons' height when only the lowest lane is taken, under the
// top bar when both are; a tap-anywhere surface (a result card) is no button. Its box is as
// wide as its text.
TEST_F(NotificationsTest, TheToastStandsInTheFirstLaneThatCoversNoButton) {
  auto* canvasObject = GameObject::Create("Screen");
  canvasObject->AddComponent<kelvo::Canvas>();
  auto button = [&](const char* name, kelvo::Vector2 anchor, kelvo::Vector2 size, kelvo::Vector2 pos) {
    GameObject* go = kelvo::CreateUIObject(name, &canvasObject->transform());
    auto* rt = go->GetComponent<kelvo::RectTransform>();
    rt->SetAnchors(anchor, anchor);
    rt->SetPivot({0.5f, 0});
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(pos);
    go->AddComponent<kelvo::Image>();
    go->AddComponent<kelvo::Button>();
    return go;
  };
  auto laneY = [&] { return toast().box->gameObject().GetComponent<kelvo::RectTransform>()->anchoredPosition().y; };
  auto width = [&] { return toast().box->gameObject().GetComponent<kelvo::RectTransform>()->sizeDelta().x; };
  // A card that takes taps anywhere, over the whole middle.
  button("Card", {0.5f, 0.5f}, {1500, 900}, {0, -450});
  manager->showToast("No Scores");
  Frames(2, kDt);
  EXPECT_EQ(laneY(), toast().lanes[0]) << "nothing but a tap-anywhere card: the lowest lane";
  EXPECT_EQ(width(), toast().minWidth) << "a short message, a small box";
  GameObject* low = button("Low", {0.5f, 0}, {300, 70}, {0, 30});
  Frames(2, kDt);
  EXPECT_EQ(laneY(), toast().lanes[1]) << "a button in the lowest lane";
  GameObject* middle = button("Middle", {0.5f, 0}, {300, 100}, {200, 150});
  Frames(2, kDt);
  EXPECT_EQ(laneY(), toast().lanes[2]) << "buttons in both low lanes: under the top bar";
  middle->SetActive(false);
  low->transform().SetLocalPosition({2000, 0, 0});  // off to the side: not under the box
  Frames(2, kDt);
  EXPECT_EQ(laneY(), toast().lanes[0]);
  manager->showToast("This name is already taken. Choose another one and try again, please.");
  Frames(1, kDt);
  EXPECT_GT(width(), toast().minWidth);
  EXPECT_LE(width(), toast().maxWidth);
}

}  // namespace
