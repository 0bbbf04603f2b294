#include "content/hud/race_hud_parts.h"

#include "content/ui_kit.h"
#include "hud/race_progress.h"

using namespace kelvo;

namespace content {
namespace {

using namespace palette;

const Color kHudDark(0.08f, 0.12f, 0.25f, 0.7f);

// A small pill at the top with one label (lap, gap).
Text* MakeTopPill(Transform* parent, const char* name, Vector2 pos, float width) {
  auto* pill = MakeRect(parent, name, {0.5f, 1}, {0.5f, 1}, {width, 84}, pos);
  AddPanel(pill, kHudDark, 42, false)->raycastTarget = false;
  Text* t = MakeLabel(&pill->transform(), "", 46, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
                      {width, 84}, {0, 2});
  t->raycastTarget = false;
  return t;
}

// A round marker on the bar: a disc with a white rim.
RectTransform* MakeMarker(Transform* bar, const char* name, Color c, float size) {
  auto* m = MakeRect(bar, name, {0, 0.5f}, {0.5f, 0.5f}, {size, size}, {0, 0});
  auto* img = AddPanel(m, c, size * 0.5f, false);
  img->outlineColor = Color::white();
  img->outlineWidth = 5;
  img->raycastTarget = false;
  return m;
}

}  // namespace

Button* MakePauseButton(Transform* parent, const char* name) {
  auto* rt = MakeRect(parent, name, {0, 1}, {0, 1}, {120, 120}, {40, -30});
  auto* img = AddPanel(rt, kHudDark, 60, false);
  img->outlineColor = Color(1, 1, 1, 0.85f);
  img->outlineWidth = 4;
  for (float x : {-16.0f, 16.0f})
    AddPanel(MakeRect(&rt->transform(), "Bar", {0.5f, 0.5f}, {0.5f, 0.5f}, {18, 52}, {x, 0}), Color::white(), 5, false)
        ->raycastTarget = false;
  auto* b = rt->gameObject().AddComponent<Button>();
  b->pressedScale = 0.92f;
  b->gameObject().name = name;
  return b;
}

RaceProgress* BuildRaceProgress(GameObject& root, Transform* controls) {
  auto* progress = root.AddComponent<RaceProgress>();
  // The bar under the timer pill: the start flag's end left, the finish right.
  constexpr float kWidth = 720, kHeight = 14;
  auto* bar = MakeRect(controls, "ProgressBar", {0.5f, 1}, {0.5f, 0.5f}, {kWidth, kHeight}, {0, -178});
  auto* track = AddPanel(bar, Color(0.08f, 0.12f, 0.25f, 0.55f), kHeight * 0.5f, false);
  track->outlineColor = Color(1, 1, 1, 0.7f);
  track->outlineWidth = 3;
  track->raycastTarget = false;
  // The chequered finish at the right end.
  auto* flag = MakeRect(&bar->transform(), "Finish", {1, 0.5f}, {0, 0.5f}, {30, 30}, {8, 0});
  for (int i = 0; i < 4; ++i) {
    auto* sq = MakeRect(&flag->transform(), "Square", {0, 0}, {0, 0}, {15, 15}, {15.0f * float(i % 2), 15.0f * float(i / 2)});
    auto* img = sq->gameObject().AddComponent<Image>();
    img->color = (i % 2) == (i / 2) ? Color::white() : kInk;
    img->raycastTarget = false;
  }
  progress->bar = Ref<RectTransform>(bar);
  progress->ghostMarker = Ref<RectTransform>(MakeMarker(&bar->transform(), "GhostMarker", kOrange, 34));
  progress->carMarker = Ref<RectTransform>(MakeMarker(&bar->transform(), "CarMarker", kBlue, 40));
  progress->tickColor = Color(1, 1, 1, 0.9f);

  progress->lap = Ref<Text>(MakeTopPill(controls, "LapPill", {-330, -43}, 220));
  Text* gap = MakeTopPill(controls, "GapPill", {330, -43}, 220);
  progress->gap = Ref<Text>(gap);
  progress->gapPill = Ref<GameObject>(&gap->transform().parent()->gameObject());

  // The ghost's name tag: placed each frame at the ghost's place on the screen.
  auto* tag = MakeRect(&root.transform(), "GhostTag", {0, 0}, {0.5f, 0}, {240, 58}, {0, 0});
  AddPanel(tag, Color(0.08f, 0.12f, 0.25f, 0.75f), 29, false)->raycastTarget = false;
  Text* name = MakeLabel(&tag->transform(), "", 32, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
                         {0.5f, 0.5f}, {230, 58}, {0, 1});
  name->raycastTarget = false;
  name->resizeTextForBestFit = true;
  name->resizeTextMinSize = 20;
  progress->nameTag = Ref<RectTransform>(tag);
  progress->nameTagText = Ref<Text>(name);

  // "FINISH": a ribbon over the upper middle, with the time under it.
  auto* flash = MakeRect(&root.transform(), "FinishFlash", {0.5f, 1}, {0.5f, 0.5f}, {900, 190}, {0, -250});
  auto* ribbon = AddPanel(flash, kPlay, 60);
  ribbon->shade = 0.2f;
  ribbon->outlineColor = Color::white();
  ribbon->outlineWidth = 6;
  ribbon->raycastTarget = false;
  Text* head = MakeLabel(&flash->transform(), "FINISH", 130, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
                         {0.5f, 0.5f}, {900, 190}, {0, 4});
  head->shadowColor = Color(0, 0, 0, 0.3f);
  head->raycastTarget = false;
  auto* timePill = MakeRect(&flash->transform(), "FinishTime", {0.5f, 0}, {0.5f, 1}, {620, 80}, {0, -14});
  AddPanel(timePill, kHudDark, 40, false)->raycastTarget = false;
  Text* time = MakeLabel(&timePill->transform(), "", 46, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
                         {0.5f, 0.5f}, {620, 80}, {0, 2});
  time->raycastTarget = false;
  progress->finishFlash = Ref<GameObject>(&flash->gameObject());
  progress->finishTime = Ref<Text>(time);
  return progress;
}

}  // namespace content
