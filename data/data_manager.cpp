#include "data/data_manager.h"

#include "data/level_files.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/singleton.h"

namespace kelvo {

Ref<DataManager> DataManager::instance;

StreamNames StreamNamesFromSettings() {
  StreamNames n;
  // Each built-in name is passed as its own fallback, so an unset setting leaves it unchanged.
  n.libraryName = Settings::GetString("serializer.library", n.libraryName);
  n.int32TypeName = Settings::GetString("serializer.int32_type", n.int32TypeName);
  n.boolArray2DTypeName = Settings::GetString("serializer.bool_array_type", n.boolArray2DTypeName);
  n.runListTypeName = Settings::GetString("serializer.run_list_type", n.runListTypeName);
  return n;
}

void DataManager::Awake() {
  if (!ClaimSingleton(instance, *this)) return;
  // This copies `streamNames`, and saves take their names from `bf` from here on, so later changes
  // to that field do not reach the files.
  bf = std::make_unique<RecordSerializer>(streamNames);
  setData();
  if (carDatas.empty()) KLOG_WARN("data: the car table is empty; owned cars cannot be kept");
  loadData();
  stperson = 0;
  // Must follow the load, since it compares the loaded selection with the loaded ownership.
  hackCheck();
}

void DataManager::OnDestroy() {
  // A duplicate being destroyed must not unregister the live manager.
  if (instance.get() == this) instance.reset();
}

std::vector<std::shared_ptr<DataManager::LevelData>> DataManager::LevelTable() {
  std::vector<std::shared_ptr<LevelData>> table;
  for (const std::string& scene : LevelFileNames()) {
    const int index = int(table.size());
    std::string error;
    auto spec = LoadTrack(scene, error);
    track::TrackObjective objective;
    if (!spec) KLOG_ERROR("level table: %s", error.c_str());
    else if (!spec->objective) KLOG_ERROR("level table: %s states no objective", TrackDataPath(scene).c_str());
    else objective = *spec->objective;
    // A row that cannot be read keeps its place, so the saves' rows after it stay theirs.
    if (!spec || !spec->objective) objective.unlock = table.empty() ? 0.0f : table.back()->unlock;
    if (track::LevelNumber(scene) != index + 1)
      KLOG_WARN("level table: %s is level %d of the list (a file is missing before it)", scene.c_str(), index + 1);
    table.push_back(std::make_shared<LevelData>(index, std::to_string(index + 1), scene, objective.time,
                                                objective.damage, objective.unlock, spec ? spec->coins : 0));
    if (spec) table.back()->look = spec->look;
  }
  return table;
}

int DataManager::LevelCount() { return int(LevelFileNames().size()); }

void DataManager::setLevels() { levelDatas = LevelTable(); }

void DataManager::setData() {
  setLevels();
  SelectLevel(0);  // without level files the practice row
  currentCircuit = CircuitData();
}

// Indexes 0 to 29 share the table's own row, so edits through `currentLevel` show in `levelDatas`;
// the fallback for -1 or 30 is a new record outside the table.
void DataManager::SelectLevel(int i) {
  if (i >= 0 && size_t(i) < levelDatas.size()) {
    currentLevel = levelDatas[size_t(i)];
    return;
  }
  // Past the table: the set-up scene. Its index 0 means a finish there records on level 1.
  currentLevel = std::make_shared<LevelData>(0, "test", "LevelSetup", 25.0f, 30.0f, 0.0f, 0);
}

void DataManager::hackCheck() {
  // The car is repaired first because the colour is looked up for that car. With an unowned car 4
  // and colour 3, the car becomes 0, and colour 3 stays only if it is owned for car 0.
  if (!safeData.ownsCar(playerData.selectedCar)) playerData.selectedCar = 0;
  if (!safeData.ownedColors.get(playerData.selectedCar, playerData.selectedColor)) playerData.selectedColor = 0;
}

void DataManager::reset() {
  playerData = PlayerData(int(levelDatas.size()));
  safeData = SafeData(carCount());
}

SaveSettings DataManager::saveSettings() const {
  SaveSettings settings;
  // An explicit directory wins, then the platform's data path, then the working directory.
  settings.dataDir = dataDir.empty() ? Application::persistentDataPath() : dataDir;
  if (settings.dataDir.empty()) settings.dataDir = ".";
  settings.saveDataFilename = saveDataFilename;
  settings.versionDataFilename = versionDataFilename;
  settings.safeDataFilename = safeDataFilename;
  settings.password = p;
  settings.cipher.salt.assign(s.begin(), s.end());
  settings.names = serializer().names();
  return settings;
}

RecordSerializer DataManager::serializer() const {
  // Before Awake (a record saved by a tool or a test) the configured names still apply.
  return bf ? *bf : RecordSerializer(streamNames);
}

bool DataManager::NoteSave(bool ok) {
  // Success clears the text of an earlier failure, so `saveError` describes the latest attempt
  // only.
  saveError = ok ? std::string() : LastWriteError();
  return ok;
}
bool DataManager::saveData() { return NoteSave(SaveFiles(saveSettings()).savePlayer(playerData)); }
bool DataManager::saveSafe() {
  if (carDatas.empty()) {
    KLOG_ERROR("data: no car table; the account record is not saved (it would lose the owned cars)");
    // Set directly rather than through NoteSave, because no write was tried and the last write
    // error would not describe this refusal.
    saveError = "no car table";
    return false;
  }
  return NoteSave(SaveFiles(saveSettings()).saveSafe(safeData));
}

SaveSettings DataManager::ConfiguredSaveSettings() {
  if (DataManager* dm = instance.get()) return dm->saveSettings();
  SaveSettings settings;
  settings.dataDir = Application::persistentDataPath().empty() ? "." : Application::persistentDataPath();
  settings.password = kelvo::Settings::GetString("save.password", CipherSettings::Defaults().password);
  settings.cipher.salt = kelvo::Settings::GetString("save.salt", CipherSettings::Defaults().salt);
  settings.names = StreamNamesFromSettings();
  return settings;
}
bool DataManager::SaveBoth() {
  const bool savedData = saveData();
  const std::string dataError = saveError;
  const bool savedSafe = saveSafe();
  if (!savedData) saveError = dataError;  // the first failure names the file
  return savedData && savedSafe;
}

bool DataManager::saveVersionData() { return NoteSave(SaveFiles(saveSettings()).saveVersion(version)); }

LoadReport DataManager::loadData() {
  SaveFiles files(saveSettings());
  LoadReport r = files.load(int(levelDatas.size()), carCount(), playerData, safeData, version);
  KLOG_INFO("data: loaded saves from %s (stored version %d%s%s%s)", files.settings().dataDir.c_str(), r.storedVersion,
            r.playerCreated ? ", new player" : r.playerMigrated ? ", player migrated" : "",
            r.safeCreated ? ", new account" : r.safeMigrated ? ", account migrated" : "",
            r.movedAside.empty() ? "" : ", unreadable files moved aside");
  saveError = LastWriteError();  // the start-up load ends with writing "ver.dat"
  for (const std::string& line : MendImplausible(playerData, safeData, DateTime::Now()))
    KLOG_WARN("data: %s", line.c_str());
  movedAside = r.movedAside;
  return r;
}

std::vector<uint8_t> DataManager::Encrypt(std::span<const uint8_t> plain, const std::string& password) const {
  // The salt comes from `s`, but the password is the argument, not `p`. The namespace prefix is
  // needed, since the bare name would find this method instead of the free function.
  return kelvo::Encrypt(plain, password, saveSettings().cipher);
}

std::optional<std::vector<uint8_t>> DataManager::Decrypt(std::span<const uint8_t> cipher, const std::string& password) const {
  return kelvo::Decrypt(cipher, password, saveSettings().cipher);
}

}  // namespace kelvo
