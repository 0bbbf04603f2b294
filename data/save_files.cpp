#include "data/save_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/core/log.h"

namespace kelvo {

using nrbf::Error;
using nrbf::ErrorCode;
using nrbf::Result;

namespace {

// The result can be opened as a directory: "sav.dat" gives ".", "/sav.dat" gives "/" and
// "a/b/sav.dat" gives "a/b".
std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes a rename durable: the directory entry itself must reach the disk.
void SyncDir(const std::string& dir) {
  // A failure here is not reported: the rename has already taken effect, and only its durability
  // is at stake.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// write may take fewer bytes than asked or be interrupted by a signal, so this loops until n
// reaches 0. On failure errno still holds the cause for the caller.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

// "20261223T072501.123456Z": microseconds, so that names sort by time and a pruned name
// is never handed out again.
std::string UtcStamp() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm utc{};
  gmtime_r(&ts.tv_sec, &utc);
  char buf[48];
  size_t n = std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%S", &utc);
  // The zero padding keeps text order equal to time order: 1234567 ns gives ".001234Z".
  std::snprintf(buf + n, sizeof buf - n, ".%06ldZ", long(ts.tv_nsec / 1000));
  return buf;
}

// Passes a good result through and puts the file name before an error's detail, as in "sav.dat:
// not a regular file". The error's other fields are kept.
template <class T>
Result<T> WithFile(Result<T> r, const std::string& path) {
  if (r.ok()) return r;
  Error e = r.error();
  e.detail = BaseOf(path) + ": " + e.detail;
  return e;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as existing. moveAside relies on
  // that to avoid a name whose entry its rename would replace.
  return ::lstat(path.c_str(), &st) == 0;
}

Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{ErrorCode::Io, 0, std::string("cannot open: ") + std::strerror(errno)};
  struct stat st;
  // Opening a directory for reading succeeds, so the type has to be checked here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{ErrorCode::Io, 0, "not a regular file"};
  }
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size_t(st.st_size) > maxBytes) {
    ::close(fd);
    return Error{ErrorCode::BadLength, 0, "file of " + std::to_string(st.st_size) + " bytes is too large to be a save"};
  }
  std::vector<uint8_t> bytes(size_t(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // Saved first because close may change errno.
      int err = errno;
      ::close(fd);
      return Error{ErrorCode::Io, 0, std::string("read failed: ") + std::strerror(err)};
    }
    if (r == 0) break;  // shrank while reading
    got += size_t(r);
  }
  bytes.resize(got);
  ::close(fd);
  return bytes;
}

namespace {
thread_local std::string lastWriteError;
std::function<void(const std::string&)> savedHook;
}  // namespace

const std::string& LastWriteError() { return lastWriteError; }

void SetSavedHook(std::function<void(const std::string& path)> hook) { savedHook = std::move(hook); }

bool WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes) {
  lastWriteError.clear();
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    lastWriteError = path + ": " + std::strerror(errno);
    KLOG_ERROR("data: cannot save %s", lastWriteError.c_str());
    return false;
  }
  bool ok = WriteAll(fd, bytes.data(), bytes.size());
  int err = errno;
  if (ok && ::fsync(fd) != 0) ok = false, err = errno;
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    lastWriteError = path + ": " + std::strerror(err);
    KLOG_ERROR("data: cannot save %s", lastWriteError.c_str());
    ::unlink(tmp.c_str());
    return false;
  }
  SyncDir(DirOf(path));
  if (savedHook) savedHook(path);
  return true;
}

std::vector<uint8_t> EncodeSafeFile(const SafeData& safe, const SaveSettings& settings) {
  std::vector<uint8_t> plain = WriteSafeStream(safe, settings.names);
  std::vector<uint8_t> cipher = Encrypt(plain, settings.password, settings.cipher);
  if (cipher.empty()) return {};  // never a file holding an empty cipher text
  return WriteCipherStream(cipher);
}

// plain is assigned only for Configured and BuiltIn. Unreadable covers both a failed read and
// bytes that neither cipher opens.
SecretRead ReadSecretFile(const std::string& path, const SaveSettings& settings, std::vector<uint8_t>& plain) {
  if (!FileExists(path)) return SecretRead::Missing;
  auto bytes = ReadWholeFile(path, settings.maxFileBytes);
  if (!bytes) return SecretRead::Unreadable;
  if (auto p = Decrypt(*bytes, settings.password, settings.cipher)) {
    plain = std::move(*p);
    return SecretRead::Configured;
  }
  if (auto p = Decrypt(*bytes, CipherSettings::Defaults().password, CipherSettings::Defaults())) {
    plain = std::move(*p);
    return SecretRead::BuiltIn;
  }
  return SecretRead::Unreadable;
}

