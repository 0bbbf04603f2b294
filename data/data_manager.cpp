#include "data/data_manager.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/singleton.h"

namespace kelvo {

Ref<DataManager> DataManager::instance;

StreamNames StreamNamesFromSettings() {
  StreamNames n;
  n.libraryName = Settings::GetString("serializer.library", n.libraryName);
  n.int32TypeName = Settings::GetString("serializer.int32_type", n.int32TypeName);
  n.boolArray2DTypeName = Settings::GetString("serializer.bool_array_type", n.boolArray2DTypeName);
  n.runListTypeName = Settings::GetString("serializer.run_list_type", n.runListTypeName);
  return n;
}

void DataManager::Awake() {
  if (!ClaimSingleton(instance, *this)) return;
  bf = std::make_unique<RecordSerializer>(streamNames);
  setData();
  if (carDatas.empty()) KLOG_WARN("data: the car table is empty; owned cars cannot be kept");
  loadData();
  stperson = 0;
  hackCheck();
}

void DataManager::OnDestroy() {
  if (instance.get() == this) instance.reset();
}

std::vector<std::shared_ptr<DataManager::LevelData>> DataManager::LevelTable() {
  struct Row {
    float time, damage, unlock;
    int32_t coins;
  };
  static const Row kRows[kLevelCount] = {
      {7, 50, 0, 5},    {8, 50, 2, 10},   {9, 50, 4, 10},   {10, 50, 6, 10},  {13, 50, 8, 15},  {15, 50, 12, 15},
      {17, 50, 15, 15}, {19, 50, 18, 20}, {20, 50, 19, 20}, {25, 40, 23, 25}, {11, 20, 25, 10}, {13, 50, 28, 15},
      {17, 40, 31, 20}, {17, 40, 35, 20}, {20, 50, 39, 20}, {33, 80, 41, 35}, {26, 20, 45, 25}, {35, 30, 47, 35},
      {23, 30, 50, 25}, {22, 30, 55, 20}, {34, 30, 57, 35}, {36, 50, 59, 35}, {35, 50, 64, 35}, {38, 50, 66, 40},
      {38, 20, 70, 40}, {24, 70, 73, 25}, {29, 40, 76, 30}, {31, 40, 78, 30}, {32, 20, 81, 30}, {47, 20, 85, 45},
  };
  std::vector<std::shared_ptr<LevelData>> table;
  table.reserve(kLevelCount);
  for (int i = 0; i < kLevelCount; ++i) {
    const Row& r = kRows[i];
    table.push_back(std::make_shared<LevelData>(i, std::to_string(i + 1), "Level" + std::to_string(i + 1), r.time,
                                                r.damage, r.unlock, r.coins));
  }
  return table;
}

void DataManager::setLevels() { levelDatas = LevelTable(); }

void DataManager::setData() {
  setLevels();
  currentLevel = levelDatas[0];
  currentCircuit = CircuitData();
}

void DataManager::SelectLevel(int i) {
  if (i >= 0 && size_t(i) < levelDatas.size()) {
    currentLevel = levelDatas[size_t(i)];
    return;
  }
  // Past the table: the set-up scene. Its index 0 means a finish there records on level 1.
  currentLevel = std::make_shared<LevelData>(0, "test", "LevelSetup", 25.0f, 30.0f, 0.0f, 0);
}

void DataManager::hackCheck() {
  if (!safeData.ownsCar(playerData.selectedCar)) playerData.selectedCar = 0;
  if (!safeData.ownedColors.get(playerData.selectedCar, playerData.selectedColor)) playerData.selectedColor = 0;
}

void DataManager::reset() {
  playerData = PlayerData(kLevelCount);
  safeData = SafeData(carCount());
}

SaveSettings DataManager::saveSettings() const {
  SaveSettings settings;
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
  saveError = ok ? std::string() : LastWriteError();
  return ok;
}
bool DataManager::saveData() { return NoteSave(SaveFiles(saveSettings()).savePlayer(playerData)); }
bool DataManager::saveSafe() {
  if (carDatas.empty()) {
    KLOG_ERROR("data: no car table; the account record is not saved (it would lose the owned cars)");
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
  LoadReport r = files.load(kLevelCount, carCount(), playerData, safeData, version);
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
  return kelvo::Encrypt(plain, password, saveSettings().cipher);
}

std::optional<std::vector<uint8_t>> DataManager::Decrypt(std::span<const uint8_t> cipher, const std::string& password) const {
  return kelvo::Decrypt(cipher, password, saveSettings().cipher);
}

}  // namespace kelvo
