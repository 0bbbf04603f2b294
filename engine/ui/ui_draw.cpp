/*
 * Turns the UI hierarchy into overlay batch calls, through a builder handed to the renderer. For a
 * given frame size the builder takes the active canvases in drawing order, lays each out and walks
 * its objects, parents before children. Opacity and the clip rectangle travel down the walk by
 * value: a group or mask changes them for its own subtree and leaves siblings alone.
 */
#include "engine/ui/ui_draw.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine_state.h"
#include "engine/core/gameobject.h"
#include "engine/core/transform.h"
#include "engine/render/render_system.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"

namespace kelvo::detail {
namespace {
// Whether the element's rectangle (with `margin` pixels for shadows and outlines) can show
// inside the clip: long scroll lists then cost only for the rows in view.
bool Visible(const RectTransform& rt, const OverlayScissor& clip, int screenW, int screenH, float margin) {
  Vector3 c[4];
  rt.GetWorldCorners(c);
  // A rotated rectangle's first corner need not be its lowest, so the bounds are taken over all
  // four.
  float x0 = std::min({c[0].x, c[1].x, c[2].x, c[3].x}) - margin, x1 = std::max({c[0].x, c[1].x, c[2].x, c[3].x}) + margin;
  float y0 = std::min({c[0].y, c[1].y, c[2].y, c[3].y}) - margin, y1 = std::max({c[0].y, c[1].y, c[2].y, c[3].y}) + margin;
  float cx0 = 0, cy0 = 0, cx1 = static_cast<float>(screenW), cy1 = static_cast<float>(screenH);
  if (clip.enabled) {
    cx0 = static_cast<float>(clip.x);
    cy0 = static_cast<float>(clip.y);
    cx1 = static_cast<float>(clip.x + clip.width);
    cy1 = static_cast<float>(clip.y + clip.height);
  }
  return x1 >= cx0 && x0 <= cx1 && y1 >= cy0 && y0 <= cy1;
}

void DrawTree(Transform& t, OverlayBatch& batch, float alpha, OverlayScissor scissor, int screenW, int screenH) {
  GameObject& go = t.gameObject();
  if (!go.activeInHierarchy()) return;
  if (auto* g = go.GetComponent<CanvasGroup>(); g && g->enabled()) {
    alpha = g->ignoreParentGroups ? g->alpha : alpha * g->alpha;
    // Ends the whole subtree, even groups below that ignore their parents.
    if (alpha <= 0.0f) return;
  }
  if (auto* m = go.GetComponent<RectMask>(); m && m->enabled()) {
    if (auto* rt = go.GetComponent<RectTransform>()) {
      Vector3 c[4];
      rt->GetWorldCorners(c);
      float x0 = std::min({c[0].x, c[1].x, c[2].x, c[3].x}), x1 = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
      float y0 = std::min({c[0].y, c[1].y, c[2].y, c[3].y}), y1 = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
      // Rounds outwards, so a pixel partly covered by the mask stays visible: 10.4 to 20.2 becomes
      // 10 to 21.
      int ix0 = static_cast<int>(std::floor(x0)), iy0 = static_cast<int>(std::floor(y0));
      int ix1 = static_cast<int>(std::ceil(x1)), iy1 = static_cast<int>(std::ceil(y1));
      // A nested mask can only shrink the clip it inherits.
      if (scissor.enabled) {
        ix0 = std::max(ix0, scissor.x);
        iy0 = std::max(iy0, scissor.y);
        ix1 = std::min(ix1, scissor.x + scissor.width);
        iy1 = std::min(iy1, scissor.y + scissor.height);
      }
      // Masks that do not overlap give a negative extent, which becomes zero and skips the subtree
      // below.
      scissor = {true, ix0, iy0, std::max(ix1 - ix0, 0), std::max(iy1 - iy0, 0)};
      if (scissor.width == 0 || scissor.height == 0) return;
    }
  }
  // Set again for this object, as a sibling's subtree may have left another clip in the batch.
  batch.SetScissor(scissor);
  auto graphics = go.GetComponents<Graphic>();
  if (!graphics.empty()) {
    auto* rt = go.GetComponent<RectTransform>();
    // Text overhangs its rectangle a little (descenders, outlines); images by their shadow.
    const float margin = 64.0f * (rt ? std::max(rt->transform().lossyScale().x, rt->transform().lossyScale().y) : 1.0f);
    // Unwrapped text may run far past its rectangle: never culled.
    bool overflows = false;
    for (auto* g : graphics)
      if (auto* text = dynamic_cast<Text*>(g); text && !text->wrap) overflows = true;
    if (!rt || overflows || Visible(*rt, scissor, screenW, screenH, margin))
      for (auto* g : graphics)
        if (g->isActiveAndEnabled()) g->Populate(batch, alpha);
  }
  // Children are visited even when this object was culled, because they may lie outside its
  // rectangle.
  for (int i = 0; i < t.childCount(); ++i) DrawTree(*t.GetChild(i), batch, alpha, scissor, screenW, screenH);
}
}  // namespace

void InstallUIOverlay() {
  struct Installed {
    bool done = false;
  };
  bool& installed = EngineState<Installed>().done;  // once per engine: the overlay is engine state
  if (installed) return;
  installed = true;
  SetOverlayGlyphTexture(&Font::atlas());
  SetOverlayBuilder([](OverlayBatch& batch, int width, int height) {
    for (Canvas* c : Canvas::allCanvases()) {
      if (!c->isActiveAndEnabled()) continue;
      // Lays out for the size being drawn, before the corners are read.
      c->UpdateLayout(width, height);
      DrawTree(c->transform(), batch, 1.0f, {}, width, height);
    }
  });
}

}  // namespace kelvo::detail
