// Pixel probes on headless UI renders.
#include <gtest/gtest.h>

#include "engine/render/render.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/engine/ui/ui_fixture.h"

namespace kelvo::testing {
namespace {

// Renders small UI scenes headless and checks the pixels or the draw-call count that come back.
// SetUp makes a black background and a canvas whose units match the pixels, so positions given to
// MakeImage and coordinates given to Pixel share one space with its origin at the bottom left. A
// test builds its objects, runs a frame and only then probes; changes made after a frame need
// another one to show.
class UIPixels : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    // A skip in the base SetUp returns only from that function, so this one has to stop by itself
    // before it uses the renderer.
    if (IsSkipped()) return;
    MakeCamera(Color::black());
    canvas_ = GameObject::Create("Canvas")->AddComponent<Canvas>();
    canvas_->referenceResolution = {kWidth, kHeight};  // one canvas unit per pixel
  }
  // Anchor and pivot are both the bottom-left corner, so the image covers pos to pos + size.
  Image* MakeImage(Transform* parent, Vector2 pos, Vector2 size, Color c) {
    auto* rt = MakeRect(parent, {0, 0}, {0, 0}, size, pos, "Image");
    auto* img = rt->gameObject().AddComponent<Image>();
    img->color = c;
    return img;
  }
  // Not owned. Stays null when the test is skipped.
  Canvas* canvas_ = nullptr;
};

// The image covers x 100 to 180 and y 50 to 90. The probes keep clear of the exact edges, so edge
// coverage does not decide the result.
TEST_F(UIPixels, OpaqueImageCoversItsRectangleOnly) {
  MakeImage(&canvas_->transform(), {100, 50}, {80, 40}, Color::red());
  Frame();
  EXPECT_TRUE(Near(Pixel(140, 70), Color::red()));
  EXPECT_TRUE(Near(Pixel(101, 51), Color::red()));
  EXPECT_TRUE(Near(Pixel(98, 70), Color::black()));
  EXPECT_TRUE(Near(Pixel(182, 70), Color::black()));
  EXPECT_TRUE(Near(Pixel(140, 92), Color::black()));
}

TEST_F(UIPixels, CanvasGroupAlphaHalvesCoverage) {
  auto* panel = MakeRect(&canvas_->transform(), {0, 0}, {0, 0}, {kWidth, kHeight}, {0, 0}, "Panel");
  auto* group = panel->gameObject().AddComponent<CanvasGroup>();
  MakeImage(&panel->transform(), {100, 50}, {80, 40}, Color::white());
  // White at half alpha over black gives 0.5 grey.
  group->alpha = 0.5f;
  Frame();
  EXPECT_TRUE(Near(Pixel(140, 70), Color(0.5f, 0.5f, 0.5f)));
  // Nested groups multiply.
  auto* inner = panel->transform().GetChild(0)->gameObject().AddComponent<CanvasGroup>();
  // This group sits on the image itself, under the panel's group: 0.5 * 0.5 = 0.25.
  inner->alpha = 0.5f;
  Frame();
  EXPECT_TRUE(Near(Pixel(140, 70), Color(0.25f, 0.25f, 0.25f)));
  // A zero on the outer group hides the image whatever the inner alpha is.
  group->alpha = 0.0f;
  Frame();
  EXPECT_TRUE(Near(Pixel(140, 70), Color::black()));
}

TEST_F(UIPixels, UiDrawsOverTheScene) {
  auto red = Material::Create("Red", Color::red(), BlendMode::Opaque, false);
  CreateMeshObject("Box", Mesh::Box({5, 5, 1}), red)->transform().SetPosition({0, 0, 5});
  MakeImage(&canvas_->transform(), {kWidth / 2 - 10, kHeight / 2 - 10}, {20, 20}, Color::green());
  Frame();
  EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), Color::green()));
  // This point is 20 pixels past the green square's edge. Finding the box there proves that the
  // scene was drawn and that the image covered it.
  EXPECT_TRUE(Near(Pixel(kWidth / 2 + 30, kHeight / 2), Color::red()));
}

TEST_F(UIPixels, RoundedCornersAreCutAway) {
  Image* img = MakeImage(&canvas_->transform(), {100, 40}, {100, 100}, Color::white());
  img->cornerRadius = 30;
  Frame();
  EXPECT_TRUE(Near(Pixel(150, 90), Color::white()));
  // The corner's arc is centred on (130, 70) with radius 30. This pixel is 28 away on both axes,
  // about 39.6 in all, so it is cut. The bottom edge is straight from x 130 to 170, which includes
  // 150.
  EXPECT_TRUE(Near(Pixel(102, 42), Color::black()));   // inside the square, outside the arc
  EXPECT_TRUE(Near(Pixel(150, 42), Color::white()));   // the straight edge is kept
}

