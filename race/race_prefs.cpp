#include "race/race_prefs.h"

#include <nlohmann/json.hpp>

#include "data/data_manager.h"
#include "data/save_files.h"
#include "engine/core/log.h"

namespace {
constexpr size_t kMaxBytes = 64 * 1024;
}

std::string RacePrefs::PathIn(const std::string& dataDir) { return dataDir + "/race.json"; }

RacePrefs& RacePrefs::Get() {
  static RacePrefs prefs;
  const std::string path = PathIn(kelvo::DataManager::ConfiguredSaveSettings().dataDir);
  if (prefs.path_ != path) prefs.LoadFrom(path);
  return prefs;
}

void RacePrefs::LoadFrom(const std::string& path) {
  path_ = path;
  movedAside_.clear();
  ownBestGhost_ = true;
  learnt_.clear();
  if (!kelvo::FileExists(path)) return;
  auto bytes = kelvo::ReadWholeFile(path, kMaxBytes);
  bool ok = bool(bytes);
  if (ok) {
    nlohmann::json j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions=*/false);
    ok = j.is_object();
    if (ok && j.contains("ownBestGhost")) {
      ok = j["ownBestGhost"].is_boolean();
      if (ok) ownBestGhost_ = j["ownBestGhost"].get<bool>();
    }
    if (ok && j.contains("learnt")) {
      ok = j["learnt"].is_array();
      for (const auto& k : ok ? j["learnt"] : nlohmann::json::array())
        if (k.is_string()) learnt_.insert(k.get<std::string>());
    }
  }
  if (!ok) {
    KLOG_WARN("race preferences: %s is unreadable; using the defaults", path.c_str());
    ownBestGhost_ = true;
    learnt_.clear();
    kelvo::SaveSettings settings;
    settings.dataDir = path.substr(0, path.find_last_of('/'));
    movedAside_ = kelvo::SaveFiles(settings).moveAside(path);
  }
}

bool RacePrefs::Save() const {
  if (path_.empty()) return false;
  nlohmann::json j;
  j["ownBestGhost"] = ownBestGhost_;
  j["learnt"] = learnt_;
  const std::string text = j.dump() + "\n";
  return kelvo::WriteFileAtomic(path_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void RacePrefs::SetOwnBestGhost(bool on) {
  ownBestGhost_ = on;
  Save();
}

bool RacePrefs::Learn(const std::string& hint) {
  if (!learnt_.insert(hint).second) return false;
  Save();
  return true;
}

void RacePrefs::ResetHints() {
  learnt_.clear();
  Save();
}
