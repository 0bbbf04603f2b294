// What the UI draws: images (flat, textured, rounded, with shadows and outlines) and text
// (TrueType through stb_truetype, drawn from a signed-distance glyph atlas so it stays sharp
// at any size).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/ui/rect_transform.h"

namespace kelvo {

// A TrueType font. Glyphs are rendered on first use into one shared atlas texture.
class Font {
 public:
  // Null (logged) when the file is missing or not a font.
  static std::shared_ptr<Font> Load(const std::string& path);
  // The same for a file of the game's data ("fonts/Roboto-Bold.ttf").
  static std::shared_ptr<Font> LoadData(const std::string& dataPath);
  // The shipped fonts (assets/fonts): Roboto Regular and Bold.
  static const std::shared_ptr<Font>& Default(bool bold = true);
  // The font that draws `codepoint` where another font lacks it: the script fonts (Arabic,
  // Hebrew, Devanagari, CJK) for their blocks, the symbol font (emoji, symbols) for the rest;
  // null when none has it (it then shows as "?"). `pending`: a font that may have it is not
  // there yet (the browser fetches the fallback fonts after the menu is live).
  static Font* FallbackFor(uint32_t codepoint, bool* pending = nullptr);
  // Whether this font itself has a glyph for `codepoint`.
  bool HasGlyph(uint32_t codepoint) const;

  struct Glyph {
    float u0, v0, u1, v1;  // atlas UVs
    float x0, y0, x1, y1;  // quad relative to the pen on the baseline, y up, at 1 unit/em
    float advance;         // per em
    bool visible;
  };
  const Glyph& GetGlyph(uint32_t codepoint);
  float Kerning(uint32_t a, uint32_t b) const;  // per em
  float ascent() const { return ascent_; }      // per em
  float descent() const { return descent_; }    // per em, negative
  float lineHeight() const { return ascent_ - descent_ + lineGap_; }
  // The atlas all fonts share (the overlay samples it for text).
  static const Texture2D& atlas();
  // Distance-field units per em (for outline widths).
  static float sdfUnitsPerEm();

  Font(std::vector<unsigned char> data, std::string name);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  float ascent_ = 0.8f, descent_ = -0.2f, lineGap_ = 0.0f;
};

// Base of drawable UI elements. Draw order is the hierarchy's (later siblings on top).
class Graphic : public Behaviour {
 public:
  Color color = Color::white();
  // Whether the pointer can hit this element (and is blocked by it).
  bool raycastTarget = true;
  // Multiplies `color`; buttons set it for their pressed and disabled states.
  Color transitionTint = Color::white();
  RectTransform& rectTransform() const;
  void Awake() override;
  // Adds this element's quads; `alpha` is the product of the canvas groups above it.
  virtual void Populate(OverlayBatch& batch, float alpha) = 0;
};

class Image : public Graphic {
 public:
  enum class Type { Simple, Filled };
  enum class FillMethod { Horizontal, Vertical };
  std::shared_ptr<Texture2D> sprite;  // null: plain colour
  float cornerRadius = 0.0f;          // canvas units; rounded panels and pill buttons
  // Darkens towards the bottom edge by this fraction (a raised, glossy look).
  float shade = 0.0f;
  Color outlineColor = Color::clear();  // drawn as a rim of `outlineWidth` around the shape
  float outlineWidth = 0.0f;
  Color shadowColor = Color::clear();   // a soft drop shadow behind the shape
  Vector2 shadowOffset{0, -8};
  float shadowSoftness = 16.0f;
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  float fillAmount = 1.0f;  // Filled: 0..1 of the rectangle from the left (or bottom)
  bool preserveAspect = false;
  void Populate(OverlayBatch& batch, float alpha) override;
};

enum class FontStyle { Normal, Bold };

class Text : public Graphic {
 public:
  std::string text;
  std::shared_ptr<Font> font;  // null: the default for `fontStyle`
  FontStyle fontStyle = FontStyle::Bold;
  float fontSize = 40.0f;  // canvas units per em
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool wrap = true;  // break lines at the rectangle's width (lines always break at "\n")
  float lineSpacing = 1.0f;
  // Shrinks the size (down to resizeTextMinSize) until the text fits its rectangle.
  bool resizeTextForBestFit = false;
  float resizeTextMinSize = 10.0f;
  // A line still wider than the rectangle (after any best fit) ends at its last whole glyph
  // that leaves room for "…", so nothing is drawn past the edge or cut through a glyph.
  bool ellipsis = false;
  Color outlineColor = Color::clear();
  float outlineWidth = 0.0f;  // canvas units
  Color shadowColor = Color::clear();
  Vector2 shadowOffset{0, -3};
  Text() { raycastTarget = false; }

  // Size the text needs at the current font size (width unwrapped, height wrapped).
  float preferredWidth();
  float preferredHeight();
  // The caret after `caretIndex` code points (-1: none); input fields set it.
  int caretIndex = -1;
  void Populate(OverlayBatch& batch, float alpha) override;

  struct Line {
    std::vector<uint32_t> codepoints;
    float width = 0;
  };
  // Lines after breaking at "\n" and, with `wrap`, at `maxWidth` (canvas units).
  std::vector<Line> Layout(float size, float maxWidth);
  // The lines as drawn in the current rectangle: best fit and ellipsis applied, each in the
  // order its glyphs are drawn from left to right (right-to-left runs turned round, Arabic in
  // its joined forms); `size` gets the font size used.
  std::vector<Line> FittedLines(float& size);
  Font& resolvedFont();
};

// Sets the text of a label that may be gone or was never made: nothing happens then.
// A label: a Text of `s` on a new UI object "Label" under `parent` (see MakeRect).
Text* MakeLabel(Transform* parent, const std::string& s, float size, Color c, TextAnchor align, Vector2 anchor,
                Vector2 pivot, Vector2 rectSize, Vector2 pos, FontStyle style = FontStyle::Bold);

inline void SetText(const Ref<Text>& label, const std::string& text) {
  if (Text* t = label.get()) t->text = text;
}

// UTF-8 helpers for text and input fields.
std::vector<uint32_t> DecodeUtf8(const std::string& s);
std::string EncodeUtf8(const std::vector<uint32_t>& codepoints);

}  // namespace kelvo
