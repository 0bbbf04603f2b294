// Transition panels, the level loader and the boot screen.
#include <gtest/gtest.h>

#include <cmath>

#include "content/panels.h"
#include "content/scenes.h"
#include "content/scenes/scenes_internal.h"
#include "data/data_manager.h"
#include "engine/ui/ui.h"
#include "flow/flow.h"
#include "tests/engine/engine_fixture.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

// Runs transition panels, the level loader and the boot scene a counted number of frames at a
// time. A scene load does one piece of work a frame, so a test sets its length by the number of
// steps it registers. LevelLoader keeps a loaded scene waiting until StartLevel releases it, and
// its static instance is shared by the tests. The last tests use the game's own boot scene,
// watching the loading bar and the cover, and then tap through to a level.
class FlowBase : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A loader created while another one holds the instance destroys itself, so each test has to
    // start with none.
    LevelLoader::instance = nullptr;
  }
  // The builder creates a root object and queues the given number of steps, each creating one
  // more. Name and count are captured by value because the builder runs after this call has
  // returned.
  static void AddSteppedScene(const std::string& name, int steps) {
    SceneManager::RegisterScene(name, [name, steps](SceneBuildContext& ctx) {
      GameObject::Create(name + "-root");
      for (int i = 0; i < steps; ++i) ctx.Step([] { GameObject::Create("part"); });
    });
  }
};

// --- Transition panels and the loader --------------------------------------------------

class FlowTest : public FlowBase {
 protected:
  // Opening and closing take the same time, so a test can turn either into a frame count: 0.5 s is
  // 30 frames.
  MenuTransitonManager* MakePanel(float seconds = 0.5f) {
    GameObject* panel = GameObject::Create("panel");
    auto* m = panel->AddComponent<MenuTransitonManager>();
    content::PanelAnimation anim;
    anim.openSeconds = anim.closeSeconds = seconds;
    content::AddPanelAnimator(*panel, anim);
    return m;
  }
};

TEST_F(FlowTest, CloseDuringOpenRunsOnlyTheCloseEndActionAndRepeatedCloseDoesNotRestart) {
  MenuTransitonManager* panel = MakePanel(0.5f);
  int opened = 0, closed = 0;
  panel->open([&] { ++opened; });
  Frames(10);  // 1/6 s: open still playing
  panel->close([&] { ++closed; });
  Frames(15);  // 0.25 s into the close
  panel->close([&] { ++closed; });  // repeated request: no restart
  // 33 frames, or 0.55 s, since the first close. Had the second request restarted the animation,
  // only 0.3 s of it would have played and closed would still be 0.
  Frames(18);  // past the end of the first close
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(closed, 1);
}

TEST_F(FlowTest, PanelsAnimateWhileTheWorldIsFrozen) {
  MenuTransitonManager* panel = MakePanel(0.3f);
  bool done = false;
  Time::SetTimeScale(0.0f);
  panel->open([&] { done = true; });
  // 0.5 s of frames for a 0.3 s animation, all with the time scale at zero.
  Frames(30);
  EXPECT_TRUE(done);
}

TEST_F(FlowTest, StartLevelRightAfterLoadActivatesOnceLoaded) {
  AddSteppedScene("A", 0);
  AddSteppedScene("B", 5);
  SceneManager::RegisterScene("Hold", [](SceneBuildContext&) {});
  ASSERT_TRUE(engine->Boot("A"));
  GameObject::Create("loader")->AddComponent<LevelLoader>();
  ASSERT_TRUE(LevelLoader::instance);
  LevelLoader::instance->StartCoroutine(LevelLoader::instance->LoadAsyncLevel("B"));
  // The load begins before the caller's next statement.
  ASSERT_TRUE(LevelLoader::instance->currentOperation());
  // Activation is held back from the start, so the scene cannot change before StartLevel.
  EXPECT_FALSE(LevelLoader::instance->currentOperation()->allowSceneActivation);
  // Called before the load has finished, so the request has to be remembered until it has.
  LevelLoader::instance->StartLevel();
  int frames = 0;
  // The frame limit turns a load that never activates into a failure instead of a hang.
  while (SceneManager::GetActiveScene().name() != "B" && frames < 20) {
    engine->Frame(1.0f / 60.0f);
    ++frames;
  }
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "B");
  EXPECT_GE(frames, 6);  // builder + 5 steps, one a frame
  EXPECT_TRUE(LevelLoader::instance);  // the loader survived the change
}

