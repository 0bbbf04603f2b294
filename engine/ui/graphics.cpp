#include "engine/ui/graphics.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/gameobject.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/platform/compat.h"
#include "engine/platform/data_files.h"
#include "engine/ui/text_shaping.h"

namespace kelvo {

// [SECTION] UTF-8

std::vector<uint32_t> DecodeUtf8(const std::string& s) {
  // Malformed input does not fail; U+FFFD goes in where a sequence breaks. For a good one, the
  // lead byte gives the count of bytes to follow and the top bits: E2 82 AC starts with cp = 2,
  // becomes 0x82 and ends as 0x20AC.
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    int extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c >> 5) == 6) { cp = c & 0x1f; extra = 1; }
    else if ((c >> 4) == 14) { cp = c & 0x0f; extra = 2; }
    else if ((c >> 3) == 30) { cp = c & 0x07; extra = 3; }
    else { out.push_back(0xfffd); ++i; continue; }  // stray continuation byte
    // This check comes before the loop below because that loop reads up to s[i + extra] without
    // testing the size. A lone C3 at the end gives 0 + 1 >= 1 and so a single U+FFFD.
    if (i + static_cast<size_t>(extra) >= s.size() && extra > 0) {  // cut short at the end
      out.push_back(0xfffd);
      break;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cc >> 6) != 2) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Steps over the lead byte only, so the byte that broke the sequence is decoded on its own: C3
    // 41 42 gives U+FFFD, 'A', 'B'.
    if (!ok) { out.push_back(0xfffd); ++i; continue; }
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

