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
  constexpr uint32_t kCar = 0x1F697;  // an automobile, as a player may put in a name
  Font* fallback = Font::FallbackFor(kCar);
  ASSERT_TRUE(ui && fallback) << "the shipped fonts";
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

// Names in the scripts Roboto lacks: every glyph comes from a fallback font (none is the
// question mark) and the name puts pixels on the screen.
TEST_F(TextFit, NamesInScriptsTheUiFontLacksDrawEveryGlyph) {
  const struct {
    const char* script;
    const char* name;
  } names[] = {
      {"Chinese", "\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x99"},                           // 李小龙
      {"Japanese", "\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89\xE3\x83\xAC\xE3\x83\xBC\xE3\x82\xB5\xE3\x83\xBC"},  // さくらレーサー
      {"Korean", "\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80"},                            // 김민준
      {"Arabic", "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},  // محمد سلام
      {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\x93\xD7\x95\xD7\x93"},          // שלום דוד
      {"Devanagari", "\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\x9C \xE0\xA4\x95\xE0\xA5\x81\xE0\xA4\xAE\xE0\xA4\xBE\xE0\xA4\xB0"},  // राज कुमार
  };
  const auto& ui = Font::Default(true);
  ASSERT_TRUE(ui);
  for (const auto& n : names) {
    SCOPED_TRACE(n.script);
    Text* t = Label(n.name, {10, 60}, {300, 60}, 40);
    t->wrap = false;
    float size = 0;
    std::vector<Text::Line> lines = t->FittedLines(size);
    ASSERT_EQ(lines.size(), 1u);
    const Font::Glyph question = ui->GetGlyph('?');
    for (uint32_t cp : lines[0].codepoints) {
      if (cp == ' ') continue;
      SCOPED_TRACE(cp);
      ASSERT_FALSE(ui->HasGlyph(cp)) << "a glyph Roboto lacks";
      Font* from = Font::FallbackFor(cp);
      ASSERT_NE(from, nullptr) << "a fallback font has it";
      const Font::Glyph& g = ui->GetGlyph(cp);
      // Marks draw over their letter with no advance of their own.
      EXPECT_TRUE(g.visible || g.advance == 0.0f);
      EXPECT_FALSE(g.u0 == question.u0 && g.v0 == question.v0) << "not the question mark";
    }
    Frame();
    ASSERT_LT(lines[0].width, 290.0f);
    EXPECT_GT(LitIn(10, 60, 310, 120), 200) << "the name is drawn";
    EXPECT_EQ(LitIn(10 + static_cast<int>(lines[0].width) + 8, 50, kWidth, 130), 0) << "no wider than measured";
    Destroy(&t->gameObject());
    Frame();
  }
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
      "\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x99\xE5\xA4\xA7\xE8\xB5\x9B\xE8\xBD\xA6\xE6\x89\x8B"
      "\xE5\x86\xA0\xE5\x86\x9B\xE6\x97\xA0\xE6\x95\x8C",  // Chinese
      "\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80 \xEC\x84\xB8\xEA\xB3\x84 \xEC\xB5\x9C\xEA\xB3\xA0\xEC\x9D\x98 "
      "\xEB\xA0\x88\xEC\x9D\xB4\xEC\x84\x9C",  // Korean
      "\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\x9C \xE0\xA4\x95\xE0\xA5\x81\xE0\xA4\xAE\xE0\xA4\xBE\xE0\xA4\xB0 "
      "\xE0\xA4\xB6\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xAE\xE0\xA4\xBE \xE0\xA4\xB0\xE0\xA5\x87\xE0\xA4\xB8\xE0\xA4\xB0",  // Devanagari
  };
  // Right-to-left names: cut at their start (the right side), the dots at their left end.
  const std::string rtl[] = {
      "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF \xD8\xB9\xD8\xA8\xD8\xAF \xD8\xA7\xD9\x84\xD9\x84\xD9\x87 "
      "\xD8\xA7\xD9\x84\xD8\xB3\xD8\xB1\xD9\x8A\xD8\xB9 \xD8\xAC\xD8\xAF\xD8\xA7",  // Arabic
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\x93\xD7\x95\xD7\x93 \xD7\x94\xD7\xA0\xD7\x94\xD7\x92 "
      "\xD7\x94\xD7\x9E\xD7\x94\xD7\x99\xD7\xA8 \xD7\x91\xD7\x99\xD7\x95\xD7\xAA\xD7\xA8",  // Hebrew
  };
  auto fit = [&](const std::string& name, bool rightToLeft) {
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
    if (rightToLeft) {
      EXPECT_EQ(lines[0].codepoints.front(), 0x2026u) << "the dots stand at the left, where the name goes on";
    } else {
      EXPECT_EQ(lines[0].codepoints.back(), 0x2026u) << "a long name ends with an ellipsis";
      // What stands before the dots is the name's own beginning, whole glyphs only.
      std::vector<uint32_t> whole = DecodeUtf8(name);
      std::vector<uint32_t> shown(lines[0].codepoints.begin(), lines[0].codepoints.end() - 1);
      ASSERT_LE(shown.size(), whole.size());
      EXPECT_TRUE(std::equal(shown.begin(), shown.end(), whole.begin()));
    }
    // Nothing is drawn past the right edge.
    Frame();
    EXPECT_EQ(LitIn(212, 50, kWidth, 120), 0);
    EXPECT_GT(LitIn(10, 60, 210, 110), 100);
    Destroy(&t->gameObject());
    Frame();
  };
  for (const std::string& name : names) fit(name, false);
  for (const std::string& name : rtl) fit(name, true);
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
