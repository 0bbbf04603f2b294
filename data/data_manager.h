// DataManager: the process-wide holder of all game state (tables, the two save records,
// the current level and circuit race, the game mode and the hidden-camera flags).
//
// Start-up, in Awake, before any other code of its scene reads game data:
//   1. a later duplicate destroys its own object and does nothing else;
//   2. the first one survives scene loads, registers in `instance`, creates `bf`;
//   3. setData: the level table, row 0 as `currentLevel`, a new `currentCircuit`;
//   4. loadData: the three save files (migrating older saves), then "ver.dat";
//   5. stperson = 0;   6. hackCheck.
// Saves are immediate and synchronous; a failed save is logged and the caller goes on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "career/world.h"
#include "data/records.h"
#include "data/save_files.h"
#include "data/streams.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/settings.h"

namespace kelvo {

// The object-graph serializer `bf`: writes and reads the game's streams.
class RecordSerializer {
 public:
  explicit RecordSerializer(StreamNames names = {}) : names_(std::move(names)) {}
  const StreamNames& names() const { return names_; }
  std::vector<uint8_t> Serialize(const PlayerData& d) const { return WritePlayerStream(d, names_); }
  std::vector<uint8_t> Serialize(const SafeData& d) const { return WriteSafeStream(d, names_); }
  template <class T>
  nrbf::Result<T> Deserialize(std::span<const uint8_t> bytes) const;

 private:
  StreamNames names_;
};
template <>
inline nrbf::Result<PlayerData> RecordSerializer::Deserialize<PlayerData>(std::span<const uint8_t> b) const {
  return ReadPlayerStream(b, names_);
}
template <>
inline nrbf::Result<SafeData> RecordSerializer::Deserialize<SafeData>(std::span<const uint8_t> b) const {
  return ReadSafeStream(b, names_);
}

// The stream names with the settings "serializer.library", "serializer.int32_type",
// "serializer.bool_array_type" and "serializer.run_list_type" applied over the defaults.
StreamNames StreamNamesFromSettings();

class DataManager : public Behaviour, public career::Saves {
 public:
  // The records, by the names the rest of the game uses.
  using LevelData = kelvo::LevelData;
  using CarData = kelvo::CarData;
  using PlayerData = kelvo::PlayerData;
  using SafeData = kelvo::SafeData;
  using CircuitData = kelvo::CircuitData;
  using CircuitRecordData = kelvo::CircuitRecordData;

  static Ref<DataManager> instance;

  // ---- state (read and written directly by other subsystems) ----
  std::shared_ptr<LevelData> currentLevel;  // a row of levelDatas, or the stand-alone fallback row
  CircuitData currentCircuit;
  PlayerData playerData;
  SafeData safeData;
  std::vector<std::shared_ptr<LevelData>> levelDatas;
  std::vector<CarData> carDatas;  // scene data; its length is the number of cars
  int32_t gameMode = -1;          // -1 none yet, 0 single-player level, 1 online circuit race
  int32_t stperson = 0;           // hidden dialogue progress; -1 finished or failed
  bool st = false;                // hidden special camera mode on
  int32_t vxc1 = vx::kRacePrizeCar;    // car index of the first prize car
  int32_t vxc2 = vx::kSeasonPrizeCar;  // car index of the second prize car

  // ---- settings (scene data; defaults are what every installed game used) ----
  int32_t version = kSaveVersion;
  std::string saveDataFilename = "/sav.dat";
  std::string versionDataFilename = "/ver.dat";
  std::string safeDataFilename = "/saf.dat";
  // Built-in values, or the settings "save.salt", "save.password" and "serializer.*".
  std::vector<uint8_t> s = SaltBytes(kelvo::Settings::GetString("save.salt", CipherSettings::Defaults().salt));
  std::string p = kelvo::Settings::GetString("save.password", CipherSettings::Defaults().password);
  StreamNames streamNames = StreamNamesFromSettings();  // library and platform type names the streams carry
  std::string dataDir;      // empty: Application::persistentDataPath()
  std::unique_ptr<RecordSerializer> bf;  // created at start-up

  void Awake() override;
  void OnDestroy() override;

  // Makes row `i` the current level; outside the table the "test"/"LevelSetup" row.
  void SelectLevel(int i);
  // Repairs a selection of an unowned car (to 0) or colour (to 0); saves nothing.
  void hackCheck();
  // New records for the current table sizes, in memory only.
  void reset();

  // Why the last save failed ("<file>: <reason>"), empty after a save that worked; and
  // whether the player has been told (screens tell once per run, see notify/save_notice.h).
  std::string saveError;
  bool saveErrorShown = false;
  // Unreadable save files the last load moved aside (their new paths), until the player is told.
  std::vector<std::string> movedAside;
  // Save files; each returns when its file is written (false when it could not be, logged
  // and kept in saveError).
  bool saveData();
  bool saveSafe();
  bool saveVersionData();
  // The game's rules save through these (career/world.h); SaveBoth keeps in saveError the
  // first file that failed.
  bool SavePlayer() override { return saveData(); }
  bool SaveSafe() override { return saveSafe(); }
  bool SaveBoth() override;
  // The world the rules of career/ work on: this manager's records, tables and saves.
  career::World world() {
    return career::World{playerData, safeData, levelDatas, carDatas, vxc1, vxc2, *this};
  }
  // The start-up load; leaves playerData and safeData set, writes "ver.dat".
  LoadReport loadData();
  // The live manager's save settings (data directory, cipher, stream names), or those a
  // manager made now would have: for the other files beside the saves (tok.dat, clm.dat).
  static SaveSettings ConfiguredSaveSettings();

  std::vector<uint8_t> Encrypt(std::span<const uint8_t> plain, const std::string& password) const;
  std::optional<std::vector<uint8_t>> Decrypt(std::span<const uint8_t> cipher, const std::string& password) const;

  // Absent in, absent out; otherwise the record's stream, or the record from a stream.
  template <class T>
  std::optional<std::vector<uint8_t>> ToByteArray(const T* obj) const {
    if (!obj) return std::nullopt;
    return serializer().Serialize(*obj);
  }
  template <class T>
  nrbf::Result<std::optional<T>> FromByteArray(const std::vector<uint8_t>* data) const {
    if (!data) return std::optional<T>();
    auto r = serializer().template Deserialize<T>(*data);
    if (!r) return r.error();
    return std::optional<T>(std::move(*r));
  }

  void setLevels();
  // The level table, one row per level file in number order (data/level_files.h), new
  // records (what setLevels installs): each file's objective, unlock and coins.
  static std::vector<std::shared_ptr<LevelData>> LevelTable();
  // How many levels the list holds (the level files), without reading them.
  static int LevelCount();
  void setData();
  int carCount() const { return int(carDatas.size()); }
  SaveSettings saveSettings() const;

 private:
  bool NoteSave(bool ok);
  static std::vector<uint8_t> SaltBytes(const std::string& text) { return {text.begin(), text.end()}; }
  RecordSerializer serializer() const;
};

}  // namespace kelvo