// The reverse of DecodeUtf8, with the length chosen by the size of the value: 0x20AC is below
// 0x10000 and becomes the three bytes E2 82 AC.
std::string EncodeUtf8(const std::vector<uint32_t>& cps) {
  std::string s;
  for (uint32_t cp : cps) {
    if (cp < 0x80) s += static_cast<char>(cp);
    else if (cp < 0x800) { s += static_cast<char>(0xc0 | (cp >> 6)); s += static_cast<char>(0x80 | (cp & 0x3f)); }
    else if (cp < 0x10000) {
      s += static_cast<char>(0xe0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      s += static_cast<char>(0xf0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  return s;
}

// [SECTION] Font and glyph atlas

namespace {
constexpr int kAtlasSize = 1024;
constexpr float kBasePixelsPerEm = 48.0f;  // glyphs are rasterised at this size
// Padding and scale belong together: the outline is stored as 128 and each pixel outwards takes
// off 16, so the field reaches 0 just at the 8 pixels of padding (128 - 8 * 16). Changing one
// alone either cuts the field off or wastes its range.
constexpr int kSdfPadding = 8;
constexpr float kSdfPixelScale = 16.0f;    // distance-field steps per pixel

// Packs blocks left to right on shelves, each shelf as high as its tallest block. Positions start
// at 1 and advance by one texel more than the block, so filtering does not pick up a neighbour.
// After a 30 x 40 block at (1, 1), the next one goes to x = 32, and a new shelf would start at y =
// 42.
struct Atlas {
  Texture2D texture{kAtlasSize, kAtlasSize, Color::clear()};
  int shelfX = 1, shelfY = 1, shelfH = 0;
  uint32_t generation = 1;  // bumped when the atlas is wiped for room
  Atlas() {
    texture.name = "GlyphAtlas";
    texture.mipmaps = false;
    texture.wrapMode = TextureWrapMode::Clamp;
  }
  // Finds room for a w x h block; false when the atlas is full.
  bool Place(int w, int h, int& x, int& y) {
    if (shelfX + w + 1 > kAtlasSize) {
      shelfX = 1;
      shelfY += shelfH + 1;
      shelfH = 0;
    }
    // The width test catches a block too wide even for a fresh shelf, which the wrap above cannot
    // help with.
    if (shelfY + h + 1 > kAtlasSize || w + 2 > kAtlasSize) return false;
    x = shelfX;
    y = shelfY;
    shelfX += w + 1;
    shelfH = std::max(shelfH, h);
    return true;
  }
  void Wipe() {
    std::fill(texture.mutablePixels().begin(), texture.mutablePixels().end(), 0);
    shelfX = shelfY = 1;
    shelfH = 0;
    // Fonts compare this number in GetGlyph and drop glyphs whose UVs point at the wiped texels.
    ++generation;
    texture.Apply();
  }
};
Atlas& SharedAtlas() {
  static Atlas atlas;
  return atlas;
}
}  // namespace

// stb_truetype's `info` points into `data` rather than copying it, so the bytes have to stay in
// place and unchanged for as long as the font is used.
struct Font::Impl {
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
  std::string name;
  float emScale = 0;  // font units -> em
  float pixelScale = 0;
  std::unordered_map<uint32_t, Glyph> glyphs;
  // Kerning by (first << 32 | second): stb looks pairs up in the font's tables each time,
  // which dominated laying out long lists.
  std::unordered_map<uint64_t, float> kerning;
  // Starts at 0 while the atlas starts at 1, so the first GetGlyph always synchronises the two.
  uint32_t atlasGeneration = 0;
};

Font::Font(std::vector<unsigned char> data, std::string name) : impl_(std::make_unique<Impl>()) {
  // The bytes move to their final home before stbtt_InitFont sees them, since it keeps the pointer
  // it is given.
  impl_->data = std::move(data);
  impl_->name = std::move(name);
  if (impl_->data.empty() || !stbtt_InitFont(&impl_->info, impl_->data.data(), stbtt_GetFontOffsetForIndex(impl_->data.data(), 0))) {
    KLOG_ERROR("font %s: not a TrueType font", impl_->name.c_str());
    // A null impl_ marks an unusable font. Load and LoadData turn it into a null pointer, while
    // GetGlyph and Kerning test for it, and the default ascent and descent from the class stay in
    // force.
    impl_.reset();
    return;
  }
  // A scale for an em of 1 pixel turns font units straight into ems, so metrics and advances only
  // need multiplying by the text size later.
  impl_->emScale = stbtt_ScaleForMappingEmToPixels(&impl_->info, 1.0f);
  impl_->pixelScale = stbtt_ScaleForMappingEmToPixels(&impl_->info, kBasePixelsPerEm);
  int asc = 0, desc = 0, gap = 0;
  stbtt_GetFontVMetrics(&impl_->info, &asc, &desc, &gap);
  ascent_ = static_cast<float>(asc) * impl_->emScale;
  descent_ = static_cast<float>(desc) * impl_->emScale;
  lineGap_ = static_cast<float>(gap) * impl_->emScale;
}

// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares that type.
Font::~Font() = default;

std::shared_ptr<Font> Font::Load(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(path, bytes, error)) {
    KLOG_ERROR("font: %s", error.c_str());
    return nullptr;
  }
  auto f = std::make_shared<Font>(std::move(bytes), path);
  if (!f->impl_) return nullptr;
  return f;
}

std::shared_ptr<Font> Font::LoadData(const std::string& dataPath) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!DataFiles::Read(dataPath, bytes, error)) {
    KLOG_ERROR("font: %s", error.c_str());
    return nullptr;
  }
  auto f = std::make_shared<Font>(std::move(bytes), dataPath);
  if (!f->impl_) return nullptr;
  return f;
}

// Both fonts are loaded on the first call, whichever is asked for, and kept until the program
// ends. A missing regular font is replaced by the bold one; the result can still be null, which
// resolvedFont checks.
const std::shared_ptr<Font>& Font::Default(bool bold) {
  static const std::shared_ptr<Font> boldFont = LoadData("fonts/Roboto-Bold.ttf");
  static const std::shared_ptr<Font> regular = LoadData("fonts/Roboto-Regular.ttf");
  return bold || !regular ? boldFont : regular;
}

namespace {
// A font the lookup falls back on for glyphs the UI font lacks, asked only about its blocks
// (none: any code point), so a name in one script never loads another script's font.
struct FallbackFont {
  FallbackFont(const char* p, std::vector<std::pair<uint32_t, uint32_t>> b, const char* fetched = "")
      : path(p), blocks(std::move(b)), onDemand(fetched) {}
  const char* path;
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  // The browser fetches this one only when a glyph first needs it (its size would burden
  // every first visit); empty: it comes with the rest of the data.
  const char* onDemand;
  std::shared_ptr<Font> font;
  bool warned = false;
  bool Serves(uint32_t cp) const {
    if (blocks.empty()) return true;
    for (auto [first, last] : blocks)
      if (cp >= first && cp <= last) return true;
    return false;
  }
};

std::vector<FallbackFont>& FallbackChain() {
  // Script fonts first (each only for its blocks), the symbol font for everything else.
  static std::vector<FallbackFont> chain = {
      {"fonts/NotoSansArabic-Bold.ttf", {{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}}},
      {"fonts/NotoSansHebrew-Bold.ttf", {{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}}},
      {"fonts/NotoSansDevanagari-Bold.ttf", {{0x0900, 0x097F}, {0xA8E0, 0xA8FF}, {0x1CD0, 0x1CFF}}},
      {"fonts/DroidSansFallback.ttf",
       {{0x1100, 0x11FF}, {0x2E80, 0x2FDF}, {0x3000, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA960, 0xA97F}, {0xAC00, 0xD7FF},
        {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFFEF}, {0x20000, 0x2FFFF}},
       "cjk"},
      {"fonts/Symbola.ttf", {}},
  };
  return chain;
}

// The chain's font at `entry`, loaded on first use; null while it is not there. Looked for
// again while missing: the browser fetches some of them after the menu is live.
Font* FallbackLoaded(FallbackFont& entry) {
  if (entry.font) return entry.font.get();
  if (DataFiles::Exists(entry.path)) {
    entry.font = Font::LoadData(entry.path);
  } else {
    if (*entry.onDemand) FetchDataPackage(entry.onDemand);
    if (!entry.warned) {
      entry.warned = true;
      KLOG_WARN("font: %s is not there (yet); the glyphs it draws show as \"?\"", entry.path);
    }
  }
  return entry.font.get();
}
}  // namespace

Font* Font::FallbackFor(uint32_t cp, bool* pending) {
  if (pending) *pending = false;
  for (FallbackFont& entry : FallbackChain()) {
    if (!entry.Serves(cp)) continue;
    Font* f = FallbackLoaded(entry);
    if (!f) {
      if (pending) *pending = true;
      continue;
    }
    if (f->HasGlyph(cp)) return f;
  }
  return nullptr;
}

bool Font::HasGlyph(uint32_t cp) const {
  return impl_ && stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(cp)) != 0;
}

