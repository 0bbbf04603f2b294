// Widgets: sliders and switches, scroll views, input fields, button states, and panels
// animated through canvas groups.
#include <gtest/gtest.h>

#include "tests/engine/ui/ui_fixture.h"

namespace kelvo::testing {
namespace {

// Drives sliders, scroll views, input fields, buttons and animated panels through injected input,
// then reads back their state. Each helper step injects an event and runs a frame, because widgets
// react during the frame. Pointer targets are given in canvas units and converted by Screen(). The
// fixtures build a slider with a fill, a masked view over taller content, and a text field with a
// placeholder. Speeds, fades and settling times are counted in frames of 1/60 s.
class UIWidgets : public UIFixture {
 protected:
  // The slider is 400 wide and centred, so canvas x from -200 to 200 maps onto min to max. The
  // fill's right anchor shows the value as a fraction of that range.
  Slider* MakeSlider(float min, float max, bool whole) {
    auto* rt = MakeRect(root(), {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 40}, {0, 0}, "Slider");
    rt->gameObject().AddComponent<Image>();
    auto* fill = CreateUIObject("Fill", &rt->transform())->GetComponent<RectTransform>();
    fill->gameObject().AddComponent<Image>();
    auto* s = rt->gameObject().AddComponent<Slider>();
    s->minValue = min;
    s->maxValue = max;
    s->wholeNumbers = whole;
    s->fillRect = fill;
    return s;
  }
};

TEST_F(UIWidgets, SliderFollowsThePointerAndClampsAndRounds) {
  Slider* s = MakeSlider(0, 10, false);
  std::vector<float> seen;
  s->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
  PointerDown(Screen({-100, 0}));  // a quarter of the way along
  EXPECT_NEAR(s->value(), 2.5f, 0.01f);
  PointerMove(Screen({100, 0}));
  // The unclamped fraction would be (900 + 200) / 400 = 2.75. The drag also has to go on after the
  // pointer has left the slider.
  PointerMove(Screen({900, 0}));  // past the end: clamps
  PointerUp(Screen({900, 0}));
  EXPECT_FLOAT_EQ(s->value(), 10.0f);
  EXPECT_FLOAT_EQ(s->fillRect->anchorMax().x, 1.0f);
  // The press and the drag to the end each change the value. The exact number of notifications is
  // left open.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_FLOAT_EQ(seen.back(), 10.0f);
  s->wholeNumbers = true;
  // Rounds to 3, and the fill follows the rounded value: 3 / 10 = 0.3.
  s->SetValue(3.4f);
  EXPECT_FLOAT_EQ(s->value(), 3.0f);
  EXPECT_NEAR(s->fillRect->anchorMax().x, 0.3f, 1e-5f);
  size_t before = seen.size();
  s->SetValue(3.2f);  // rounds to the same value: no notification
  EXPECT_EQ(seen.size(), before);
}

TEST_F(UIWidgets, SliderAsSwitchTakesOnlyItsTwoPositions) {
  Slider* s = MakeSlider(0, 1, true);
  // The raw fraction is (150 + 200) / 400 = 0.875, which rounds to 1. The tap at -150 gives 0.125,
  // which rounds to 0.
  Click(Screen({150, 0}));
  EXPECT_FLOAT_EQ(s->value(), 1.0f);
  Click(Screen({-150, 0}));
  EXPECT_FLOAT_EQ(s->value(), 0.0f);
  s->interactable = false;
  // The same tap set the value to 1 above, so staying at 0 is due to interactable alone.
  Click(Screen({150, 0}));
  EXPECT_FLOAT_EQ(s->value(), 0.0f);
}

// A 400-high view over 1200 of content that hangs from the view's top edge. The content's anchored
// y is the scroll offset: 0 shows the start and 800 the end, and dragging upwards increases it.
class UIScroll : public UIFixture {
 protected:
  void SetUp() override {
    UIFixture::SetUp();
    auto* view = MakeRect(root(), {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 400}, {0, 0}, "View");
    view->gameObject().AddComponent<Image>();
    view->gameObject().AddComponent<RectMask>();
    content_ = MakeRect(&view->transform(), {0.5f, 1}, {0.5f, 1}, {400, 1200}, {0, 0}, "Content");
    scroll_ = view->gameObject().AddComponent<ScrollRect>();
    scroll_->content = content_;
    scroll_->horizontal = false;
    Frame();
  }
  // Moves in equal parts, one a frame, and the last move lands exactly on the release point. Fewer
  // steps over the same distance make a faster drag.
  void Drag(Vector2 from, Vector2 to, int steps) {
    PointerDown(Screen(from));
    for (int i = 1; i <= steps; ++i)
      PointerMove(Screen(from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps))));
    PointerUp(Screen(to));
  }
  RectTransform* content_ = nullptr;
  ScrollRect* scroll_ = nullptr;
};

