// Layout maths: anchors, pivots and sizes at several screen sizes, canvas scaling, resizes
// and layout groups.
#include <gtest/gtest.h>

#include "tests/engine/ui/ui_fixture.h"

namespace kelvo::testing {
namespace {

// Checks where rectangles end up on screen by reading their world corners, which on these canvases
// are screen pixels with the origin at the bottom left. Each test boots an engine at the screen
// size it needs. The rectangle tests then build objects under the canvas root and force a layout
// pass before they read corners or sizes. The inherited TearDown drops whatever engine is left.
class UILayout : public UIFixture {
 protected:
  // Left empty so that the fixture's default engine is not booted first. A test must call
  // StartEngine before root(), because canvas_ is null until then.
  void SetUp() override {}
};

// One table row. Size and position are in canvas units; expectMin is the bottom-left corner and
// expectMax the top-right.
struct LayoutCase {
  const char* name;
  int screenW, screenH;
  Vector2 anchor, pivot, size, pos;
  Vector2 expectMin, expectMax;  // screen pixels
};

TEST_F(UILayout, AnchorsAndPivotsPlaceRectanglesOnEveryScreen) {
  // Pixels per canvas unit at 720p. The canvas stays 1080 units high, so a unit is 2/3 of a pixel
  // and the 200-unit rectangle spans 640 - 66.67 to 640 + 66.67.
  const float k = 720.0f / 1080.0f;
  // In the top-right rows the pivot is the rectangle's own top-right corner, so at 1920x1080 it
  // lands on (1900, 1060) and the far corner on (1600, 960). The wide phone moves x by 480 and
  // keeps the margin. In the last row the position places the centre at (100, 100), with 50 on
  // each side.
  const LayoutCase cases[] = {
      {"centred, reference screen", 1920, 1080, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {0, 0}, {860, 490}, {1060, 590}},
      {"centred, 720p keeps the height", 1280, 720, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {0, 0},
       {640 - 100 * k, 360 - 50 * k}, {640 + 100 * k, 360 + 50 * k}},
      {"top-right corner, reference", 1920, 1080, {1, 1}, {1, 1}, {300, 100}, {-20, -20}, {1600, 960}, {1900, 1060}},
      {"top-right corner, wide phone", 2400, 1080, {1, 1}, {1, 1}, {300, 100}, {-20, -20}, {2080, 960}, {2380, 1060}},
      {"top-right corner, 720p", 1280, 720, {1, 1}, {1, 1}, {300, 100}, {-20, -20},
       {1280 - 320 * k, 720 - 120 * k}, {1280 - 20 * k, 720 - 20 * k}},
      {"bottom-left, pivot centre", 1920, 1080, {0, 0}, {0.5f, 0.5f}, {100, 100}, {100, 100}, {50, 50}, {150, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartEngine(c.screenW, c.screenH);
    auto* rt = MakeRect(root(), c.anchor, c.pivot, c.size, c.pos);
    // No frame runs between building and reading, so the layout has to be computed here.
    LayoutRebuilder::ForceRebuildLayoutImmediate(*rt);
    Vector3 corners[4];
    rt->GetWorldCorners(corners);
    // Corner 0 is the bottom left and corner 2 the top right; together they fix an unrotated
    // rectangle.
    EXPECT_NEAR(corners[0].x, c.expectMin.x, 0.01f);
    EXPECT_NEAR(corners[0].y, c.expectMin.y, 0.01f);
    EXPECT_NEAR(corners[2].x, c.expectMax.x, 0.01f);
    EXPECT_NEAR(corners[2].y, c.expectMax.y, 0.01f);
    EXPECT_EQ(rt->anchoredPosition(), c.pos);
    // Assigning a new engine would construct it before the old one is destroyed, so the old one
    // goes first.
    engine_.reset();
  }
}

TEST_F(UILayout, StretchedRectangleKeepsItsInsets) {
  StartEngine(2400, 1080);
  auto* rt = CreateUIObject("Panel", root())->GetComponent<RectTransform>();
  // An off-centre pivot, because the insets must come out the same wherever the pivot is.
  rt->SetPivot({0.3f, 0.8f});
  // The order is left, bottom, right, top, as the four corner checks show.
  rt->Stretch(10, 20, 30, 40);
  LayoutRebuilder::ForceRebuildLayoutImmediate(*rt);
  Vector3 c[4];
  rt->GetWorldCorners(c);
  EXPECT_NEAR(c[0].x, 10, 0.01f);
  EXPECT_NEAR(c[0].y, 20, 0.01f);
  EXPECT_NEAR(c[2].x, 2400 - 30, 0.01f);
  EXPECT_NEAR(c[2].y, 1080 - 40, 0.01f);
}

TEST_F(UILayout, ResizedParentKeepsAnchoredPositionsOfItsChildren) {
  StartEngine(1920, 1080);
  auto* parent = MakeRect(root(), {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 400}, {0, 0}, "Parent");
  // Anchor and pivot are both the bottom-right corner, so the child sits 10 units in from the
  // parent's right and bottom edges.
  auto* child = MakeRect(&parent->transform(), {1, 0}, {1, 0}, {50, 50}, {-10, 10}, "Child");
  LayoutRebuilder::ForceRebuildLayoutImmediate(*parent);
  // Width grows while height shrinks: the parent's right edge moves from 1160 to 1260 and its
  // bottom edge from 340 to 440, which puts the child's corner at (1250, 450).
  parent->SetSizeDelta({600, 200});
  LayoutRebuilder::ForceRebuildLayoutImmediate(*parent);
  EXPECT_EQ(child->anchoredPosition(), Vector2(-10, 10));
  Vector3 c[4];
  child->GetWorldCorners(c);
  EXPECT_NEAR(c[3].x, 960 + 300 - 10, 0.01f);  // bottom-right corner follows the parent's
  EXPECT_NEAR(c[3].y, 540 - 100 + 10, 0.01f);
}

TEST_F(UILayout, TransformPositionReadsInScreenPixelsAndMovesTheAnchoredPosition) {
  StartEngine(1280, 720);
  // Anchored to the top-left corner, with the centre 200 units to the right of it and 200 below.
  auto* rt = MakeRect(root(), {0, 1}, {0.5f, 0.5f}, {100, 100}, {200, -200});
  LayoutRebuilder::ForceRebuildLayoutImmediate(*rt);
  const float k = 720.0f / 1080.0f;
  EXPECT_NEAR(rt->transform().position().x, 200 * k, 0.01f);
  EXPECT_NEAR(rt->transform().position().y, 720 - 200 * k, 0.01f);
  // An animation track writes the local position; the anchored position follows.
  Vector3 p = rt->transform().localPosition();
  // The local position is in canvas units: adding 50 takes the anchored x from 200 to 250,
  // although the screen position moves by only 33.3 pixels.
  rt->transform().SetLocalPosition({p.x + 50, p.y, p.z});
  EXPECT_EQ(rt->anchoredPosition(), Vector2(250, -200));
}

TEST_F(UILayout, VerticalLayoutStacksChildrenAndFitsTheContent) {
  StartEngine();
  // The pivot is on the top edge, so fitting the height moves the bottom edge and leaves the top
  // in place.
  auto* list = MakeRect(root(), {0.5f, 0.5f}, {0.5f, 1}, {400, 100}, {0, 300}, "List");
  auto* group = list->gameObject().AddComponent<VerticalLayoutGroup>();
  // Left and right are 10, top is 20 and bottom is 30.
  group->padding = {10, 10, 20, 30};
  group->spacing = 10;
  group->childControlWidth = true;
  group->fitContent = true;
  const float heights[] = {100, 50, 100};
  std::vector<RectTransform*> items;
  for (float h : heights) items.push_back(MakeRect(&list->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {80, h}, {}, "Item"));
  // If the inactive child were counted, it would add 500 and another spacing of 10 to the fitted
  // height.
  auto* hidden = MakeRect(&list->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {80, 500}, {}, "Hidden");
  hidden->gameObject().SetActive(false);
  LayoutRebuilder::ForceRebuildLayoutImmediate(*list);
  EXPECT_FLOAT_EQ(list->size().y, 20 + 100 + 10 + 50 + 10 + 100 + 30);
  // Each top is the previous top less that item's height and the spacing: -20 - 100 - 10 = -130,
  // then -130 - 50 - 10 = -190.
  const float expectTop[] = {-20, -130, -190};  // from the list's top edge
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    Vector3 c[4];
    items[i]->GetWorldCorners(c);
    Vector3 lc[4];
    list->GetWorldCorners(lc);
    EXPECT_NEAR(c[1].y - lc[1].y, expectTop[i], 0.01f);
    EXPECT_NEAR(c[1].x - lc[1].x, 10, 0.01f);  // padded left edge
    EXPECT_NEAR(items[i]->size().x, 380, 0.01f);  // width controlled: 400 - padding
  }
}

TEST_F(UILayout, HorizontalLayoutPlacesChildrenLeftToRightAndAlignsThem) {
  StartEngine();
  // The pivot is the middle of the left edge, so the bar starts at pixel 960 - 500 = 460.
  auto* bar = MakeRect(root(), {0.5f, 0.5f}, {0, 0.5f}, {1000, 200}, {-500, 0}, "Bar");
  auto* group = bar->gameObject().AddComponent<HorizontalLayoutGroup>();
  group->padding = {20, 0, 0, 0};
  group->spacing = 30;
  group->childAlignment = TextAnchor::MiddleLeft;
  auto* a = MakeRect(&bar->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {}, "A");
  auto* b = MakeRect(&bar->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {}, "B");
  auto* skipped = MakeRect(&bar->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {300, 100}, {}, "Skipped");
  skipped->gameObject().AddComponent<LayoutElement>()->ignoreLayout = true;
  LayoutRebuilder::ForceRebuildLayoutImmediate(*bar);
  Vector3 ca[4], cb[4];
  a->GetWorldCorners(ca);
  b->GetWorldCorners(cb);
  EXPECT_NEAR(ca[0].x, 960 - 500 + 20, 0.01f);
  EXPECT_NEAR(cb[0].x, 960 - 500 + 20 + 100 + 30, 0.01f);
  EXPECT_NEAR((ca[0].y + ca[1].y) * 0.5f, 540, 0.01f) << "middle alignment centres the short child";
  EXPECT_NEAR((cb[0].y + cb[1].y) * 0.5f, 540, 0.01f);
  // The total is 350. The ignored child adds neither its 300 nor a spacing.
  EXPECT_FLOAT_EQ(group->preferredLength(), 20 + 100 + 30 + 200);
}

TEST_F(UILayout, CanvasScalesTheReferenceResolutionByHeight) {
  // The scale is the screen height over 1080 and the canvas width is the screen width over that
  // scale, so 800x600 gives 0.5556 and 800 / 0.5556 = 1440.
  const struct {
    int w, h;
    float scale, canvasWidth;
  } cases[] = {{1920, 1080, 1.0f, 1920}, {1280, 720, 720.0f / 1080.0f, 1920}, {2400, 1080, 1.0f, 2400}, {800, 600, 600.0f / 1080.0f, 1440}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    StartEngine(c.w, c.h);
    EXPECT_NEAR(canvas_->scaleFactor(), c.scale, 1e-4f);
    EXPECT_NEAR(canvas_->GetComponent<RectTransform>()->size().x, c.canvasWidth, 0.05f);
    EXPECT_NEAR(canvas_->GetComponent<RectTransform>()->size().y, 1080, 0.05f);
    engine_.reset();
  }
}

}  // namespace
}  // namespace kelvo::testing