const Texture2D& Font::atlas() { return SharedAtlas().texture; }
// Converts ems to the 0..1 range of a stored texel: 48 pixels per em times 16 steps per pixel,
// over 255, is about 3.01.
float Font::sdfUnitsPerEm() { return kBasePixelsPerEm * kSdfPixelScale / 255.0f; }

const Font::Glyph& Font::GetGlyph(uint32_t cp) {
  static const Glyph kEmpty{0, 0, 0, 0, 0, 0, 0, 0, 0.3f, false};
  if (!impl_) return kEmpty;
  Atlas& atlas = SharedAtlas();
  if (impl_->atlasGeneration != atlas.generation) {
    impl_->glyphs.clear();
    impl_->atlasGeneration = atlas.generation;
  }
  auto it = impl_->glyphs.find(cp);
  if (it != impl_->glyphs.end()) return it->second;
  stbtt_fontinfo& info = impl_->info;
  int index = stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
  if (index == 0 && cp != 0xfffd && cp != '?') {
    // Missing from the font: a fallback's glyph (same em units, same atlas), else a
    // question mark rather than nothing; not kept while a font that may have it is still to
    // come, so the glyph shows once it is there.
    bool pending = false;
    Font* fallback = FallbackFor(cp, &pending);
    if (fallback && fallback != this) return impl_->glyphs[cp] = fallback->GetGlyph(cp);
    if (pending) return GetGlyph('?');
    return impl_->glyphs[cp] = GetGlyph('?');
  }
  int adv = 0, lsb = 0;
  stbtt_GetGlyphHMetrics(&info, index, &adv, &lsb);
  Glyph g{};
  g.advance = static_cast<float>(adv) * impl_->emScale;
  int w = 0, h = 0, xoff = 0, yoff = 0;
  unsigned char* sdf = stbtt_GetGlyphSDF(&info, impl_->pixelScale, index, kSdfPadding, 128,
                                         kSdfPixelScale, &w, &h, &xoff, &yoff);
  if (sdf && w > 0 && h > 0) {
    int ax = 0, ay = 0;
    if (!atlas.Place(w, h, ax, ay)) {
      KLOG_INFO("glyph atlas full: starting it again");
      atlas.Wipe();
      impl_->glyphs.clear();
      impl_->atlasGeneration = atlas.generation;
      atlas.Place(w, h, ax, ay);
    }
    auto& px = atlas.texture.mutablePixels();
    for (int r = 0; r < h; ++r) {
      // The bitmap is top row first; the atlas keeps the bottom row first.
      const int dstRow = ay + (h - 1 - r);
      for (int c = 0; c < w; ++c) {
        uint8_t v = sdf[r * w + c];
        uint8_t* p = &px[(static_cast<size_t>(dstRow) * kAtlasSize + static_cast<size_t>(ax + c)) * 4];
        p[0] = p[1] = p[2] = p[3] = v;
      }
    }
    atlas.texture.Apply();
    const float inv = 1.0f / kBasePixelsPerEm;
    g.u0 = static_cast<float>(ax) / kAtlasSize;
    g.u1 = static_cast<float>(ax + w) / kAtlasSize;
    g.v0 = static_cast<float>(ay) / kAtlasSize;
    g.v1 = static_cast<float>(ay + h) / kAtlasSize;
    g.x0 = static_cast<float>(xoff) * inv;
    g.x1 = static_cast<float>(xoff + w) * inv;
    g.y1 = static_cast<float>(-yoff) * inv;
    g.y0 = static_cast<float>(-yoff - h) * inv;
    g.visible = true;
  }
  if (sdf) stbtt_FreeSDF(sdf, nullptr);
  return impl_->glyphs[cp] = g;
}

