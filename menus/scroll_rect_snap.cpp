/*
 * Every frame measures how far the items stand from the centre marker, sends strays round to the
 * other end, takes the nearest as the centre item, and glides the container until that item, or
 * the target of an arrow step, is under the marker. Start measures the spacing that all of this
 * rests on, so Update does nothing until Start has succeeded. Distances are compared in world
 * units but moves are made in the container's units, so the spacing is kept in both.
 */
#include "menus/scroll_rect_snap.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_manager.h"
#include "engine/ui/rect_transform.h"

using namespace kelvo;

void ScrollRectSnap::Start() {
  const size_t n = content.size();
  RectTransform* a = n >= 2 ? content[0].get() : nullptr;
  RectTransform* b = n >= 2 ? content[1].get() : nullptr;
  if (!a || !b || !scrollable || !center) {
    KLOG_ERROR("ScrollRectSnap on %s: needs a container, a centre marker and at least two items",
               gameObject().name.c_str());
    return;
  }
  dist.assign(n, 0.0f);
  distReposition.assign(n, 0.0f);
  contentDist = int32_t(std::fabs(b->anchoredPosition().x - a->anchoredPosition().x));
  contentTotalDist = std::fabs(b->transform().position().x - a->transform().position().x);
  maxDistReposition = contentTotalDist * float(n - 2);
  currentCenter = center->anchoredPosition();
  started_ = true;
}

void ScrollRectSnap::Update() {
  if (!started_) return;
  RectTransform* marker = center.get();
  if (!marker || !scrollable) return;
  const size_t n = content.size();
  const float centreX = marker->transform().position().x;
  for (size_t i = 0; i < n; ++i) {
    RectTransform* item = content[i].get();
    if (!item) continue;
    distReposition[i] = centreX - item->transform().position().x;
    dist[i] = std::fabs(distReposition[i]);
    // Moving by the whole length of the list keeps the spacing even. With five items 200 apart at
    // scale 1 the limit is 600 and the jump 1000, so an item 610 right of the marker lands 390
    // left of it.
    const float jump = float(contentDist) * float(n);
    if (distReposition[i] > maxDistReposition) {
      Vector2 p = item->anchoredPosition();
      item->SetAnchoredPosition({p.x + jump, p.y});
    } else if (distReposition[i] < -maxDistReposition) {
      Vector2 p = item->anchoredPosition();
      item->SetAnchoredPosition({p.x - jump, p.y});
    }
  }

  const float m = *std::min_element(dist.begin(), dist.end());
  // The cap at 1 stops a long frame from overshooting: 0.02 s closes a fifth of the gap, 0.1 s or
  // more closes all of it.
  const float t = std::min(10.0f * Time::deltaTime(), 1.0f);
  for (size_t i = 0; i < n; ++i) {
    RectTransform* item = content[i].get();
    if (!item) continue;
    Transform& tr = item->transform();
    // `m` is a copy of one of these values, so exact comparison works. On a tie both items grow
    // and the later index becomes the centre.
    const bool isCentre = dist[i] == m;
    const Vector3 goal = isCentre ? centerScale : nonCenterScale;
    tr.SetLocalScale(tr.localScale() + (goal - tr.localScale()) * t);
    if (isCentre) {
      minContentNum = int32_t(i);
      currentCenter = item->anchoredPosition();
    }
  }

  if (dragging) return;
  RectTransform* centreItem = size_t(minContentNum) < n ? content[size_t(minContentNum)].get() : nullptr;
  if (move) {
    // The container moves opposite to the item: one at x = 400 is under the marker when the
    // container is at -400.
    LerpToContent(-clicked.x);
    if (centreItem && centreItem->anchoredPosition().x == clicked.x) move = false;
  } else if (centreItem) {
    LerpToContent(-centreItem->anchoredPosition().x);
  }
}

void ScrollRectSnap::LerpToContent(float position) {
  RectTransform* s = scrollable.get();
  if (!s) return;
  const float t = std::min(20.0f * Time::deltaTime(), 1.0f);
  Vector2 p = s->anchoredPosition();
  s->SetAnchoredPosition({p.x + (position - p.x) * t, p.y});
}

void ScrollRectSnap::moveTo(int dir) {
  if (SoundManager* s = SoundManager::instance.get()) s->PlayButtonClick();
  // Counted from the item nearest the marker at the last update, so a second press before the
  // centre changes aims at the same neighbour.
  if (dir == -1) clicked = {currentCenter.x - float(contentDist), currentCenter.y};
  if (dir == 1) clicked = {currentCenter.x + float(contentDist), currentCenter.y};
  move = true;
}
