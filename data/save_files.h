// The three save files in the data directory, and how they are written and read.
//
//   sav.dat  player stream of PlayerData
//   ver.dat  version stream (63)
//   saf.dat  cipher stream holding the encrypted safe stream of SafeData
//
// Every save goes to "<file>.tmp" in the same directory, is flushed to disk and renamed
// over the old file, so an interrupted save leaves the old file whole. A file that exists
// but cannot be read, decrypted or decoded is renamed aside ("sav.dat.bad-<UTC time>",
// the newest three kept) and replaced by a new record. A save that cannot be written is
// logged and reported by its return value; the caller's records stay as they are.
//
// Plain C++ (no engine): the game's DataManager, kelvo-savetool and the tests share it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "data/crypto.h"
#include "data/nrbf.h"
#include "data/records.h"
#include "data/streams.h"

namespace kelvo {

struct SaveSettings {
  std::string dataDir = ".";
  // File names appended to dataDir; they begin with the separator.
  std::string saveDataFilename = "/sav.dat";
  std::string versionDataFilename = "/ver.dat";
  std::string safeDataFilename = "/saf.dat";
  std::string password = CipherSettings::Defaults().password;
  CipherSettings cipher;  // salt and iterations
  StreamNames names;
  int keepBadFiles = 3;                         // moved-aside copies kept per file
  size_t maxFileBytes = size_t(16) << 20;       // larger files are not the game's
};

// What the start-up load found and did (for logs, the tool and tests).
struct LoadReport {
  int32_t storedVersion = 0;
  bool playerCreated = false, playerMigrated = false;
  bool safeCreated = false, safeMigrated = false;
  std::vector<std::string> movedAside;  // new paths of unreadable files
  std::vector<std::string> written;     // files saved, in order
};

// Reads a whole file; Io error when missing or unreadable, BadLength past `maxBytes`.
nrbf::Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t maxBytes);
// Writes through "<path>.tmp", fsync and rename. On failure logs, removes the temporary
// file, leaves `path` untouched and returns false.
bool WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes);
// Why the last WriteFileAtomic on this thread failed ("<path>: <reason>"); empty after a
// write that succeeded.
const std::string& LastWriteError();
// Runs after each WriteFileAtomic that succeeded, once the file is in place (the browser
// build copies the data directory to lasting storage here). Empty: none.
void SetSavedHook(std::function<void(const std::string& path)> hook);

// The bytes of "saf.dat" for `safe` (empty when the encryption failed), and back.
std::vector<uint8_t> EncodeSafeFile(const SafeData& safe, const SaveSettings& settings);
nrbf::Result<SafeData> DecodeSafeFile(std::span<const uint8_t> bytes, const SaveSettings& settings);

// The small encrypted files beside the saves (the service token "tok.dat", the prize-claim
// journal "clm.dat"): the save cipher of `settings` over the plain bytes, no stream around
// them, written atomically. Reading tries the configured cipher first, then the built-in one
// (such files were written with it before they followed the settings); a reader that gets
// BuiltIn should write the file again so that it moves to the configured cipher.
enum class SecretRead { Missing, Configured, BuiltIn, Unreadable };
SecretRead ReadSecretFile(const std::string& path, const SaveSettings& settings, std::vector<uint8_t>& plain);
// False (logged) when the encryption or the write failed; the old file then stays.
bool WriteSecretFile(const std::string& path, std::span<const uint8_t> plain, const SaveSettings& settings);

class SaveFiles {
 public:
  explicit SaveFiles(SaveSettings settings) : settings_(std::move(settings)) {}
  const SaveSettings& settings() const { return settings_; }

  std::string playerPath() const { return settings_.dataDir + settings_.saveDataFilename; }
  std::string versionPath() const { return settings_.dataDir + settings_.versionDataFilename; }
  std::string safePath() const { return settings_.dataDir + settings_.safeDataFilename; }

  // Saves one file; false (logged) when it could not be written, the old file then kept.
  bool savePlayer(const PlayerData& player) const;
  bool saveSafe(const SafeData& safe) const;
  bool saveVersion(int32_t version = kSaveVersion) const;

  // Reads one file without changing anything on disk.
  nrbf::Result<PlayerData> readPlayer() const;
  nrbf::Result<SafeData> readSafe() const;
  nrbf::Result<int32_t> readVersion() const;

  // The start-up load: version, then player, then safe (each migrated when the stored
  // version is not `currentVersion`, created when missing or unreadable), then "ver.dat"
  // with `currentVersion`. Always leaves both records set. Without a car table (`cars` 0)
  // the account record is neither migrated nor created on disk, and "ver.dat" is left as it
  // was, so that the next start with the table migrates it (logged as an error).
  LoadReport load(int levels, int cars, PlayerData& player, SafeData& safe, int32_t currentVersion = kSaveVersion) const;

  // Renames an unreadable file to "<path>.bad-<UTC time>" and prunes older copies.
  // Returns the new path, or "" when even the rename failed.
  std::string moveAside(const std::string& path) const;

 private:
  SaveSettings settings_;
};

bool FileExists(const std::string& path);

// Values no play can make (a hand-edited or damaged save). A race time is 0 (none yet) or
// above 0 up to an hour; identity fields are never negative (userId -1: none yet); an ad time
// lies in these years.
inline constexpr float kMaxRaceTime = 3600.0f;
inline constexpr int kFirstPlausibleYear = 2000, kLastPlausibleYear = 2099;
bool PlausibleRaceTime(float seconds);
bool PlausibleAdTime(const DateTime& t);
// Mends what a loaded save holds that no play can make, as the game reads it: an impossible
// race time counts as no time (the level keeps its stars), an ad time after `now` counts as
// `now`. Identity fields (userId, secret) are left as they are: changing them would unlink
// the player's online account. Returns one line per value mended or noticed, for the log.
std::vector<std::string> MendImplausible(PlayerData& player, const SafeData& safe, const DateTime& now);

}  // namespace kelvo