float Font::Kerning(uint32_t a, uint32_t b) const {
  if (!impl_) return 0;
  // The order of the pair matters, so `a` takes the upper 32 bits: 0x41 then 0x56 gives
  // 0x0000004100000056. Entries do not depend on the atlas and survive a wipe.
  const uint64_t key = (static_cast<uint64_t>(a) << 32) | b;
  auto it = impl_->kerning.find(key);
  if (it != impl_->kerning.end()) return it->second;
  const float k = static_cast<float>(stbtt_GetCodepointKernAdvance(&impl_->info, static_cast<int>(a), static_cast<int>(b))) *
                  impl_->emScale;
  return impl_->kerning[key] = k;
}

// [SECTION] Quads

namespace {
uint8_t Byte(float v) { return static_cast<uint8_t>(Mathf::Clamp01(v) * 255.0f + 0.5f); }

// The lengths of the matrix's first two columns are the scales along the element's own axes, so
// pixel sizes come out right for rotated elements as well.
struct Frame2D {
  glm::mat4 m;
  float sx, sy;  // canvas units -> pixels along the element's axes
  explicit Frame2D(const Transform& t) : m(t.localToWorldMatrix()) {
    sx = glm::length(glm::vec3(m[0]));
    sy = glm::length(glm::vec3(m[1]));
  }
  void Point(float x, float y, OverlayVertex& v) const {
    glm::vec4 p = m * glm::vec4(x, y, 0, 1);
    v.x = p.x;
    v.y = p.y;
  }
};

// One quad from local (x0,y0)-(x1,y1) with uvs and shape coordinates.
void EmitQuad(OverlayBatch& batch, const Frame2D& f, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
              float v1, Color top, Color bottom, float mode, float radius = 0, float soft = 0, float hw = 0, float hh = 0,
              float lx0 = 0, float ly0 = 0, float lx1 = 0, float ly1 = 0) {
  // Corners run bottom left, top left, top right, bottom right; the colour choice below relies on
  // it, as corners 1 and 2 are the top ones. Callers pass mode 0 for plain or textured quads, 1
  // for glyphs and 2 for rounded shapes.
  OverlayVertex q[4];
  const float xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y1, y0};
  const float us[4] = {u0, u0, u1, u1}, vs[4] = {v0, v1, v1, v0};
  const float lxs[4] = {lx0, lx0, lx1, lx1}, lys[4] = {ly0, ly1, ly1, ly0};
  for (int i = 0; i < 4; ++i) {
    OverlayVertex& v = q[i];
    f.Point(xs[i], ys[i], v);
    v.u = us[i];
    v.v = vs[i];
    const Color& c = (i == 1 || i == 2) ? top : bottom;
    v.r = Byte(c.r);
    v.g = Byte(c.g);
    v.b = Byte(c.b);
    v.a = Byte(c.a);
    v.lx = lxs[i];
    v.ly = lys[i];
    v.hw = hw;
    v.hh = hh;
    v.radius = radius;
    v.soft = soft;
    v.mode = mode;
  }
  batch.AddQuad(q);
}

