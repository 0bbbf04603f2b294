#include "race/race.h"

#include "audio/sound_manager.h"
#include "data/data_manager.h"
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

void GameManager::Update() {
  if (!started) return;
  if (!finished && !gameOver) time += Time::deltaTime();
  if (recordRace) RecordMovement();
}

void GameManager::RecordMovement() {
  float dt = Time::deltaTime();
  if (dt <= 0) return;  // frozen: nothing is added
  recordtime += dt;
  recordIntervalCurrent -= dt;
  if (recordIntervalCurrent > 0) return;
  recordIntervalCurrent = recordInterval;
  if (!driver) return;
  if (!recordList) recordList.emplace();
  const Transform& t = driver->transform();
  recordList->emplace_back(recordtime, t.position(), t.rotation());
}

void GameManager::Reset() {
  if (RaceCar* d = driver.get()) d->Reset();
  if (Behaviour* g = ghostRider.get(); g && resetGhost) resetGhost(*g);
  for (auto& cp : trackChepoints)
    if (TrackCheckpoint* c = cp.get()) c->activated = false;
  started = finished = gameOver = false;
  time = 0;
  recordtime = 0;
  recordRace = true;
  recordList.emplace();  // the previous recording is dropped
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
    sparkle->gameObject().SetActive(true);
    sparkle->Play();
  }
  if (SoundManager* sound = SoundManager::instance.get()) sound->PlayCoin();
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
  int gap = (count - n_coins) / (clusters + 1);
  int step = gap + coinCluster;
  int index = gap;
  int skipped = 0;
  for (int c = 0; c < clusters; ++c, index += step) {
    for (int k = 0; k < coinCluster; ++k) {
      int node = index + k;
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
