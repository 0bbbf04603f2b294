#include "content/ui_kit.h"

#include <cmath>
#include <vector>

#include "engine/core/gameobject.h"
#include "engine/render/texture.h"

using namespace kelvo;

namespace content {

Image* AddPanel(RectTransform* rt, Color c, float radius, bool shadow) {
  auto* img = rt->gameObject().AddComponent<Image>();
  img->color = c;
  img->cornerRadius = radius;
  if (shadow) {
    // These are only starting values: a caller can overwrite them on the returned image, as the
    // pill button does.
    img->shadowColor = Color(0.05f, 0.1f, 0.2f, 0.28f);
    img->shadowOffset = {0, -10};
    img->shadowSoftness = 28;
  }
  return img;
}

Text* FitOneLine(Text* t, float minScale) {
  t->wrap = false;
  t->resizeTextForBestFit = true;
  t->resizeTextMinSize = t->fontSize * minScale;
  t->ellipsis = true;
  return t;
}

Button* MakePillButton(Transform* parent, const std::string& caption, Color c, Vector2 anchor, Vector2 size, Vector2 pos,
                       float fontSize) {
  auto* rt = MakeRect(parent, "Button", anchor, {0.5f, 0.5f}, size, pos);
  auto* img = AddPanel(rt, c, size.y * 0.5f);
  img->shade = 0.18f;
  img->shadowOffset = {0, -8};
  img->shadowSoftness = 18;
  img->shadowColor = Color(c.r * 0.3f, c.g * 0.3f, c.b * 0.35f, 0.45f);
  auto* b = rt->gameObject().AddComponent<Button>();
  b->pressedScale = 0.95f;
  auto* t = MakeLabel(&rt->transform(), caption, fontSize, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
                      {0.5f, 0.5f}, size, {0, 2});
  t->shadowColor = palette::kTextShadow;
  t->shadowOffset = {0, -3};
  return b;
}

void AddSkyBackdrop(Transform* canvas) {
  auto* sky = MakeRect(canvas, "Background", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  // Stretching makes the sky fill the canvas, so the zero size passed above does not matter.
  sky->Stretch();
  auto* skyImage = sky->gameObject().AddComponent<Image>();
  skyImage->color = Color::Hex(0x6cc2ff);
  skyImage->shade = 0.35f;
  // Positions are centres measured from the canvas centre. The first hill's top is at -560 + 520 /
  // 2 = -300 and the second's at -600 + 560 / 2 = -320, so both stay in the lower half.
  const struct {
    float x, y, w, h;
    Color c;
  } hills[] = {
      {-520, -560, 1500, 520, Color::Hex(0x63b957)},
      {560, -600, 1700, 560, Color::Hex(0x4fa04a)},
  };
  for (const auto& h : hills) {
    auto* hill = MakeRect(canvas, "Hill", {0.5f, 0.5f}, {0.5f, 0.5f}, {h.w, h.h}, {h.x, h.y});
    auto* img = hill->gameObject().AddComponent<Image>();
    img->color = h.c;
    img->cornerRadius = h.h * 0.5f;
  }
}

// A five-pointed star, anti-aliased, for level ratings.
std::shared_ptr<Texture2D> StarTexture() {
  static std::shared_ptr<Texture2D> tex;
  // Callers get the same texture object, so changing its pixels or wrap mode changes it for every
  // user.
  if (tex) return tex;
  const int n = 64;
  tex = std::make_shared<Texture2D>(n, n, Color::clear());
  tex->wrapMode = TextureWrapMode::Clamp;
  std::vector<Vector2> poly;
  // Ten corners, 36 degrees apart, alternate between the outer radius 0.48 and the inner 0.2. They
  // start straight up: i = 0 gives (0.5, 0.96), in fractions of the texture's size.
  for (int i = 0; i < 10; ++i) {
    float a = Mathf::PI * 0.5f + static_cast<float>(i) * Mathf::PI / 5.0f;
    float r = (i % 2 == 0) ? 0.48f : 0.2f;
    poly.emplace_back(0.5f + std::cos(a) * r, 0.48f + std::sin(a) * r);
  }
  // Even-odd test: counts the edges crossed by a ray from p towards larger x, and an odd count
  // means inside. The first condition also skips horizontal edges, so the division never has a
  // zero divisor.
  auto inside = [&](Vector2 p) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
      if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
          p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
        in = !in;
    return in;
  };
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Each pixel takes 16 samples at the centres of a 4 x 4 grid, and the share inside becomes
      // alpha: 8 hits give 0.5. The colour stays white even at alpha 0, so filtering does not
      // darken the edges.
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          hits += inside({(static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4.0f) / n,
                          (static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4.0f) / n});
      tex->SetPixel(x, y, Color(1, 1, 1, static_cast<float>(hits) / 16.0f));
    }
  tex->Apply();
  return tex;
}

// A slider drawn as a rounded track with a fill and a round handle; with whole numbers
// from 0 to 1 it is an on/off switch.
Slider* MakeSlider(Transform* parent, Vector2 pos, Vector2 size, float value, bool asSwitch) {
  auto* rt = MakeRect(parent, asSwitch ? "Switch" : "Slider", {0, 1}, {0, 0.5f}, size, pos);
  auto* track = AddPanel(rt, palette::kTrack, size.y * 0.5f, false);
  track->outlineColor = Color::Hex(0xc9d2df);
  track->outlineWidth = 2;
  auto* fillArea = CreateUIObject("Fill Area", &rt->transform())->GetComponent<RectTransform>();
  fillArea->Stretch();
  auto* fill = CreateUIObject("Fill", &fillArea->transform())->GetComponent<RectTransform>();
  fill->Stretch();
  auto* fillImg = AddPanel(fill, asSwitch ? palette::kPlay : palette::kBlue, size.y * 0.5f, false);
  // Neither the fill nor the knob takes raycasts, which leaves the track, on the slider's own
  // object, to receive the pointer.
  fillImg->raycastTarget = false;
  auto* handleArea = CreateUIObject("Handle Area", &rt->transform())->GetComponent<RectTransform>();
  // The inset of half the track's height keeps the knob's centre off the rounded ends. With a
  // height of 40 the inset is 20 and the knob 48 wide, so it overhangs the end by 4.
  handleArea->Stretch(size.y * 0.5f, 0, size.y * 0.5f, 0);
  auto* handle = CreateUIObject("Handle", &handleArea->transform())->GetComponent<RectTransform>();
  handle->SetSizeDelta({size.y + 8, 8});
  auto* knob = AddPanel(handle, Color::white(), (size.y + 8) * 0.5f);
  knob->shadowSoftness = 10;
  knob->shadowOffset = {0, -3};
  knob->raycastTarget = false;
  auto* s = rt->gameObject().AddComponent<Slider>();
  s->fillRect = fill;
  s->handleRect = handle;
  s->wholeNumbers = asSwitch;
  // Set last, once the rects and whole-number mode are in place, and without notifying, so that
  // building a screen does not look like a change made by the player.
  s->SetValueWithoutNotify(value);
  return s;
}

}  // namespace content
