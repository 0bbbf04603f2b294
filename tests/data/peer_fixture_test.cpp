// Streams written by the platform's own serializer and cipher (tests/data/peer/Peer.cs
// under Mono) read field by field, and our writer's bytes compared with the peer's.
#include <gtest/gtest.h>

#include "data/crypto.h"
#include "data/run_codec.h"
#include "data/save_files.h"
#include "data/streams.h"
#include "test_util.h"

namespace kelvo {
namespace {

using testing::FixturePath;
using testing::ReadBytes;

// Works in both directions: the peer's bytes are read and checked against literals and PeerPlayer,
// then PeerPlayer is written and compared with the peer's bytes.
TEST(PeerFixtures, PlayerStreamsReadFieldByFieldAndMatchOurBytes) {
  for (int levels : {30, 20}) {
    SCOPED_TRACE(levels);
    auto bytes = ReadBytes(FixturePath("player" + std::to_string(levels) + ".bin"));
    auto read = ReadPlayerStream(bytes);
    ASSERT_TRUE(read.ok()) << read.error().ToString();
    PlayerData expected = testing::PeerPlayer(levels);
    EXPECT_EQ(read->stars, expected.stars);
    EXPECT_EQ(read->times, expected.times);
    EXPECT_EQ(read->selectedCar, 3);
    EXPECT_EQ(read->selectedColor, 2);
    EXPECT_EQ(read->language, 1);
    EXPECT_FALSE(read->music);
    EXPECT_TRUE(read->sfx);
    EXPECT_TRUE(read->autosign);
    EXPECT_FALSE(read->tutorial);
    EXPECT_EQ(read->secret, kSecretUnlockMarker);
    EXPECT_EQ(read->lastAdTime.ticks, expected.lastAdTime.ticks);
    EXPECT_EQ(read->lastAdTime.kind, DateTime::Kind::Local);
    // Writes `expected` and not *read, so a fault in the reader cannot cancel out one in the
    // writer.
    EXPECT_EQ(WritePlayerStream(expected), bytes);
  }
}

TEST(PeerFixtures, SafeStreamsReadFieldByFieldAndMatchOurBytes) {
  struct Case {
    const char* file;
    int cars;
    std::string name;
    bool sameBytes;  // a null name has no std::string form, so only reading is checked
  };
  for (const Case& c : {Case{"safe8.bin", 8, testing::kPeerName, true}, Case{"safe6.bin", 6, testing::kPeerName, true},
                        Case{"safe8-empty-name.bin", 8, "", true}, Case{"safe8-null-name.bin", 8, "", false}}) {
    SCOPED_TRACE(c.file);
    auto bytes = ReadBytes(FixturePath(c.file));
    auto read = ReadSafeStream(bytes);
    ASSERT_TRUE(read.ok()) << read.error().ToString();
    SafeData expected = testing::PeerSafe(c.cars, c.name);
    EXPECT_EQ(read->userName, c.name);
    EXPECT_EQ(read->userId, 42);
    // 1234.5 and 77.25 have exact binary forms, so comparing floats for equality is sound here.
    EXPECT_EQ(read->coin1, 1234.5f);
    EXPECT_EQ(read->coin2, 77.25f);
    EXPECT_EQ(read->ownedCars, expected.ownedCars);
    EXPECT_EQ(read->ownedColors, expected.ownedColors);
    if (c.sameBytes) {
      EXPECT_EQ(WriteSafeStream(expected), bytes);
    }
  }
}

TEST(PeerFixtures, VersionStreamMatches) {
  auto bytes = ReadBytes(FixturePath("version63.bin"));
  auto read = ReadVersionStream(bytes);
  ASSERT_TRUE(read.ok()) << read.error().ToString();
  EXPECT_EQ(*read, 63);
  EXPECT_EQ(WriteVersionStream(63), bytes);
}

TEST(PeerFixtures, RunStreamsOfEverySizeReadAndMatchOurBytes) {
  // 0: empty array; 4 and 9: full and partly empty arrays; 257 and 513: null runs written
  // as ObjectNullMultiple256 and ObjectNullMultiple.
  for (int n : {0, 1, 4, 5, 9, 257, 513}) {
    SCOPED_TRACE(n);
    auto bytes = ReadBytes(FixturePath("run" + std::to_string(n) + ".bin"));
    auto read = ReadRunStream(bytes);
    ASSERT_TRUE(read.ok()) << read.error().ToString();
    EXPECT_EQ(*read, testing::PeerRun(n));
    EXPECT_EQ(WriteRunStream(testing::PeerRun(n)), bytes);
    // The direct reader took these (the game's own layout); the graph reader agrees.
    auto general = detail::ReadRunStreamGraph(bytes);
    ASSERT_TRUE(general.ok()) << general.error().ToString();
    EXPECT_EQ(*general, *read);
  }
}

// The length of the element array is a leftover of how the list grew and not part of the run. Both
// files hold PeerRun(5). Bytes are not compared, as a run does not record which capacity it was
// read from.
TEST(PeerFixtures, RunStreamsWithOtherCapacitiesReadTheSame) {
  for (const char* file : {"run5-exact.bin", "run5-capacity40.bin"}) {
    SCOPED_TRACE(file);
    auto read = ReadRunStream(ReadBytes(FixturePath(file)));
    ASSERT_TRUE(read.ok()) << read.error().ToString();
    EXPECT_EQ(*read, testing::PeerRun(5));
  }
}

// Comparing with stored bytes works because equal input and password give equal output. Equality
// needs the key derivation, the vector, the cipher mode and the padding to agree all at once. The
// inputs are zero bytes and exactly one 16-byte AES block, the lengths at a block's edge.
TEST(PeerFixtures, CipherMatchesThePlatformsAesAndPbkdf2) {
  EXPECT_EQ(Encrypt({}, CipherSettings::Defaults().password), ReadBytes(FixturePath("cipher-empty.raw")));
  EXPECT_EQ(Encrypt(std::vector<uint8_t>(16, 0), CipherSettings::Defaults().password),
            ReadBytes(FixturePath("cipher-16.raw")));
}

TEST(PeerFixtures, SaveDirectoryWrittenByThePeerLoadsUnchanged) {
  SaveSettings settings;
  // This is the fixture directory itself, so only the read methods are called. load() would
  // rewrite ver.dat in it, and a record that failed to read would be moved aside.
  settings.dataDir = FixturePath("saves");
  SaveFiles files(settings);
  auto version = files.readVersion();
  auto player = files.readPlayer();
  auto safe = files.readSafe();
  // The three results are checked before any is dereferenced below.
  ASSERT_TRUE(version.ok()) << version.error().ToString();
  ASSERT_TRUE(player.ok()) << player.error().ToString();
  ASSERT_TRUE(safe.ok()) << safe.error().ToString();
  EXPECT_EQ(*version, 63);
  EXPECT_EQ(*player, testing::PeerPlayer(30));
  EXPECT_EQ(*safe, testing::PeerSafe(8, testing::kPeerName));
  // Key and vector are fixed, so our "saf.dat" for the same record is the peer's, byte for byte.
  EXPECT_EQ(EncodeSafeFile(testing::PeerSafe(8, testing::kPeerName), settings), ReadBytes(files.safePath()));
}

}  // namespace
}  // namespace kelvo
