#include "hud/race_progress.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_manager.h"
#include "data/data_manager.h"
#include "engine/core/number_text.h"
#include "engine/render/components.h"
#include "hud/ui_manager.h"
#include "race/best_ghost.h"
#include "race/ghost.h"
#include "race/path.h"
#include "race/race.h"
#include "vehicle/driver.h"

using namespace kelvo;

namespace {

void Show(const Ref<GameObject>& g, bool on) {
  if (GameObject* o = g.get(); o && o->activeSelf() != on) o->SetActive(on);
}
void ShowRect(const Ref<RectTransform>& r, bool on) {
  if (RectTransform* t = r.get(); t && t->gameObject().activeSelf() != on) t->gameObject().SetActive(on);
}

}  // namespace

GhostRider* RaceProgress::Ghost() const {
  GameManager* gm = GameManager::instance.get();
  auto* g = gm ? dynamic_cast<GhostRider*>(gm->ghostRider.get()) : nullptr;
  return g && g->gameObject().activeInHierarchy() && g->recordList && !g->recordList->empty() ? g : nullptr;
}

void RaceProgress::Start() {
  GameManager* gm = GameManager::instance.get();
  PathMaker* path = gm ? gm->path.get() : nullptr;
  if (!gm || !path) return;
  const bool closed = bool(gm->finalCheckpoint);
  line_ = PathLine(path->NodePositions(), closed);
  follower_ = LineFollower(&line_);
  laps_ = closed ? std::max(1, gm->laps) : 1;
  if (closed) {
    raceLength_ = line_.length() * float(laps_);
  } else {
    GameObject* finish = GameObject::FindWithTag("Finish");
    raceLength_ = finish ? line_.Locate(finish->transform().position()) : line_.length();
  }
  // The lap pill (the label's parent) belongs to circuits.
  if (Text* l = lap.get()) {
    Transform* pill = l->transform().parent();
    (pill ? pill->gameObject() : l->gameObject()).SetActive(closed);
  }
  MakeTicks();
  ShowRect(ghostMarker, false);
  ShowRect(nameTag, false);
  Show(gapPill, false);
  Show(finishFlash, false);
}

void RaceProgress::MakeTicks() {
  GameManager* gm = GameManager::instance.get();
  RectTransform* b = bar.get();
  if (!gm || !b || raceLength_ <= 0) return;
  tickFractions.clear();
  const float lapLength = line_.closed() ? line_.length() : 0.0f;
  for (int lapIndex = 0; lapIndex < laps_; ++lapIndex) {
    for (const auto& cp : gm->trackChepoints) {
      const TrackCheckpoint* c = cp.get();
      if (!c) continue;
      const float d = line_.Locate(c->transform().position()) + lapLength * float(lapIndex);
      if (d > 0.5f && d < raceLength_ - 0.5f) tickFractions.push_back(d / raceLength_);
    }
    if (lapIndex > 0) tickFractions.push_back(float(lapIndex) / float(laps_));
  }
  std::sort(tickFractions.begin(), tickFractions.end());
  const float height = b->sizeDelta().y;
  for (float f : tickFractions) {
    auto* tick = GameObject::Create("Tick", &b->transform());
    auto* rt = tick->AddComponent<RectTransform>();
    rt->SetAnchors({0, 0.5f}, {0, 0.5f});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetSizeDelta({6, height + 14});
    auto* img = tick->AddComponent<Image>();
    img->color = tickColor;
    img->raycastTarget = false;
    PlaceOnBar(rt, f);
  }
  // The markers over the ticks: drawn after them.
  for (const auto* m : {&ghostMarker, &carMarker})
    if (RectTransform* r = m->get()) r->transform().SetAsLastSibling();
}

void RaceProgress::PlaceOnBar(RectTransform* marker, float fraction) const {
  RectTransform* b = bar.get();
  if (!marker || !b) return;
  marker->SetAnchoredPosition({std::clamp(fraction, 0.0f, 1.0f) * b->sizeDelta().x, marker->anchoredPosition().y});
}

void RaceProgress::LateUpdate() {
  GameManager* gm = GameManager::instance.get();
  RaceCar* car = gm ? gm->driver.get() : nullptr;
  if (!gm || !car || line_.empty() || raceLength_ <= 0) return;
  if (!gm->started && wasStarted_) follower_.Restart();  // a restart: back at the start line
  wasStarted_ = gm->started;
  const float covered = follower_.Step(car->transform().position());
  carFraction = std::clamp(covered / raceLength_, 0.0f, 1.0f);
  if (gm->finished) carFraction = 1;
  PlaceOnBar(carMarker.get(), carFraction);

  if (line_.closed()) {
    const Driver* d = Driver::current();
    lapShown = std::min(laps_, (d ? d->trackLaps : 0) + 1);
    if (Text* l = lap.get()) l->text = "LAP " + std::to_string(lapShown) + "/" + std::to_string(laps_);
  }
  UpdateGhost(gm->time, covered, gm->started && !gm->finished && !gm->gameOver);
  UpdateFlash(gm->finished, gm->time);
}

