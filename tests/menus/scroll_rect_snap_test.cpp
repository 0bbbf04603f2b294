// [Menus][ScrollRectSnap] the endless snapping list: wrap-around, centre scaling, snapping
// after a drag, arrow steps.
#include <gtest/gtest.h>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "menus/scroll_rect_snap.h"
#include "tests/engine/engine_fixture.h"

namespace {

using namespace kelvo;

// Scrolls a list by moving its container and checks which item the snapping component brings under
// the marker. An item's world x is the container's x plus its own, so item i is centred when the
// container stands at -200 * i. The tests place the container, run frames and read the chosen
// index, the container's position and the item scales. The component measures the list in its
// first frame, and during a drag it does not glide.
constexpr float kDt = 1.0f / 60.0f;

// Five items 200 units apart (anchored x 0, 200, ..., 800) in a container whose anchor
// point is under the centre marker at x 0; no canvas, so world x equals local x.
class ScrollRectSnapTest : public kelvo::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SceneManager::RegisterScene("List", [](SceneBuildContext&) {});
    ASSERT_TRUE(engine->Boot("List"));
    GameObject* view = GameObject::Create("view");
    view->AddComponent<RectTransform>()->SetSizeDelta({1000, 300});
    snap = view->AddComponent<ScrollRectSnap>();
    auto* marker = GameObject::Create("center", &view->transform())->AddComponent<RectTransform>();
    container = GameObject::Create("scrollable", &view->transform())->AddComponent<RectTransform>();
    // The references can be set after AddComponent because the component does not read them until
    // it starts in the first frame.
    snap->center = Ref<RectTransform>(marker);
    snap->scrollable = Ref<RectTransform>(container);
    for (int i = 0; i < 5; ++i) {
      auto* item = GameObject::Create("item" + std::to_string(i), &container->transform())->AddComponent<RectTransform>();
      item->SetSizeDelta({180, 180});
      item->SetAnchoredPosition({200.0f * float(i), 0});
      // The order in this list gives the indices that minContentNum reports.
      snap->content.emplace_back(item);
    }
  }
  void Seconds(float s) { Frames(int(s / kDt + 0.5f), kDt); }
  float ItemX(int i) { return snap->content[size_t(i)]->anchoredPosition().x; }
  float ContainerX() { return container->anchoredPosition().x; }
  void SetContainerX(float x) { container->SetAnchoredPosition({x, 0}); }

  ScrollRectSnap* snap = nullptr;
  RectTransform* container = nullptr;
};

TEST_F(ScrollRectSnapTest, StartMeasuresTheSpacingAndItemsFarToOneSideJumpToTheOtherEnd) {
  snap->dragging = true;  // no gliding: only wrap-around and scaling run
  Frames(1);
  ASSERT_TRUE(snap->started());
  EXPECT_EQ(snap->contentDist, 200);
  EXPECT_FLOAT_EQ(snap->contentTotalDist, 200);
  EXPECT_FLOAT_EQ(snap->maxDistReposition, 600) << "three world spacings with five items";
  EXPECT_FLOAT_EQ(ItemX(4), -200) << "item 4 stood 800 right of the marker: it moved to the left end";

  struct Case {
    float containerX;
    int item;
    float itemX;  // after one frame
  } cases[] = {
      {-1000.0f, 0, 1000.0f},  // item 0 at world -1000, more than 600 left: grows by 1000
      {-1000.0f, 1, 1200.0f},  // item 1 at -800: too far as well
      {-1000.0f, 2, 400.0f},   // item 2 at -600: exactly three spacings, stays
      {0.0f, 3, 600.0f},       // exactly three spacings right: stays
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.containerX);
    // Jumps made in one case stay in the items' positions, so each case lays the row out afresh. A
    // jump is five spacings, 5 * 200 = 1000: with the container at -1000, item 1 stands at -800
    // and goes from 200 to 1200.
    for (int i = 0; i < 5; ++i) snap->content[size_t(i)]->SetAnchoredPosition({200.0f * float(i), 0});
    SetContainerX(c.containerX);
    Frames(1);
    EXPECT_FLOAT_EQ(ItemX(c.item), c.itemX) << "item " << c.item;
  }
}

