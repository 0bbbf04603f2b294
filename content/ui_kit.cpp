#include "content/ui_kit.h"

#include "engine/core/gameobject.h"

using namespace kelvo;

namespace content {

RectTransform* MakeRect(Transform* parent, const char* name, Vector2 anchor, Vector2 pivot, Vector2 size, Vector2 pos) {
  auto* rt = CreateUIObject(name, parent)->GetComponent<RectTransform>();
  rt->SetAnchors(anchor, anchor);
  rt->SetPivot(pivot);
  rt->SetSizeDelta(size);
  rt->SetAnchoredPosition(pos);
  return rt;
}

Image* AddPanel(RectTransform* rt, Color c, float radius, bool shadow) {
  auto* img = rt->gameObject().AddComponent<Image>();
  img->color = c;
  img->cornerRadius = radius;
  if (shadow) {
    img->shadowColor = Color(0.05f, 0.1f, 0.2f, 0.28f);
    img->shadowOffset = {0, -10};
    img->shadowSoftness = 28;
  }
  return img;
}

Text* MakeLabel(Transform* parent, const std::string& s, float size, Color c, TextAnchor align, Vector2 anchor, Vector2 pivot,
                Vector2 rectSize, Vector2 pos, FontStyle style) {
  auto* rt = MakeRect(parent, "Label", anchor, pivot, rectSize, pos);
  auto* t = rt->gameObject().AddComponent<Text>();
  t->text = s;
  t->fontSize = size;
  t->color = c;
  t->alignment = align;
  t->fontStyle = style;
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
  t->shadowColor = Color(0, 0, 0, 0.25f);
  t->shadowOffset = {0, -3};
  return b;
}

void AddSkyBackdrop(Transform* canvas) {
  auto* sky = MakeRect(canvas, "Background", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  sky->Stretch();
  auto* skyImage = sky->gameObject().AddComponent<Image>();
  skyImage->color = Color::Hex(0x6cc2ff);
  skyImage->shade = 0.35f;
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

}  // namespace content