TEST_F(UIPixels, MaskClipsChildrenToItsRectangle) {
  auto* view = MakeRect(&canvas_->transform(), {0, 0}, {0, 0}, {50, 50}, {100, 50}, "View");
  view->gameObject().AddComponent<RectMask>();
  // The child covers x 50 to 250 and the view only 100 to 150, so the probes at 90 and 160 hit the
  // child but lie outside the mask.
  MakeImage(&view->transform(), {-50, 0}, {200, 50}, Color::blue());
  Frame();
  EXPECT_TRUE(Near(Pixel(125, 75), Color::blue()));
  EXPECT_TRUE(Near(Pixel(90, 75), Color::black()));
  EXPECT_TRUE(Near(Pixel(160, 75), Color::black()));
}

TEST_F(UIPixels, TextDrawsInsideItsRectangleInItsColour) {
  auto* rt = MakeRect(&canvas_->transform(), {0, 0}, {0, 0}, {200, 60}, {60, 60}, "Label");
  auto* text = rt->gameObject().AddComponent<Text>();
  text->text = "HH";
  text->fontSize = 48;
  text->color = Color::white();
  text->alignment = TextAnchor::MiddleCenter;
  Frame();
  auto px = render_->ReadPixels();
  int inside = 0, outside = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Rows are stored one after another with four bytes a pixel. The text is white on black, so
      // the first channel is enough to tell lit from unlit.
      bool lit = px[(static_cast<size_t>(y) * kWidth + x) * 4] > 128;
      bool in = x >= 60 && x < 260 && y >= 60 && y < 120;
      (in ? inside : outside) += lit ? 1 : 0;
    }
  // A loose lower bound, so the test does not depend on exact glyph shapes.
  EXPECT_GT(inside, 200);
  EXPECT_EQ(outside, 0);
}

TEST_F(UIPixels, OffScreenElementsAreSkippedButOverhangingOnesDraw) {
  MakeImage(&canvas_->transform(), {-500, 10}, {50, 50}, Color::red());  // wholly off screen
  Frame();
  // An element wholly outside the view must not cost a draw call.
  EXPECT_EQ(render_->lastFrameStats().uiDrawCalls, 0);
  MakeImage(&canvas_->transform(), {-40, 10}, {50, 50}, Color::red());  // 10 pixels in view
  // The label covers only x -300 to -290. Skipping it by its rectangle would lose the characters
  // that run on into view.
  auto* label = MakeRect(&canvas_->transform(), {0, 0}, {0, 0}, {10, 40}, {-300, 100}, "Label");
  auto* text = label->gameObject().AddComponent<Text>();
  text->wrap = false;
  text->fontSize = 36;
  text->text = "a long unwrapped line that runs into view";
  Frame();
  EXPECT_TRUE(Near(Pixel(5, 30), Color::red()));
  auto px = render_->ReadPixels();
  int lit = 0;
  // These are the label's own rows. The red image ends at y 60 and cannot add to the count.
  for (int y = 100; y < 140; ++y)
    for (int x = 0; x < kWidth; ++x) lit += px[(static_cast<size_t>(y) * kWidth + x) * 4] > 128 ? 1 : 0;
  EXPECT_GT(lit, 50) << "the text's rectangle is off screen, its characters are not";
}

TEST_F(UIPixels, ImagesBatchIntoOneDrawCall) {
  // The images are 5 wide and 6 apart, so they never overlap. Their colours differ, which must not
  // split the batch.
  for (int i = 0; i < 50; ++i)
    MakeImage(&canvas_->transform(), {static_cast<float>(i * 6), 10}, {5, 5}, Color(0.1f * (i % 10), 0.5f, 1));
  auto* label = MakeRect(&canvas_->transform(), {0, 0}, {0, 0}, {200, 40}, {10, 100}, "Label");
  label->gameObject().AddComponent<Text>()->text = "Batched";
  Frame();
  // The label counts too: images and text share the one call.
  EXPECT_EQ(render_->lastFrameStats().uiDrawCalls, 1);
}

}  // namespace
}  // namespace kelvo::testing