TEST_F(ScrollRectSnapTest, ReleasingADragSnapsToTheNearerItemAndAtATieToTheHigherIndex) {
  // Released at -260, item 1 is 60 from the marker and item 2 is 140, so 1 wins. At -340 the
  // distances are 140 and 60, and at -300 both are 100.
  struct Case {
    float releasedAt;
    int centre;
  } cases[] = {{-260, 1}, {-340, 2}, {-300, 2}};
  // The component starts in this frame, so the spacing is known before the first drag.
  Frames(1);
  for (Case c : cases) {
    SCOPED_TRACE(c.releasedAt);
    snap->StartDrag();
    SetContainerX(c.releasedAt);
    Frames(3);
    EXPECT_FLOAT_EQ(ContainerX(), c.releasedAt) << "no snapping while the drag lasts";
    snap->StopDrag();
    // 90 frames are enough for the glide to settle within 0.01 of its target.
    Seconds(1.5f);
    EXPECT_EQ(snap->minContentNum, c.centre);
    EXPECT_NEAR(ContainerX(), -200.0f * float(c.centre), 0.01f);
    // Only the centred item has full scale; its neighbours, one spacing of 200 away, are already
    // down to 0.7.
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(snap->content[size_t(i)]->transform().localScale().x, i == c.centre ? 1.0f : 0.7f, 0.01f)
          << "item " << i;
  }
}

TEST_F(ScrollRectSnapTest, ArrowsStepToTheNeighbourAndZeroGlidesToTheLastTarget) {
  // Puts item 2, at anchored x 400, exactly under the marker, so the steps below start from a
  // known centre.
  SetContainerX(-400);
  Seconds(0.5f);
  ASSERT_EQ(snap->minContentNum, 2);
  snap->moveTo(1);
  EXPECT_TRUE(snap->move);
  // clicked holds the item's anchored x, which is the container's target with the sign reversed:
  // 600 for item 3, and the container ends at -600.
  EXPECT_FLOAT_EQ(snap->clicked.x, 600);
  Seconds(1);
  EXPECT_EQ(snap->minContentNum, 3) << "the neighbour one spacing greater";
  EXPECT_FALSE(snap->move) << "cleared once that neighbour is the centre exactly at the target";
  EXPECT_NEAR(ContainerX(), -600, 0.01f);
  snap->moveTo(-1);
  snap->moveTo(-1);  // from the same centre: the same target
  Seconds(1);
  EXPECT_EQ(snap->minContentNum, 2);
  EXPECT_NEAR(ContainerX(), -400, 0.01f);
  snap->moveTo(0);
  EXPECT_FLOAT_EQ(snap->clicked.x, 400) << "0 keeps the last target";
  EXPECT_TRUE(snap->move);
}

TEST_F(ScrollRectSnapTest, BeforeAnyStepZeroGlidesToAnchoredZero) {
  SetContainerX(-400);
  Frames(1);
  snap->moveTo(0);
  // With no earlier step the target is still 0, the place of item 0, so the container travels from
  // -400 back to 0.
  EXPECT_FLOAT_EQ(snap->clicked.x, 0);
  Seconds(1);
  EXPECT_EQ(snap->minContentNum, 0);
  EXPECT_NEAR(ContainerX(), 0, 0.01f);
}

TEST_F(ScrollRectSnapTest, ArrowsPressedDuringADragWaitForItsEnd) {
  SetContainerX(-400);
  Seconds(0.5f);
  snap->StartDrag();
  snap->moveTo(1);
  Seconds(0.5f);
  // The step is held, not dropped: move stays set through the drag, and the glide to item 3 begins
  // after StopDrag.
  EXPECT_TRUE(snap->move);
  EXPECT_FLOAT_EQ(ContainerX(), -400) << "no gliding while dragging";
  snap->StopDrag();
  Seconds(1);
  EXPECT_EQ(snap->minContentNum, 3);
  EXPECT_NEAR(ContainerX(), -600, 0.01f);
}

}  // namespace
