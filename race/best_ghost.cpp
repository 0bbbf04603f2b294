#include "race/best_ghost.h"

#include <cmath>
#include <filesystem>

#include "data/data_manager.h"
#include "data/save_files.h"
#include "race/ghost.h"
#include "race/race.h"
#include "race/race_prefs.h"

using namespace kelvo;

namespace {

constexpr size_t kMaxRunBytes = size_t(4) << 20;

Ref<OwnBestGhost> currentGhost;

int Milliseconds(float seconds) { return int(std::nearbyint(double(seconds) * 1000.0)); }

}  // namespace

std::string BestRunPath(const std::string& dataDir, const std::string& scene, int32_t version) {
  return dataDir + "/ghost-" + scene + ".v" + std::to_string(version) + ".run";
}

void ForgetOlderBestRuns(const std::string& dataDir, const std::string& scene) {
  std::error_code ec;
  std::filesystem::remove(dataDir + "/ghost-" + scene + ".run", ec);  // written before runs had versions
  for (int32_t v = 1; v < kSimulationVersion; ++v) std::filesystem::remove(BestRunPath(dataDir, scene, v), ec);
}

std::optional<Run> ReadBestRun(const std::string& path, std::string* movedAside) {
  if (!FileExists(path)) return std::nullopt;
  auto bytes = ReadWholeFile(path, kMaxRunBytes);
  std::optional<Run> run;
  std::string why;
  if (bytes) {
    auto decoded = ReadRunStream(*bytes, DataManager::ConfiguredSaveSettings().names);
    if (decoded && !decoded->empty()) run = std::move(*decoded);
    else why = decoded ? "no samples" : decoded.error().ToString();
  } else {
    why = bytes.error().ToString();
  }
  if (run) {
    // Samples must go forward in time: the finish time is the last one's.
    for (size_t i = 1; i < run->size() && run; ++i)
      if (!((*run)[i].time >= (*run)[i - 1].time) || !std::isfinite((*run)[i].time)) run.reset(), why = "times out of order";
  }
  if (!run) {
    KLOG_WARN("own best: %s is unreadable (%s); racing without it", path.c_str(), why.c_str());
    std::string moved = SaveFiles(SaveSettings{}).moveAside(path);
    if (movedAside) *movedAside = moved;
  }
  return run;
}

bool KeepIfBest(const std::string& path, const Run& run) {
  if (run.empty()) return false;
  if (std::optional<Run> old = ReadBestRun(path); old && old->back().time <= run.back().time) return false;
  return WriteFileAtomic(path, WriteRunStream(run, DataManager::ConfiguredSaveSettings().names));
}

OwnBestGhost* OwnBestGhost::current() { return currentGhost.get(); }

GhostRider* OwnBestGhost::ghost() const { return dynamic_cast<GhostRider*>(ghost_.get()); }

void OwnBestGhost::OnDestroy() {
  if (currentGhost.get() == this) currentGhost = nullptr;
}

void OwnBestGhost::Start() {
  currentGhost = Ref<OwnBestGhost>(this);
  DataManager* data = DataManager::instance.get();
  if (!data || !data->currentLevel || !RacePrefs::Get().ownBestGhost()) return;
  const std::string path = BestRunPath(DataManager::ConfiguredSaveSettings().dataDir, data->currentLevel->levelScene);
  std::optional<Run> run = ReadBestRun(path);
  if (!run) return;
  run_ = std::make_shared<Run>(std::move(*run));
  GameObject* object = GameObject::Create("OwnBestGhost");
  auto* rider = object->AddComponent<GhostRider>();
  rider->graphicsPart = graphicsPart;
  rider->normal = normal;
  rider->transparent = transparent;
  rider->material = Material::Create("own best", normal, BlendMode::Transparent);
  rider->ownRun = run_;
  rider->ownCar = data->st ? 0 : data->playerData.selectedCar;
  rider->ownColor = data->playerData.selectedColor;
  ghost_ = Ref<Behaviour>(rider);
  raced = true;
  ghostTime = run_->back().time;
}

void OwnBestGhost::LateUpdate() {
  GameManager* gm = GameManager::instance.get();
  if (!gm) return;
  if (!gm->finished) {
    done_ = false;
    return;
  }
  if (!done_) {
    done_ = true;
    Finish();
  }
}

void OwnBestGhost::Finish() {
  GameManager* gm = GameManager::instance.get();
  DataManager* data = DataManager::instance.get();
  finishedRace = true;
  stored = false;
  if (raced) finalGapMs = Milliseconds(gm->time) - Milliseconds(ghostTime);
  if (!gm->recordList || !gm->driver) return;
  // The run ends on the line: what the recording took after it goes, the finish is added.
  Run run = *gm->recordList;
  while (!run.empty() && run.back().time >= gm->time) run.pop_back();
  // The car as it crossed the line (not where the frame that noticed found it).
  Vector3 position = gm->driver->transform().position();
  Quaternion rotation = gm->driver->transform().rotation();
  gm->PoseAt(gm->time, position, rotation);
  run.emplace_back(gm->time, position, rotation);
  gm->recordRace = false;
  if (!data || !data->currentLevel) return;
  // The practice row shares level 1's index but not its scene, so it keeps its own best.
  const std::string& dataDir = DataManager::ConfiguredSaveSettings().dataDir;
  stored = KeepIfBest(BestRunPath(dataDir, data->currentLevel->levelScene), run);
  if (stored) ForgetOlderBestRuns(dataDir, data->currentLevel->levelScene);
}
