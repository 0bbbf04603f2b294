#include "hud/race_coach.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/rigidbody.h"
#include "race/path.h"
#include "race/race.h"
#include "race/race_prefs.h"
#include "vehicle/driver.h"

using namespace kelvo;

namespace {

constexpr float kMinFlight = 0.15f;  // s: shorter hops are bumps, not jumps
constexpr float kFlipLearntDeg = 300.0f;
constexpr float kFlipAfterLanding = 0.3f;  // s the flip prompt stays once the car is down
constexpr float kTrackHeight = 3.0f;  // m above or below the racing line: on the track
constexpr float kTrackAcross = 8.0f;  // m beside it

void Show(const Ref<GameObject>& g, bool on) {
  if (GameObject* o = g.get(); o && o->activeSelf() != on) o->SetActive(on);
}

float PitchDeg(const Quaternion& q) {
  const Vector3 f = q * Vector3::forward();
  return std::asin(Mathf::Clamp(f.y, -1.0f, 1.0f)) * Mathf::Rad2Deg;
}

// Heading change (degrees) of the path over `span` metres either side of distance d.
float BendDeg(const PathLine& line, float d) {
  const Vector3 a = line.PointAt(d - kBendSpan), b = line.PointAt(d), c = line.PointAt(d + kBendSpan);
  Vector3 u(b.x - a.x, 0, b.z - a.z), v(c.x - b.x, 0, c.z - b.z);
  if (u.sqrMagnitude() < 1e-6f || v.sqrMagnitude() < 1e-6f) return 0;
  const float cosine = Mathf::Clamp(Vector3::Dot(u.normalized(), v.normalized()), -1.0f, 1.0f);
  return std::acos(cosine) * Mathf::Rad2Deg;
}

// The road's slope (degrees, > 0 climbing) at distance d.
float SlopeDeg(const PathLine& line, float d) {
  const Vector3 a = line.PointAt(d - 3), b = line.PointAt(d + 3);
  const float run = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
  return run > 1e-4f ? std::atan2(b.y - a.y, run) * Mathf::Rad2Deg : 0.0f;
}

}  // namespace

std::optional<RespawnCause> ClassifyRespawn(const CarStory& s) {
  auto row = [](const char* key) -> std::optional<RespawnCause> {
    for (const RespawnCause& c : kRespawnCauses)
      if (std::string_view(c.key) == key) return c;
    return std::nullopt;
  };
  // How it came down first (a car that lands on its tail and goes over is told of the tail).
  const bool landed = s.touchedDown && s.touchdownOnTrack;
  if (landed && s.touchdownOnRoof) return row("roof");
  if (landed && s.touchdownPitchDeg > kPitchMissDeg) return row("nose-up");
  if (landed && s.touchdownPitchDeg < -kPitchMissDeg) return row("nose-down");
  const bool fell = s.tookOff && !s.wheelsOnRoad && !landed;
  if (fell && s.releasedBeforeTakeoff) return row("braked-crest");
  if (fell && s.takeoffSpeed < kClearSpeed) return row("too-slow");
  if (s.offroadAtRespawn && s.bendDeg > kBendDeg) return row("off-bend");
  if (s.onRoofAtRespawn) return row("roof");
  return std::nullopt;
}

void RaceCoach::Start() {
  GameManager* gm = GameManager::instance.get();
  if (PathMaker* p = gm ? gm->path.get() : nullptr) line_ = PathLine(p->NodePositions(), bool(gm->finalCheckpoint));
  Show(holdPrompt, false);
  Show(flipPrompt, false);
  Show(hintBanner, false);
}

void RaceCoach::Pulse(float dt) {
  pulse_ += dt;
  if (RectTransform* h = hand.get()) {
    // A finger pressing down and lifting, about once a second.
    const float press = 0.5f + 0.5f * std::sin(pulse_ * 5.0f);
    h->transform().SetLocalScale({1.0f - 0.12f * press, 1.0f - 0.12f * press, 1});
  }
}

void RaceCoach::ForgetRun(const Driver& car) {
  respawnsSeen_ = car.respawns;
  story_ = CarStory{};
  samePlace_ = 0;
  lastPlace_ = nullptr;
  wasAirborne_ = car.airTime;
}

void RaceCoach::FixedUpdate() {
  // What the car does is read on the race's steps, so the story (and the hint) is the same
  // at every frame rate.
  GameManager* gm = GameManager::instance.get();
  Driver* car = Driver::current();
  if (!gm || !car) return;
  if (!gm->started) {
    // Before the race and after a restart: nothing of an earlier run counts.
    ForgetRun(*car);
    return;
  }
  if (car->respawns != respawnsSeen_) {
    respawnsSeen_ = car->respawns;
    OnRespawn(*car);
  } else if (!gm->finished && !gm->gameOver) {
    Watch(*car, car->stepTouch, Time::fixedDeltaTime());
  }
}