bool WriteSecretFile(const std::string& path, std::span<const uint8_t> plain, const SaveSettings& settings) {
  std::vector<uint8_t> cipher = Encrypt(plain, settings.password, settings.cipher);
  // Encrypt signals failure with an empty result; writing that would replace the old file with an
  // empty one.
  if (cipher.empty()) {
    KLOG_ERROR("data: cannot save %s: the encryption failed; the old file stays", path.c_str());
    return false;
  }
  return WriteFileAtomic(path, cipher);
}

// Undoes EncodeSafeFile in reverse order: unwrap the cipher stream, decrypt, then decode the
// record. The first step that fails supplies the error.
Result<SafeData> DecodeSafeFile(std::span<const uint8_t> bytes, const SaveSettings& settings) {
  auto cipher = ReadCipherStream(bytes);
  if (!cipher) return cipher.error();
  auto plain = Decrypt(*cipher, settings.password, settings.cipher);
  if (!plain) return Error{ErrorCode::BadCipher, 0, "cannot be decrypted (wrong key, length or padding)"};
  return ReadSafeStream(*plain, settings.names);
}

bool SaveFiles::savePlayer(const PlayerData& player) const {
  return WriteFileAtomic(playerPath(), WritePlayerStream(player, settings_.names));
}
bool SaveFiles::saveSafe(const SafeData& safe) const {
  std::vector<uint8_t> bytes = EncodeSafeFile(safe, settings_);
  if (bytes.empty()) {
    KLOG_ERROR("data: cannot save %s: the encryption failed; the old file stays", safePath().c_str());
    return false;
  }
  return WriteFileAtomic(safePath(), bytes);
}
bool SaveFiles::saveVersion(int32_t version) const {
  return WriteFileAtomic(versionPath(), WriteVersionStream(version, settings_.names));
}

Result<PlayerData> SaveFiles::readPlayer() const {
  auto bytes = ReadWholeFile(playerPath(), settings_.maxFileBytes);
  if (!bytes) return WithFile<PlayerData>(bytes.error(), playerPath());
  return WithFile(ReadPlayerStream(*bytes, settings_.names), playerPath());
}
Result<SafeData> SaveFiles::readSafe() const {
  auto bytes = ReadWholeFile(safePath(), settings_.maxFileBytes);
  if (!bytes) return WithFile<SafeData>(bytes.error(), safePath());
  return WithFile(DecodeSafeFile(*bytes, settings_), safePath());
}
Result<int32_t> SaveFiles::readVersion() const {
  auto bytes = ReadWholeFile(versionPath(), settings_.maxFileBytes);
  if (!bytes) return WithFile<int32_t>(bytes.error(), versionPath());
  return WithFile(ReadVersionStream(*bytes, settings_.names), versionPath());
}

std::string SaveFiles::moveAside(const std::string& path) const {
  const std::string dir = DirOf(path), base = BaseOf(path), prefix = base + ".bad-";
  const std::string stamp = UtcStamp();
  std::string target = path + ".bad-" + stamp;
  // Two moves within one microsecond get "-01", "-02" and so on; two digits keep these suffixes in
  // order when the names are sorted.
  for (int n = 1; FileExists(target) && n < 100; ++n) target = path + ".bad-" + stamp + "-" + (n < 10 ? "0" : "") + std::to_string(n);
  if (::rename(path.c_str(), target.c_str()) != 0) {
    KLOG_ERROR("data: cannot move aside unreadable %s: %s", path.c_str(), std::strerror(errno));
    return "";
  }
  SyncDir(dir);
  // Keep the newest copies: the UTC stamps sort by time.
  std::vector<std::string> copies;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) copies.emplace_back(e->d_name);
    ::closedir(d);
  }
  // readdir returns names in no particular order, so the oldest come first only after this sort.
  std::sort(copies.begin(), copies.end());
  // With five copies and a limit of 3, indexes 0 and 1 are deleted. Adding to i rather than
  // subtracting from the unsigned size avoids a wrap when there are fewer copies than the limit. A
  // setting of 0 or less still keeps one.
  for (size_t i = 0; i + size_t(std::max(settings_.keepBadFiles, 1)) < copies.size(); ++i)
    ::unlink((dir + "/" + copies[i]).c_str());
  return target;
}

