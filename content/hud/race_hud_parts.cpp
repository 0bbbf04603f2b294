#include "content/hud/race_hud_parts.h"

#include "content/panels.h"
#include "content/ui_kit.h"
#include "flow/flow.h"
#include "hud/hud_clearance.h"
#include "hud/race_coach.h"
#include "hud/result_card.h"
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

// A panel: a full-screen dim (holds the taps of a frozen world) with a card in the middle.
GameObject* MakeDialog(Transform* root, const char* name, Vector2 size, RectTransform*& card) {
  auto* rt = MakeRect(root, name, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  rt->Stretch();
  rt->gameObject().AddComponent<Image>()->color = kDim;
  rt->gameObject().AddComponent<CanvasGroup>();
  rt->gameObject().AddComponent<MenuTransitonManager>();
  AddPanelAnimator(rt->gameObject(), PanelAnimation{0.3f, 0.22f, true, false});
  card = MakeRect(&rt->transform(), "Card", {0.5f, 0.5f}, {0.5f, 0.5f}, size, {0, 0});
  AddPanel(card, kPanel, 44);
  // The card pops in on its own (the dim only fades).
  auto* pop = card->gameObject().AddComponent<Animator>();
  auto clip = std::make_shared<AnimationClip>();
  clip->name = "pop";
  clip->length = 0.35f;
  clip->Scale({{0.0f, {0.85f, 0.85f, 1}}, {0.35f, {1, 1, 1}, Ease::OutBack}});
  pop->AddState("pop", clip);
  pop->SetDefaultState("pop");
  rt->gameObject().SetActive(false);
  return &rt->gameObject();
}

// An objective or result row: a coloured round icon with a glyph, a caption and a value.
Text* MakeRow(Transform* card, const char* caption, const char* glyph, Color icon, float y, float width) {
  auto* row = MakeRect(card, caption, {0.5f, 1}, {0.5f, 0.5f}, {width, 96}, {0, y});
  auto* bg = AddPanel(row, Color::white(), 26, false);
  bg->outlineColor = Color::Hex(0xdfe5ee);
  bg->outlineWidth = 3;
  bg->raycastTarget = false;
  auto* badge = MakeRect(&row->transform(), "Icon", {0, 0.5f}, {0, 0.5f}, {68, 68}, {16, 0});
  auto* badgeImg = AddPanel(badge, icon, 34, false);
  badgeImg->shade = 0.2f;
  badgeImg->raycastTarget = false;
  MakeLabel(&badge->transform(), glyph, 36, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
            {68, 68}, {0, 2});
  MakeLabel(&row->transform(), caption, 38, kInkSoft, TextAnchor::MiddleLeft, {0, 0.5f}, {0, 0.5f}, {400, 80}, {104, 0},
            FontStyle::Normal);
  return MakeLabel(&row->transform(), "", 46, kInk, TextAnchor::MiddleRight, {1, 0.5f}, {1, 0.5f}, {360, 80}, {-30, 0});
}

Text* MakeRewardPill(Transform* card, const char* name, Color icon, Vector2 pos) {
  auto* pill = MakeRect(card, name, {0.5f, 0}, {0.5f, 0}, {250, 84}, pos);
  AddPanel(pill, kInk, 42, false)->raycastTarget = false;
  auto* i = MakeRect(&pill->transform(), "Icon", {0, 0.5f}, {0, 0.5f}, {60, 60}, {12, 0});
  auto* img = AddPanel(i, icon, 30, false);
  img->shade = 0.25f;
  img->outlineColor = kBadgeOutline;
  img->outlineWidth = 4;
  img->raycastTarget = false;
  return MakeLabel(&pill->transform(), "+0", 46, Color::white(), TextAnchor::MiddleRight, {0.5f, 0.5f}, {0.5f, 0.5f},
                   {210, 84}, {-8, 0});
}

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

HudClearance* BuildHudClearance(GameObject& root, RectTransform* timer, const RaceProgress& progress) {
  auto* clearance = root.AddComponent<HudClearance>();
  auto pillOf = [](const Ref<Text>& label) -> RectTransform* {
    Transform* p = label ? label->transform().parent() : nullptr;
    return p ? p->GetComponent<RectTransform>() : nullptr;
  };
  for (RectTransform* part : {timer, progress.bar.get(), pillOf(progress.lap), pillOf(progress.gap)})
    if (part) clearance->parts.emplace_back(part);
  return clearance;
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
  progress->tickColor = kBadgeOutline;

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

RectTransform* MakeMissedMark(Transform* row) {
  auto* mark = MakeRect(row, "Missed", {1, 0.5f}, {1, 0.5f}, {140, 48}, {-240, 0});
  AddPanel(mark, kRed, 24, false)->raycastTarget = false;
  MakeLabel(&mark->transform(), "MISSED", 28, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
            {140, 48}, {0, 1})
      ->raycastTarget = false;
  mark->gameObject().SetActive(false);
  return mark;
}

void FinishResultCard(GameObject& panel, RectTransform& card, ResultCard& count) {
  // The totals in the top right corner, as the menus' top bar shows them.
  const float xs[2] = {-370, -50};
  const Color icons[2] = {kGold, kDiamond};
  Ref<Text>* totals[2] = {&count.coinTotal, &count.diamondTotal};
  for (int i = 0; i < 2; ++i) {
    auto* pill = MakeRect(&panel.transform(), i == 0 ? "CoinTotal" : "DiamondTotal", {1, 1}, {1, 1}, {300, 84},
                          {xs[i], -40});
    AddPanel(pill, Color(0.08f, 0.14f, 0.3f, 0.75f), 42, false)->raycastTarget = false;
    auto* icon = AddPanel(MakeRect(&pill->transform(), "Icon", {0, 0.5f}, {0, 0.5f}, {64, 64}, {10, 0}), icons[i], 32,
                          false);
    icon->shade = 0.25f;
    icon->outlineColor = kBadgeOutline;
    icon->outlineWidth = 4;
    icon->raycastTarget = false;
    *totals[i] = Ref<Text>(MakeLabel(&pill->transform(), "0", 46, Color::white(), TextAnchor::MiddleRight, {0.5f, 0.5f},
                                     {0.5f, 0.5f}, {260, 84}, {-10, 0}));
  }
  // A tap on the dim or on the card (not on its buttons, which lie over it) skips the count.
  Ref<ResultCard> ref(&count);
  for (GameObject* target : {&panel, &card.gameObject()}) {
    auto* skip = target->AddComponent<Button>();
    skip->pressedScale = 1;
    skip->onClick.AddListener([ref] {
      if (ResultCard* c = ref.get()) c->Skip();
    });
  }
}

RaceCoach* BuildRaceCoach(GameObject& root) {
  auto* coach = root.AddComponent<RaceCoach>();
  Transform* t = &root.transform();
  // Hold to drive: a hand pressing on a ring, over the lower middle where a thumb rests.
  auto* hold = MakeRect(t, "HoldPrompt", {0.5f, 0}, {0.5f, 0}, {520, 420}, {0, 120});
  auto* ring = MakeRect(&hold->transform(), "Ring", {0.5f, 1}, {0.5f, 0.5f}, {150, 150}, {0, -120});
  auto* ringImg = AddPanel(ring, Color(1, 1, 1, 0.25f), 75, false);
  ringImg->outlineColor = Color::white();
  ringImg->outlineWidth = 6;
  ringImg->raycastTarget = false;
  auto* hand = MakeRect(&hold->transform(), "Hand", {0.5f, 1}, {0.5f, 1}, {150, 230}, {10, -110});
  // The finger and the fist under it.
  AddPanel(MakeRect(&hand->transform(), "Finger", {0.5f, 1}, {0.5f, 1}, {46, 130}, {-20, 0}), Color::white(), 23)
      ->raycastTarget = false;
  AddPanel(MakeRect(&hand->transform(), "Fist", {0.5f, 1}, {0.5f, 1}, {130, 120}, {0, -96}), Color::white(), 40)
      ->raycastTarget = false;
  auto* caption = MakeRect(&hold->transform(), "Caption", {0.5f, 0}, {0.5f, 0}, {520, 90}, {0, 0});
  AddPanel(caption, Color(0.08f, 0.12f, 0.25f, 0.8f), 45, false)->raycastTarget = false;
  MakeLabel(&caption->transform(), "HOLD TO DRIVE", 50, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
            {0.5f, 0.5f}, {520, 90}, {0, 2})
      ->raycastTarget = false;
  hold->gameObject().AddComponent<CanvasGroup>()->blocksRaycasts = false;
  coach->holdPrompt = Ref<GameObject>(&hold->gameObject());
  coach->hand = Ref<RectTransform>(hand);

  // Flip: a pill over the upper middle, under the bar.
  auto* flip = MakeRect(t, "FlipPrompt", {0.5f, 1}, {0.5f, 1}, {760, 100}, {0, -250});
  AddPanel(flip, kOrange, 50)->raycastTarget = false;
  MakeLabel(&flip->transform(), "HOLD IN THE AIR TO FLIP", 50, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
            {0.5f, 0.5f}, {760, 100}, {0, 2})
      ->raycastTarget = false;
  flip->gameObject().AddComponent<CanvasGroup>()->blocksRaycasts = false;
  coach->flipPrompt = Ref<GameObject>(&flip->gameObject());

  // A respawn's hint: one line along the bottom.
  auto* hint = MakeRect(t, "RespawnHint", {0.5f, 0}, {0.5f, 0}, {1500, 100}, {0, 60});
  AddPanel(hint, Color(0.08f, 0.12f, 0.25f, 0.85f), 50)->raycastTarget = false;
  auto* badge = MakeRect(&hint->transform(), "Badge", {0, 0.5f}, {0, 0.5f}, {70, 70}, {16, 0});
  AddPanel(badge, kGold, 35, false)->raycastTarget = false;
  MakeLabel(&badge->transform(), "!", 50, kInk, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f}, {70, 70}, {0, 2})
      ->raycastTarget = false;
  Text* line = MakeLabel(&hint->transform(), "", 40, Color::white(), TextAnchor::MiddleLeft, {0, 0.5f}, {0, 0.5f},
                         {1380, 90}, {104, 0}, FontStyle::Normal);
  line->raycastTarget = false;
  line->resizeTextForBestFit = true;
  line->resizeTextMinSize = 26;
  hint->gameObject().AddComponent<CanvasGroup>()->blocksRaycasts = false;
  coach->hintBanner = Ref<GameObject>(&hint->gameObject());
  coach->hintText = Ref<Text>(line);
  return coach;
}

}  // namespace content
