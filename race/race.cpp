#include "race/race.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_manager.h"
#include "data/data_manager.h"
#include "data/touch_timeline.h"
#include "engine/render/effects.h"
#include "engine/core/singleton.h"
#include "engine/physics/physics.h"

using namespace kelvo;

Ref<GameManager> GameManager::instance;

// ---- GameManager ----

void GameManager::Awake() {
  // A per-scene singleton: a controller left over from an unloaded scene is already null.
  ClaimSingleton(instance, *this, /*keepAcrossScenes=*/false);
}

void GameManager::OnDestroy() {
  // The comparison keeps a duplicate controller that is being destroyed from clearing the live
  // one's registration.
  if (instance.get() == this) instance = nullptr;
}

void GameManager::Start() {
  DataManager* data = DataManager::instance.get();
  if (!driver) {
    if (!data) {
      KLOG_WARN("GameManager: no DataManager, so no car to create");
    } else {
      int index = data->st ? 0 : data->playerData.selectedCar;
      if (index < 0 || index >= data->carCount() || !data->carDatas[size_t(index)].driver) {
        KLOG_WARN("GameManager: car %d is not in the car table; racing car 0", index);
        index = 0;
      }
      if (index < data->carCount() && data->carDatas[size_t(index)].driver) {
        GameObject* car = Instantiate(*data->carDatas[size_t(index)].driver);
        driver = Ref<RaceCar>(car->GetComponentInChildren<RaceCar>(true));
        if (!driver) KLOG_ERROR("GameManager: car template \"%s\" has no car component", car->name.c_str());
      } else {
        KLOG_ERROR("GameManager: the car table is empty");
      }
    }
  }
  if (canvas) Instantiate(*canvas);
  // Every race is recorded: a circuit race uploads its run, a level keeps its best one.
  recordtime = 0;
  recordRace = true;
  recordList.emplace();
  if (data && data->gameMode == 1) laps = 2;
}


