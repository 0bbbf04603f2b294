// The start-up load and the saves on a real directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "data/save_files.h"
#include "engine/core/log.h"
#include "test_util.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The table sizes that Load() passes in; records of another size are brought to these when they
// are migrated.
constexpr int kLevels = 30;
constexpr int kCars = 8;

// Gives each test its own temporary directory and a SaveFiles working on it, along with the two
// records that load() fills in.
class SaveFilesTest : public ::testing::Test {
 protected:
  SaveFilesTest() : files_(Settings()) {}
  // Also called while files_ is being constructed, so it may use dir_ but none of the members
  // declared after it. Tests take a copy from here and change one setting.
  SaveSettings Settings() {
    SaveSettings s;
    s.dataDir = dir_.path();
    return s;
  }
  // player_ and safe_ are overwritten by the load and keep their contents until the next one, so a
  // test can compare them with the disk afterwards.
  LoadReport Load() { return files_.load(kLevels, kCars, player_, safe_); }
  // rfind with position 0 matches only at the start of the name, which makes this a prefix test. A
  // directory iterator promises no order, so a caller that needs one has to sort.
  std::vector<std::string> BadCopies(const std::string& base) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().filename().string().rfind(base + ".bad-", 0) == 0) out.push_back(e.path().string());
    return out;
  }
  // Must stay declared before files_: members are built in this order, and Settings() reads the
  // path while files_ is constructed.
  TempDir dir_;
  SaveFiles files_;
  PlayerData player_;
  SafeData safe_;
};

// The order of `written` matters. ver.dat comes last, so a start broken off earlier leaves no
// current version behind and the next one goes through the migration again.
TEST_F(SaveFilesTest, FirstStartCreatesSaveThenSafeThenVersion) {
  LoadReport r = Load();
  EXPECT_EQ(r.written, (std::vector<std::string>{files_.playerPath(), files_.safePath(), files_.versionPath()}));
  EXPECT_TRUE(r.playerCreated);
  EXPECT_TRUE(r.safeCreated);
  EXPECT_EQ(player_.stars, std::vector<int32_t>(kLevels, 0));
  EXPECT_TRUE(player_.music);
  EXPECT_TRUE(player_.tutorial);
  EXPECT_EQ(safe_, SafeData(kCars));
  EXPECT_EQ(*files_.readVersion(), 63);
  EXPECT_EQ(*files_.readSafe(), safe_);
  EXPECT_EQ(*files_.readPlayer(), player_);
}

TEST_F(SaveFilesTest, MissingOrOtherVersionMigratesBothThenWrites63) {
  // 0 means that no ver.dat exists. 64 shows that a newer version migrates just as an older one
  // does: the test is for "not 63", not for "less than 63".
  for (int stored : {0 /* no ver.dat */, 62, 64}) {
    SCOPED_TRACE(stored);
    PlayerData p(20);
    p.stars.assign(20, 3);
    p.times.assign(20, 4.5f);
    p.selectedCar = 2;
    SafeData s(6);
    s.userName = "old";
    s.coin1 = 10;
    s.coin2 = 20;
    s.ownedCars.assign(6, true);
    // 30 cells for 6 cars makes 5 colours each, so the last old cell is car 5, colour 4, which is
    // checked after the migration.
    s.ownedColors.cells.assign(30, 1);
    ASSERT_TRUE(files_.savePlayer(p));
    ASSERT_TRUE(files_.saveSafe(s));
    // The directory is shared by the three turns, and the one before left a ver.dat with 63 in it.
    fs::remove(files_.versionPath());
    if (stored) {
      ASSERT_TRUE(files_.saveVersion(stored));
    }

    LoadReport r = Load();
    EXPECT_EQ(r.storedVersion, stored);
    EXPECT_TRUE(r.playerMigrated);
    EXPECT_TRUE(r.safeMigrated);
    EXPECT_EQ(r.written, (std::vector<std::string>{files_.playerPath(), files_.safePath(), files_.versionPath()}));
    ASSERT_EQ(player_.stars.size(), 30u);
    // The checks sit on both sides of the old size: index 19 is the last old level and keeps its 3
    // stars, index 20 is the first new one and starts at 0. For the cars the same edge lies
    // between 5 and 6.
    EXPECT_EQ(player_.stars[19], 3);
    EXPECT_EQ(player_.stars[20], 0);
    EXPECT_EQ(player_.times[29], 0.0f);
    EXPECT_EQ(player_.selectedCar, 2);
    ASSERT_EQ(safe_.ownedCars.size(), 8u);
    EXPECT_TRUE(safe_.ownedCars[5]);
    EXPECT_FALSE(safe_.ownedCars[6]);
    EXPECT_FALSE(safe_.ownedColors.get(7, 0));
    EXPECT_TRUE(safe_.ownedColors.get(5, 4));
    EXPECT_EQ(safe_.userName, "old");
    EXPECT_EQ(safe_.coin2, 20);
    EXPECT_EQ(*files_.readVersion(), 63);
    EXPECT_EQ(*files_.readPlayer(), player_);
    EXPECT_EQ(*files_.readSafe(), safe_);

    // A second start finds nothing to change and writes only ver.dat.
    auto before = ReadBytes(files_.playerPath());
    LoadReport again = Load();
    EXPECT_EQ(again.written, std::vector<std::string>{files_.versionPath()});
    EXPECT_EQ(ReadBytes(files_.playerPath()), before);
  }
}

