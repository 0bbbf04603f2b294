// The game's read-only data (levels, fonts, sounds, textures) through one file layer.
//
//   std::vector<uint8_t> bytes;
//   std::string error;
//   if (!DataFiles::Read("fonts/Roboto-Bold.ttf", bytes, error)) KLOG_ERROR("%s", error.c_str());
//
// Paths are logical ("levels/Level1.track"), resolved against the mounted data root (see
// engine/core/data_root.h for the search order). Files are read through SDL's RWops, which on
// Android reads the APK's assets, so the same calls serve both. Per-player data (saves,
// settings, token) does not live here: it stays in the engine's data directory.
//
// The root is mounted once at start-up (MountDefault from main) or, for programs that never
// mount one (tests, tools), by the default search on first use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_root.h"

namespace kelvo {

class DataFiles {
 public:
  // Finds the root, `explicitRoot` first (the --data-root flag; "" = none), then the setting
  // data.root (KELVO_DATA_ROOT), then the search order, and mounts it. False with `error`
  // naming every place looked at when none is usable; the previous root stays mounted.
  static bool MountDefault(const std::string& explicitRoot, std::string& error);
  // Mounts `root` for every later read (tests, tools with a root of their own).
  static void Mount(DataRoot root);
  // Forgets the mounted root, so the next read searches again (tests).
  static void Unmount();
  // The mounted root, searched for on first use; null when none is usable.
  static const DataRoot* root();

  // The whole file at `path`. False with `error` naming the file (or the missing root).
  static bool Read(std::string_view path, std::vector<uint8_t>& bytes, std::string& error);
  static bool ReadText(std::string_view path, std::string& text, std::string& error);
  static bool Exists(std::string_view path);
  // File names directly in `folder` ending in `extension` (".track"), sorted.
  static std::vector<std::string> List(std::string_view folder, std::string_view extension);
};

// The search the game uses: `explicitRoot` (or the setting data.root) alone when given, else
// beside the executable, the install prefix's share folder and the source tree this program
// was built from; KELVO_LEVELS_DIR and KELVO_ASSETS (older spellings) mount in front.
DataRootSearch DefaultDataRootSearch(const std::string& explicitRoot);

// Reads a whole file in one call through SDL's RWops: a file path, or on Android a path in
// the APK's assets. Refuses files over 512 MiB. False with `error` naming `path`.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace kelvo