namespace {
constexpr size_t kRecentSteps = 25;  // steps of the car kept for the crossing and the recording
constexpr double kStep = 0.02;      // s, the fixed step (Time::fixedDeltaTime)

float StepsToSeconds(int64_t steps) { return static_cast<float>(double(steps) * kStep); }

// Where the segment a -> b (in the box's own axes, its height ignored) enters the box's
// footprint: the fraction of the way, or < 0 when it starts inside or misses it.
float EntryFraction(Vector3 a, Vector3 b, Vector3 centre, Vector3 half) {
  float enter = 0, leave = 1;
  bool inside = true;
  for (int axis : {0, 2}) {
    const float from = (axis == 0 ? a.x : a.z) - (axis == 0 ? centre.x : centre.z);
    const float to = (axis == 0 ? b.x : b.z) - (axis == 0 ? centre.x : centre.z);
    const float h = axis == 0 ? half.x : half.z;
    if (std::fabs(from) > h) inside = false;
    const float d = to - from;
    if (d == 0) {
      if (std::fabs(from) > h) return -1;
      continue;
    }
    float t0 = (-h - from) / d, t1 = (h - from) / d;
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  if (inside || enter > leave) return -1;
  return enter;
}
}  // namespace

void GameManager::FixedUpdate() {
  // A replayed restart lands where the interface's restart button did: before the car's
  // step (this controller steps first).
  if (replay) {
    const std::vector<TouchEvent>& events = replay->events;
    while (replayNext_ < events.size() && events[replayNext_].step <= carSteps_ &&
           events[replayNext_].kind == TouchEvent::Kind::Restart) {
      ++replayNext_;
      Reset();
    }
  }
  if (!started) return;
  // The car as the last step left it, at that step's end on the race's step clock (which,
  // unlike `time`, runs on past the end).
  if (RaceCar* car = driver.get()) {
    const Transform& t = car->transform();
    recent_.push_back(StepPose{StepsToSeconds(poseSteps_), t.position(), car->frontPoint(), t.rotation(), car->teleports()});
    if (recent_.size() > kRecentSteps) recent_.erase(recent_.begin());
  }
  ++poseSteps_;
  if (!finished && !gameOver) time = StepsToSeconds(poseSteps_);
  if (!recordRace) return;
  // After the end a circuit's recording runs on until its interface stops it, but never
  // more than kRecordAfterEnd (the interface stops it on a frame, and the run must not
  // depend on which); a level's ends at the finish.
  if (finished || gameOver) {
    if (endedAt_ < 0) endedAt_ = recordtime;
    if (recordtime >= endedAt_ + RecordAfterEnd() - 1e-4f) return;
  }
  RecordMovement();
  recordtime = StepsToSeconds(poseSteps_);
}

float GameManager::RecordAfterEnd() const {
  const DataManager* data = DataManager::instance.get();
  return data && data->gameMode == 1 ? kRecordAfterEnd : 0.0f;
}

bool GameManager::recordingEnded() const {
  return !recordRace || (endedAt_ >= 0 && recordtime >= endedAt_ + RecordAfterEnd() - 1e-4f);
}

void GameManager::RecordMovement() {
  if (recent_.size() < 2) return;
  const StepPose& a = recent_[recent_.size() - 2];
  const StepPose& b = recent_.back();
  if (!recordList) recordList.emplace();
  for (;;) {
    const double at = double(nextSample_) * double(recordInterval);
    if (at > double(b.time) + 1e-6) break;
    // Across a respawn the car did not travel between the poses: it is where it was put.
    const float f = a.teleports != b.teleports ? 1.0f : static_cast<float>(std::clamp((at - a.time) / kStep, 0.0, 1.0));
    recordList->emplace_back(static_cast<float>(at), Vector3::Lerp(a.position, b.position, f),
                             Quaternion::Slerp(a.rotation, b.rotation, f));
    ++nextSample_;
  }
  recordIntervalCurrent = static_cast<float>(double(nextSample_) * double(recordInterval) - b.time);
}

bool GameManager::PoseAt(float raceTime, Vector3& position, Quaternion& rotation) const {
  const RaceCar* car = driver.get();
  if (!car || recent_.empty()) return false;
  std::vector<StepPose> poses = recent_;
  const Transform& t = car->transform();
  poses.push_back(StepPose{StepsToSeconds(poseSteps_), t.position(), car->frontPoint(), t.rotation(), car->teleports()});
  for (size_t i = poses.size() - 1; i > 0; --i) {
    const StepPose& a = poses[i - 1];
    const StepPose& b = poses[i];
    if (raceTime < a.time - 1e-6f) continue;
    const float f = a.teleports != b.teleports ? 1.0f : Mathf::Clamp01((raceTime - a.time) / float(kStep));
    position = Vector3::Lerp(a.position, b.position, f);
    rotation = Quaternion::Slerp(a.rotation, b.rotation, f);
    return true;
  }
  position = poses.front().position;
  rotation = poses.front().rotation;
  return true;
}

float GameManager::CrossingTime(const Collider* line) const {
  const RaceCar* car = driver.get();
  const auto* box = dynamic_cast<const BoxCollider*>(line);
  if (!car || !box || recent_.empty()) return time;
  const Transform& frame = box->transform();
  const Vector3 centre = box->center(), half = box->size() * 0.5f;
  // Newest first: the car as it is now (after the step, at the clock's time), then as the
  // last steps left it (the wheels find the line a step after they reach it, the body at
  // once). The line is the box's near edge seen from above: a car that comes down onto it
  // from the air crossed it when its front passed over the edge, not when it touched.
  struct Point {
    float time;
    Vector3 local;
    int teleports;
  };
  std::vector<Point> points;
  const Vector3 front = car->frontPoint();
  points.push_back({StepsToSeconds(poseSteps_), frame.InverseTransformPoint(front), car->teleports()});
  for (size_t i = recent_.size(); i-- > 0;)
    points.push_back({recent_[i].time, frame.InverseTransformPoint(recent_[i].front), recent_[i].teleports});
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const Point& b = points[i];
    const Point& a = points[i + 1];
    if (a.teleports != b.teleports) break;  // put here by a respawn: it crossed nothing
    if (b.time <= a.time) continue;
    const float f = EntryFraction(a.local, b.local, centre, half);
    if (f >= 0) return a.time + f * (b.time - a.time);
  }
  // Not crossed within the steps kept (a slow drop onto it): the moment of the touch, which
  // is the end of the last step when this step has not moved the car yet (the wheels' find,
  // before the physics).
  return front == recent_.back().front ? recent_.back().time : time;
}

void GameManager::FinishAt(const Collider* line) {
  if (finished) return;
  const float at = CrossingTime(line);
  finished = true;
  if (!gameOver) time = std::min(time, at);
}

bool GameManager::StepTouch(bool fingerHeld) {
  const uint32_t step = carSteps_++;
  touchTimeline.steps = carSteps_;
  if (replay) {
    const std::vector<TouchEvent>& events = replay->events;
    // Restarts are the controller's to apply (FixedUpdate), before this step.
    while (replayNext_ < events.size() && events[replayNext_].step <= step &&
           events[replayNext_].kind == TouchEvent::Kind::Touch) {
      replayHeld_ = !replayHeld_;
      ++replayNext_;
    }
    fingerHeld = replayHeld_;
  } else if (!started) {
    return fingerHeld;  // recorded once it starts the race (StartByTouch)
  }
  if (fingerHeld != touchHeld_) {
    touchHeld_ = fingerHeld;
    touchTimeline.AddTouch(step);
  }
  return fingerHeld;
}