LoadReport SaveFiles::load(int levels, int cars, PlayerData& player, SafeData& safe, int32_t currentVersion) const {
  LoadReport report;
  auto setAside = [&](const std::string& path, const Error& error) {
    KLOG_WARN("data: %s is unreadable (%s); starting from a new record", path.c_str(), error.ToString().c_str());
    std::string moved = moveAside(path);
    if (!moved.empty()) {
      KLOG_WARN("data: kept the unreadable file as %s", moved.c_str());
      report.movedAside.push_back(moved);
    }
  };
  // The save has already run as the argument. A failure only leaves the path out of the report,
  // and loading goes on with the record in memory.
  auto save = [&](bool ok, const std::string& path) {
    if (ok) report.written.push_back(path);
  };
  // Left-overs of saves interrupted before their rename.
  for (const std::string& p : {playerPath(), versionPath(), safePath()}) ::unlink((p + ".tmp").c_str());

  // A missing or unreadable version file leaves storedVersion at 0, which differs from a current
  // version such as 63 and so forces a migration.
  if (FileExists(versionPath())) {
    auto v = readVersion();
    if (v) report.storedVersion = *v;
    else setAside(versionPath(), v.error());
  }
  // Any difference counts, so a file from a newer version is resized too.
  const bool migrate = report.storedVersion != currentVersion;

  bool playerLoaded = false;
  if (FileExists(playerPath())) {
    auto p = readPlayer();
    if (p) {
      player = std::move(*p);
      playerLoaded = true;
    } else {
      setAside(playerPath(), p.error());
    }
  }
  if (playerLoaded) {
    // Arrays shorter than the table at the current version (a damaged or foreign file)
    // would be indexed past their end later; longer ones are harmless and kept.
    bool wrongSize = player.stars.size() < size_t(levels) || player.times.size() < size_t(levels);
    // A migration also trims: with 20 levels, arrays of 25 stay at 25 under the same version but
    // are cut to 20 when it changed.
    if (migrate || wrongSize) {
      player.fix(levels);
      report.playerMigrated = true;
      save(savePlayer(player), playerPath());
    }
  } else {
    player = PlayerData(levels);
    report.playerCreated = true;
    save(savePlayer(player), playerPath());
  }

  if (cars <= 0) {
    // A start-up without its car table would size the owned cars to nothing and save that.
    KLOG_ERROR("data: no car table at start-up; %s is neither migrated nor saved", safePath().c_str());
    // Read only: an unreadable file stays in place here, and the caller gets an account without
    // cars.
    auto s = FileExists(safePath()) ? readSafe() : nrbf::Result<SafeData>(SafeData(0));
    safe = s ? std::move(*s) : SafeData(0);
    return report;
  }
  bool safeLoaded = false;
  if (FileExists(safePath())) {
    auto s = readSafe();
    if (s) {
      safe = std::move(*s);
      safeLoaded = true;
    } else {
      setAside(safePath(), s.error());
    }
  }
  if (safeLoaded) {
    // The car list and the colour grid are sized independently, so each is checked. A different
    // column count also calls for a rebuild, which fix does.
    bool wrongSize = safe.ownedCars.size() < size_t(cars) || safe.ownedColors.cars < cars ||
                     safe.ownedColors.colors != kColorsPerCar;
    if (migrate || wrongSize) {
      safe.fix(cars);
      report.safeMigrated = true;
      save(saveSafe(safe), safePath());
    }
  } else {
    safe = SafeData(cars);
    report.safeCreated = true;
    save(saveSafe(safe), safePath());
  }

  // Comes last so that a start interrupted earlier still finds the old version and migrates again;
  // fixing to the same size twice changes nothing.
  save(saveVersion(currentVersion), versionPath());
  return report;
}

bool PlausibleRaceTime(float seconds) { return seconds == 0.0f || (seconds > 0.0f && seconds <= kMaxRaceTime); }

bool PlausibleAdTime(const DateTime& t) {
  static const auto bound = [](int year) {
    DateTime d;
    DateTime::FromIsoString(std::to_string(year) + "-01-01T00:00:00.0000000", DateTime::Kind::Unspecified, d);
    return d.ticks;
  };
  static const int64_t first = bound(kFirstPlausibleYear), end = bound(kLastPlausibleYear + 1);
  return t.ticks >= first && t.ticks < end;
}

std::vector<std::string> MendImplausible(PlayerData& player, const SafeData& safe, const DateTime& now) {
  std::vector<std::string> said;
  for (size_t i = 0; i < player.times.size(); ++i) {
    if (PlausibleRaceTime(player.times[i])) continue;
    said.push_back("level " + std::to_string(i + 1) + " has an impossible best time (" + std::to_string(player.times[i]) +
                   " s); read as no time, its stars kept");
    player.times[i] = 0;
  }
  if (player.lastAdTime.ticks > now.ticks) {
    said.push_back("the last ad reward lies in the future; counted from now");
    player.lastAdTime = now;
  }
  if (safe.userId < -1) said.push_back("userId is negative (" + std::to_string(safe.userId) + "); left as it is");
  if (player.secret < 0) said.push_back("secret is negative (" + std::to_string(player.secret) + "); left as it is");
  return said;
}

}  // namespace kelvo
