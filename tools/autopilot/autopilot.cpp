#include "tools/autopilot/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "data/data_manager.h"
#include "data/run_codec.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/ui/ui.h"
#include "race/race.h"
#include "vehicle/driver.h"

using namespace kelvo;

namespace autopilot {

namespace {

// The finger that plays a touch timeline, on the right of the screen, clear of the race
// interface's buttons.
constexpr int kTimelineFinger = 7;
Vector2 TimelineSpot() { return {0.85f * float(Input::screenWidth()), 0.4f * float(Input::screenHeight())}; }

// Prediction of the flight: gravity plus the car's own air down force (and the pull's extra
// down force once the car is past the first nodes), sampled on the physics step.
constexpr float kPredictStep = 0.02f;  // s
constexpr float kPredictHorizon = 4.0f;  // s
// Longest flight planned for (steps of kPredictStep).
constexpr int kPlanSteps = 150;
constexpr float kRateWeight = 0.1f;  // s
constexpr float kTwoPi = 6.2831853f;
// A flip is planned only when it meets the landing within this (radians of pitch plus the
// weighed rate), and a boost it earns is worth this much miss.
constexpr float kCleanLanding = 0.3f;
constexpr float kBoostWorth = 0.1f;
// Closer than this to touch-down (s), the autopilot holds.
constexpr float kTouchDownHold = 2 * kPredictStep;
constexpr float kTouchDownLevelDeg = 1.0f;  // ... when the nose is already this close to the slope
constexpr float kTouchDownTurnRate = 1.0f;  // rad/s: ... and the car barely turning
// Turned this far (radians) from the landing's slope, the car is into a turn for good.
constexpr float kCommittedTurn = 1.0f;

// Where the predicted flight first meets a surface that is not the car: its normal and the
// time until then.
bool PredictLanding(const Driver& car, const Rigidbody& body, Vector3& normal, float& seconds) {
  Vector3 p = body.position();
  Vector3 v = body.velocity();
  float down = -Physics::gravity().y + car.airDownForce / body.mass();
  if (car.currentNode > 4) down += car.airDownForce * 2 / body.mass();
  for (float t = 0; t < kPredictHorizon; t += kPredictStep) {
    Vector3 next = p + v * kPredictStep;
    v.y -= down * kPredictStep;
    Vector3 seg = next - p;
    float len = seg.magnitude();
    if (len > 1e-4f) {
      for (const RaycastHit& hit : Physics::RaycastAll(p, seg / len, len + 0.5f)) {
        if (hit.rigidbody() == &body) continue;
        normal = hit.normal;
        seconds = t + kPredictStep;
        return true;
      }
    }
    p = next;
  }
  return false;
}

// The car's own air rotation, step by step: the flip rate eases towards -max (held) or +max
// (released) at `VariationFlipForce` per second and the nose turns up at minus that rate.
// Returns the nose-up pitch (radians) after `steps` steps that hold for the first `switchAt`
// steps when `holdFirst` (release otherwise), then do the opposite; `flip` ends as the rate.
// `timer` follows the car's signed air-control time and `rewards` counts the boosts it earns.
float SimulatePitch(const Driver& car, float pitchUp, float& flip, int steps, bool holdFirst, int switchAt,
                    float& timer, int& rewards) {
  const float t = kPredictStep * car.VariationFlipForce;
  for (int i = 0; i < steps; ++i) {
    bool hold = (i < switchAt) == holdFirst;
    flip += ((hold ? -car.MaxFlipForce : car.MaxFlipForce) - flip) * t;
    pitchUp += -flip * kPredictStep;
    timer += hold ? kPredictStep : -kPredictStep;
    if (std::fabs(timer) > car.flipTimerMax) {
      timer = 0;
      ++rewards;
    }
  }
  return pitchUp;
}

}  // namespace

std::string JsonNumber(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", double(v));
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string JsonEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      continue;
    }
    out += c;
  }
  return out;
}

