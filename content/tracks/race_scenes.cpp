// The race scenes of the build list and the set-up of a race started on its own.
#include <algorithm>
#include <cstdlib>

#include "ads/ad_manager.h"
#include "audio/sound_manager.h"
#include "content/cars/cars.h"
#include "content/hud/circuit_hud.h"
#include "content/hud/race_interfaces.h"
#include "content/tracks/track.h"
#include "data/data_manager.h"
#include "engine/platform/data_files.h"
#include "flow/flow.h"
#include "notify/notifications.h"
#include "online/kelvo_network_manager.h"
#include "race/best_ghost.h"
#include "race/race.h"

using namespace kelvo;

namespace content {

namespace {

// Selects what a menu would have, once the DataManager next to it has started.
class DirectRaceStart : public Behaviour {
 public:
  std::string sceneName;
  void Awake() override {
    DataManager* data = DataManager::instance.get();
    if (!data) return;
    const std::string prefix = "Levels/";
    std::string scene = sceneName.rfind(prefix, 0) == 0 ? sceneName.substr(prefix.size()) : sceneName;
    if (scene.rfind("Circuit", 0) == 0) {
      data->gameMode = 1;
      data->currentCircuit.circuitid = std::atoi(scene.c_str() + 7);
      if (data->currentCircuit.playerName.empty()) data->currentCircuit.playerName = data->safeData.userName;
    } else {
      data->gameMode = 0;
      int row = int(data->levelDatas.size());  // past the table: the "LevelSetup" row
      for (int i = 0; i < int(data->levelDatas.size()); ++i)
        if (data->levelDatas[size_t(i)]->levelScene == scene) row = i;
      data->SelectLevel(row);
    }
    KLOG_INFO("direct start of %s: game mode %d", sceneName.c_str(), data->gameMode);
  }
};

void BuildRaceScene(const std::string& trackName, SceneBuildContext&) {
  std::string error;
  auto spec = LoadTrack(trackName, error);
  if (!spec) {
    PrepareDirectRaceStart("Levels/" + trackName);
    KLOG_ERROR("race scene %s: %s", trackName.c_str(), error.c_str());
    return;
  }
  BuildRaceSceneOf(*spec);
}

bool TrackFileExists(const std::string& name) { return DataFiles::Exists(TrackDataPath(name)); }

}  // namespace

void BuildRaceSceneOf(const TrackSpec& spec) {
  PrepareDirectRaceStart("Levels/" + spec.name);
  GameManager* gm = BuildTrack(spec);
  if (gm && spec.closed) AddCircuitParts(*gm);  // the online race's interface and the ghost
  else if (gm) {
    gm->canvas = LevelRaceInterface();
    gm->gameObject().AddComponent<OwnBestGhost>()->graphicsPart = kGraphicsPart;  // the player's best run
  }
}

void PrepareDirectRaceStart(const std::string& sceneName) {
  if (DataManager::instance) return;
  GameObject* game = GameObject::Create("GameData");
  DataManager* data = game->AddComponent<DataManager>();
  FillCarTable(*data);
  game->AddComponent<DirectRaceStart>()->sceneName = sceneName;
  if (!SoundManager::instance) CreateSoundManager();
  if (!LevelLoader::instance) GameObject::Create("LevelLoader")->AddComponent<LevelLoader>();
  if (!NotificationManager::instance) GameObject::Create("NotificationManager")->AddComponent<NotificationManager>();
  if (!AdManager::instance) CreateAdManager();
  InstallHouseAdArt();
  if (!KelvoNetworkManager::instance) {
    KelvoNetworkManager::ApplySettings();
    GameObject::Create("KelvoNetworkManager")->AddComponent<KelvoNetworkManager>();
  }
}

std::vector<std::string> RegisterRaceScenes() {
  std::vector<std::string> names;
  auto add = [&](const std::string& track) {
    std::string scene = "Levels/" + track;
    SceneManager::RegisterScene(scene, [track](SceneBuildContext& ctx) { BuildRaceScene(track, ctx); });
    names.push_back(scene);
  };
  for (const std::string& level : LevelFileNames()) add(level);
  std::vector<std::pair<int, std::string>> circuits;  // id, file stem
  for (const std::string& stem : TrackFileNames()) {
    if (stem.rfind("Circuit", 0) != 0) continue;
    std::string digits = stem.substr(7);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit) || digits.size() > 6) continue;
    circuits.emplace_back(std::atoi(digits.c_str()), stem);
  }
  std::sort(circuits.begin(), circuits.end());
  for (const auto& c : circuits) add(c.second);
  if (TrackFileExists("LevelSetup")) add("LevelSetup");
  if (names.empty()) {
    const DataRoot* root = DataFiles::root();
    KLOG_WARN("no race scenes: no level files in %s", root ? root->Locate("levels").c_str() : "(no data root)");
  }
  return names;
}

}  // namespace content
