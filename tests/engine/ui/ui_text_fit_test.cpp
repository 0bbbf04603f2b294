// Text that must fit: glyphs the UI font lacks drawn from the fallback font, and names of any
// length fitted to their rectangle by rendered width (shrunk, then ended with an ellipsis).
#include <gtest/gtest.h>

#include "engine/render/render.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/engine/ui/ui_fixture.h"

namespace kelvo::testing {
namespace {

class TextFit : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    if (IsSkipped()) return;
    MakeCamera(Color::black());
    canvas_ = GameObject::Create("Canvas")->AddComponent<Canvas>();
    canvas_->referenceResolution = {kWidth, kHeight};  // one canvas unit per pixel
  }
  Text* Label(const std::string& s, Vector2 pos, Vector2 size, float fontSize) {
    auto* rt = MakeRect(&canvas_->transform(), {0, 0}, {0, 0}, size, pos, "Label");
    auto* text = rt->gameObject().AddComponent<Text>();
    text->text = s;
    text->fontSize = fontSize;
    text->color = Color::white();
    text->alignment = TextAnchor::MiddleLeft;
    return text;
  }
  int LitIn(int x0, int y0, int x1, int y1) {
    auto px = render_->ReadPixels();
    int lit = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) lit += px[(static_cast<size_t>(y) * kWidth + x) * 4] > 128 ? 1 : 0;
    return lit;
  }
  Canvas* canvas_ = nullptr;
};

TEST_F(TextFit, AGlyphTheUiFontLacksIsDrawnFromTheFallbackFont) {
  const auto& ui = Font::Default(true);
  const auto& fallback = Font::Fallback();
  ASSERT_TRUE(ui && fallback) << "the shipped fonts";
  constexpr uint32_t kCar = 0x1F697;  // an automobile, as a player may put in a name
  EXPECT_FALSE(ui->HasGlyph(kCar));
  EXPECT_TRUE(fallback->HasGlyph(kCar));
  const Font::Glyph& car = ui->GetGlyph(kCar);
  const Font::Glyph& question = ui->GetGlyph('?');
  EXPECT_TRUE(car.visible);
  EXPECT_NE(car.advance, question.advance) << "not the question mark";
  // And it puts pixels on the screen where it stands.
  Label("\xF0\x9F\x9A\x97", {40, 40}, {100, 80}, 60);
  Frame();
  EXPECT_GT(LitIn(40, 40, 140, 120), 150);
}

TEST_F(TextFit, LongNamesInSeveralScriptsFitTheirRectangleByRenderedWidth) {
  const std::string names[] = {
      "Maximilian_the_Unstoppable_Racer",
      "Zo\xC3\xAB \xF0\x9F\x9A\x97 \xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 Extraordinaire",
      "\xD0\x90\xD0\xBB\xD0\xB5\xD0\xBA\xD1\x81\xD0\xB0\xD0\xBD\xD0\xB4\xD1\x80 \xD0\x92\xD0\xB5\xD0\xBB\xD0\xB8\xD0\xBA\xD0\xB8\xD0\xB9 "
      "\xD0\x93\xD0\xBE\xD0\xBD\xD1\x89\xD0\xB8\xD0\xBA",                                 // Cyrillic
      "\xCE\x91\xCE\xBB\xCE\xAD\xCE\xBE\xCE\xB1\xCE\xBD\xCE\xB4\xCF\x81\xCE\xBF\xCF\x82 \xCE\x9F "
      "\xCE\x9C\xCE\xAD\xCE\xB3\xCE\xB1\xCF\x82 \xCE\x9F\xCE\xB4\xCE\xB7\xCE\xB3\xCF\x8C\xCF\x82",  // Greek
      "WWWWWWWWWWWWWWWWWWWW",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Text* t = Label(name, {10, 60}, {200, 50}, 40);
    t->wrap = false;
    t->resizeTextForBestFit = true;
    t->resizeTextMinSize = 28;
    t->ellipsis = true;
    float size = 0;
    std::vector<Text::Line> lines = t->FittedLines(size);
    ASSERT_EQ(lines.size(), 1u) << "one line, never wrapped";
    EXPECT_GE(size, 28.0f);
    EXPECT_LE(lines[0].width, 200.5f) << "inside the rectangle";
    ASSERT_FALSE(lines[0].codepoints.empty());
    EXPECT_EQ(lines[0].codepoints.back(), 0x2026u) << "a long name ends with an ellipsis";
    // What stands before the dots is the name's own beginning, whole glyphs only.
    std::vector<uint32_t> whole = DecodeUtf8(name);
    std::vector<uint32_t> shown(lines[0].codepoints.begin(), lines[0].codepoints.end() - 1);
    ASSERT_LE(shown.size(), whole.size());
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), whole.begin()));
    // Nothing is drawn past the right edge.
    Frame();
    EXPECT_EQ(LitIn(212, 50, kWidth, 120), 0);
    EXPECT_GT(LitIn(10, 60, 210, 110), 100);
    Destroy(&t->gameObject());
    Frame();
  }
  // A name that fits is left whole at its size.
  Text* shortName = Label("Ann", {10, 60}, {200, 50}, 40);
  shortName->wrap = false;
  shortName->resizeTextForBestFit = true;
  shortName->ellipsis = true;
  float size = 0;
  auto lines = shortName->FittedLines(size);
  EXPECT_EQ(size, 40.0f);
  EXPECT_EQ(lines[0].codepoints, DecodeUtf8("Ann"));
}

}  // namespace
}  // namespace kelvo::testing