TEST_F(FlowTest, SecondRequestWhileHeldIsIgnoredAndTheFirstStillActivates) {
  AddSteppedScene("A", 0);
  AddSteppedScene("B", 2);
  AddSteppedScene("C", 2);
  ASSERT_TRUE(engine->Boot("A"));
  GameObject::Create("loader")->AddComponent<LevelLoader>();
  LevelLoader& loader = *LevelLoader::instance;
  loader.LoadLevel("B");
  auto first = loader.currentOperation();
  Frames(2);
  loader.LoadLevel("C");  // a quick second tap
  // Still the same operation object, so the second request neither replaced nor restarted the
  // load.
  EXPECT_EQ(loader.currentOperation(), first);
  // Enough frames for the builder and both steps, so "B" is loaded and waiting when StartLevel
  // comes.
  Frames(5);
  loader.StartLevel();
  Frames(3);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "B");
  Frames(10);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "B");  // nothing else was queued
}

TEST_F(FlowTest, ALaterLoaderDestroysItselfAndEarlierLoadsKeepRunningOnTheFirst) {
  AddSteppedScene("A", 0);
  SceneManager::RegisterScene("B", [](SceneBuildContext& ctx) {
    // Created while the first loader is still alive and holds the instance.
    GameObject::Create("loader2")->AddComponent<LevelLoader>();
    ctx.Step([] {});
  });
  AddSteppedScene("C", 1);
  ASSERT_TRUE(engine->Boot("A"));
  GameObject::Create("loader")->AddComponent<LevelLoader>();
  Ref<LevelLoader> first = LevelLoader::instance;
  first->LoadLevel("B");
  first->StartLevel();
  Frames(5);
  ASSERT_EQ(SceneManager::GetActiveScene().name(), "B");
  EXPECT_EQ(LevelLoader::instance.get(), first.get());
  // The whole object is gone, not only its component.
  EXPECT_EQ(GameObject::Find("loader2"), nullptr);
  // A second complete load shows that the first loader still works after the scene change and the
  // rival's removal.
  first->LoadLevel("C");
  first->StartLevel();
  Frames(5);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "C");
}

// --- The boot scene ---------------------------------------------------------------------

class BootTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    content::RegisterScenes();
  }
};

TEST_F(BootTest, BootReachesTheMainMenuOnlyAfterTheCoverHasClosed) {
  ASSERT_TRUE(engine->Boot(content::kBootScene));
  GameObject* bar = GameObject::Find("LoadingBar");
  GameObject* cover = GameObject::Find("Cover");
  ASSERT_TRUE(bar && cover);
  // Turns null when the boot scene is destroyed. The loop checks it before it reads bar or
  // coverAnim, which are plain pointers and would dangle.
  Ref<GameObject> barRef(bar);
  Animator* coverAnim = cover->GetComponent<Animator>();
  float maxFill = 0;
  bool closeSeenWhileHeld = false;
  int frames = 0;
  while (SceneManager::GetActiveScene().name() != content::kMainMenuScene && frames < 600) {
    engine->Frame(1.0f / 60.0f);
    ++frames;
    if (!barRef) break;
    maxFill = std::max(maxFill, bar->transform().localScale().x);
    // The boot scene still exists at this point, so a closing cover seen here shows that the menu
    // is waiting for it.
    if (coverAnim->currentState() == "close" && coverAnim->isPlaying()) closeSeenWhileHeld = true;
  }
  EXPECT_EQ(SceneManager::GetActiveScene().name(), content::kMainMenuScene);
  EXPECT_LE(maxFill, 1.0f);
  EXPECT_TRUE(closeSeenWhileHeld);
  EXPECT_GT(frames, 30);  // open (0.5 s) and close (0.5 s) both played
}

