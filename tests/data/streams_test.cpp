// The game's streams: the layouts the writer must produce and round trips of each.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "data/nrbf.h"
#include "data/run_codec.h"
#include "data/streams.h"
#include "test_util.h"

namespace kelvo {
namespace {

using nrbf::ArrayObject;
using nrbf::ClassObject;

// Checks the serialized streams at two levels: the raw object graph, parsed with nrbf::Parse to
// inspect shapes, lengths and references, and the records that come back from the matching reader.
// The layout tests write a record, parse the bytes and follow object ids from the root to the
// array or string they are about. The rest cover round trips, telling stream kinds apart, the date
// format and how old records grow to new sizes.
const ArrayObject& ItemsOf(const nrbf::Graph& g) {
  // The root's first member is only a reference; the array is a separate object found by its id.
  // What is returned points into the graph, so the graph must outlive it. An object of another
  // kind makes std::get throw, which fails the test.
  const auto& list = std::get<ClassObject>(*g.root());
  return std::get<ArrayObject>(*g.find(list.members[0].id));
}

TEST(RunStream, ElementArrayGrowsLikeTheRecordingList) {
  struct Case {
    int samples;
    int capacity;
  };
  // The capacity starts at 4 and doubles when full: 5 samples need 8 slots, 9 need 16, and 1200
  // need 2048 because 1024 is too small. An empty list has no slots at all.
  for (Case c : {Case{0, 0}, Case{1, 4}, Case{4, 4}, Case{5, 8}, Case{8, 8}, Case{9, 16}, Case{1200, 2048}}) {
    SCOPED_TRACE(c.samples);
    auto bytes = WriteRunStream(testing::PeerRun(c.samples));
    auto g = nrbf::Parse(bytes);
    ASSERT_TRUE(g.ok()) << g.error().ToString();
    const ArrayObject& items = ItemsOf(*g);
    EXPECT_EQ(items.count, c.capacity);
    // The sparse part holds only filled slots, so 5 samples in 8 slots give 5 entries.
    EXPECT_EQ(items.sparse.size(), size_t(c.samples)) << "slots past _size must be null";
    auto back = ReadRunStream(bytes);
    ASSERT_TRUE(back.ok()) << back.error().ToString();
    EXPECT_EQ(*back, testing::PeerRun(c.samples));
  }
}

TEST(RunStream, Base64RoundTripAndBadText) {
  auto run = testing::PeerRun(7);
  std::string text = EncodeRunBase64(run);
  auto back = DecodeRunBase64(text);
  ASSERT_TRUE(back.ok()) << back.error().ToString();
  EXPECT_EQ(*back, run);
  // Drops 8 characters, two whole groups of four, so what is left is still valid base64 and the
  // error must come from a stream that ends early.
  EXPECT_FALSE(DecodeRunBase64(text.substr(0, text.size() - 8)).ok());
  EXPECT_FALSE(DecodeRunBase64("not base64!").ok());
  // Empty text is an error, not a run with no samples; an empty run still has a stream around it.
  EXPECT_FALSE(DecodeRunBase64("").ok());
}

TEST(RunStream, ReadsStreamsCarryingAnotherLibraryName) {
  StreamNames other;
  // Only the library name differs from the default, so the reader must not insist on its own.
  other.libraryName = "Kart, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
  auto back = ReadRunStream(WriteRunStream(testing::PeerRun(3), other));
  ASSERT_TRUE(back.ok()) << back.error().ToString();
  EXPECT_EQ(*back, testing::PeerRun(3));
}

// The direct codec against the general one over the record graph: the same bytes out, the
// same samples (bit for bit, NaNs included) or the same refusal back, for the game's own
// streams, the peer's and every one-byte change of a small stream.
bool SameBits(const Run& a, const Run& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

void ExpectBothReadersAgree(std::span<const uint8_t> bytes, const StreamNames& names = StreamNames::Defaults()) {
  auto direct = ReadRunStream(bytes, names);
  auto general = detail::ReadRunStreamGraph(bytes, names);
  ASSERT_EQ(direct.ok(), general.ok()) << (general.ok() ? direct.error().ToString() : general.error().ToString());
  if (direct.ok()) EXPECT_TRUE(SameBits(*direct, *general));
  else EXPECT_EQ(direct.error().ToString(), general.error().ToString());
}

Run RandomBitsRun(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Run run(n);
  for (auto& s : run) {
    float* f = &s.time;
    for (int k = 0; k < 8; ++k) {
      uint32_t u = rng();
      std::memcpy(&f[k], &u, 4);  // any bit pattern: NaNs, infinities, denormals, -0
    }
  }
  return run;
}

TEST(RunStream, DirectCodecWritesAndReadsWhatTheGeneralOneDoes) {
  StreamNames other;
  other.libraryName = "Kart, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
  for (const StreamNames* names : {&StreamNames::Defaults(), static_cast<const StreamNames*>(&other)}) {
    for (size_t n : {0, 1, 3, 4, 5, 255, 256, 257, 1200}) {
      SCOPED_TRACE(::testing::Message() << names->libraryName << " " << n);
      kelvo::Run run = RandomBitsRun(n, uint32_t(n));
      auto bytes = WriteRunStream(run, *names);
      EXPECT_EQ(bytes, detail::WriteRunStreamRecords(run, *names));
      auto back = ReadRunStream(bytes, *names);
      ASSERT_TRUE(back.ok()) << back.error().ToString();
      EXPECT_TRUE(SameBits(*back, run));
      ExpectBothReadersAgree(bytes, *names);
    }
  }
  // A stream written under one library name and read expecting another takes the general path.
  ExpectBothReadersAgree(WriteRunStream(testing::PeerRun(6), other));
}

TEST(RunStream, DirectReaderAgreesOnEveryOneByteChange) {
  const auto bytes = WriteRunStream(testing::PeerRun(5));
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      auto changed = bytes;
      changed[i] ^= flip;
      SCOPED_TRACE(::testing::Message() << "byte " << i << " ^ " << int(flip));
      ExpectBothReadersAgree(changed);
    }
  }
  for (size_t cut : {size_t(0), size_t(1), bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(::testing::Message() << "cut to " << cut);
    ExpectBothReadersAgree(std::span<const uint8_t>(bytes.data(), cut));
  }
  auto longer = bytes;
  longer.push_back(0);
  ExpectBothReadersAgree(longer);
}

TEST(SafeStream, OwnedColorsIsARowMajorRectangularBooleanArray) {
  SafeData s(8);
  s.ownedColors.set(2, 3, true);
  auto bytes = WriteSafeStream(s);
  auto g = nrbf::Parse(bytes);
  ASSERT_TRUE(g.ok()) << g.error().ToString();
  const auto& root = std::get<ClassObject>(*g->root());
  const auto& meta = g->metadataOf(root);
  ASSERT_EQ(meta.memberTypes.size(), 6u);
  EXPECT_EQ(meta.memberTypes[5].binaryType, nrbf::BinaryType::SystemClass);
  EXPECT_EQ(meta.memberTypes[5].className, "System.Boolean[,]");
  const auto& grid = std::get<ArrayObject>(*g->find(root.members[5].id));
  EXPECT_EQ(grid.shape, nrbf::ArrayShape::Rectangular);
  // 8 cars by 5 colours, stored as one block of 40 bytes.
  EXPECT_EQ(grid.lengths, (std::vector<int32_t>{8, 5}));
  ASSERT_EQ(grid.raw.size(), 40u);
  // Set by the constructor: a new record already owns colour 0 of car 0.
  EXPECT_EQ(grid.raw[0], 1);   // [0, 0]
  // Row-major order puts [2, 3] at 2 * 5 + 3 = 13. Column-major order would put it at 3 * 8 + 2 =
  // 26.
  EXPECT_EQ(grid.raw[13], 1);  // [2, 3]: the 14th byte
  EXPECT_EQ(std::count(grid.raw.begin(), grid.raw.end(), 1), 2);
}

TEST(SafeStream, EmptyNameIsAStringRecordOfLengthZero) {
  SafeData s(8);
  auto g = nrbf::Parse(WriteSafeStream(s));
  ASSERT_TRUE(g.ok());
  const auto& root = std::get<ClassObject>(*g->root());
  // An empty name must still refer to a string object; a null member would be a different record.
  ASSERT_TRUE(root.members[0].isReference());
  EXPECT_EQ(std::get<nrbf::StringObject>(*g->find(root.members[0].id)).value, "");
}

TEST(Streams, EveryRecordRoundTrips) {
  PlayerData p(30);
  // Sets the last level, car and grid cell as well as ordinary values, so an array cut one short
  // would show.
  p.stars[29] = 3;
  p.times[4] = 12.5f;
  p.selectedCar = 7;
  p.music = false;
  p.secret = kSecretUnlockMarker;
  auto p2 = ReadPlayerStream(WritePlayerStream(p));
  ASSERT_TRUE(p2.ok()) << p2.error().ToString();
  EXPECT_EQ(*p2, p);

  SafeData s(8);
  // Multi-byte UTF-8, so a length counted in characters instead of bytes would cut the name.
  s.userName = "\xe5\xb1\xb1\xe7\x94\xb0 Taro";
  s.coin1 = 1e9f;
  // The streams keep amounts as they are, even negative ones; the limits on coins belong to the
  // import tool.
  s.coin2 = -3.5f;
  s.ownedCars[7] = true;
  s.ownedColors.set(7, 4, true);
  auto s2 = ReadSafeStream(WriteSafeStream(s));
  ASSERT_TRUE(s2.ok()) << s2.error().ToString();
  EXPECT_EQ(*s2, s);

  for (int32_t v : {0, 63, 64, -1}) {
    auto v2 = ReadVersionStream(WriteVersionStream(v));
    ASSERT_TRUE(v2.ok());
    EXPECT_EQ(*v2, v);
  }
  std::vector<uint8_t> cipher(48);
  // Multiplying by 7 gives 48 different bytes even after wrapping past 255, so a lost or swapped
  // byte is noticed.
  for (size_t i = 0; i < cipher.size(); ++i) cipher[i] = uint8_t(i * 7);
  auto c2 = ReadCipherStream(WriteCipherStream(cipher));
  ASSERT_TRUE(c2.ok());
  EXPECT_EQ(*c2, cipher);
}

TEST(Streams, IdentifiesEachKindByItsRoot) {
  EXPECT_EQ(*IdentifyStream(WritePlayerStream(PlayerData(2))), "player");
  EXPECT_EQ(*IdentifyStream(WriteSafeStream(SafeData(2))), "safe");
  EXPECT_EQ(*IdentifyStream(WriteVersionStream(63)), "version");
  EXPECT_EQ(*IdentifyStream(WriteCipherStream(std::vector<uint8_t>(16))), "cipher");
  // A run with no samples still names its type, so it can be identified.
  EXPECT_EQ(*IdentifyStream(WriteRunStream({})), "run");
}

TEST(DateTimeRecord, RawFormKeepsTicksAndKind) {
  DateTime now = DateTime::Now();
  EXPECT_EQ(now.kind, DateTime::Kind::Local);
  DateTime back;
  ASSERT_TRUE(DateTime::FromBinaryRaw(now.ToBinaryRaw(), back));
  EXPECT_EQ(back, now);
  // Kind 3 marks a local time in an ambiguous daylight-saving hour.
  ASSERT_TRUE(DateTime::FromBinaryRaw((3ull << 62) | 5, back));
  EXPECT_EQ(back.kind, DateTime::Kind::Local);
  // One tick past the maximum must be refused, not wrapped or clamped.
  EXPECT_FALSE(DateTime::FromBinaryRaw(uint64_t(DateTime::kMaxTicks) + 1, back));
  DateTime iso;
  // The text does not carry the kind, so the caller supplies it. Equality then needs every tick to
  // survive the trip.
  ASSERT_TRUE(DateTime::FromIsoString(now.ToIsoString(), DateTime::Kind::Local, iso));
  EXPECT_EQ(iso, now);
  EXPECT_FALSE(DateTime::FromIsoString("2025-02-30T00:00:00", DateTime::Kind::Local, iso));
  ASSERT_TRUE(DateTime::FromIsoString("1970-01-01T00:00:00", DateTime::Kind::Utc, iso));
  EXPECT_EQ(iso.ticks, DateTime::kUnixEpochTicks);
}

TEST(Records, NewRecordsAndMigrations) {
  SafeData s(8);
  EXPECT_EQ(std::count(s.ownedCars.begin(), s.ownedCars.end(), true), 1);
  EXPECT_TRUE(s.ownedCars[0]);
  EXPECT_EQ(s.ownedColors.cells.size(), 40u);
  EXPECT_EQ(std::count(s.ownedColors.cells.begin(), s.ownedColors.cells.end(), 1), 1);
  EXPECT_TRUE(s.ownedColors.get(0, 0));

  PlayerData p(20);
  p.stars.assign(20, 2);
  p.times.assign(20, 9.0f);
  // Growing from 20 to 30 levels keeps entries 0 to 19 and fills 20 to 29 with zeros.
  p.fix(30);
  ASSERT_EQ(p.stars.size(), 30u);
  EXPECT_EQ(p.stars[19], 2);
  EXPECT_EQ(p.stars[20], 0);
  EXPECT_EQ(p.times[29], 0.0f);

  SafeData six(6);
  six.ownedCars.assign(6, true);
  // 6 cars times 5 colours, all owned, so anything granted to the new cars 6 and 7 stands out.
  six.ownedColors.cells.assign(30, 1);
  six.coin2 = 50;
  six.fix(8);
  EXPECT_TRUE(six.ownedCars[5]);
  EXPECT_FALSE(six.ownedCars[6]);
  EXPECT_FALSE(six.ownedCars[7]);
  for (int c = 0; c < kColorsPerCar; ++c) {
    EXPECT_TRUE(six.ownedColors.get(5, c));
    EXPECT_FALSE(six.ownedColors.get(6, c));
    EXPECT_FALSE(six.ownedColors.get(7, c));
  }
  EXPECT_EQ(six.coin2, 50);
  SafeData none(6);
  // The constructor grants car 0, so it is taken away here to show that fix leaves the old entries
  // alone.
  none.ownedCars[0] = false;
  none.fix(8);
  EXPECT_FALSE(none.ownedCars[0]) << "the migration does not re-grant car 0";
}

}  // namespace
}  // namespace kelvo