TEST_F(UIScroll, DragMovesTheContentAndInertiaCarriesItOn) {
  // 300 units in 6 frames is 50 a frame, fast enough to leave some speed at release.
  Drag({0, -100}, {0, 200}, 6);  // a quick flick upwards
  float afterRelease = content_->anchoredPosition().y;
  EXPECT_GT(afterRelease, 250.0f);
  EXPECT_GT(scroll_->velocity().y, 0.0f);
  for (int i = 0; i < 30; ++i) Frame();
  float coasted = content_->anchoredPosition().y;
  EXPECT_GT(coasted, afterRelease);
  for (int i = 0; i < 600; ++i) Frame();
  // After ten more seconds the velocity must have reached zero, not just become small.
  EXPECT_FLOAT_EQ(scroll_->velocity().y, 0.0f);
  // Never beyond the end once settled: 1200 of content in a 400 view scrolls 800 at most.
  EXPECT_LE(content_->anchoredPosition().y, 800.0f + 0.5f);
  EXPECT_EQ(content_->anchoredPosition().x, 0.0f) << "horizontal scrolling is off";
}

TEST_F(UIScroll, ElasticPullBeyondTheTopSpringsBack) {
  Drag({0, 100}, {0, -100}, 5);  // pull down past the start
  EXPECT_LT(content_->anchoredPosition().y, 0.0f);
  // The pointer moved down by 200, so content that followed it fully would be at -200.
  EXPECT_GT(content_->anchoredPosition().y, -200.0f) << "rubber band gives less than the pointer moved";
  for (int i = 0; i < 120; ++i) Frame();
  EXPECT_NEAR(content_->anchoredPosition().y, 0.0f, 0.5f);
}

TEST_F(UIScroll, ClampedContentStopsHardAtTheEdges) {
  scroll_->movementType = ScrollRect::MovementType::Clamped;
  Drag({0, 100}, {0, -100}, 5);
  EXPECT_FLOAT_EQ(content_->anchoredPosition().y, 0.0f);
  // Each stroke stays inside the view and covers 380. Two give 760, so it takes the third to push
  // against the limit of 800.
  Drag({0, -190}, {0, 190}, 4);
  Drag({0, -190}, {0, 190}, 4);
  Drag({0, -190}, {0, 190}, 4);
  for (int i = 0; i < 200; ++i) Frame();
  EXPECT_NEAR(content_->anchoredPosition().y, 800.0f, 0.01f);
  // The normalized position runs the other way from the offset: 0 is the bottom end.
  EXPECT_NEAR(scroll_->normalizedPosition().y, 0.0f, 1e-3f);
}

TEST_F(UIScroll, ButtonsInsideTheListStillClickWhenTapped) {
  int clicks = 0;
  // The button is anchored to the centre of the content, 600 below its top, so +500 puts it 100
  // below the top and inside the view.
  MakeButton(&content_->transform(), {0, 500}, {300, 80}, &clicks);  // 100 below the top
  Frame();
  // The position is already in screen pixels, so it goes to Click without Screen().
  Vector3 c = content_->transform().GetChild(0)->position();
  Click({c.x, c.y});
  EXPECT_EQ(clicks, 1);
}