// A rounded rectangle (in pixels for the distance maths), grown by `grow` canvas units on
// every side; `soft` is the edge blur in pixels.
void EmitRounded(OverlayBatch& batch, const Frame2D& f, Rect r, float grow, float radius, float softPx, Color top,
                 Color bottom, float fill = 1.0f, bool vertical = false, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
  const float margin = softPx / std::max(std::min(f.sx, f.sy), 1e-4f);  // room for the blur, canvas units
  Rect g{r.x - grow, r.y - grow, r.width + 2 * grow, r.height + 2 * grow};
  const float hw = g.width * 0.5f * f.sx, hh = g.height * 0.5f * f.sy;
  // Adding `grow` keeps an outline's corners concentric with the shape: radius 12 grown by 4 gives
  // 16. Capping at the half sizes makes an oversized radius a pill, so 200 x 60 pixels gets at
  // most 30.
  const float rad = std::min({(radius + grow) * std::min(f.sx, f.sy), hw, hh});
  float x0 = g.x - margin, y0 = g.y - margin, x1 = g.x + g.width + margin, y1 = g.y + g.height + margin;
  // A partial fill moves only the quad's edge, without blur margin there. The shape coordinates
  // below still refer to the full rectangle, so the start keeps its rounded corners and the cut is
  // straight: 0.25 of a width of 200 ends 50 units in.
  if (fill < 1.0f) {
    if (vertical)
      y1 = g.y + g.height * std::max(fill, 0.0f);
    else
      x1 = g.x + g.width * std::max(fill, 0.0f);
  }
  auto lx = [&](float x) { return (x - (g.x + g.width * 0.5f)) * f.sx; };
  auto ly = [&](float y) { return (y - (g.y + g.height * 0.5f)) * f.sy; };
  // UVs are measured against the ungrown rectangle, so they run slightly past 0..1 in the margin
  // instead of squeezing the sprite.
  auto u = [&](float x) { return u0 + (u1 - u0) * (x - r.x) / std::max(r.width, 1e-4f); };
  auto v = [&](float y) { return v0 + (v1 - v0) * (y - r.y) / std::max(r.height, 1e-4f); };
  EmitQuad(batch, f, x0, y0, x1, y1, u(x0), v(y0), u(x1), v(y1), top, bottom, 2.0f, rad, std::max(softPx, 0.5f), hw, hh,
           lx(x0), ly(y0), lx(x1), ly(y1));
}

Color Faded(Color c, float alpha) { return {c.r, c.g, c.b, c.a * alpha}; }
}  // namespace

// [SECTION] Graphic and Image

void Graphic::Awake() {
  // Every UI element needs its rectangle; make it now rather than while drawing.
  if (!GetComponent<RectTransform>()) gameObject().AddComponent<RectTransform>();
}

// Adds the rectangle if it is absent, so the reference is valid even when this is called before
// Awake.
RectTransform& Graphic::rectTransform() const {
  auto* rt = GetComponent<RectTransform>();
  if (!rt) rt = gameObject().AddComponent<RectTransform>();
  return *rt;
}

