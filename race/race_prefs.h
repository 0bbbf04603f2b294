// The race's own small preferences, in "race.json" beside the saves (never in sav.dat or
// saf.dat, whose layouts other installs and tools read):
//
//   {"ownBestGhost": true, "learnt": ["hold", "flip", "nose-up"]}
//
//   ownBestGhost  replay the player's best run of a level as a ghost (default on)
//   learnt        the keys of the race hints the player has shown they know; a learnt hint
//                 never shows again until ResetHints
//
// Read at first use and written at once (through a temporary file and a rename) on every
// change. A file that cannot be read as such is moved aside like a damaged save and the
// defaults are used.
//
// For the options screen: SetOwnBestGhost(bool) is its switch, ResetHints() its button.
#pragma once

#include <set>
#include <string>

class RacePrefs {
 public:
  // The preferences of the data directory of the current saves (loaded once per directory).
  static RacePrefs& Get();
  // The file's path in `dataDir`.
  static std::string PathIn(const std::string& dataDir);

  bool ownBestGhost() const { return ownBestGhost_; }
  void SetOwnBestGhost(bool on);
  bool IsLearnt(const std::string& hint) const { return learnt_.count(hint) > 0; }
  // Marks a hint learnt and saves; false when it already was.
  bool Learn(const std::string& hint);
  // Every hint shows again.
  void ResetHints();
  const std::set<std::string>& learnt() const { return learnt_; }

  // Reads `path` (defaults when missing; moved aside when damaged). Tests use it directly.
  void LoadFrom(const std::string& path);
  bool Save() const;
  // The path moved aside by the last load, or "".
  const std::string& movedAside() const { return movedAside_; }

 private:
  std::string path_;
  std::string movedAside_;
  bool ownBestGhost_ = true;
  std::set<std::string> learnt_;
};