std::string RaceReport::ToJson() const {
  return "{\"scene\":\"" + JsonEscape(scene) + "\",\"policy\":\"" + JsonEscape(policy) + "\",\"finished\":" + (finished ? "true" : "false") +
         ",\"gameOver\":" + (gameOver ? "true" : "false") + ",\"time\":" + JsonNumber(time) +
         ",\"checkpoints\":" + std::to_string(checkpoints) + ",\"checkpointsTotal\":" +
         std::to_string(checkpointsTotal) + ",\"damage\":" + JsonNumber(damage) +
         (hud ? ",\"stars\":" + std::to_string(stars) + ",\"lastTime\":" + JsonNumber(lastTime) +
                    ",\"coins\":" + std::to_string(coins) + ",\"diamonds\":" + std::to_string(diamonds) +
                    ",\"next\":" + (next ? "true" : "false")
              : std::string()) +
         (ownBest ? ",\"ownBestGhost\":" + std::string(ownBestRaced ? "true" : "false") +
                        (ownBestRaced ? ",\"ownBestTime\":" + JsonNumber(ownBestTime) +
                                            ",\"ownBestGap\":" + JsonNumber(float(ownBestGapMs) / 1000.0f)
                                      : std::string()) +
                        ",\"ownBestKept\":" + (ownBestKept ? "true" : "false")
                  : std::string()) +
         (frames > 0 ? ",\"frames\":" + std::to_string(frames) : std::string()) +
         (touches.empty() ? std::string() : ",\"touches\":\"" + touches + "\"") +
         (run.empty() ? std::string() : ",\"run\":\"" + run + "\"") + "}";
}

float PitchOf(const Quaternion& rotation) {
  Vector3 f = rotation * Vector3::forward();
  return std::asin(Mathf::Clamp(f.y, -1.0f, 1.0f)) * Mathf::Rad2Deg;
}