void Image::Populate(OverlayBatch& batch, float alpha) {
  Rect r = rectTransform().rect();
  if (r.width <= 0 || r.height <= 0) return;
  const Frame2D f(transform());
  // Shrinks the longer side and centres the rest: a square sprite in a 300 x 100 rectangle gets w
  // = 100 and moves right by 100. The shadow and outline below use the reduced rectangle too.
  if (preserveAspect && sprite && sprite->height() > 0) {
    float aspect = static_cast<float>(sprite->width()) / static_cast<float>(sprite->height());
    if (r.width / r.height > aspect) {
      float w = r.height * aspect;
      r.x += (r.width - w) * 0.5f;
      r.width = w;
    } else {
      float h = r.width / aspect;
      r.y += (r.height - h) * 0.5f;
      r.height = h;
    }
  }
  Color c = color * transitionTint;
  c.a *= alpha;
  if (c.a <= 0.0f) return;
  const float fill = type == Type::Filled ? Mathf::Clamp01(fillAmount) : 1.0f;
  if (fill <= 0.0f) return;
  const bool vertical = fillMethod == FillMethod::Vertical;
  // Shadow and outline are plain colour, so the sprite is bound only after them. Each layer covers
  // the one before: the outline is a complete larger shape, and the body drawn over it leaves just
  // the rim.
  batch.SetTexture(nullptr);
  if (shadowColor.a > 0.0f) {
    Frame2D shifted = f;
    // Shifting in local space lets the offset turn and scale with the element. A translation
    // leaves the axis lengths alone, so the copied sx and sy still hold.
    shifted.m = glm::translate(f.m, glm::vec3(shadowOffset.x, shadowOffset.y, 0));
    Color s = Faded(shadowColor, alpha * (color.a * transitionTint.a));
    EmitRounded(batch, shifted, r, 0, cornerRadius, shadowSoftness * 0.5f * std::min(f.sx, f.sy), s, s);
  }
  if (outlineColor.a > 0.0f && outlineWidth > 0.0f) {
    Color o = Faded(outlineColor * transitionTint, alpha);
    EmitRounded(batch, f, r, outlineWidth, cornerRadius, 0.75f, o, o);
  }
  batch.SetTexture(sprite.get());
  Color bottom = {c.r * (1.0f - shade), c.g * (1.0f - shade), c.b * (1.0f - shade), c.a};
  if (vertical && fill < 1.0f) bottom = c;  // a vertical gauge keeps one colour
  if (cornerRadius > 0.0f) {
    EmitRounded(batch, f, r, 0, cornerRadius, 0.75f, c, bottom, fill, vertical);
  } else {
    float x1 = vertical ? r.x + r.width : r.x + r.width * fill;
    float y1 = vertical ? r.y + r.height * fill : r.y + r.height;
    // The UVs are cut by the same fraction as the quad, so a filled sprite is cropped rather than
    // squashed.
    float u1 = vertical ? 1.0f : fill, v1 = vertical ? fill : 1.0f;
    EmitQuad(batch, f, r.x, r.y, x1, y1, 0, 0, u1, v1, c, bottom, 0.0f);
  }
}

// [SECTION] Text

Font& Text::resolvedFont() {
  if (font) return *font;
  if (const auto& f = Font::Default(fontStyle == FontStyle::Bold)) return *f;
  // No font shipped (logged at load): text takes no room and draws nothing.
  static Font none({}, "none");
  return none;
}

std::vector<Text::Line> Text::Layout(float size, float maxWidth) {
  Font& f = resolvedFont();
  std::vector<Line> lines(1);
  // Arabic in its joined forms; no lam-alef ligature while a field is edited, so its caret
  // still counts the code points typed.
  const std::vector<uint32_t> cps = JoinArabic(DecodeUtf8(text), caretIndex < 0);
  auto advance = [&](uint32_t prev, uint32_t cp) {
    return (f.GetGlyph(cp).advance + (prev ? f.Kerning(prev, cp) : 0.0f)) * size;
  };
  size_t lastSpace = SIZE_MAX;  // index in the current line's codepoints
  for (uint32_t cp : cps) {
    if (cp == '\r') continue;
    if (cp == '\n') {
      lines.emplace_back();
      lastSpace = SIZE_MAX;
      continue;
    }
    Line& line = lines.back();
    uint32_t prev = line.codepoints.empty() ? 0 : line.codepoints.back();
    float w = advance(prev, cp);
    if (wrap && maxWidth > 0 && line.width + w > maxWidth && !line.codepoints.empty() && cp != ' ') {
      Line next;
      if (lastSpace != SIZE_MAX) {
        // Move the last word down; the space it followed goes.
        next.codepoints.assign(line.codepoints.begin() + static_cast<long>(lastSpace) + 1, line.codepoints.end());
        line.codepoints.resize(lastSpace);
      }
      auto measure = [&](Line& l) {
        l.width = 0;
        for (size_t i = 0; i < l.codepoints.size(); ++i) l.width += advance(i ? l.codepoints[i - 1] : 0, l.codepoints[i]);
      };
      measure(line);
      measure(next);
      lines.push_back(std::move(next));
      lastSpace = SIZE_MAX;
      Line& cur = lines.back();
      uint32_t p2 = cur.codepoints.empty() ? 0 : cur.codepoints.back();
      cur.width += advance(p2, cp);
      cur.codepoints.push_back(cp);
      continue;
    }
    if (cp == ' ') lastSpace = line.codepoints.size();
    line.width += w;
    line.codepoints.push_back(cp);
  }
  return lines;
}

