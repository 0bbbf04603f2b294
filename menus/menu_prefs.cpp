#include "menus/menu_prefs.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "audio/sound_manager.h"
#include "data/save_files.h"
#include "engine/core/core.h"

using namespace kelvo;

MenuPrefs& MenuPrefs::Get() {
  static MenuPrefs prefs;
  static std::string loadedFor = "\n";  // no directory yet
  const std::string dir = Application::persistentDataPath();
  if (dir != loadedFor) {
    loadedFor = dir;
    prefs = MenuPrefs();
    if (!dir.empty()) prefs.LoadFrom(PathIn(dir));
  }
  return prefs;
}

std::string MenuPrefs::PathIn(const std::string& dataDir) { return dataDir + "/options.json"; }

void MenuPrefs::LoadFrom(const std::string& path) {
  *this = MenuPrefs();
  path_ = path;
  std::ifstream in(path);
  if (!in) return;  // first start: the defaults
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) {
    KLOG_WARN("options: %s is not a JSON object; using the defaults", path.c_str());
    return;
  }
  auto level = [&](const char* key, float& out) {
    if (auto it = j.find(key); it != j.end() && it->is_number()) {
      const double v = it->get<double>();
      if (std::isfinite(v)) out = float(std::clamp(v, 0.0, 1.0));
    }
  };
  level("music_level", musicLevel);
  level("effects_level", effectsLevel);
  if (auto it = j.find("vibration"); it != j.end() && it->is_boolean()) vibration = it->get<bool>();
  if (auto it = j.find("fullscreen"); it != j.end() && it->is_boolean()) fullscreen = it->get<bool>();
}

bool MenuPrefs::Save() const {
  if (path_.empty()) return false;
  const nlohmann::json j = {{"music_level", musicLevel},
                            {"effects_level", effectsLevel},
                            {"vibration", vibration},
                            {"fullscreen", fullscreen}};
  const std::string text = j.dump(2) + "\n";
  return WriteFileAtomic(path_, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void MenuPrefs::ApplySound() const {
  if (SoundManager* s = SoundManager::instance.get()) {
    s->SetMusicLevel(musicLevel);
    s->effectsLevel = effectsLevel;
    s->vibration = vibration;
  }
}