// An input field wired to its text and placeholder. The listeners keep every notification in
// order, so tests can check how many came as well as what they carried.
class UIInput : public UIFixture {
 protected:
  void SetUp() override {
    UIFixture::SetUp();
    auto* rt = MakeRect(root(), {0.5f, 0.5f}, {0.5f, 0.5f}, {600, 100}, {0, 0}, "Field");
    rt->gameObject().AddComponent<Image>();
    auto* textRt = CreateUIObject("Text", &rt->transform())->GetComponent<RectTransform>();
    textRt->Stretch();
    text_ = textRt->gameObject().AddComponent<Text>();
    auto* phRt = CreateUIObject("Placeholder", &rt->transform())->GetComponent<RectTransform>();
    phRt->Stretch();
    placeholder_ = phRt->gameObject().AddComponent<Text>();
    placeholder_->text = "Your name";
    field_ = rt->gameObject().AddComponent<InputField>();
    field_->textComponent = text_;
    field_->placeholder = placeholder_;
    field_->onValueChanged.AddListener([this](const std::string& s) { changes_.push_back(s); });
    field_->onEndEdit.AddListener([this](const std::string& s) { ends_.push_back(s); });
    Frame();
  }
  void Type(const std::string& s) {
    Input::InjectText(s);
    Frame();
  }
  // Press and release each get a frame, so the same key can be pressed again straight afterwards.
  void Key(KeyCode k) {
    Input::InjectKey(k, true);
    Frame();
    Input::InjectKey(k, false);
    Frame();
  }
  InputField* field_ = nullptr;
  Text* text_ = nullptr;
  Text* placeholder_ = nullptr;
  std::vector<std::string> changes_, ends_;
};

TEST_F(UIInput, TappingFocusesTypingEditsAndReturnEndsTheEdit) {
  EXPECT_TRUE(placeholder_->enabled());
  Click(Screen({0, 0}));
  ASSERT_TRUE(field_->isFocused());
  EXPECT_FALSE(placeholder_->enabled());
  Type("Zo\xC3\xAB");  // "Zoë": the last letter is two bytes
  EXPECT_EQ(field_->text(), "Zo\xC3\xAB");
  EXPECT_EQ(text_->text, "Zo\xC3\xAB");
  // The caret counts characters: three here, although the string is four bytes long.
  EXPECT_EQ(text_->caretIndex, 3);
  Key(KeyCode::Backspace);
  EXPECT_EQ(field_->text(), "Zo") << "backspace removes a whole character";
  Key(KeyCode::Return);
  EXPECT_FALSE(field_->isFocused());
  ASSERT_EQ(ends_.size(), 1u);
  EXPECT_EQ(ends_[0], "Zo");
  EXPECT_EQ(changes_.back(), "Zo");
  // -1 means that no caret is shown once the edit has ended.
  EXPECT_EQ(text_->caretIndex, -1);
}

TEST_F(UIInput, CaretKeysMoveWhereTypingAndDeletingHappen) {
  field_->SetText("acd");
  Click(Screen({0, 0}));
  // Focusing puts the caret after the last character. Two steps left bring it to 1, and typing "b"
  // there moves it to 2.
  EXPECT_EQ(field_->caretPosition(), 3);
  Key(KeyCode::Left);
  Key(KeyCode::Left);
  Type("b");
  EXPECT_EQ(field_->text(), "abcd");
  EXPECT_EQ(text_->caretIndex, 2);
  Key(KeyCode::Home);
  Key(KeyCode::Delete);
  EXPECT_EQ(field_->text(), "bcd");
  Key(KeyCode::Backspace);  // nothing before the caret
  EXPECT_EQ(field_->text(), "bcd");
  Key(KeyCode::End);
  Key(KeyCode::Right);  // already at the end
  Type("!");
  EXPECT_EQ(field_->text(), "bcd!");
}

