#include "race/ghost.h"

#include <algorithm>

#include "data/data_manager.h"
#include "race/race.h"
#include "race/race_car.h"

using namespace kelvo;

namespace {

Vector3 PositionOf(const CircuitRecordData& s) { return {s.positionX, s.positionY, s.positionZ}; }
Quaternion RotationOf(const CircuitRecordData& s) { return {s.rotationX, s.rotationY, s.rotationZ, s.rotationW}; }

}  // namespace

bool GhostRider::Pose(const std::vector<CircuitRecordData>& run, int merge, int& index, float t, Vector3& position,
                      Quaternion& rotation) {
  // With merge 10 and 20 samples, index 10 blends sample 0 with sample 11; once t passes sample
  // 11's time, index 11 blends 11 with 12. With 5 samples the loop never runs and the blend is 0
  // to 4.
  const int n = static_cast<int>(run.size());
  if (n == 0) return false;
  if (n == 1) {
    position = PositionOf(run[0]);
    rotation = RotationOf(run[0]);
    return true;
  }
  // Every sample whose time has passed, not one a frame: long frames must not leave the
  // ghost behind its run.
  while (index < n - 2 && t > run[size_t(index) + 1].time) ++index;
  // A run without sample merge + 1 glides from sample 0 to its last sample.
  const int b = std::clamp(index + 1, 1, n - 1);
  const int a = index > merge ? std::min(index, n - 2) : 0;
  const CircuitRecordData& A = run[size_t(a)];
  const CircuitRecordData& B = run[size_t(b)];
  const float span = B.time - A.time;
  // Clamping holds the ghost on the last sample after the run ends. Two samples with equal times
  // give no span to divide by, so the later one is taken.
  const float f = span > 0 ? Mathf::Clamp01((t - A.time) / span) : 1.0f;
  position = Vector3::Lerp(PositionOf(A), PositionOf(B), f);
  rotation = Quaternion::Lerp(RotationOf(A), RotationOf(B), f);
  return true;
}

void GhostRider::Start() {
  DataManager* data = DataManager::instance.get();
  recordList = ownRun ? ownRun.get() : data ? &data->currentCircuit.recordList : nullptr;
  if (!data || !recordList || recordList->empty()) {
    gameObject().SetActive(false);  // no opponent on the track
    return;
  }
  int car = ownRun ? ownCar : data->currentCircuit.oponentCar;
  if (car < 0 || car >= data->carCount()) car = 0;
  if (car < data->carCount()) {
    const CarData& row = data->carDatas[size_t(car)];
    int color = ownRun ? ownColor : data->currentCircuit.oponentColor;
    if (color < 0 || color >= int(row.textures.size())) color = 0;
    if (!material) material = Material::Create("ghost", normal, BlendMode::Transparent);
    if (color < int(row.textures.size())) material->mainTexture = row.textures[size_t(color)];
    const Prefab* look = row.driver ? row.driver->subPrefab(graphicsPart) : nullptr;
    if (look) {
      GameObject* copy = Instantiate(*look, &transform());
      copy->transform().SetLocalPosition(look->position);
      copy->transform().SetLocalRotation(look->rotation);
      grafics = Ref<GameObject>(copy);
      material->color = normal;
      for (MeshRenderer* r : copy->GetComponentsInChildren<MeshRenderer>(false))
        if (r->enabled() && r->gameObject().activeInHierarchy()) r->sharedMaterial = material;
    } else {
      KLOG_WARN("GhostRider: car %d has no \"%s\" part; the ghost is invisible", car, graphicsPart.c_str());
    }
  }
  startPos = transform().position();
  recordIndex = mergeIndex;
  // In the shared list, so it holds for every restart of this race.
  if (!ownRun) (*recordList)[0].positionX = -3;
  if (GameManager* gm = GameManager::instance.get()) {
    gm->ghostRider = Ref<Behaviour>(this);
    GameManager::resetGhost = [](Behaviour& ghost) {
      if (auto* g = dynamic_cast<GhostRider*>(&ghost)) g->Reset();
    };
  }
}

void GhostRider::Reset() {
  recordIndex = mergeIndex;
  transform().SetPosition(startPos);
}

void GhostRider::Step(float t, Vector3 playerPosition, bool hasPlayer, float dt) {
  if (material && hasPlayer) {
    // The distance uses the pose of the previous step, as the new one is set further down. At
    // exactly 2 m the tint holds. A 0.02 s frame closes a tenth of the remaining difference, and
    // frames of 0.2 s or more jump straight to the target.
    float d = Vector3::Distance(playerPosition, transform().position());
    float k = std::min(1.0f, dt * kFadeRate);
    if (d > kNearDistance) material->color = Color::Lerp(material->color, normal, k);
    else if (d < kNearDistance) material->color = Color::Lerp(material->color, transparent, k);
  }
  if (!recordList) return;
  Vector3 p;
  Quaternion q;
  if (Pose(*recordList, mergeIndex, recordIndex, t, p, q)) transform().SetPositionAndRotation(p, q);
}

void GhostRider::LateUpdate() {
  GameManager* gm = GameManager::instance.get();
  RaceCar* car = gm ? gm->driver.get() : nullptr;
  Vector3 player = car ? car->transform().position() : Vector3();
  // The car is drawn between its last two steps, up to a step behind the race clock (render
  // interpolation): the ghost is drawn at the same moment of the race.
  float t = gm ? gm->recordtime : 0.0f;
  if (gm && gm->started && gm->recordRace)
    t = std::max(0.0f, t - (1.0f - Time::fixedStepFraction()) * Time::fixedDeltaTime());
  Step(t, player, car != nullptr, Time::deltaTime());
}