float Text::preferredWidth() {
  float w = 0;
  bool saved = wrap;
  wrap = false;
  for (auto& l : Layout(fontSize, 0)) w = std::max(w, l.width);
  wrap = saved;
  return w;
}

float Text::preferredHeight() {
  auto lines = Layout(fontSize, rectTransform().rect().width);
  return static_cast<float>(lines.size()) * resolvedFont().lineHeight() * fontSize * lineSpacing;
}

std::vector<Text::Line> Text::FittedLines(float& size) {
  const Rect r = rectTransform().rect();
  Font& f = resolvedFont();
  size = fontSize;
  std::vector<Line> lines = Layout(size, r.width);
  auto fits = [&](const std::vector<Line>& ls, float s) {
    float h = static_cast<float>(ls.size()) * f.lineHeight() * s * lineSpacing;
    if (h > r.height + 0.5f) return false;
    for (auto& l : ls)
      if (l.width > r.width + 0.5f) return false;
    return true;
  };
  if (resizeTextForBestFit) {
    while (size > resizeTextMinSize && !fits(lines, size)) {
      size = std::max(resizeTextMinSize, size - std::max(1.0f, size * 0.05f));
      lines = Layout(size, r.width);
    }
  }
  if (ellipsis) {
    constexpr uint32_t kEllipsis = 0x2026;
    const float dots = f.GetGlyph(kEllipsis).advance * size;
    auto advance = [&](uint32_t prev, uint32_t cp) {
      return (f.GetGlyph(cp).advance + (prev ? f.Kerning(prev, cp) : 0.0f)) * size;
    };
    for (Line& l : lines) {
      if (l.width <= r.width + 0.5f) continue;
      // Whole glyphs from the start while they leave room for the dots.
      Line cut;
      for (uint32_t cp : l.codepoints) {
        const float w = advance(cut.codepoints.empty() ? 0 : cut.codepoints.back(), cp);
        if (cut.width + w + dots > r.width + 0.5f) break;
        cut.width += w;
        cut.codepoints.push_back(cp);
      }
      while (!cut.codepoints.empty() && cut.codepoints.back() == ' ') {
        cut.codepoints.pop_back();
        cut.width = 0;
        for (size_t i = 0; i < cut.codepoints.size(); ++i)
          cut.width += advance(i ? cut.codepoints[i - 1] : 0, cut.codepoints[i]);
      }
      cut.codepoints.push_back(kEllipsis);
      cut.width += dots;
      l = std::move(cut);
    }
  }
  // Drawn left to right: right-to-left runs turned round (kerning then pairs other glyphs).
  for (Line& l : lines) {
    std::vector<uint32_t> visual = VisualOrder(l.codepoints);
    if (visual == l.codepoints) continue;
    l.codepoints = std::move(visual);
    l.width = 0;
    for (size_t i = 0; i < l.codepoints.size(); ++i)
      l.width += (f.GetGlyph(l.codepoints[i]).advance + (i ? f.Kerning(l.codepoints[i - 1], l.codepoints[i]) : 0.0f)) * size;
  }
  return lines;
}