TEST_F(FlowTest, BootBarIsHalfFullAtProgress045AndTheCoverStartsClosingAt08) {
  // A main menu of 19 steps: progress moves in steps of 0.045 and passes exactly 0.45.
  SceneManager::RegisterScene("Boot", content::BuildBootScene);
  // The builder and 19 steps make 20 equal parts of 0.9, or 0.045 each. Ten parts give 0.45, and
  // 0.45 / 0.9 fills half the bar. The first value at or above 0.8 is 18 parts, 0.81.
  SceneManager::RegisterScene("Levels/MainMenu", [](SceneBuildContext& ctx) {
    for (int i = 0; i < 19; ++i) ctx.Step([] {});
  });
  ASSERT_TRUE(engine->Boot("Boot"));
  Ref<GameObject> bar(GameObject::Find("LoadingBar"));
  Animator* cover = GameObject::Find("Cover")->GetComponent<Animator>();
  bool sawHalf = false;
  // Negative until the cover starts to close, then the fill of that first frame.
  float fillAtClose = -1;
  for (int i = 0; i < 200 && bar; ++i) {
    engine->Frame(1.0f / 60.0f);
    if (!bar) break;
    float fill = bar->transform().localScale().x;
    EXPECT_LE(fill, 1.0f);
    if (std::fabs(fill - 0.5f) < 1e-5f) sawHalf = true;
    if (fillAtClose < 0 && cover->currentState() == "close") fillAtClose = fill;
    if (fillAtClose < 0) {
      // Multiplying the fill by 0.9 turns it back into load progress. The small margin absorbs
      // float rounding around 0.8.
      EXPECT_LT(fill * 0.9f, 0.8f - 1e-6f);
    }
  }
  EXPECT_TRUE(sawHalf);
  EXPECT_GE(fillAtClose * 0.9f, 0.8f - 1e-6f);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Levels/MainMenu");
}

}  // namespace

namespace {

// Presses and releases the pointer over a UI object's centre.
void Click(kelvo::testing::EngineTest&, GameObject& target, std::function<void(int)> frames) {
  auto* rt = target.GetComponent<RectTransform>();
  ASSERT_NE(rt, nullptr);
  Vector3 corners[4];
  rt->GetWorldCorners(corners);
  // The midpoint of two opposite corners is the centre, whatever the pivot is. It is already in
  // screen pixels.
  Vector2 centre((corners[0].x + corners[2].x) * 0.5f, (corners[0].y + corners[2].y) * 0.5f);
  Input::InjectMousePosition(centre);
  // The pointer gets a frame to arrive before the button goes down, and press and release fall in
  // separate frames.
  frames(1);
  Input::InjectMouseButton(0, true);
  frames(1);
  Input::InjectMouseButton(0, false);
  frames(1);
}

TEST_F(BootTest, ALevelButtonOfTheLevelListLoadsItsLevelBehindTheCover) {
  ASSERT_TRUE(engine->Boot(content::kBootScene));
  for (int i = 0; i < 600 && SceneManager::GetActiveScene().name() != content::kMainMenuScene; ++i) Frames(1);
  ASSERT_EQ(SceneManager::GetActiveScene().name(), content::kMainMenuScene);
  ASSERT_TRUE(DataManager::instance);
  // Set before the level list is opened, so that the second button can be tapped.
  DataManager::instance->playerData.stars[0] = 1;  // level 2 is open once level 1 has a star
  Frames(40);  // the cover has opened
  GameObject* play = GameObject::Find("PlayButton");
  ASSERT_NE(play, nullptr);
  Click(*this, *play, [this](int n) { Frames(n); });
  Frames(30);  // the level list has opened
  GameObject* second = GameObject::Find("LevelButton2");
  ASSERT_NE(second, nullptr);
  Click(*this, *second, [this](int n) { Frames(n); });
  for (int i = 0; i < 300 && SceneManager::GetActiveScene().name() != "Levels/Level2"; ++i) Frames(1);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Levels/Level2");
  EXPECT_EQ(DataManager::instance->gameMode, 0);
  // The index counts from zero, so the second level is 1.
  EXPECT_EQ(DataManager::instance->currentLevel->levelIndex, 1);
}

}  // namespace