void RaceProgress::UpdateGhost(float raceTime, float covered, bool racing) {
  GhostRider* g = Ghost();
  if (!g) {
    ghostFraction.reset();
    gapSeconds.reset();
    ShowRect(ghostMarker, false);
    ShowRect(nameTag, false);
    Show(gapPill, false);
    return;
  }
  if (profiled_ != g->recordList || profiledSize_ != g->recordList->size()) {
    ghostRun_ = RunProfile(*g->recordList, line_);
    profiled_ = g->recordList;
    profiledSize_ = g->recordList->size();
  }
  GameManager* gm = GameManager::instance.get();
  ghostFraction = std::clamp(ghostRun_.DistanceAt(gm->recordtime) / raceLength_, 0.0f, 1.0f);
  ShowRect(ghostMarker, true);
  PlaceOnBar(ghostMarker.get(), *ghostFraction);

  // The gap while racing; at the start line it would only be the ghost's first frame.
  gapSeconds.reset();
  if (racing && covered > 1.0f) gapSeconds = GapSeconds(raceTime, covered, ghostRun_);
  if (racing && !gapSeconds && covered > ghostRun_.endDistance()) gapSeconds = raceTime - ghostRun_.endTime();
  Show(gapPill, gapSeconds.has_value());
  if (Text* t = gap.get(); t && gapSeconds) {
    t->text = GapText(*gapSeconds);
    const float tenths = std::nearbyint(*gapSeconds * 10);
    t->color = tenths < 0 ? aheadColor : tenths > 0 ? behindColor : Color::white();
  }

  // The tag over the ghost while it is in view.
  RectTransform* tag = nameTag.get();
  Camera* cam = Camera::main();
  Canvas* canvas = GetComponent<Canvas>();
  if (!tag || !cam || !canvas) return;
  const Vector3 over = g->transform().position() + Vector3(0, 2.2f, 0);
  const Vector3 screen = cam->WorldToScreenPoint(over);
  const float scale = canvas->scaleFactor() > 0 ? canvas->scaleFactor() : 1.0f;
  const Vector2 size = GetComponent<RectTransform>() ? GetComponent<RectTransform>()->size() : Vector2{};
  const Vector2 at{screen.x / scale, screen.y / scale};
  const bool inView = screen.z > 0 && at.x > 0 && at.y > 0 && at.x < size.x && at.y < size.y - 120;
  ShowRect(nameTag, inView && !gm->finished);
  if (inView) tag->SetAnchoredPosition(at);
  if (Text* t = nameTagText.get(); t && t->text.empty()) {
    DataManager* data = DataManager::instance.get();
    const bool ownBest = OwnBestGhost::current() && OwnBestGhost::current()->ghost() == g;
    t->text = ownBest || !data ? "YOUR BEST" : data->currentCircuit.oponentName;
    if (t->text.empty()) t->text = "RIVAL";
  }
}

void RaceProgress::UpdateFlash(bool finished, float raceTime) {
  GameObject* flash = finishFlash.get();
  if (!flash) return;
  if (!finished) {
    flashShown = false;
    flashAge_ = 0;
    Show(finishFlash, false);
    return;
  }
  if (!flashShown) {
    flashShown = true;
    flashAge_ = 0;
    Show(finishFlash, true);
    if (SoundManager* s = SoundManager::instance.get()) s->PlayFinish();
  }
  if (Text* t = finishTime.get()) {
    // Every frame: the own best's verdict comes in the finish frame's late update too.
    std::string text = FixedDecimal(UiManager::TimerTenths(raceTime), 1) + " s";
    if (OwnBestGhost* own = OwnBestGhost::current(); own && own->raced && own->finishedRace)
      text += "   " + GapText(float(own->finalGapMs) / 1000.0f) + " vs best";
    t->text = text;
  }
  flashAge_ += Time::unscaledDeltaTime();
  // Pops in large and settles; leaves as the result card comes.
  const float f = std::clamp(flashAge_ / kFlashPop, 0.0f, 1.0f);
  const float s = 1.0f + 0.6f * (1 - f) * (1 - f);
  flash->transform().SetLocalScale({s, s, 1});
  if (flashAge_ > flashSeconds) Show(finishFlash, false);
}