void Text::Populate(OverlayBatch& batch, float alpha) {
  if (text.empty() && caretIndex < 0) return;
  const Rect r = rectTransform().rect();
  Font& f = resolvedFont();
  float size = fontSize;
  std::vector<Line> lines = FittedLines(size);
  const Frame2D frame(transform());
  const float lineH = f.lineHeight() * size * lineSpacing;
  const float totalH = static_cast<float>(lines.size()) * lineH;
  const int row = static_cast<int>(alignment) / 3, col = static_cast<int>(alignment) % 3;
  float top = row == 0 ? r.y + r.height : (row == 1 ? r.y + r.height * 0.5f + totalH * 0.5f : r.y + totalH);
  // Half the line gap above the first line keeps single lines visually centred.
  top -= (lineH - (f.ascent() - f.descent()) * size) * 0.5f;
  Color c = color * transitionTint;
  c.a *= alpha;
  batch.SetTexture(nullptr);
  const float perUnit = Font::sdfUnitsPerEm() / std::max(size, 1e-3f);  // distance units per canvas unit
  struct Pass {
    Color color;
    Vector2 offset;
    float grow;
  };
  std::vector<Pass> passes;
  const float outline = outlineColor.a > 0 ? outlineWidth * perUnit : 0.0f;
  if (shadowColor.a > 0) passes.push_back({Faded(shadowColor, alpha * transitionTint.a), shadowOffset, outline});
  if (outline > 0) passes.push_back({Faded(outlineColor, alpha * transitionTint.a), {}, outline});
  passes.push_back({c, {}, 0.0f});
  for (const Pass& pass : passes) {
    if (pass.color.a <= 0.0f) continue;
    for (size_t li = 0; li < lines.size(); ++li) {
      const Line& line = lines[li];
      float x = col == 0 ? r.x : (col == 1 ? r.x + (r.width - line.width) * 0.5f : r.x + r.width - line.width);
      float baseline = top - f.ascent() * size - static_cast<float>(li) * lineH;
      uint32_t prev = 0;
      for (uint32_t cp : line.codepoints) {
        if (prev) x += f.Kerning(prev, cp) * size;
        const Font::Glyph& g = f.GetGlyph(cp);
        if (g.visible)
          EmitQuad(batch, frame, x + g.x0 * size + pass.offset.x, baseline + g.y0 * size + pass.offset.y,
                   x + g.x1 * size + pass.offset.x, baseline + g.y1 * size + pass.offset.y, g.u0, g.v0, g.u1, g.v1,
                   pass.color, pass.color, 1.0f, std::min(pass.grow, 0.45f), 0.0f);
        x += g.advance * size;
        prev = cp;
      }
    }
  }
  if (caretIndex >= 0 && std::fmod(Time::unscaledTime(), 1.0f) < 0.55f) {
    // The caret stands after the `caretIndex`-th code point of the laid-out text.
    int remaining = caretIndex;
    size_t li = 0;
    float cx = 0;
    for (li = 0; li < lines.size(); ++li) {
      int n = static_cast<int>(lines[li].codepoints.size());
      if (remaining <= n || li + 1 == lines.size()) {
        uint32_t prev = 0;
        for (int i = 0; i < std::min(remaining, n); ++i) {
          uint32_t cp = lines[li].codepoints[static_cast<size_t>(i)];
          cx += (f.GetGlyph(cp).advance + (prev ? f.Kerning(prev, cp) : 0.0f)) * size;
          prev = cp;
        }
        break;
      }
      remaining -= n;
    }
    li = std::min(li, lines.size() - 1);
    const Line& line = lines[li];
    float x = (col == 0 ? r.x : (col == 1 ? r.x + (r.width - line.width) * 0.5f : r.x + r.width - line.width)) + cx;
    float baseline = top - f.ascent() * size - static_cast<float>(li) * lineH;
    const float w = std::max(2.0f, size * 0.06f);
    EmitQuad(batch, frame, x, baseline + f.descent() * size * 0.6f, x + w, baseline + f.ascent() * size * 0.9f, 0, 0, 1, 1,
             c, c, 0.0f);
  }
}

Text* MakeLabel(Transform* parent, const std::string& s, float size, Color c, TextAnchor align, Vector2 anchor,
                Vector2 pivot, Vector2 rectSize, Vector2 pos, FontStyle style) {
  auto* rt = MakeRect(parent, "Label", anchor, pivot, rectSize, pos);
  auto* t = rt->gameObject().AddComponent<Text>();
  t->text = s;
  t->fontSize = size;
  t->color = c;
  t->alignment = align;
  t->fontStyle = style;
  return t;
}

}  // namespace kelvo
