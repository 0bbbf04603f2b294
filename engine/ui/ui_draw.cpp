#include "engine/ui/ui_draw.h"

#include <algorithm>
#include <cmath>

#include "engine/core/gameobject.h"
#include "engine/core/transform.h"
#include "engine/render/render_system.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"

namespace kelvo::detail {
namespace {
void DrawTree(Transform& t, OverlayBatch& batch, float alpha, OverlayScissor scissor) {
  GameObject& go = t.gameObject();
  if (!go.activeInHierarchy()) return;
  if (auto* g = go.GetComponent<CanvasGroup>(); g && g->enabled()) {
    alpha = g->ignoreParentGroups ? g->alpha : alpha * g->alpha;
    if (alpha <= 0.0f) return;
  }
  if (auto* m = go.GetComponent<RectMask>(); m && m->enabled()) {
    if (auto* rt = go.GetComponent<RectTransform>()) {
      Vector3 c[4];
      rt->GetWorldCorners(c);
      float x0 = std::min({c[0].x, c[1].x, c[2].x, c[3].x}), x1 = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
      float y0 = std::min({c[0].y, c[1].y, c[2].y, c[3].y}), y1 = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
      int ix0 = static_cast<int>(std::floor(x0)), iy0 = static_cast<int>(std::floor(y0));
      int ix1 = static_cast<int>(std::ceil(x1)), iy1 = static_cast<int>(std::ceil(y1));
      if (scissor.enabled) {
        ix0 = std::max(ix0, scissor.x);
        iy0 = std::max(iy0, scissor.y);
        ix1 = std::min(ix1, scissor.x + scissor.width);
        iy1 = std::min(iy1, scissor.y + scissor.height);
      }
      scissor = {true, ix0, iy0, std::max(ix1 - ix0, 0), std::max(iy1 - iy0, 0)};
      if (scissor.width == 0 || scissor.height == 0) return;
    }
  }
  batch.SetScissor(scissor);
  for (auto* g : go.GetComponents<Graphic>())
    if (g->isActiveAndEnabled()) g->Populate(batch, alpha);
  for (int i = 0; i < t.childCount(); ++i) DrawTree(*t.GetChild(i), batch, alpha, scissor);
}
}  // namespace

void InstallUIOverlay() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetOverlayGlyphTexture(&Font::atlas());
  SetOverlayBuilder([](OverlayBatch& batch, int width, int height) {
    for (Canvas* c : Canvas::allCanvases()) {
      if (!c->isActiveAndEnabled()) continue;
      c->UpdateLayout(width, height);
      DrawTree(c->transform(), batch, 1.0f, {});
    }
  });
}

}  // namespace kelvo::detail
