// The MS-NRBF reader against hand-built streams: the freedom a conforming writer has
// (order, inline records, untyped classes, reused metadata, null forms, library names)
// and the damage a hostile or broken stream can carry.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "data/nrbf.h"
#include "data/run_codec.h"
#include "data/streams.h"
#include "test_util.h"

namespace kelvo {
namespace {

using nrbf::ArrayShape;
using nrbf::BinaryType;
using nrbf::ErrorCode;
using nrbf::MemberType;
using nrbf::PrimitiveType;
using nrbf::Writer;
using Bytes = std::vector<uint8_t>;

// Index i here belongs with index i of kPlayerTypes, and values are written in this same order.
// Two cases further down rely on positions: index 9 is "secret" and index 2 is "selectedCar".
const std::array<std::string_view, 11> kPlayerMembers = {"stars",    "times", "selectedCar", "selectedColor",
                                                        "language", "music", "sfx",         "autosign",
                                                        "tutorial", "secret", "lastAdTime"};
// A primitive needs no class name and no library, so the name stays empty and the library id is
// -1.
MemberType Prim(PrimitiveType t) { return MemberType{BinaryType::Primitive, t, {}, -1}; }
// The primitive type here is that of the elements; the member's own value is an array record or a
// reference to one.
MemberType PrimArray(PrimitiveType t) { return MemberType{BinaryType::PrimitiveArray, t, {}, -1}; }
const std::array<MemberType, 11> kPlayerTypes = {
    PrimArray(PrimitiveType::Int32), PrimArray(PrimitiveType::Single), Prim(PrimitiveType::Int32),
    Prim(PrimitiveType::Int32),      Prim(PrimitiveType::Int32),       Prim(PrimitiveType::Boolean),
    Prim(PrimitiveType::Boolean),    Prim(PrimitiveType::Boolean),     Prim(PrimitiveType::Boolean),
    Prim(PrimitiveType::Int32),      Prim(PrimitiveType::DateTime)};

// Writes the nine values that follow the two arrays, at indices 2 to 10 of kPlayerTypes: three
// Int32, four Boolean, one Int32, one DateTime. A typed class record stores bare values with no
// tags, so a value of the wrong width here would shift whatever is read after it.
void PlayerScalars(Writer& w, bool secondBool = true) {
  w.i32(3);  // selectedCar
  w.i32(1);  // selectedColor
  w.i32(0);
  w.boolean(true);
  w.u8(secondBool ? 1 : 2);  // sfx: 2 is not a Boolean
  w.boolean(false);
  w.boolean(true);
  w.i32(7);
  // Ticks and kind travel together in one 64-bit value. ExpectPlayer looks for the 1000 ticks.
  w.i64(int64_t(DateTime{1000, DateTime::Kind::Local}.ToBinaryRaw()));
}
void IntArray(Writer& w, int32_t id, int n) {
  w.arraySinglePrimitiveHeader(id, n, PrimitiveType::Int32);
  // The values cycle through 0 to 3; the length of 3 used in this file gives 0, 1, 2.
  for (int i = 0; i < n; ++i) w.i32(i % 4);
}
void FloatArray(Writer& w, int32_t id, int n) {
  w.arraySinglePrimitiveHeader(id, n, PrimitiveType::Single);
  // Element i holds i, which is where the {0, 1, 2} in ExpectPlayer comes from.
  for (int i = 0; i < n; ++i) w.f32(float(i));
}

// A player stream with the given member names and types, arrays after the class.
Bytes PlayerStreamWith(const std::array<std::string_view, 11>& members, const std::array<MemberType, 11>& types,
                       bool floatStars = false, bool badBool = false) {
  Bytes b;
  Writer w(b);
  // The header names object 1 as the root, so the class record below must carry id 1.
  w.header(1);
  w.library(2, "L");
  w.classWithMembersAndTypes(1, kPlayerDataClass, members, types, 2);
  // Forward references: ids 3 and 4 are defined only after the class, so the reader has to keep
  // them open until the arrays arrive.
  w.reference(3);
  w.reference(4);
  PlayerScalars(w, !badBool);
  // With floatStars the array under id 3 holds Single although the member may still be declared as
  // an Int32 array. That contradiction is what the "array of another element type" case reads.
  if (floatStars) FloatArray(w, 3, 3);
  else IntArray(w, 3, 3);
  FloatArray(w, 4, 3);
  w.messageEnd();
  return b;
}

// Checks the values that PlayerScalars, IntArray and FloatArray put in, so a stream passed here
// must be built from them with arrays of length 3. The ASSERT comes before p is dereferenced; on
// failure it leaves this helper only, and the calling test goes on.
void ExpectPlayer(const Bytes& bytes) {
  auto p = ReadPlayerStream(bytes);
  ASSERT_TRUE(p.ok()) << p.error().ToString();
  EXPECT_EQ(p->stars.size(), 3u);
  EXPECT_EQ(p->times, (std::vector<float>{0, 1, 2}));
  EXPECT_EQ(p->selectedCar, 3);
  EXPECT_EQ(p->secret, 7);
  EXPECT_EQ(p->lastAdTime.ticks, 1000);
}

TEST(NrbfReader, AcceptsObjectsInAnyOrderInlineOrReferenced) {
  SCOPED_TRACE("arrays before the class that references them");
  {
    Bytes b;
    Writer w(b);
    w.header(1);
    w.library(2, "Any Library");
    // Ids 3 and 4 are defined before anything refers to them, the reverse of PlayerStreamWith.
    IntArray(w, 3, 3);
    FloatArray(w, 4, 3);
    w.classWithMembersAndTypes(1, kPlayerDataClass, kPlayerMembers, kPlayerTypes, 2);
    w.reference(3);
    w.reference(4);
    PlayerScalars(w);
    w.messageEnd();
    ExpectPlayer(b);
  }
  SCOPED_TRACE("arrays inline as member values, library announced mid-stream");
  {
    Bytes b;
    Writer w(b);
    // The root is 7 here, so a reader that took object 1 as the root would fail.
    w.header(7);
    w.library(9, "x");
    w.classWithMembersAndTypes(7, kPlayerDataClass, kPlayerMembers, kPlayerTypes, 9);
    // The array record stands exactly where a reference would have stood. Ids 8 and 10 are still
    // needed by the format, though nothing in the stream refers to them.
    IntArray(w, 8, 3);
    FloatArray(w, 10, 3);
    PlayerScalars(w);
    w.messageEnd();
    ExpectPlayer(b);
  }
}

TEST(NrbfReader, AcceptsUntypedClassRecords) {
  Bytes b;
  Writer w(b);
  w.header(1);
  // Writer appends straight to b, so raw bytes pushed here and later Writer calls land in the
  // order they are written.
  b.push_back(2);  // SystemClassWithMembers: no member types, each value a record
  w.i32(1);
  w.lengthPrefixed("System.Int32");
  // The member count, here one; the object id before the class name was also 1.
  w.i32(1);
  w.lengthPrefixed("m_value");
  // Without member types in the class record the value has to announce its own: record kind, then
  // primitive type, then the four bytes of 61.
  b.push_back(8);  // MemberPrimitiveTyped
  b.push_back(uint8_t(PrimitiveType::Int32));
  w.i32(61);
  w.messageEnd();
  auto v = ReadVersionStream(b);
  ASSERT_TRUE(v.ok()) << v.error().ToString();
  EXPECT_EQ(*v, 61);
}

// A run of samples `order` (indices into the element array) with capacity `capacity`,
// nulls written one record each, samples as top-level records in the given order.
Bytes CustomRun(const std::vector<int>& order, int capacity, const std::string& library) {
  // The same library string goes into the names and into the library record with id 5, so the type
  // names and the announced library agree.
  StreamNames names;
  names.libraryName = library;
  Bytes b;
  Writer w(b);
  const std::array<std::string_view, 3> listMembers = {"_items", "_size", "_version"};
  const std::array<MemberType, 3> listTypes = {
      MemberType{BinaryType::Class, PrimitiveType::Null, "DataManager+CircuitRecordData[]", 5}, Prim(PrimitiveType::Int32),
      Prim(PrimitiveType::Int32)};
  w.header(1);
  w.library(5, library);
  // The list type is written with library id -1, meaning none; only the sample class and its array
  // point to library 5.
  w.classWithMembersAndTypes(1, names.runListType(), listMembers, listTypes, -1);
  w.reference(2);
  // _size counts the samples and not the slots. With three samples and capacity 6 it is 3, and the
  // last three slots must not turn into samples.
  w.i32(int32_t(order.size()));
  // _version has no influence on the run that is read; any number would do.
  w.i32(99);
  const std::array<int32_t, 1> len = {capacity};
  w.binaryArrayHeader(2, ArrayShape::Single, len, MemberType{BinaryType::Class, PrimitiveType::Null, kCircuitRecordDataClass, 5});
  // Slot i refers to object 100 + i, so the list order is 0, 1, 2 whatever order the sample
  // records arrive in. This needs `order` to be a permutation of 0 to size - 1, or a reference
  // would stay unresolved.
  for (size_t i = 0; i < order.size(); ++i) w.reference(100 + int32_t(i));
  for (int i = int(order.size()); i < capacity; ++i) w.null();
  std::array<MemberType, 8> types;
  types.fill(Prim(PrimitiveType::Single));
  const std::array<std::string_view, 8> sampleMembers = {"time",      "positionX", "positionY", "positionZ",
                                                         "rotationX", "rotationY", "rotationZ", "rotationW"};
  bool first = true;
  for (int i : order) {
    // Only the first record spells out the member names and types; later ones name its object id
    // as their metadata. For {2, 0, 1} object 102 carries the definition and objects 100 and 101
    // point to it. An empty order never enters the loop, so front() is not called on it.
    if (first) w.classWithMembersAndTypes(100 + i, kCircuitRecordDataClass, sampleMembers, types, 5);
    else w.classWithId(100 + i, 100 + order.front());
    first = false;
    // Object 100 + i holds sample i, which ties the slot references above to the right values.
    auto s = testing::PeerSample(i);
    for (float f : {s.time, s.positionX, s.positionY, s.positionZ, s.rotationX, s.rotationY, s.rotationZ, s.rotationW})
      w.f32(f);
  }
  w.messageEnd();
  return b;
}

// The records arrive as 2, 0, 1 but the result must equal PeerRun(3) in index order: the list
// follows its array of references, not the order of the stream. Six slots with three nulls also
// show that spare capacity is dropped.
TEST(NrbfReader, RunSamplesInAnyOrderWithReusedMetadataAndSingleNulls) {
  auto run = ReadRunStream(CustomRun({2, 0, 1}, 6, "Racer.Game, Version=2.0.0.0, Culture=neutral, PublicKeyToken=null"));
  ASSERT_TRUE(run.ok()) << run.error().ToString();
  EXPECT_EQ(*run, testing::PeerRun(3));
}

// Puts raw record bytes behind a valid header with root id 1, so the expected error has to come
// from those bytes.
Bytes Header(std::initializer_list<uint8_t> after) {
  Bytes b;
  Writer w(b);
  w.header(1);
  b.insert(b.end(), after);
  return b;
}
// Starts from an empty stream, so the body must write its own header; the format 2.0 case uses
// that to write a different one.
Bytes Build(const std::function<void(Writer&)>& body) {
  Bytes b;
  Writer w(b);
  body(w);
  return b;
}

// These cases go to nrbf::Parse alone, so each fault must be found at record level, before a typed
// view looks at class or member names.
TEST(NrbfReader, RejectsDamagedStreamsWithTypedErrors) {
  struct Case {
    const char* what;
    Bytes bytes;
    ErrorCode code;
  };
  const Bytes validPlayer = WritePlayerStream(PlayerData(30));
  // Lengths have to be checked before they are trusted for memory or arithmetic. In the
  // rectangular case both dimensions are 65535, and 65535 * 65535 = 4294836225 is more than an
  // Int32 length can hold. In the null run case an array of 3 elements is followed by a run of
  // 2^31-1 nulls.
  const std::vector<Case> cases = {
      {"empty input", {}, ErrorCode::Truncated},
      {"no header", {11}, ErrorCode::BadHeader},
      {"format 2.0", Build([](Writer& w) { w.u8(0); w.i32(1); w.i32(-1); w.i32(2); w.i32(0); w.messageEnd(); }), ErrorCode::BadHeader},
      {"unknown record kind", Header({0x30}), ErrorCode::UnknownRecord},
      {"remoting record", Header({21}), ErrorCode::UnknownRecord},
      {"no message end", Header({}), ErrorCode::Truncated},
      {"string longer than the input", Header({6, 1, 0, 0, 0, 0xE8, 0x07, 'a'}), ErrorCode::Truncated},
      {"five-byte length prefix out of range", Header({6, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), ErrorCode::BadLength},
      {"string not UTF-8", Header({6, 1, 0, 0, 0, 2, 0xC3, 0x28, 11}), ErrorCode::BadValue},
      {"negative array length", Header({15, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 11}), ErrorCode::BadLength},
      {"huge primitive array", Header({15, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 8, 11}), ErrorCode::BadLength},
      {"null run past the array's end", Header({16, 1, 0, 0, 0, 3, 0, 0, 0, 14, 0xFF, 0xFF, 0xFF, 0x7F, 11}), ErrorCode::BadLength},
      {"null run outside an array", Header({13, 5, 11}), ErrorCode::BadValue},
      {"huge member count", Header({4, 1, 0, 0, 0, 1, 'X', 0xFF, 0xFF, 0xFF, 0x7F, 11}), ErrorCode::BadLength},
      {"rank past the limit", Header({7, 1, 0, 0, 0, 2, 33, 0, 0, 0}), ErrorCode::BadLength},
      {"rectangular element count overflow",
       Header({7, 1, 0, 0, 0, 2, 2, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 1, 11}), ErrorCode::BadLength},
      {"undefined array shape", Header({7, 1, 0, 0, 0, 9, 1, 0, 0, 0}), ErrorCode::BadValue},
      {"Null as a member's primitive type", Header({4, 1, 0, 0, 0, 1, 'X', 1, 0, 0, 0, 1, 'm', 0, 17, 11}), ErrorCode::BadValue},
      {"duplicate object id", Header({6, 1, 0, 0, 0, 1, 'a', 6, 1, 0, 0, 0, 1, 'b', 11}), ErrorCode::DuplicateId},
      {"reference to an undefined object",
       Header({16, 1, 0, 0, 0, 1, 0, 0, 0, 9, 5, 0, 0, 0, 11}), ErrorCode::UnresolvedReference},
      {"metadata id names no class", Header({1, 1, 0, 0, 0, 9, 0, 0, 0, 11}), ErrorCode::UnresolvedReference},
      {"library never announced", Header({5, 1, 0, 0, 0, 1, 'X', 0, 0, 0, 0, 4, 0, 0, 0, 11}), ErrorCode::UnresolvedReference},
      {"root never defined", Header({6, 2, 0, 0, 0, 1, 'a', 11}), ErrorCode::NoRoot},
      {"bare reference between objects", Header({9, 1, 0, 0, 0, 11}), ErrorCode::BadValue},
      {"boolean byte 2", PlayerStreamWith(kPlayerMembers, kPlayerTypes, false, /*badBool=*/true), ErrorCode::BadValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = nrbf::Parse(c.bytes);
    // Must hold before error() is read. A failure here ends the test, so the cases after it do not
    // run.
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error().code, c.code) << g.error().ToString();
  }
}

TEST(NrbfReader, InlineNestingIsBounded) {
  // Object arrays inside object arrays, 200 deep: a stack-eating stream.
  Bytes b;
  Writer w(b);
  w.header(1);
  // Each turn opens an array of one element, and the next array is that element. Ids run from 1 to
  // 200 so that no duplicate id gets reported first. Nothing closes the stream, so a reader that
  // followed the nesting to the end would report Truncated instead of NestingTooDeep.
  for (int i = 0; i < 200; ++i) {
    b.push_back(16);
    w.i32(i + 1);
    w.i32(1);
  }
  auto g = nrbf::Parse(b);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().code, ErrorCode::NestingTooDeep);
}

TEST(NrbfReader, TypedViewsRejectCyclesWrongRootsAndMismatchedMembers) {
  struct Case {
    const char* what;
    std::function<nrbf::ErrorCode()> run;
    ErrorCode code;
  };
  // Io stands for "the read succeeded". No case expects it, so an accepted stream shows up as a
  // mismatch of codes.
  auto runError = [](const Bytes& b) { auto r = ReadRunStream(b); return r.ok() ? ErrorCode::Io : r.error().code; };
  auto playerError = [](const Bytes& b) { auto r = ReadPlayerStream(b); return r.ok() ? ErrorCode::Io : r.error().code; };
  // A list whose _items is the list itself.
  Bytes selfList = Build([](Writer& w) {
    const std::array<std::string_view, 3> m = {"_items", "_size", "_version"};
    // _items is declared as a plain Object, so a reference to the list itself does not contradict
    // the declared type. The view has to notice that what it reaches is no array.
    const std::array<MemberType, 3> t = {MemberType{BinaryType::Object, PrimitiveType::Null, {}, -1}, Prim(PrimitiveType::Int32),
                                         Prim(PrimitiveType::Int32)};
    w.header(1);
    w.classWithMembersAndTypes(1, StreamNames::Defaults().runListType(), m, t, -1);
    w.reference(1);
    w.i32(0);
    w.i32(0);
    w.messageEnd();
  });
  // A list whose only element is the list.
  Bytes listInList = Build([](Writer& w) {
    const std::array<std::string_view, 3> m = {"_items", "_size", "_version"};
    const std::array<MemberType, 3> t = {MemberType{BinaryType::ObjectArray, PrimitiveType::Null, {}, -1},
                                         Prim(PrimitiveType::Int32), Prim(PrimitiveType::Int32)};
    w.header(1);
    w.classWithMembersAndTypes(1, StreamNames::Defaults().runListType(), m, t, -1);
    w.reference(2);
    w.i32(1);
    w.i32(1);
    // A one-element object array, id 2, written field by field; its element refers back to the
    // root list. The view must check the class of a sample before reading it as one.
    w.u8(16);
    w.i32(2);
    w.i32(1);
    w.reference(1);
    w.messageEnd();
  });
  Bytes sizeTooLarge = WriteRunStream(testing::PeerRun(5));
  // _size sits right after the _items reference of the root: find it by its value.
  for (size_t i = 0; i + 8 <= sizeTooLarge.size(); ++i)
    if (sizeTooLarge[i] == 9 && sizeTooLarge[i + 1] == 3 && sizeTooLarge[i + 5] == 5) {
      // Changes the low byte of _size from 5 to 9, more than the element array has slots. Only the
      // first match is changed. Had the pattern not been found, the stream would stay valid and
      // its case would fail with Io.
      sizeTooLarge[i + 5] = 9;
      break;
    }
  auto members = kPlayerMembers;
  // The number and types of the members stay the same, so the record still parses and only the
  // lookup by name fails.
  members[9] = "secrets";
  Bytes missingSecret = PlayerStreamWith(members, kPlayerTypes);
  auto types = kPlayerTypes;
  // Single and Int32 are both four bytes wide, so the values written by PlayerScalars still line
  // up. The stream parses, and the typed view is what objects to selectedCar.
  types[2] = Prim(PrimitiveType::Single);
  Bytes floatCar = PlayerStreamWith(kPlayerMembers, types);
  Bytes starsAsFloats = PlayerStreamWith(kPlayerMembers, kPlayerTypes, /*floatStars=*/true);
  // _size and the element array both 2^31-1 long, all null: five bytes of nulls.
  Bytes hugeNullList = Build([](Writer& w) {
    const std::array<std::string_view, 3> m = {"_items", "_size", "_version"};
    const std::array<MemberType, 3> t = {MemberType{BinaryType::ObjectArray, PrimitiveType::Null, {}, -1},
                                         Prim(PrimitiveType::Int32), Prim(PrimitiveType::Int32)};
    w.header(1);
    w.classWithMembersAndTypes(1, StreamNames::Defaults().runListType(), m, t, -1);
    w.reference(2);
    // Equal to the array length below, so the check of _size against the array passes and the null
    // samples themselves must cause the error.
    w.i32(0x7FFFFFFF);
    w.i32(0);
    w.u8(16);
    w.i32(2);
    w.i32(0x7FFFFFFF);
    w.nullRun(0x7FFFFFFF);
    w.messageEnd();
  });
  const std::vector<Case> cases = {
      {"2^31-1 null samples (no allocation for them)", [&] { return runError(hugeNullList); }, ErrorCode::TypeMismatch},
      {"list holding itself as _items", [&] { return runError(selfList); }, ErrorCode::TypeMismatch},
      {"list whose sample is the list", [&] { return runError(listInList); }, ErrorCode::WrongClass},
      {"_size past the element array", [&] { return runError(sizeTooLarge); }, ErrorCode::BadLength},
      {"player stream read as a run", [&] { return runError(WritePlayerStream(PlayerData(3))); }, ErrorCode::WrongClass},
      {"version stream read as a player", [&] { return playerError(WriteVersionStream(63)); }, ErrorCode::WrongClass},
      {"cipher stream read as a player", [&] { return playerError(WriteCipherStream(Bytes(16))); }, ErrorCode::TypeMismatch},
      {"member missing", [&] { return playerError(missingSecret); }, ErrorCode::MissingMember},
      {"member of another primitive type", [&] { return playerError(floatCar); }, ErrorCode::TypeMismatch},
      {"array of another element type", [&] { return playerError(starsAsFloats); }, ErrorCode::TypeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lambdas read the streams above by reference, and the reading happens only here.
    EXPECT_EQ(c.run(), c.code);
  }
}

// Takes one stream of each record type the library writes and damages it in two ways: cut at each
// length, then with one byte inverted.
TEST(NrbfReader, EveryTruncationAndEveryByteFlipFailsCleanly) {
  SafeData safe(8);
  safe.userName = "Racer";
  const std::vector<Bytes> streams = {WritePlayerStream(PlayerData(30)), WriteSafeStream(safe), WriteVersionStream(63),
                                      WriteRunStream(testing::PeerRun(5)), WriteCipherStream(Bytes(32, 7))};
  for (const Bytes& s : streams) {
    // Runs from 0 to size - 1 and leaves out the full length, which is valid. Even the longest
    // prefix lacks its message end and must fail.
    for (size_t n = 0; n < s.size(); ++n) {
      Bytes cut(s.begin(), s.begin() + std::ptrdiff_t(n));
      EXPECT_FALSE(nrbf::Parse(cut).ok()) << "prefix of " << n << " bytes parsed";
    }
    // Flips may still parse (a changed float); what matters is no crash and no hang.
    for (size_t i = 0; i < s.size(); ++i) {
      Bytes flipped = s;
      // Inverts all eight bits of one byte, for example 9 becomes 246. The copy is fresh each
      // turn, so damage does not add up, and each copy also goes to readers meant for another
      // record type.
      flipped[i] ^= 0xFF;
      (void)ReadPlayerStream(flipped);
      (void)ReadSafeStream(flipped);
      (void)ReadRunStream(flipped);
    }
  }
}

}  // namespace
}  // namespace kelvo