TEST_F(SaveFilesTest, UnreadableFilesAreMovedAsideAndTheGameStartsFresh) {
  // The failures are intended, so their log lines are turned off. The level outlives the test and
  // is set back at the end.
  SetLogLevel(LogLevel::Off);
  struct Case {
    const char* what;
    std::function<void(const SaveFiles&)> damage;
    const char* file;
  };
  SafeData good(kCars);
  good.coin2 = 500;
  std::vector<Case> cases = {
      {"truncated sav.dat", [](const SaveFiles& f) {
         // Half a valid stream: it begins correctly and breaks off, unlike the foreign file, which
         // is wrong from its first byte.
         auto b = WritePlayerStream(PlayerData(kLevels));
         b.resize(b.size() / 2);
         WriteBytes(f.playerPath(), b);
       }, "sav.dat"},
      {"foreign sav.dat", [](const SaveFiles& f) { WriteBytes(f.playerPath(), {'P', 'K', 3, 4, 0, 0}); }, "sav.dat"},
      {"sav.dat holding a safe record", [](const SaveFiles& f) { WriteBytes(f.playerPath(), WriteSafeStream(SafeData(8))); }, "sav.dat"},
      {"empty saf.dat", [](const SaveFiles& f) { WriteBytes(f.safePath(), {}); }, "saf.dat"},
      {"saf.dat under another password", [&](const SaveFiles& f) {
         SaveSettings other = f.settings();
         // Another password derives another key, so what is stored is a well-formed cipher text
         // that these settings cannot turn back into a record.
         other.password = "guess";
         WriteBytes(f.safePath(), EncodeSafeFile(good, other));
       }, "saf.dat"},
      {"saf.dat not encrypted", [&](const SaveFiles& f) { WriteBytes(f.safePath(), WriteSafeStream(good)); }, "saf.dat"},
      {"ver.dat holding a string", [](const SaveFiles& f) {
         std::vector<uint8_t> b;
         nrbf::Writer w(b);
         w.header(1);
         // The stream itself is valid, but its root is a string where a version number is wanted.
         w.string(1, "63");
         w.messageEnd();
         WriteBytes(f.versionPath(), b);
       }, "ver.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from an empty directory, so that exactly one file can be moved aside.
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    // Creates a complete valid set first; the damage then hits one file of it.
    Load();
    c.damage(files_);
    // Taken before the second Load(), which renames the file and writes a fresh one in its place.
    auto damaged = ReadBytes(files_.settings().dataDir + "/" + c.file);
    LoadReport r = Load();
    ASSERT_EQ(r.movedAside.size(), 1u);
    EXPECT_EQ(ReadBytes(r.movedAside[0]), damaged) << "the unreadable file is kept as it was";
    EXPECT_EQ(player_.stars.size(), size_t(kLevels));
    EXPECT_EQ(safe_.ownedCars.size(), size_t(kCars));
    // Reads from disk again: the replacements must have been saved and not only set in memory.
    EXPECT_TRUE(files_.readPlayer().ok());
    EXPECT_TRUE(files_.readSafe().ok());
    EXPECT_EQ(*files_.readVersion(), 63);
  }
  SetLogLevel(LogLevel::Info);
}

TEST_F(SaveFilesTest, OnlyTheNewestThreeBadCopiesAreKept) {
  SetLogLevel(LogLevel::Off);
  for (int i = 0; i < 5; ++i) {
    // Each start finds a one-byte file holding i and moves it aside. Five starts make copies of 0
    // to 4, of which 2, 3 and 4 should be left.
    WriteBytes(files_.playerPath(), {uint8_t(i)});
    Load();
  }
  auto copies = BadCopies("sav.dat");
  ASSERT_EQ(copies.size(), 3u);
  // Sorting by name puts the newest copy last, which requires the suffix to rise from one copy to
  // the next, even when they are made in quick succession.
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(ReadBytes(copies.back()), std::vector<uint8_t>{4});
  SetLogLevel(LogLevel::Info);
}

TEST_F(SaveFilesTest, ASaveThatCannotBeWrittenLeavesTheOldFileAndReportsFalse) {
  if (::geteuid() == 0) {
    // Root writes through permissions; a missing directory fails for everyone.
    SaveSettings s = Settings();
    s.dataDir = dir_.file("no/such/dir");
    SaveFiles missing(s);
    SetLogLevel(LogLevel::Off);
    EXPECT_FALSE(missing.savePlayer(PlayerData(3)));
    EXPECT_FALSE(missing.saveSafe(SafeData(3)));
    SetLogLevel(LogLevel::Info);
    PlayerData p;
    SafeData sf;
    missing.load(kLevels, kCars, p, sf);  // still leaves both records set
    EXPECT_EQ(p.stars.size(), size_t(kLevels));
    EXPECT_EQ(sf.ownedCars.size(), size_t(kCars));
  }
  // Whatever happens to the new bytes, the rename is the only step that touches the file.
  Load();
  auto before = ReadBytes(files_.playerPath());
  fs::create_directory(files_.playerPath() + ".tmp");  // the temporary name is taken by a directory
  // An entry inside keeps the directory from being removed by a plain remove, so the temporary
  // name stays blocked when the save tries to use it.
  fs::create_directory(files_.playerPath() + ".tmp/x");
  SetLogLevel(LogLevel::Off);
  // The record differs from the one on disk, so the comparison of bytes below would notice a write
  // that got through.
  PlayerData changed = player_;
  changed.selectedCar = 5;
  EXPECT_FALSE(files_.savePlayer(changed));
  SetLogLevel(LogLevel::Info);
  EXPECT_EQ(ReadBytes(files_.playerPath()), before);
}

TEST_F(SaveFilesTest, LeftoverTemporaryFilesAreRemovedAtStartUp) {
  Load();
  // Stands in for a save that was interrupted before its rename.
  WriteBytes(files_.safePath() + ".tmp", {1, 2, 3});
  Load();
  EXPECT_FALSE(fs::exists(files_.safePath() + ".tmp"));
}

TEST_F(SaveFilesTest, AFailedEncryptionKeepsTheOldAccountFileAndReportsFalse) {
  Load();
  auto before = ReadBytes(files_.safePath());
  SaveSettings broken = Settings();
  broken.cipher.iterations = 0;  // the key derivation refuses: the encryption fails
  SafeData changed = safe_;
  changed.coin1 = 99;
  SetLogLevel(LogLevel::Off);
  // A second SaveFiles on the same directory with the broken cipher; files_ keeps the working
  // settings.
  EXPECT_FALSE(SaveFiles(broken).saveSafe(changed));
  SetLogLevel(LogLevel::Info);
  EXPECT_EQ(ReadBytes(files_.safePath()), before) << "never an empty saf.dat";
  EXPECT_FALSE(fs::exists(files_.safePath() + ".tmp"));
}

// A car count of 0 means the table could not be loaded. Fitting the account to that size would cut
// the owned cars to none, so load() has to leave saf.dat and the stored version alone.
TEST_F(SaveFilesTest, WithoutACarTableTheAccountIsNeitherMigratedNorSavedAndTheVersionWaits) {
  SafeData owned(kCars);
  owned.ownedCars[3] = true;
  owned.ownedColors.set(3, 2, true);
  owned.coin2 = 40;
  ASSERT_TRUE(files_.savePlayer(PlayerData(kLevels)));
  ASSERT_TRUE(files_.saveSafe(owned));
  ASSERT_TRUE(files_.saveVersion(62));  // older: the start-up migrates
  auto safeBefore = ReadBytes(files_.safePath());
  SetLogLevel(LogLevel::Off);
  LoadReport r = files_.load(kLevels, 0, player_, safe_);
  SetLogLevel(LogLevel::Info);
  EXPECT_FALSE(r.safeMigrated || r.safeCreated);
  EXPECT_EQ(ReadBytes(files_.safePath()), safeBefore) << "the owned cars are not wiped";
  EXPECT_EQ(*files_.readVersion(), 62) << "the next start, with its table, still migrates";
  EXPECT_TRUE(safe_.ownsCar(3)) << "in memory as it was read";
  // The next start with the table migrates and keeps car 3.
  r = files_.load(kLevels, kCars, player_, safe_);
  EXPECT_TRUE(r.safeMigrated);
  EXPECT_TRUE(files_.readSafe()->ownsCar(3));
  EXPECT_EQ(*files_.readVersion(), kSaveVersion);
}

TEST_F(SaveFilesTest, SecretFilesReadWithTheConfiguredCipherOrTheBuiltInOne) {
  SaveSettings configured = Settings();
  configured.password = "another password";
  // Password and salt both differ from the defaults, so the configured key and the built-in one
  // cannot be confused.
  configured.cipher.salt = "another salt";
  const std::string path = dir_.file("tok.dat");
  const std::vector<uint8_t> token = {'t', 'o', 'k', '1'};
  struct Case {
    const char* what;
    // Returns void because ASSERT_TRUE leaves with a plain return. A failure inside it ends only
    // the lambda, not the test.
    std::function<void()> write;
    SecretRead expect;
  };
  // The cases share one path and run in order, each write replacing the file of the case before.
  // Besides the bytes, the result tells which cipher opened the file, so a caller can tell a file
  // under the built-in one from a current one.
  for (const Case& c : std::vector<Case>{
           {"missing", [&] { fs::remove(path); }, SecretRead::Missing},
           {"configured", [&] { ASSERT_TRUE(WriteSecretFile(path, token, configured)); }, SecretRead::Configured},
           {"built-in (older games)", [&] { ASSERT_TRUE(WriteSecretFile(path, token, SaveSettings())); }, SecretRead::BuiltIn},
           {"another cipher", [&] {
              SaveSettings other = configured;
              // Neither the configured password nor the default one, so both attempts must fail.
              other.password = "a third";
              ASSERT_TRUE(WriteSecretFile(path, token, other));
            }, SecretRead::Unreadable},
           {"not a cipher text", [&] { WriteBytes(path, {1, 2, 3}); }, SecretRead::Unreadable},
       }) {
    SCOPED_TRACE(c.what);
    c.write();
    std::vector<uint8_t> plain;
    EXPECT_EQ(ReadSecretFile(path, configured, plain), c.expect);
    // Only these two results promise a plain text, so `plain` is not looked at for the others.
    if (c.expect == SecretRead::Configured || c.expect == SecretRead::BuiltIn) {
      EXPECT_EQ(plain, token);
    }
  }
  // The bytes on disk never hold the plain text.
  ASSERT_TRUE(WriteSecretFile(path, token, configured));
  auto bytes = ReadBytes(path);
  // std::search gives the end when the four token bytes occur nowhere in a row.
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), token.begin(), token.end()), bytes.end());
}

}  // namespace
}  // namespace kelvo