Decision Decide(const Driver& car, const PlanOptions& plan) {
  Decision d;
  d.airborne = car.airTime;
  const Rigidbody* body = car.rb.get();
  if (!d.airborne || !body) return d;  // on the ground: drive
  Quaternion rot = body->rotation();
  d.pitchDeg = PitchOf(rot);
  // Upside down (in a flip) the pitch goes on past +-90 degrees, and the heading is the
  // other way round from where the nose points.
  const bool inverted = (rot * Vector3::up()).y < 0;
  if (inverted) d.pitchDeg = (d.pitchDeg >= 0 ? 180.0f : -180.0f) - d.pitchDeg;
  Vector3 normal = Vector3::up();
  float seconds = 0;
  d.landingFound = PredictLanding(car, *body, normal, seconds);
  if (d.landingFound) d.landingSeconds = seconds;
  // The landing's slope along the car's heading.
  Vector3 heading = rot * Vector3::forward();
  heading.y = 0;
  if (inverted) heading = heading * -1.0f;
  if (heading.sqrMagnitude() < 1e-6f) heading = Vector3::forward();
  Vector3 along = Vector3::ProjectOnPlane(heading.normalized(), normal).normalized();
  d.targetPitchDeg = std::asin(Mathf::Clamp(along.y, -1.0f, 1.0f)) * Mathf::Rad2Deg;
  // Plan the rest of the flight as one hold/release switch, and take the first action of the
  // plan whose pitch at touch-down comes closest to the landing's slope.
  int steps = d.landingFound ? std::max(1, int(std::lround(seconds / kPredictStep))) : kPlanSteps;
  steps = std::min(steps, kPlanSteps);
  float pitch = d.pitchDeg * Mathf::Deg2Rad, target = d.targetPitchDeg * Mathf::Deg2Rad;
  float best = 1e9f;
  // A whole turn more or less also lands on the wheels; in a long flight it earns boost.
  const bool turns = (plan.flips && d.landingFound) || inverted;
  struct Choice {
    float cost = 1e9f;
    bool hold = true;
  } turnRaw, turnWorth;  // the cleanest turn; the best clean turn with its boost counted
  float bestBackflip = 1e9f;
  for (bool holdFirst : {true, false})
    for (int k = 0; k <= steps; ++k) {
      float flip = car.currentFlipForce, timer = car.airFlipTimer;
      int rewards = 0;
      const float end = SimulatePitch(car, pitch, flip, steps, holdFirst, k, timer, rewards);
      const bool first = k > 0 ? holdFirst : !holdFirst;
      // A car still turning fast at touch-down slaps onto its nose or tail: weigh the rate
      // left at the end (rad/s times a tenth of a second of turning).
      const float rate = kRateWeight * std::fabs(flip);
      float cost = std::fabs(end - target) + rate;
      if (cost < best - 1e-5f) {
        best = cost;
        d.hold = first;
      }
      if (!d.landingFound && !inverted) continue;
      for (float turn : {-kTwoPi, kTwoPi}) {
        const float clean = std::fabs(end - target - turn) + rate;
        if (turn > 0 && holdFirst && rewards > 0) bestBackflip = std::min(bestBackflip, clean);
        if (clean < turnRaw.cost - 1e-5f) turnRaw = {clean, first};
        const float worth = clean - kBoostWorth * float(rewards);
        if (clean < kCleanLanding && worth < turnWorth.cost - 1e-5f) turnWorth = {worth, first};
      }
    }
  d.backflipPossible = bestBackflip < kCleanLanding;
  // A turn is taken when it lands better than staying level and cleanly (once the car is
  // far into one, it is the only way down on the wheels), or as cleanly and is worth its
  // boost.
  const bool committed = inverted || std::fabs(pitch - target) > kCommittedTurn;
  if (turns && turnRaw.cost < best && (committed || turnRaw.cost < kCleanLanding)) {
    d.hold = turnRaw.hold;
    d.turnPlanned = true;
  } else if (turns && turnWorth.cost < best) {
    d.hold = turnWorth.hold;
    d.turnPlanned = true;
  }
  // In the last steps before touch-down the touch turns the car by a hair, but a touch
  // still released when the wheels come down brakes them on the road, which can spin the
  // car at full speed: on a plain hop (no flip, the car barely turning) with the nose
  // already on the slope, hold.
  if (d.landingFound && !inverted && !d.turnPlanned && seconds <= kTouchDownHold + 1e-4f &&
      std::fabs(car.currentFlipForce) < kTouchDownTurnRate && std::fabs(d.pitchDeg - d.targetPitchDeg) <= kTouchDownLevelDeg)
    d.hold = true;
  return d;
}