void GameManager::StartByTouch() {
  started = true;
  if (replay || touchHeld_ || carSteps_ == 0) return;
  touchHeld_ = true;
  touchTimeline.AddTouch(carSteps_ - 1);  // the step just taken
}

void GameManager::Reset() {
  touchTimeline.AddRestart(carSteps_);
  // The race waits for a touch again: a finger still down (on the restart button) is let go
  // in the timeline, so that a replay starts where the next touch did.
  if (!replay && touchHeld_) {
    touchHeld_ = false;
    touchTimeline.AddTouch(carSteps_);
  }
  if (RaceCar* d = driver.get()) d->Reset();
  if (Behaviour* g = ghostRider.get(); g && resetGhost) resetGhost(*g);
  for (auto& cp : trackChepoints)
    if (TrackCheckpoint* c = cp.get()) c->activated = false;
  started = finished = gameOver = false;
  time = 0;
  recordtime = 0;
  recordRace = true;
  recordList.emplace();  // the previous recording is dropped
  poseSteps_ = 0;
  nextSample_ = 1;
  endedAt_ = -1;
  recent_.clear();
  DataManager* data = DataManager::instance.get();
  if (data && data->gameMode == 1) laps = 2;
}

int GameManager::activatedCheckpoints() const {
  int n = 0;
  for (const auto& cp : trackChepoints)
    if (const TrackCheckpoint* c = cp.get(); c && c->activated) ++n;
  return n;
}

// ---- TrackCheckpoint ----

bool TrackCheckpoint::IsPlayer(Collider& other) {
  if (other.gameObject().CompareTag("Player")) return true;
  Rigidbody* body = other.attachedRigidbody();
  return body && body->gameObject().CompareTag("Player");
}

void TrackCheckpoint::OnTriggerEnter(Collider& other) {
  // A fast car may be inside for a single step: entering counts as staying.
  if (IsPlayer(other)) activated = true;
}

void TrackCheckpoint::OnTriggerStay(Collider& other) {
  if (IsPlayer(other)) activated = true;
}

// ---- Coin ----

void Coin::OnTriggerEnter(Collider&) {
  // Two colliders of one body can enter in the same step: the first deactivates the coin.
  if (!gameObject().activeSelf()) return;
  if (GameManager* gm = GameManager::instance.get()) ++gm->coinsGathered;
  if (ParticleSystem* sparkle = burst.get()) {
    // Out of the coin, which goes away now; the burst plays on where the coin stood.
    sparkle->transform().SetParent(transform().parent(), true);
    // Activated before Play, as the effect may have been waiting inactive under the coin.
    sparkle->gameObject().SetActive(true);
    sparkle->Play();
  }
  if (SoundManager* sound = SoundManager::instance.get()) sound->PlayCoin();
  // Deactivation comes last and is also what the test at the top relies on to count the coin once.
  gameObject().SetActive(false);
}

// ---- CoinGenerator ----

std::vector<GameObject*> CoinGenerator::setUpCoins(const std::vector<Vector3>& nodes, int n_coins, int coinCluster) {
  std::vector<GameObject*> made;
  if (coinCluster <= 0) return made;
  int clusters = n_coins / coinCluster;
  if (clusters < 1) return made;
  if (!coin) {
    KLOG_WARN("CoinGenerator: no coin template");
    return made;
  }
  const int count = static_cast<int>(nodes.size());
  // For 100 nodes, 20 coins and clusters of 5 there are 4 clusters, a gap of 16 and a step of 21,
  // so clusters start at nodes 16, 37, 58 and 79. With 22 coins the two left over are not placed.
  int gap = (count - n_coins) / (clusters + 1);
  int step = gap + coinCluster;
  int index = gap;
  int skipped = 0;
  for (int c = 0; c < clusters; ++c, index += step) {
    for (int k = 0; k < coinCluster; ++k) {
      int node = index + k;
      // More coins than nodes can make the gap negative: 10 nodes, 20 coins and clusters of 5 give
      // -2, so the first cluster starts before the list and the last runs past its end.
      if (node < 0 || node >= count) {
        ++skipped;
        continue;
      }
      GameObject* copy = Instantiate(*coin, &transform());
      copy->transform().SetPosition(nodes[size_t(node)]);
      copy->SetActive(true);
      made.push_back(copy);
    }
  }
  if (skipped) KLOG_WARN("CoinGenerator: %d coins fell outside the %d nodes and were left out", skipped, count);
  return made;
}