// A phone's keyboard (the browser page's text box) can deliver several keys between two
// frames: they apply in the order they came, each backspace its own.
TEST_F(UIInput, KeysOfOneFrameApplyInTheirOrder) {
  Click(Screen({0, 0}));
  struct Case {
    const char* before;
    std::vector<std::string> keys;  // "\b" a backspace, else typed text, all in one frame
    const char* after;
  } cases[] = {
      {"WebRace", {"x", "\b", "r"}, "WebRacer"},
      {"WebRacex", {"\b", "r"}, "WebRacer"},
      {"abc", {"\b", "\b"}, "a"},
      {"", {"\b", "ok"}, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    field_->SetText(c.before);
    Click(Screen({0, 0}));
    for (const std::string& k : c.keys) {
      if (k == "\b") {
        Input::InjectKey(KeyCode::Backspace, true);
        Input::InjectKey(KeyCode::Backspace, false);
      } else {
        Input::InjectText(k);
      }
    }
    Frame();
    EXPECT_EQ(field_->text(), c.after);
  }
}

TEST_F(UIInput, CharacterLimitCountsCharactersNotBytes) {
  field_->characterLimit = 4;
  Click(Screen({0, 0}));
  Type("\xC3\xA9\xC3\xA9\xC3\xA9");
  // Three two-byte characters leave room for one more, so only the "a" is taken from this chunk.
  Type("abc");
  // The literal is split because "a" is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(field_->text(), "\xC3\xA9\xC3\xA9\xC3\xA9" "a");
  // The limit applies to text set from code as well.
  field_->SetText("abcdefgh");
  EXPECT_EQ(field_->text(), "abcd");
}

TEST_F(UIInput, EscapeRestoresTheTextAndTappingElsewhereEndsTheEdit) {
  field_->SetText("Kelvo");
  Click(Screen({0, 0}));
  Type("XYZ");
  Key(KeyCode::Escape);
  EXPECT_EQ(field_->text(), "Kelvo");
  // Cancelling also ends the edit, so it sends one notification.
  ASSERT_EQ(ends_.size(), 1u);
  Click(Screen({0, 0}));
  Type("!");
  Click(Screen({0, 400}));  // nothing there: the field loses focus
  EXPECT_FALSE(field_->isFocused());
  ASSERT_EQ(ends_.size(), 2u);
  EXPECT_EQ(ends_[1], "Kelvo!");
  Type("ignored");
  EXPECT_EQ(field_->text(), "Kelvo!");
}

TEST_F(UIWidgets, PressedAndDisabledButtonsShowTheirTints) {
  Button* b = MakeButton(root(), {0, 0}, {200, 100}, nullptr);
  auto* image = b->GetComponent<Image>();
  Frame();
  EXPECT_EQ(image->transitionTint, b->colors.normalColor);
  PointerDown(Screen({0, 0}));
  // The tint fades over several frames, so it is compared only after it has had time to arrive.
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_NEAR(image->transitionTint.r, b->colors.pressedColor.r, 0.01f);
  PointerUp(Screen({0, 0}));
  b->interactable = false;
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_NEAR(image->transitionTint.a, b->colors.disabledColor.a, 0.01f);
}

TEST_F(UIWidgets, PanelFadesThroughItsCanvasGroupWhileTheWorldIsFrozen) {
  auto* panel = MakeRect(root(), {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 400}, {0, 0}, "Panel");
  auto* group = panel->gameObject().AddComponent<CanvasGroup>();
  auto* anim = panel->gameObject().AddComponent<Animator>();
  auto clip = std::make_shared<AnimationClip>();
  clip->name = "open";
  clip->length = 0.5f;
  clip->Alpha({{0.0f, 0.0f}, {0.5f, 1.0f}}, Ease::Linear);
  clip->Scale({{0.0f, {0.5f, 0.5f, 1}}, {0.5f, {1, 1, 1}}});
  anim->AddState("open", clip);
  // With the time scale at zero, the clip can advance only on unscaled time.
  Time::SetTimeScale(0.0f);
  anim->Play("open");
  for (int i = 0; i < 15; ++i) Frame();
  // 15 frames are 0.25 s, half of the clip. The tolerance covers one frame of difference, which is
  // 0.033 of alpha.
  EXPECT_NEAR(group->alpha, 0.5f, 0.05f);
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_FLOAT_EQ(group->alpha, 1.0f);
  EXPECT_FLOAT_EQ(panel->transform().localScale().x, 1.0f);
  // The time scale is static, so it is put back for whatever runs next.
  Time::SetTimeScale(1.0f);
}

}  // namespace
}  // namespace kelvo::testing