bool TapButton(const char* objectName) {
  GameObject* go = GameObject::Find(objectName);
  auto* rt = go && go->activeInHierarchy() ? go->GetComponent<RectTransform>() : nullptr;
  if (!rt) return false;
  Vector3 c[4];
  rt->GetWorldCorners(c);
  Input::InjectMousePosition({(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f});
  Input::InjectMouseButton(0, true);
  return true;
}

void AutopilotSystem::Report(GameManager* gm, bool finished, bool gameOver) {
  report_ = {};
  report_.scene = SceneManager::GetActiveScene().name();
  report_.policy = !options_.touches.empty() ? "touches" : PolicyName(options_.player.policy);
  report_.finished = finished;
  report_.gameOver = gameOver;
  if (gm) {
    report_.time = gm->time;
    report_.checkpoints = gm->activatedCheckpoints();
    report_.checkpointsTotal = int(gm->trackChepoints.size());
    if (RaceCar* car = gm->driver.get()) report_.damage = car->damage;
    AddInterfaceResult(report_);
    if (options_.reportRun) {
      kelvo::TouchTimeline touches = gm->touchTimeline;
      if (kelvo::DataManager* data = kelvo::DataManager::instance.get()) {
        touches.car = data->playerData.selectedCar;
        touches.color = data->playerData.selectedColor;
        if (data->gameMode == 1) touches.circuit = data->currentCircuit.circuitid;
      }
      report_.touches = kelvo::EncodeTouchTimeline(touches);
      // The samples up to the race's time: the recording runs on a little past the end.
      kelvo::Run run;
      if (gm->recordList)
        for (const kelvo::CircuitRecordData& s : *gm->recordList)
          if (s.time <= gm->time) run.push_back(s);
      report_.run = kelvo::EncodeRunBase64(run);
    }
  }
  if (Engine* engine = Engine::instance()) report_.frames = engine->framesDrawn();
  reportedRace_ = kelvo::Ref<GameManager>(gm);
  reported_ = true;
  Input::InjectKey(KeyCode::Space, false);
  if (timelineHeld_) {
    Input::InjectTouch(kTimelineFinger, TimelineSpot(), false);
    timelineHeld_ = false;
  }
  if (onReport) onReport(report_);
  if (options_.quitWhenDone)
    if (Engine* engine = Engine::instance()) engine->RequestQuit(0);
}

void AutopilotSystem::Rearm() {
  reported_ = false;
  frames_ = 0;
  framesWithoutRace_ = 0;
  settledFrames_ = 0;
  panelFrames_ = 0;
  interfaceDone_ = false;
  waitRestart_ = true;
  interfaceError_.clear();
}

void AutopilotSystem::OnFrameEnd() {
  if (tapping_) {
    Input::InjectMouseButton(0, false);  // a tap is a press and, a frame later, a release
    tapping_ = false;
  }
  tap_.Step();
  if (reported_) return;
  GameManager* gm = GameManager::instance.get();
  if (waitRestart_) {
    // The race just reported stays finished until its restart or the next scene.
    if (gm && gm == reportedRace_.get() && (gm->finished || gm->gameOver)) return;
    waitRestart_ = false;
  }
  if (++frames_ > options_.maxFrames) {
    KLOG_ERROR("autopilot: giving up after %d frames (is the world frozen?)", frames_ - 1);
    Report(gm, false, false);
    return;
  }
  Driver* car = gm ? dynamic_cast<Driver*>(gm->driver.get()) : nullptr;
  if (!car) {
    if (++framesWithoutRace_ > options_.maxFramesWithoutRace) {
      KLOG_ERROR("autopilot: no race in this scene after %d frames", framesWithoutRace_);
      Report(gm, false, false);
    }
    return;
  }
  if (gm->gameOver || gm->finished) {
    Input::InjectKey(KeyCode::Space, false);
    // A run reported whole: a circuit records on a little past its end, on the race's steps.
    if (options_.reportRun && !gm->recordingEnded()) return;
    if (InterfaceResultReady(gm)) Report(gm, gm->finished, gm->gameOver);
    return;
  }
  interfaceDone_ = InterfaceStep(gm);
  interfaceRace_ = kelvo::Ref<GameManager>(gm);
  if (!interfaceDone_) return;  // the objectives are up: PLAY first
  if (!gm->started && Time::timeScale() == 0) {
    // The race waits behind its objectives panel: tap its play button, as a player does.
    if (frames_ % 30 == 0) tapping_ = TapButton(kPlayButton);
  }
}

void AutopilotSystem::PlayTimeline() {
  GameManager* gm = GameManager::instance.get();
  if (!gm || !gm->driver) return;
  if (gm != timelineRace_.get()) {  // a new race scene: its timeline from its first step
    timelineRace_ = kelvo::Ref<GameManager>(gm);
    timeline_ = &options_.touches.front();
    const kelvo::DataManager* data = kelvo::DataManager::instance.get();
    if (data && data->gameMode == 1)
      for (const kelvo::TouchTimeline& t : options_.touches)
        if (t.circuit == data->currentCircuit.circuitid) timeline_ = &t;
    timelineNext_ = 0;
    timelineHeld_ = false;
  }
  // The touch for the step the car takes next, stamped with this step's moment (the default
  // inside a step), so that step reads it. (A touch at step 0, before any step ran, lands
  // on step 1.)
  const uint32_t next = gm->carSteps();
  const std::vector<kelvo::TouchEvent>& events = timeline_->events;
  bool held = timelineHeld_;
  for (; timelineNext_ < events.size() && events[timelineNext_].step <= next; ++timelineNext_)
    if (events[timelineNext_].kind == kelvo::TouchEvent::Kind::Touch) held = !held;
  if (held == timelineHeld_) return;
  timelineHeld_ = held;
  Input::InjectTouch(kTimelineFinger, TimelineSpot(), held);
}

void AutopilotSystem::OnFixedStep(float stepSeconds) {
  if (!options_.touches.empty()) {
    PlayTimeline();
    return;
  }
  // The hand plays on the race's own steps, not the frames: what it does at a moment of the
  // race is the same at every frame rate. Its touch for the next step is stamped with this
  // step's moment (the default inside a step), so the next step reads it.
  if (reported_ || waitRestart_ || !interfaceDone_) return;
  GameManager* gm = GameManager::instance.get();
  if (!gm || gm != interfaceRace_.get()) return;  // a new race: its interface comes first
  Driver* car = gm ? dynamic_cast<Driver*>(gm->driver.get()) : nullptr;
  if (!car) return;
  if (gm->gameOver || gm->finished) {
    Input::InjectKey(KeyCode::Space, false);
    return;
  }
  if (gm->time > options_.maxRaceSeconds) {
    // On the step, so that a run given up on ends at the same race time at every frame rate.
    KLOG_WARN("autopilot: giving up after %.0f s of race time", double(gm->time));
    Report(gm, false, false);
    return;
  }
  // The autopilot's own hand can turn a whole flip on the step it must; the reacting hands
  // carry out its landing plan, and the flip hand judges the flip itself.
  last_ = Decide(*car, {.flips = options_.player.policy == Policy::Autopilot});
  bool settled = true;
  if (!gm->started) {
    // The first touch starts the race: give it only once the car has settled on its wheels,
    // as a player does who waits for the countdown (a touch in the air would flip it).
    settledFrames_ = car->airTime ? 0 : settledFrames_ + 1;
    settled = settledFrames_ >= options_.settleFrames;
    last_.hold = settled;
  }
  if (gm->started) last_.hold = skill_.Apply(last_.hold, last_.airborne, stepSeconds);
  // The plan goes through the hand (at once for the autopilot's own), on the race's clock.
  const AirView view{.pitchDeg = last_.pitchDeg, .landingPitchDeg = last_.targetPitchDeg,
                     .backflipPossible = last_.backflipPossible};
  const bool hold = hand_.Next(last_.hold, car->airTime, settled, Time::fixedTime(), view);
  Input::InjectKey(KeyCode::Space, hold);
  // KELVO_AUTOPILOT_TRACE=1: a line every 15 frames and every airborne frame, for tuning
  // levels; =2 adds the car's angles and velocities every 3 frames.
  static const int trace = [] {
    const char* v = std::getenv("KELVO_AUTOPILOT_TRACE");
    return v ? std::atoi(v) : 0;
  }();
  if (trace > 0 && (Time::fixedStepCount() % (trace > 1 ? 3 : 15) == 0 || last_.airborne)) {
    Vector3 p = car->transform().position();
    KLOG_INFO("autopilot t=%.2f pos=(%.1f %.1f %.1f) v=%.1f km/h node=%d air=%d off=%d pitch=%.1f target=%.1f hold=%d dmg=%.1f backflip=%d turn=%d land=%.2f",
              double(gm->time), double(p.x), double(p.y), double(p.z), double(car->currentSpeed), car->currentNode,
              int(last_.airborne), int(car->offroad), double(last_.pitchDeg), double(last_.targetPitchDeg),
              int(hold), double(car->damage), int(last_.backflipPossible), int(last_.turnPlanned), double(last_.landingSeconds));
    if (trace > 1) {
      Vector3 e = car->transform().eulerAngles();
      Vector3 v = car->rb ? car->rb->velocity() : Vector3();
      Vector3 w = car->rb ? car->rb->angularVelocity() : Vector3();
      KLOG_INFO("   euler=(%.1f %.1f %.1f) vel=(%.1f %.1f %.1f) ang=(%.2f %.2f %.2f)", double(e.x), double(e.y), double(e.z),
                double(v.x), double(v.y), double(v.z), double(w.x), double(w.y), double(w.z));
    }
  }
}

}  // namespace autopilot