void RaceCoach::LateUpdate() {
  GameManager* gm = GameManager::instance.get();
  Driver* car = Driver::current();
  const float dt = Time::unscaledDeltaTime();
  if (!gm || !car) return;
  RacePrefs& prefs = RacePrefs::Get();

  // Hold to drive: the world runs (PLAY was pressed) and waits for the first touch.
  const bool waiting = !gm->started && Time::timeScale() > 0 && !gm->finished && !gm->gameOver;
  if (gm->started && !prefs.IsLearnt("hold")) prefs.Learn("hold");
  const bool hold = waiting && !prefs.IsLearnt("hold");
  Show(holdPrompt, hold);
  if (hold) {
    holdShown = true;
    Pulse(dt);
  }
  if (!gm->started) {
    ForgetRun(*car);
    return;
  }

  if (flipLeft_ > 0 && (flipLeft_ -= dt) <= 0) Show(flipPrompt, false);
  if (hintLeft_ > 0 && (hintLeft_ -= dt) <= 0) Show(hintBanner, false);
  if (gm->finished || gm->gameOver) {
    Show(flipPrompt, false);
    Show(hintBanner, false);
  }
}

void RaceCoach::Watch(Driver& car, bool held, float dt) {
  RacePrefs& prefs = RacePrefs::Get();
  sinceRelease_ = held ? sinceRelease_ + dt : 0.0f;
  // The car's physics pose, not the one drawn between two steps.
  const Quaternion rot = car.rb ? car.rb->rotation() : car.transform().rotation();
  const float pitch = PitchDeg(rot);
  const float up = (rot * Vector3::up()).y;
  const float speed = car.rb ? car.rb->velocity().magnitude() : 0.0f;
  const bool airborne = car.airTime && !car.BodyTouchedLastStep();
  if (airborne && !wasAirborne_) {
    // Leaving the ground: how, in case this becomes a flight.
    airSeconds_ = 0;
    airTurnDeg_ = 0;
    pendingTakeoffSpeed_ = speed;
    pendingReleased_ = !held || sinceRelease_ < kReleaseWindow;
  }
  if (airborne) {
    const float before = airSeconds_;
    airSeconds_ += dt;
    if (car.rb) airTurnDeg_ += car.rb->angularVelocity().magnitude() * Mathf::Rad2Deg * dt;
    if (before < kMinFlight && airSeconds_ >= kMinFlight) {
      story_.tookOff = true;
      story_.takeoffSpeed = pendingTakeoffSpeed_;
      story_.releasedBeforeTakeoff = pendingReleased_;
      story_.touchedDown = false;
      story_.wheelsOnRoad = false;
      if (!prefs.IsLearnt("flip")) {
        Show(flipPrompt, true);
        flipLeft_ = flipSeconds;
        ++flipShows;
      }
    }
    if (airTurnDeg_ >= kFlipLearntDeg && !prefs.IsLearnt("flip")) prefs.Learn("flip");
  } else if (wasAirborne_ && airSeconds_ >= kMinFlight) {
    // The flip prompt belongs to the flight: it goes soon after the car is down.
    flipLeft_ = std::min(flipLeft_, kFlipAfterLanding);
    // Touch-down after a flight: the pitch against the road's slope where it came down.
    const Vector3 at = car.rb ? car.rb->position() : car.transform().position();
    const float d = line_.empty() ? 0.0f : line_.Locate(at);
    const Vector3 onLine = line_.empty() ? at : line_.PointAt(d);
    story_.touchedDown = true;
    story_.touchdownOnTrack =
        std::fabs(at.y - onLine.y) < kTrackHeight && Vector3::Distance({at.x, 0, at.z}, {onLine.x, 0, onLine.z}) < kTrackAcross;
    story_.touchdownPitchDeg = pitch - (line_.empty() ? 0.0f : SlopeDeg(line_, d));
    story_.touchdownOnRoof = up < 0;
  }
  if (!car.airTime && !car.offroad && up > 0.5f) story_.wheelsOnRoad = story_.tookOff ? true : story_.wheelsOnRoad;
  wasAirborne_ = airborne;
  // Kept for the respawn, which moves the car before this sees it.
  story_.onRoofAtRespawn = up < 0;
  story_.offroadAtRespawn = car.offroad;
  // The bend is read at the respawn, from here: locating the car on the whole path every
  // step cost a few percent of a headless race.
  story_.seen = true;
  story_.lastSeen = car.rb ? car.rb->position() : car.transform().position();
}

void RaceCoach::OnRespawn(Driver& car) {
  const void* place = car.lastCheckpoint.get();
  samePlace_ = place == lastPlace_ ? samePlace_ + 1 : 1;
  lastPlace_ = place;
  if (story_.seen && !line_.empty()) story_.bendDeg = BendDeg(line_, line_.Locate(story_.lastSeen));
  std::optional<RespawnCause> cause = ClassifyRespawn(story_);
  lastCause = cause ? cause->key : "";
  lastStory = story_;
  story_ = CarStory{};
  wasAirborne_ = false;
  if (!cause || samePlace_ < 2) return;
  RacePrefs& prefs = RacePrefs::Get();
  if (prefs.IsLearnt(cause->key)) return;
  prefs.Learn(cause->key);  // told once: that is what a hint is for
  lastHint = cause->key;
  if (Text* t = hintText.get()) t->text = cause->line;
  Show(hintBanner, true);
  hintLeft_ = hintSeconds;
}
