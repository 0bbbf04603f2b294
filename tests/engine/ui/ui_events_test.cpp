// Event routing: the topmost element takes the pointer, disabled widgets take nothing,
// canvas groups gate input, and drags begin and end once.
#include <gtest/gtest.h>

#include "tests/engine/ui/ui_fixture.h"

namespace kelvo::testing {
namespace {

// Sends simulated pointer input through the event system and counts which listeners run. Each test
// lays out elements on a canvas, converts canvas positions to pointer positions with Screen, and
// compares the counters its buttons raise. Canvas position (0, 0) is the centre, and elements
// extend by half their size to each side. The pointer goes to the topmost element at its position,
// where children lie above their parents and later siblings above earlier ones.
class UIEvents : public UIFixture {};

TEST_F(UIEvents, ClickOnOverlappingChildGoesToTheTopmostOnly) {
  int under = 0, over = 0, sibling = 0;
  Button* back = MakeButton(root(), {0, 0}, {600, 400}, &under, "Back");
  MakeButton(&back->transform(), {0, 0}, {200, 100}, &over, "Front");
  // A later sibling draws on top of the earlier one where they overlap.
  MakeButton(root(), {250, 0}, {200, 100}, &sibling, "Sibling");
  // Back, Front and nothing else cover the centre. Front takes the click, and it is not passed up
  // to the parent button as well.
  Click(Screen({0, 0}));
  EXPECT_EQ(over, 1);
  EXPECT_EQ(under, 0);
  // Back spans x = -300 to 300 and y = -200 to 200, Front only -100 to 100 and -50 to 50, so this
  // point is on Back alone.
  Click(Screen({-200, 150}));
  EXPECT_EQ(under, 1);
  // The sibling spans x = 150 to 350 and overlaps Back here. Back's count must stay at 1.
  Click(Screen({250, 0}));
  EXPECT_EQ(sibling, 1);
  EXPECT_EQ(under, 1);
}

TEST_F(UIEvents, DisabledButtonsGetNoClickAndStillCoverWhatIsBelow) {
  int under = 0, clicks = 0;
  MakeButton(root(), {0, 0}, {600, 400}, &under, "Under");
  Button* b = MakeButton(root(), {0, 0}, {200, 100}, &clicks);
  // A button can be off in two ways: by this flag or, further down, by disabling the component.
  // Only the flag's case also checks that the button below gets nothing.
  b->interactable = false;
  Click(Screen({0, 0}));
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(under, 0);
  b->interactable = true;
  b->SetEnabled(false);
  Click(Screen({0, 0}));
  EXPECT_EQ(clicks, 0);
  b->SetEnabled(true);
  Click(Screen({0, 0}));
  EXPECT_EQ(clicks, 1);
}

TEST_F(UIEvents, CanvasGroupsGateInteractionAndRaycasts) {
  int under = 0, clicks = 0;
  MakeButton(root(), {0, 0}, {600, 400}, &under, "Under");
  auto* panel = MakeRect(root(), {0.5f, 0.5f}, {0.5f, 0.5f}, {300, 300}, {0, 0}, "Panel");
  // The group sits on the panel and governs the button inside it. Under lies outside the panel, so
  // its own input is not gated.
  auto* group = panel->gameObject().AddComponent<CanvasGroup>();
  MakeButton(&panel->transform(), {0, 0}, {200, 100}, &clicks);
  group->interactable = false;
  Click(Screen({0, 0}));
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(under, 0) << "a non-interactable group still blocks the pointer";
  // Interaction is turned back on first, so that only the raycast setting can explain the next
  // result.
  group->interactable = true;
  group->blocksRaycasts = false;
  Click(Screen({0, 0}));
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(under, 1) << "a group that does not block lets the pointer through";
}

// A click needs both the press and the release on the same button, here x = -100 to 100. Each half
// of the test breaks one of the two.
TEST_F(UIEvents, ReleasingOutsideThePressedButtonIsNoClick) {
  int clicks = 0;
  MakeButton(root(), {0, 0}, {200, 100}, &clicks);
  PointerDown(Screen({0, 0}));
  PointerMove(Screen({400, 0}));
  PointerUp(Screen({400, 0}));
  EXPECT_EQ(clicks, 0);
  // Pressing outside and releasing over it is no click either.
  PointerDown(Screen({400, 0}));
  PointerUp(Screen({0, 0}));
  EXPECT_EQ(clicks, 0);
}

TEST_F(UIEvents, DragEventsFireOnceEachAndCancelTheClickBelow) {
  auto* area = MakeRect(root(), {0.5f, 0.5f}, {0.5f, 0.5f}, {800, 600}, {0, 0}, "Area");
  // The image gives the area something for the raycast to hit.
  area->gameObject().AddComponent<Image>();
  auto* trigger = area->gameObject().AddComponent<EventTrigger>();
  int begins = 0, drags = 0, ends = 0, clicks = 0;
  trigger->onBeginDrag.AddListener([&](PointerEventData&) { ++begins; });
  trigger->onDrag.AddListener([&](PointerEventData&) { ++drags; });
  trigger->onEndDrag.AddListener([&](PointerEventData&) { ++ends; });
  // The drag starts on this button, which is a child of the area. The drag events must therefore
  // find their way up to the trigger on the parent.
  MakeButton(&area->transform(), {0, 0}, {200, 100}, &clicks);
  Vector2 start = Screen({0, 0});
  PointerDown(start);
  PointerMove(start + Vector2(4, 0));  // under the threshold: no drag yet
  EXPECT_EQ(begins, 0);
  // Five moves, 20 to 100 pixels from the start. The first one crosses the threshold, and since at
  // least five drags are expected it has to count as a drag as well as the beginning.
  for (int i = 1; i <= 5; ++i) PointerMove(start + Vector2(20.0f * static_cast<float>(i), 0));
  PointerUp(start + Vector2(100, 0));
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_GE(drags, 5);
  EXPECT_EQ(clicks, 0) << "the drag took the pointer from the button";
  // A tap without movement is a click, with no drag events.
  Click(start);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
}

TEST_F(UIEvents, PointerOverUiIsAnsweredByTheRaycast) {
  auto* img = MakeRect(root(), {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 200}, {0, 0});
  auto* image = img->gameObject().AddComponent<Image>();
  auto* label = MakeRect(root(), {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 200}, {500, 0});
  label->gameObject().AddComponent<Text>()->text = "not a target";
  EventSystem* es = EventSystem::current();
  ASSERT_NE(es, nullptr);
  PointerMove(Screen({0, 0}));
  EXPECT_TRUE(es->IsPointerOverGameObject());
  PointerMove(Screen({500, 0}));
  EXPECT_FALSE(es->IsPointerOverGameObject()) << "text is not a raycast target by default";
  PointerMove(Screen({-600, 0}));
  EXPECT_FALSE(es->IsPointerOverGameObject());
  image->raycastTarget = false;
  // The pointer is sent again after the flag changes, so the answer comes from a new move and not
  // from the earlier one at this spot.
  PointerMove(Screen({0, 0}));
  EXPECT_FALSE(es->IsPointerOverGameObject());
  image->raycastTarget = true;
  img->gameObject().SetActive(false);
  // Asks the raycast directly, with no pointer move: an inactive object must drop out at once.
  EXPECT_TRUE(es->RaycastAll(Screen({0, 0})).empty());
}

TEST_F(UIEvents, MaskClipsThePointerToItsRectangle) {
  auto* view = MakeRect(root(), {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 200}, {0, 0}, "View");
  view->gameObject().AddComponent<RectMask>();
  int clicks = 0;
  MakeButton(&view->transform(), {0, 0}, {600, 100}, &clicks);  // sticks out of the view
  // The button spans x = -300 to 300 but the view only -100 to 100. 250 is on the button and
  // outside the view; 50 is inside both.
  Click(Screen({250, 0}));
  EXPECT_EQ(clicks, 0);
  Click(Screen({50, 0}));
  EXPECT_EQ(clicks, 1);
}

TEST_F(UIEvents, ListenerThatDestroysItsButtonIsSafe) {
  int clicks = 0;
  Button* b = MakeButton(root(), {0, 0}, {200, 100}, &clicks);
  // The object is destroyed while its own click is still being delivered. The pointer b must not
  // be used after the first click; the second one goes to the empty spot.
  b->onClick.AddListener([b] { Destroy(&b->gameObject()); });
  Click(Screen({0, 0}));
  EXPECT_EQ(clicks, 1);
  Click(Screen({0, 0}));
  EXPECT_EQ(clicks, 1);
}

TEST_F(UIEvents, ButtonsWorkWhileTheWorldIsFrozen) {
  int clicks = 0;
  MakeButton(root(), {0, 0}, {200, 100}, &clicks);
  Time::SetTimeScale(0.0f);
  Click(Screen({0, 0}));
  // The time scale is static, so it is set back before the test ends.
  Time::SetTimeScale(1.0f);
  EXPECT_EQ(clicks, 1);
}

TEST_F(UIEvents, PointerFollowsAnimatedAndRotatedElements) {
  int clicks = 0;
  Button* b = MakeButton(root(), {0, 0}, {200, 100}, &clicks);
  // A panel sliding in: the animation writes the local position; hits follow at once.
  Vector3 p = b->transform().localPosition();
  // The button moves from x = -100 to 100 to x = 400 to 600. No frame runs in between, apart from
  // what Click itself does.
  b->transform().SetLocalPosition({p.x + 500, p.y, p.z});
  Click(Screen({0, 0}));
  EXPECT_EQ(clicks, 0);
  Click(Screen({500, 0}));
  EXPECT_EQ(clicks, 1);
  // Turned a quarter: the 200 x 100 button now stands 100 wide and 200 tall.
  b->transform().SetLocalRotation(Quaternion::Euler(0, 0, 90));
  // After the turn the button covers x = 450 to 550 and y = -100 to 100. This point was above the
  // unturned button, which reached only y = 50, while (580, 0) was on it and no longer is.
  Click(Screen({500, 80}));
  EXPECT_EQ(clicks, 2);
  Click(Screen({580, 0}));
  EXPECT_EQ(clicks, 2);
}

TEST_F(UIEvents, CanvasKeptAcrossSceneLoadsStillTakesThePointer) {
  SceneManager::RegisterExtraScene("UITestNext", [](SceneBuildContext&) {});
  auto* overlay = GameObject::Create("Overlay")->AddComponent<Canvas>();
  overlay->sortingOrder = 10;
  // Without this the overlay would go away with the scene it was created in.
  DontDestroyOnLoad(overlay->gameObject());
  int clicks = 0;
  MakeButton(&overlay->transform(), {0, 0}, {200, 100}, &clicks);
  SceneManager::LoadScene("UITestNext");
  // The frames give the requested load time to take place; the active scene's name then confirms
  // it before the click is sent.
  Frame();
  Frame();
  ASSERT_EQ(SceneManager::GetActiveScene().name(), "UITestNext");
  Click(Screen({0, 0}));
  EXPECT_EQ(clicks, 1);
}

// Keyboard navigation over a small screen: a row of three buttons, a fourth below them, a
// disabled one, and (later) a dialog whose dim covers all but its own button.
TEST_F(UIEvents, TheKeyboardMovesAVisibleFocusOverWhatCanBePressedAndReturnPressesIt) {
  int clicks[5] = {};
  Button* left = MakeButton(root(), {-400, 200}, {200, 100}, &clicks[0], "Left");
  Button* middle = MakeButton(root(), {0, 200}, {200, 100}, &clicks[1], "Middle");
  Button* right = MakeButton(root(), {400, 200}, {200, 100}, &clicks[2], "Right");
  Button* below = MakeButton(root(), {0, -200}, {200, 100}, &clicks[3], "Below");
  MakeButton(root(), {400, -200}, {200, 100}, nullptr, "Disabled")->interactable = false;
  EventSystem* es = EventSystem::current();
  ASSERT_TRUE(es);
  auto key = [&](KeyCode k, bool shift = false) {
    if (shift) Input::InjectKey(KeyCode::LeftShift, true);
    Input::InjectKey(k, true);
    Frame();
    Input::InjectKey(k, false);
    if (shift) Input::InjectKey(KeyCode::LeftShift, false);
    Frame();
  };
  auto focus = [&] { return es->keyboardFocus(); };
  EXPECT_EQ(es->NavigationTargets(),
            (std::vector<GameObject*>{&left->gameObject(), &middle->gameObject(), &right->gameObject(),
                                      &below->gameObject()}))
      << "reading order; the disabled button is not a target";
  key(KeyCode::Tab);
  EXPECT_EQ(focus(), &left->gameObject()) << "the first Tab starts at the top left";
  EXPECT_EQ(left->GetComponent<Image>()->outlineColor, es->focusRingColor) << "the focus shows";
  key(KeyCode::Tab);
  EXPECT_EQ(focus(), &middle->gameObject());
  EXPECT_EQ(left->GetComponent<Image>()->outlineWidth, 0.0f) << "the old ring goes";
  key(KeyCode::Tab, true);
  EXPECT_EQ(focus(), &left->gameObject()) << "Shift+Tab goes back";
  key(KeyCode::Right);
  EXPECT_EQ(focus(), &middle->gameObject());
  key(KeyCode::Down);
  EXPECT_EQ(focus(), &below->gameObject()) << "the arrow goes to the nearest one that way";
  key(KeyCode::Right);
  EXPECT_EQ(focus(), &below->gameObject()) << "nothing pressable to the right";
  key(KeyCode::Return);
  EXPECT_EQ(clicks[3], 1);
  // A dialog over it all: only its button can be reached.
  auto* dim = MakeRect(root(), {0.5f, 0.5f}, {0.5f, 0.5f}, {1920, 1080}, {0, 0}, "Dim");
  dim->gameObject().AddComponent<Image>();
  Button* ok = MakeButton(&dim->transform(), {0, 0}, {200, 100}, &clicks[4], "Ok");
  Frame();
  EXPECT_EQ(es->NavigationTargets(), (std::vector<GameObject*>{&ok->gameObject()}));
  key(KeyCode::Return);
  EXPECT_EQ(clicks[3], 1) << "a covered button is not pressed";
  key(KeyCode::Tab);
  EXPECT_EQ(focus(), &ok->gameObject());
  key(KeyCode::Return);
  EXPECT_EQ(clicks[4], 1);
  // The pointer takes over: the ring goes.
  Click(Screen({0, 0}));
  EXPECT_EQ(clicks[4], 2);
  EXPECT_EQ(focus(), nullptr);
  EXPECT_EQ(ok->GetComponent<Image>()->outlineWidth, 0.0f);
}

TEST_F(UIEvents, ReturnInAFieldSubmitsItAndTheArrowsMoveItsCaret) {
  auto* rt = MakeRect(root(), {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 100}, {0, 0}, "Field");
  rt->gameObject().AddComponent<Image>();
  auto* text = MakeRect(&rt->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 100}, {0, 0}, "Text")
                   ->gameObject()
                   .AddComponent<Text>();
  auto* field = rt->gameObject().AddComponent<InputField>();
  field->textComponent = Ref<Text>(text);
  int submits = 0, ends = 0;
  std::string submitted;
  field->onSubmit.AddListener([&](const std::string& s) {
    ++submits;
    submitted = s;
  });
  field->onEndEdit.AddListener([&](const std::string&) { ++ends; });
  MakeButton(root(), {600, 0}, {200, 100}, nullptr, "Other");
  Frame();
  EventSystem::current()->SetSelectedGameObject(&field->gameObject());
  Frame();
  ASSERT_TRUE(field->isFocused()) << "selected, it takes typing without a click";
  Input::InjectText("Ann");
  Frame();
  Input::InjectKey(KeyCode::Left, true);
  Frame();
  Input::InjectKey(KeyCode::Left, false);
  EXPECT_EQ(field->caretPosition(), 2) << "the arrow moves the caret, not the focus";
  EXPECT_EQ(EventSystem::current()->keyboardFocus(), nullptr);
  Input::InjectKey(KeyCode::Return, true);
  Frame();
  Input::InjectKey(KeyCode::Return, false);
  Frame();
  EXPECT_EQ(submits, 1);
  EXPECT_EQ(submitted, "Ann");
  // Leaving the field by a click elsewhere ends the edit but submits nothing.
  EventSystem::current()->SetSelectedGameObject(&field->gameObject());
  Frame();
  Click(Screen({600, 0}));
  EXPECT_EQ(submits, 1);
  EXPECT_EQ(ends, 2);
}

}  // namespace
}  // namespace kelvo::testing
