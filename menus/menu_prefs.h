// The options the main menu adds around the saved switches: music and effects levels,
// vibration and full screen, kept in "options.json" beside the saves (the save files' layouts
// stay as they are). Applied to the sound manager and the window when loaded and on change.
#pragma once

#include <string>

class MenuPrefs {
 public:
  float musicLevel = 1.0f;    // 0..1
  float effectsLevel = 1.0f;  // 0..1
  bool vibration = true;      // a rumble on crashes and hard landings, where a pad or phone has one
  bool fullscreen = false;

  // The options of the current data directory (read once; defaults when missing or damaged).
  static MenuPrefs& Get();
  static std::string PathIn(const std::string& dataDir);
  void LoadFrom(const std::string& path);
  bool Save() const;
  // Puts the levels and the vibration into the sound manager.
  void ApplySound() const;

 private:
  std::string path_;
};
