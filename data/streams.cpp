#include "data/streams.h"

#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "data/base64.h"
#include "data/run_codec.h"

namespace kelvo {

using nrbf::ArrayObject;
using nrbf::ArrayShape;
using nrbf::BinaryType;
using nrbf::ClassObject;
using nrbf::Error;
using nrbf::ErrorCode;
using nrbf::Graph;
using nrbf::MemberType;
using nrbf::PrimitiveType;
using nrbf::Result;
using nrbf::StringObject;
using nrbf::Value;

namespace {

// Ids the platform's writer gives: the root is 1, the game's library 2, then every
// further object in the order it is first met.
constexpr int32_t kRootId = 1;
constexpr int32_t kLibraryId = 2;

// Feeds error texts only. The types the readers ask for are named; others share the default text,
// so a reader for a new type needs a case here to give a clear message.
const char* PrimitiveName(PrimitiveType t) {
  switch (t) {
    case PrimitiveType::Boolean: return "Boolean";
    case PrimitiveType::Byte: return "Byte";
    case PrimitiveType::Int32: return "Int32";
    case PrimitiveType::Single: return "Single";
    case PrimitiveType::DateTime: return "DateTime";
    default: return "another primitive";
  }
}

// Typed access to one class object; remembers the first failure.
class ClassView {
 public:
  // The view keeps references, so the graph and the object must outlive it. `what` only starts the
  // error texts, as in "DataManager+PlayerData.stars is not an array".
  ClassView(const Graph& g, const ClassObject& c, std::string what)
      : g_(g), c_(c), meta_(g.metadataOf(c)), what_(std::move(what)) {}

  const std::optional<Error>& error() const { return error_; }

  // Metadata and values run in parallel: the position of a name in the metadata is the index of
  // its value in the object. The pointer leads into the graph; null means that a failure was
  // recorded.
  const Value* member(const char* name) {
    int i = meta_.find(name);
    if (i < 0) {
      fail(ErrorCode::MissingMember, std::string(what_) + " has no member \"" + name + "\"");
      return nullptr;
    }
    return &c_.members[size_t(i)];
  }
  template <class T>
  T primitive(const char* name, PrimitiveType type) {
    // A failure yields T{}, that is 0 or false, which looks like real data; callers must check
    // error() before they trust it. Nothing is converted: an Int32 where a Single is asked for is
    // a TypeMismatch.
    const Value* v = member(name);
    if (!v) return T{};
    if (!v->isPrimitive(type)) {
      fail(ErrorCode::TypeMismatch, what_ + "." + name + " is not a primitive " + PrimitiveName(type));
      return T{};
    }
    // The last branch serves types without an accessor of their own: ReadPlayerStream asks for a
    // DateTime as uint64_t and gets the stored 64 bits, not yet decoded.
    if constexpr (std::is_same_v<T, int32_t>) return v->asInt32();
    else if constexpr (std::is_same_v<T, float>) return v->asSingle();
    else if constexpr (std::is_same_v<T, bool>) return v->asBool();
    else return static_cast<T>(v->bits);
  }
  int32_t i32(const char* name) { return primitive<int32_t>(name, PrimitiveType::Int32); }
  float f32(const char* name) { return primitive<float>(name, PrimitiveType::Single); }
  bool boolean(const char* name) { return primitive<bool>(name, PrimitiveType::Boolean); }
  // The object a reference member names; null for a null member (`nullable`) or on error.
  const nrbf::Object* object(const char* name, bool nullable) {
    // With `nullable` set, a null result has two meanings: the member is null, which records
    // nothing, or the read failed, which does. Only error() tells them apart.
    const Value* v = member(name);
    if (!v) return nullptr;
    if (v->isNull()) {
      if (!nullable) fail(ErrorCode::TypeMismatch, what_ + "." + name + " is null");
      return nullptr;
    }
    if (!v->isReference()) {
      fail(ErrorCode::TypeMismatch, what_ + "." + name + " is a primitive, not an object");
      return nullptr;
    }
    return g_.find(v->id);  // the parser proved every reference resolves
  }
  const ArrayObject* array(const char* name) {
    // A null member is an error here, while an empty array is a normal result. Callers can
    // therefore take a null pointer as a failure already recorded.
    const nrbf::Object* o = object(name, false);
    if (!o) return nullptr;
    const auto* a = std::get_if<ArrayObject>(o);
    if (!a) fail(ErrorCode::TypeMismatch, what_ + "." + name + " is not an array");
    return a;
  }
  void fail(ErrorCode code, std::string detail) {
    // Later failures are dropped. This lets a reader run through all its members without a check
    // after each one and still report the failure it met first.
    if (!error_) error_ = Error{code, 0, std::move(detail)};
  }

 private:
  const Graph& g_;
  const ClassObject& c_;
  const nrbf::ClassMetadata& meta_;
  std::string what_;
  std::optional<Error> error_;
};

Error Fail(ErrorCode code, std::string detail) { return Error{code, 0, std::move(detail)}; }

// The root as a class object named `expected` (or one of `also`).
Result<const ClassObject*> RootClass(const Graph& g, std::initializer_list<std::string_view> names, const char* what) {
  // A root of the wrong kind (array or string) gives TypeMismatch, a class with another name
  // WrongClass. The library name is not compared. The returned pointer leads into `g`, so the
  // caller must keep the graph alive while it uses it.
  const auto* c = std::get_if<ClassObject>(g.root());
  if (!c) return Fail(ErrorCode::TypeMismatch, std::string("root is not a class object; expected ") + what);
  const std::string& actual = g.metadataOf(*c).name;
  for (auto n : names)
    if (actual == n) return c;
  return Fail(ErrorCode::WrongClass, "root class \"" + actual + "\" is not " + what);
}

// A one-dimensional array of fixed-size primitives of type `t`.
bool PrimitiveVector(ClassView& view, const ArrayObject* a, const char* name, PrimitiveType t) {
  // A null array means ClassView::array has already recorded why, so no second error is added. A
  // true result is what allows the caller to dereference the pointer and pick the element type for
  // RawElements.
  if (!a) return false;
  if (!a->primitiveData() || a->element.primitive != t || a->lengths.size() != 1) {
    view.fail(ErrorCode::TypeMismatch, std::string(name) + " is not a one-dimensional " + PrimitiveName(t) + " array");
    return false;
  }
  return true;
}

template <class T>
std::vector<T> RawElements(const ArrayObject& a) {
  // T must have the size of the stored element, since `count` elements of sizeof(T) bytes are
  // copied: three Int32 values take 12 bytes. Bytes are copied as they lie in `raw`, without
  // swapping. The empty case skips memcpy, whose pointers must be valid even for a length of zero.
  std::vector<T> out(size_t(a.count));
  if (!out.empty()) std::memcpy(out.data(), a.raw.data(), out.size() * sizeof(T));
  return out;
}

bool BooleanBytesValid(const ArrayObject& a) {
  // Boolean elements arrive as plain bytes, so a stream can hold a 2 where only 0 and 1 have a
  // meaning. An empty array passes.
  for (uint8_t b : a.raw)
    if (b > 1) return false;
  return true;
}

// The order is the layout on the wire. The type table in WritePlayerStream and the values it
// writes after the class record follow it position by position, so a change here must be made in
// all three places. Readers look names up and don't depend on it.
const std::array<std::string_view, 11> kPlayerMembers = {"stars",    "times",    "selectedCar", "selectedColor",
                                                        "language", "music",    "sfx",         "autosign",
                                                        "tutorial", "secret",   "lastAdTime"};
const std::array<std::string_view, 6> kSafeMembers = {"userName", "userId", "coin1", "coin2", "ownedCars", "ownedColors"};
// Position k links three things: the k-th float WriteRunStream puts out, and slot[k] and f[k] in
// ReadRunStream. Reordering the names alone would put values into the wrong fields.
const std::array<std::string_view, 8> kSampleMembers = {"time",      "positionX", "positionY", "positionZ",
                                                        "rotationX", "rotationY", "rotationZ", "rotationW"};
const std::array<std::string_view, 3> kListMembers = {"_items", "_size", "_version"};

// Primitive types carry neither a class name nor a library, hence the empty text and the -1, which
// is also passed as the library id of the platform's own classes.
MemberType Prim(PrimitiveType t) { return MemberType{BinaryType::Primitive, t, {}, -1}; }
MemberType PrimArray(PrimitiveType t) { return MemberType{BinaryType::PrimitiveArray, t, {}, -1}; }

Result<Graph> ParseStream(std::span<const uint8_t> bytes) { return nrbf::Parse(bytes); }

bool ListTypeMatches(const std::string& actual, const StreamNames& names) {
  if (actual == names.runListType() || actual == StreamNames::Defaults().runListType()) return true;
  // Streams from other installs carry their own library name inside the brackets.
  const std::string head = std::string("System.Collections.Generic.List`1[[") + kCircuitRecordDataClass;
  // The length test comes first because the lines below index from the end and at head.size(). The
  // character after the class name must be a comma or the closing brackets: "...CircuitRecordData,
  // Other]]" and "...CircuitRecordData]]" match, "...CircuitRecordDataX]]" does not.
  if (actual.size() < head.size() + 2 || actual.compare(0, head.size(), head) != 0) return false;
  if (actual.compare(actual.size() - 2, 2, "]]") != 0) return false;
  return actual.size() == head.size() + 2 || actual[head.size()] == ',';
}

// The sample whose members, in the stream's order, are `f`.
CircuitRecordData SampleFrom(const float (&f)[8]) {
  CircuitRecordData s;
  s.time = f[0];
  s.positionX = f[1];
  s.positionY = f[2];
  s.positionZ = f[3];
  s.rotationX = f[4];
  s.rotationY = f[5];
  s.rotationZ = f[6];
  s.rotationW = f[7];
  return s;
}

}  // namespace

// ---- names -------------------------------------------------------------------------------

std::string StreamNames::runListType() const {
  // An explicit type name wins, and libraryName then has no effect on the list's type text.
  if (!runListTypeName.empty()) return runListTypeName;
  return std::string("System.Collections.Generic.List`1[[") + kCircuitRecordDataClass + ", " + libraryName + "]]";
}

const StreamNames& StreamNames::Defaults() {
  // Built once, on the first call, and alive until the program ends, so the reference used as
  // default argument in the header stays valid.
  static const StreamNames defaults;
  return defaults;
}

// ---- player stream -----------------------------------------------------------------------

std::vector<uint8_t> WritePlayerStream(const PlayerData& d, const StreamNames& names) {
  std::vector<uint8_t> out;
  out.reserve(256 + d.stars.size() * 4 + d.times.size() * 4);
  nrbf::Writer w(out);
  // Entry i describes member i of kPlayerMembers. The class record announces these types once and
  // the values follow without tags, so a wrong entry would make a parser misread everything after
  // it.
  const std::array<MemberType, 11> types = {
      PrimArray(PrimitiveType::Int32), PrimArray(PrimitiveType::Single), Prim(PrimitiveType::Int32),
      Prim(PrimitiveType::Int32),      Prim(PrimitiveType::Int32),       Prim(PrimitiveType::Boolean),
      Prim(PrimitiveType::Boolean),    Prim(PrimitiveType::Boolean),     Prim(PrimitiveType::Boolean),
      Prim(PrimitiveType::Int32),      Prim(PrimitiveType::DateTime)};
  w.header(kRootId);
  w.library(kLibraryId, names.libraryName);
  w.classWithMembersAndTypes(kRootId, kPlayerDataClass, kPlayerMembers, types, kLibraryId);
  // Arrays can't stand inline among the members: stars and times appear as forward references 3
  // and 4, and the records with those ids follow once all the root's values are out.
  w.reference(3);
  w.reference(4);
  w.i32(d.selectedCar);
  w.i32(d.selectedColor);
  w.i32(d.language);
  w.boolean(d.music);
  w.boolean(d.sfx);
  w.boolean(d.autosign);
  w.boolean(d.tutorial);
  w.i32(d.secret);
  w.i64(int64_t(d.lastAdTime.ToBinaryRaw()));
  w.arraySinglePrimitiveHeader(3, int32_t(d.stars.size()), PrimitiveType::Int32);
  for (int32_t s : d.stars) w.i32(s);
  w.arraySinglePrimitiveHeader(4, int32_t(d.times.size()), PrimitiveType::Single);
  for (float t : d.times) w.f32(t);
  w.messageEnd();
  return out;
}

Result<PlayerData> ReadPlayerStream(std::span<const uint8_t> bytes, const StreamNames&) {
  auto g = ParseStream(bytes);
  if (!g) return g.error();
  auto root = RootClass(*g, {kPlayerDataClass}, kPlayerDataClass);
  if (!root) return root.error();
  // The reads below go on after a failure and at worst leave default values in `d`, which is
  // returned only if the view holds no error at the end. The lengths of stars and times are not
  // compared with each other.
  ClassView v(*g, **root, kPlayerDataClass);
  PlayerData d;
  const ArrayObject* stars = v.array("stars");
  if (PrimitiveVector(v, stars, "stars", PrimitiveType::Int32)) d.stars = RawElements<int32_t>(*stars);
  const ArrayObject* times = v.array("times");
  if (PrimitiveVector(v, times, "times", PrimitiveType::Single)) d.times = RawElements<float>(*times);
  d.selectedCar = v.i32("selectedCar");
  d.selectedColor = v.i32("selectedColor");
  d.language = v.i32("language");
  d.music = v.boolean("music");
  d.sfx = v.boolean("sfx");
  d.autosign = v.boolean("autosign");
  d.tutorial = v.boolean("tutorial");
  d.secret = v.i32("secret");
  uint64_t raw = v.primitive<uint64_t>("lastAdTime", PrimitiveType::DateTime);
  // After an earlier failure `raw` may be just the 0 from a failed read, so the conversion is
  // tried only while the view is still without error.
  if (!v.error() && !DateTime::FromBinaryRaw(raw, d.lastAdTime))
    v.fail(ErrorCode::BadValue, "lastAdTime lies past the year 9999");
  if (v.error()) return *v.error();
  return d;
}

// ---- safe stream -------------------------------------------------------------------------

std::vector<uint8_t> WriteSafeStream(const SafeData& d, const StreamNames& names) {
  std::vector<uint8_t> out;
  out.reserve(256 + d.userName.size() + d.ownedColors.cells.size() + d.ownedCars.size());
  nrbf::Writer w(out);
  const std::array<MemberType, 6> types = {
      MemberType{BinaryType::String, PrimitiveType::Null, {}, -1},
      Prim(PrimitiveType::Int32),
      Prim(PrimitiveType::Single),
      Prim(PrimitiveType::Single),
      PrimArray(PrimitiveType::Boolean),
      MemberType{BinaryType::SystemClass, PrimitiveType::Null, names.boolArray2DTypeName, -1}};
  w.header(kRootId);
  w.library(kLibraryId, names.libraryName);
  w.classWithMembersAndTypes(kRootId, kSafeDataClass, kSafeMembers, types, kLibraryId);
  // Unlike an array, the string is written in place, as the value of the first member, and takes
  // id 3 there. The arrays therefore get 4 and 5.
  w.string(3, d.userName);
  w.i32(d.userId);
  w.f32(d.coin1);
  w.f32(d.coin2);
  w.reference(4);
  w.reference(5);
  w.arraySinglePrimitiveHeader(4, int32_t(d.ownedCars.size()), PrimitiveType::Boolean);
  for (bool owned : d.ownedCars) w.boolean(owned);
  // The header promises cars times colors elements, so `cells` must hold exactly that many: 2 cars
  // with 3 colors need 6 bytes. A different number would shift the end mark and spoil the stream.
  const std::array<int32_t, 2> lengths = {d.ownedColors.cars, d.ownedColors.colors};
  w.binaryArrayHeader(5, ArrayShape::Rectangular, lengths, Prim(PrimitiveType::Boolean));
  // Any non-zero cell becomes true, so the stream meets the 0-or-1 rule that ReadSafeStream
  // checks.
  for (uint8_t cell : d.ownedColors.cells) w.boolean(cell != 0);
  w.messageEnd();
  return out;
}

Result<SafeData> ReadSafeStream(std::span<const uint8_t> bytes, const StreamNames&) {
  auto g = ParseStream(bytes);
  if (!g) return g.error();
  auto root = RootClass(*g, {kSafeDataClass}, kSafeDataClass);
  if (!root) return root.error();
  ClassView v(*g, **root, kSafeDataClass);
  SafeData d;
  // A null name is accepted and leaves userName at its default. A missing or primitive member also
  // skips this block, but its error stays in the view and fails the read at the end.
  if (const nrbf::Object* name = v.object("userName", true)) {
    if (const auto* s = std::get_if<StringObject>(name)) d.userName = s->value;
    else v.fail(ErrorCode::TypeMismatch, "userName is not a string");
  }
  d.userId = v.i32("userId");
  d.coin1 = v.f32("coin1");
  d.coin2 = v.f32("coin2");
  const ArrayObject* cars = v.array("ownedCars");
  if (PrimitiveVector(v, cars, "ownedCars", PrimitiveType::Boolean)) {
    // A bad byte doesn't stop the copy below; the recorded error makes the function discard `d` at
    // the end.
    if (!BooleanBytesValid(*cars)) v.fail(ErrorCode::BadValue, "ownedCars holds a byte that is neither 0 nor 1");
    d.ownedCars.assign(cars->raw.begin(), cars->raw.end());
  }
  if (const ArrayObject* colors = v.array("ownedColors")) {
    // An array with explicit lower bounds counts as a plain rectangular one if both bounds are 0,
    // since its elements then have the same indexes.
    bool rect = colors->shape == ArrayShape::Rectangular ||
                (colors->shape == ArrayShape::RectangularOffset && colors->lowerBounds == std::vector<int32_t>{0, 0});
    if (!rect || colors->lengths.size() != 2 || !colors->primitiveData() ||
        colors->element.primitive != PrimitiveType::Boolean) {
      v.fail(ErrorCode::TypeMismatch, "ownedColors is not a two-dimensional Boolean array");
    } else if (!BooleanBytesValid(*colors)) {
      v.fail(ErrorCode::BadValue, "ownedColors holds a byte that is neither 0 nor 1");
    } else {
      d.ownedColors.cars = colors->lengths[0];
      d.ownedColors.colors = colors->lengths[1];
      d.ownedColors.cells = colors->raw;
    }
  }
  if (v.error()) return *v.error();
  return d;
}

// ---- version stream ----------------------------------------------------------------------

std::vector<uint8_t> WriteVersionStream(int32_t version, const StreamNames& names) {
  std::vector<uint8_t> out;
  nrbf::Writer w(out);
  // A boxed Int32 is a class record with the single member "m_value". It belongs to the platform,
  // so no library record is written and the library id is -1.
  const std::array<std::string_view, 1> members = {"m_value"};
  const std::array<MemberType, 1> types = {Prim(PrimitiveType::Int32)};
  w.header(kRootId);
  w.classWithMembersAndTypes(kRootId, names.int32TypeName, members, types, -1);
  w.i32(version);
  w.messageEnd();
  return out;
}

Result<int32_t> ReadVersionStream(std::span<const uint8_t> bytes, const StreamNames& names) {
  auto g = ParseStream(bytes);
  if (!g) return g.error();
  // Both the configured type name and the default one are accepted. Any number is returned as it
  // is; comparing it with kSaveVersion is left to the caller.
  auto root = RootClass(*g, {names.int32TypeName, StreamNames::Defaults().int32TypeName}, "a boxed System.Int32");
  if (!root) return root.error();
  ClassView v(*g, **root, "System.Int32");
  int32_t version = v.i32("m_value");
  if (v.error()) return *v.error();
  return version;
}

// ---- cipher stream -----------------------------------------------------------------------

std::vector<uint8_t> WriteCipherStream(std::span<const uint8_t> cipher) {
  std::vector<uint8_t> out;
  out.reserve(cipher.size() + 32);
  nrbf::Writer w(out);
  w.header(kRootId);
  w.arraySinglePrimitiveHeader(kRootId, int32_t(cipher.size()), PrimitiveType::Byte);
  // The bytes go straight into `out`, past the writer. This works because the writer appends to
  // the same vector and a byte array's elements are bare bytes; it must stay between the array
  // header and the end mark.
  out.insert(out.end(), cipher.begin(), cipher.end());
  w.messageEnd();
  return out;
}

Result<std::vector<uint8_t>> ReadCipherStream(std::span<const uint8_t> bytes) {
  auto g = ParseStream(bytes);
  if (!g) return g.error();
  const auto* a = std::get_if<ArrayObject>(g->root());
  if (!a || !a->primitiveData() || a->element.primitive != PrimitiveType::Byte || a->lengths.size() != 1)
    return Fail(ErrorCode::TypeMismatch, "root is not a one-dimensional byte array");
  // Copies the bytes out, because the graph that owns them ends with this call.
  return a->raw;
}

// ---- run stream --------------------------------------------------------------------------

int32_t RunCapacity(size_t samples) {
  // Gives the array size the platform's list reaches when samples are added one by one: 0 when
  // empty, else 4 doubled until the samples fit. 4 samples give 4, 5 give 8, 9 give 16.
  if (samples == 0) return 0;
  size_t cap = 4;
  while (cap < samples) cap *= 2;
  return int32_t(cap);
}

std::vector<uint8_t> detail::WriteRunStreamRecords(const Run& run, const StreamNames& names) {
  std::vector<uint8_t> out;
  const int32_t n = int32_t(run.size());
  const int32_t capacity = RunCapacity(run.size());
  out.reserve(400 + size_t(n) * 46);
  nrbf::Writer w(out);
  const std::string itemClass = kCircuitRecordDataClass;
  const std::array<MemberType, 3> listTypes = {MemberType{BinaryType::Class, PrimitiveType::Null, itemClass + "[]", kLibraryId},
                                              Prim(PrimitiveType::Int32), Prim(PrimitiveType::Int32)};
  w.header(kRootId);
  w.library(kLibraryId, names.libraryName);
  w.classWithMembersAndTypes(kRootId, names.runListType(), kListMembers, listTypes, -1);
  constexpr int32_t kItemsId = 3;
  constexpr int32_t kFirstSampleId = 4;
  w.reference(kItemsId);
  w.i32(n);
  w.i32(n);  // _version: one change per sample added
  const std::array<int32_t, 1> lengths = {capacity};
  w.binaryArrayHeader(kItemsId, ArrayShape::Single, lengths,
                      MemberType{BinaryType::Class, PrimitiveType::Null, itemClass, kLibraryId});
  for (int32_t i = 0; i < n; ++i) w.reference(kFirstSampleId + i);
  w.nullRun(capacity - n);
  std::array<MemberType, 8> sampleTypes;
  sampleTypes.fill(Prim(PrimitiveType::Single));
  for (int32_t i = 0; i < n; ++i) {
    const CircuitRecordData& s = run[size_t(i)];
    if (i == 0) w.classWithMembersAndTypes(kFirstSampleId, itemClass, kSampleMembers, sampleTypes, kLibraryId);
    else w.classWithId(kFirstSampleId + i, kFirstSampleId);
    for (float f : {s.time, s.positionX, s.positionY, s.positionZ, s.rotationX, s.rotationY, s.rotationZ, s.rotationW})
      w.f32(f);
  }
  w.messageEnd();
  return out;
}

Result<Run> detail::ReadRunStreamGraph(std::span<const uint8_t> bytes, const StreamNames& names) {
  auto g = ParseStream(bytes);
  if (!g) return g.error();
  const auto* list = std::get_if<ClassObject>(g->root());
  if (!list) return Fail(ErrorCode::TypeMismatch, "root is not a list of samples");
  if (!ListTypeMatches(g->metadataOf(*list).name, names))
    return Fail(ErrorCode::WrongClass, "root class \"" + g->metadataOf(*list).name + "\" is not a list of " + kCircuitRecordDataClass);
  ClassView v(*g, *list, "list");
  const ArrayObject* items = v.array("_items");
  int32_t size = v.i32("_size");
  if (v.error()) return *v.error();
  if (items->lengths.size() != 1 || items->primitiveData())
    return Fail(ErrorCode::TypeMismatch, "_items is not a one-dimensional array of objects");
  if (size < 0 || size > items->count)
    return Fail(ErrorCode::BadLength, "_size " + std::to_string(size) + " outside the element array of " +
                                          std::to_string(items->count));
  // Null runs make long arrays cheap; only the non-null elements cost input, so check
  // against them before reserving.
  if (size_t(size) > items->sparse.size() || (size > 0 && items->sparse[size_t(size) - 1].first != size - 1))
    return Fail(ErrorCode::TypeMismatch, "a sample within _size " + std::to_string(size) + " is null");
  Run run;
  run.reserve(size_t(size));
  int32_t cachedMeta = -1;
  std::array<int, 8> slot{};
  auto it = items->sparse.begin();
  for (int32_t i = 0; i < size; ++i) {
    if (it == items->sparse.end() || it->first != i)
      return Fail(ErrorCode::TypeMismatch, "sample " + std::to_string(i) + " is null");
    const Value& e = (it++)->second;
    const auto* sample = e.isReference() ? std::get_if<ClassObject>(g->find(e.id)) : nullptr;
    if (!sample) return Fail(ErrorCode::TypeMismatch, "sample " + std::to_string(i) + " is not an object");
    if (g->metadataOf(*sample).name != kCircuitRecordDataClass)
      return Fail(ErrorCode::WrongClass, "sample " + std::to_string(i) + " is a \"" + g->metadataOf(*sample).name + "\"");
    // Samples share their metadata: look the member positions up once per class record.
    if (sample->metadata != cachedMeta) {
      const nrbf::ClassMetadata& meta = g->metadataOf(*sample);
      for (size_t k = 0; k < kSampleMembers.size(); ++k) {
        slot[k] = meta.find(kSampleMembers[k]);
        if (slot[k] < 0)
          return Fail(ErrorCode::MissingMember, std::string(kCircuitRecordDataClass) + " has no member \"" +
                                                    std::string(kSampleMembers[k]) + "\"");
      }
      cachedMeta = sample->metadata;
    }
    float f[8];
    for (size_t k = 0; k < 8; ++k) {
      const Value& m = sample->members[size_t(slot[k])];
      if (!m.isPrimitive(PrimitiveType::Single))
        return Fail(ErrorCode::TypeMismatch, std::string(kCircuitRecordDataClass) + "." + std::string(kSampleMembers[k]) +
                                                 " is not a primitive Single");
      f[k] = m.asSingle();
    }
    run.push_back(SampleFrom(f));
  }
  return run;
}


// The direct path: the run stream's one layout, the game's own (and the platform's, for the
// same names and capacity), written and read in place. A stream that deviates from it in any
// byte goes to the general reader above, so both paths give the same samples for every input.
namespace {

constexpr int32_t kItemsId = 3;
constexpr int32_t kFirstSampleId = 4;
constexpr size_t kSampleBytes = 8 * 4;               // eight Singles
constexpr size_t kLaterSampleBytes = 9 + kSampleBytes;  // ClassWithId, its ids, the Singles

// Little-endian stores and loads; a big-endian host swaps.
inline void Put32(uint8_t* p, uint32_t u) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &u, 4);
  } else {
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(u >> (8 * k));
  }
}
inline uint32_t Get32(const uint8_t* p) {
  uint32_t u;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&u, p, 4);
  } else {
    u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  return u;
}
inline void PutSample(uint8_t* p, const CircuitRecordData& s) {
  const float f[8] = {s.time, s.positionX, s.positionY, s.positionZ, s.rotationX, s.rotationY, s.rotationZ, s.rotationW};
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, f, kSampleBytes);
  } else {
    for (int k = 0; k < 8; ++k) {
      uint32_t u;
      std::memcpy(&u, &f[k], 4);
      Put32(p + 4 * k, u);
    }
  }
}
inline CircuitRecordData GetSample(const uint8_t* p) {
  float f[8];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(f, p, kSampleBytes);
  } else {
    for (int k = 0; k < 8; ++k) {
      uint32_t u = Get32(p + 4 * k);
      std::memcpy(&f[k], &u, 4);
    }
  }
  return SampleFrom(f);
}

// The parts of the layout that do not depend on the samples, written by the general writer so
// that both paths share their bytes: the head (header, library, the list's class record) and
// the first sample's class record. Kept per thread for the last names used.
struct RunLayout {
  std::string libraryName, listType;
  std::vector<uint8_t> head;         // up to the list's members
  std::vector<uint8_t> sampleClass;  // the first sample's ClassWithMembersAndTypes
  std::vector<uint8_t> itemsTail;    // the items array's element type, after its lengths
};

const RunLayout& LayoutFor(const StreamNames& names) {
  thread_local RunLayout layout;
  thread_local bool built = false;
  std::string listType = names.runListType();
  if (built && layout.libraryName == names.libraryName && layout.listType == listType) return layout;
  layout = RunLayout{names.libraryName, listType, {}, {}, {}};
  const std::string itemClass = kCircuitRecordDataClass;
  const std::array<MemberType, 3> listTypes = {MemberType{BinaryType::Class, PrimitiveType::Null, itemClass + "[]", kLibraryId},
                                              Prim(PrimitiveType::Int32), Prim(PrimitiveType::Int32)};
  nrbf::Writer head(layout.head);
  head.header(kRootId);
  head.library(kLibraryId, names.libraryName);
  head.classWithMembersAndTypes(kRootId, listType, kListMembers, listTypes, -1);
  std::array<MemberType, 8> sampleTypes;
  sampleTypes.fill(Prim(PrimitiveType::Single));
  nrbf::Writer sample(layout.sampleClass);
  sample.classWithMembersAndTypes(kFirstSampleId, itemClass, kSampleMembers, sampleTypes, kLibraryId);
  // The array header's element type: BinaryType::Class, the class name, the library.
  nrbf::Writer tail(layout.itemsTail);
  tail.u8(uint8_t(BinaryType::Class));
  tail.lengthPrefixed(itemClass);
  tail.i32(kLibraryId);
  built = true;
  return layout;
}

// Bytes of the items array header for `capacity` elements: BinaryArray, id, shape, rank, length.
constexpr size_t kItemsHeadBytes = 1 + 4 + 1 + 4 + 4;
// ... and the null run the general writer puts for `count` empty slots.
std::vector<uint8_t> NullRun(int64_t count) {
  std::vector<uint8_t> bytes;
  nrbf::Writer(bytes).nullRun(count);
  return bytes;
}

}  // namespace

std::vector<uint8_t> WriteRunStream(const Run& run, const StreamNames& names) {
  const RunLayout& L = LayoutFor(names);
  const int32_t n = int32_t(run.size());
  const int32_t capacity = RunCapacity(run.size());
  const std::vector<uint8_t> nulls = NullRun(capacity - n);
  const size_t nullBytes = nulls.size();
  const size_t total = L.head.size() + 5 + 8 + kItemsHeadBytes + L.itemsTail.size() + 5 * size_t(n) + nullBytes +
                       (n > 0 ? L.sampleClass.size() + kSampleBytes + size_t(n - 1) * kLaterSampleBytes : 0) + 1;
  std::vector<uint8_t> out(total);
  uint8_t* p = out.data();
  std::memcpy(p, L.head.data(), L.head.size());
  p += L.head.size();
  *p++ = nrbf::kMemberReference;
  Put32(p, kItemsId);
  Put32(p + 4, uint32_t(n));  // _size
  Put32(p + 8, uint32_t(n));  // _version: one change per sample added
  p += 12;
  *p++ = nrbf::kBinaryArray;
  Put32(p, kItemsId);
  p[4] = uint8_t(ArrayShape::Single);
  Put32(p + 5, 1);
  Put32(p + 9, uint32_t(capacity));
  p += kItemsHeadBytes - 1;
  std::memcpy(p, L.itemsTail.data(), L.itemsTail.size());
  p += L.itemsTail.size();
  for (int32_t i = 0; i < n; ++i, p += 5) {
    *p = nrbf::kMemberReference;
    Put32(p + 1, uint32_t(kFirstSampleId + i));
  }
  if (nullBytes) {
    std::memcpy(p, nulls.data(), nullBytes);
    p += nullBytes;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (i == 0) {
      std::memcpy(p, L.sampleClass.data(), L.sampleClass.size());
      p += L.sampleClass.size();
    } else {
      *p = nrbf::kClassWithId;
      Put32(p + 1, uint32_t(kFirstSampleId + i));
      Put32(p + 5, uint32_t(kFirstSampleId));
      p += 9;
    }
    PutSample(p, run[size_t(i)]);
    p += kSampleBytes;
  }
  *p++ = nrbf::kMessageEnd;
  return out;
}

namespace {

// The samples of a stream in the direct layout for `names`, or nothing when it is not one.
std::optional<Run> ReadRunStreamDirect(std::span<const uint8_t> bytes, const StreamNames& names) {
  const RunLayout& L = LayoutFor(names);
  const uint8_t* p = bytes.data();
  const uint8_t* end = p + bytes.size();
  auto have = [&](size_t k) { return size_t(end - p) >= k; };
  if (!have(L.head.size() + 13) || std::memcmp(p, L.head.data(), L.head.size()) != 0) return std::nullopt;
  p += L.head.size();
  if (p[0] != nrbf::kMemberReference || Get32(p + 1) != uint32_t(kItemsId)) return std::nullopt;
  const int32_t n = int32_t(Get32(p + 5));
  if (n < 0 || Get32(p + 9) != uint32_t(n)) return std::nullopt;
  p += 13;
  const int32_t capacity = RunCapacity(size_t(n));
  if (!have(kItemsHeadBytes + L.itemsTail.size()) || p[0] != nrbf::kBinaryArray || Get32(p + 1) != uint32_t(kItemsId) ||
      p[5] != uint8_t(ArrayShape::Single) || Get32(p + 6) != 1 || Get32(p + 10) != uint32_t(capacity))
    return std::nullopt;
  p += kItemsHeadBytes;
  if (std::memcmp(p, L.itemsTail.data(), L.itemsTail.size()) != 0) return std::nullopt;
  p += L.itemsTail.size();
  // Everything left has a size known from n: check it before reading any sample.
  const std::vector<uint8_t> nulls = NullRun(capacity - n);
  const size_t nullBytes = nulls.size();
  const size_t rest = 5 * size_t(n) + nullBytes +
                      (n > 0 ? L.sampleClass.size() + kSampleBytes + size_t(n - 1) * kLaterSampleBytes : 0) + 1;
  if (size_t(end - p) != rest) return std::nullopt;
  for (int32_t i = 0; i < n; ++i, p += 5)
    if (p[0] != nrbf::kMemberReference || Get32(p + 1) != uint32_t(kFirstSampleId + i)) return std::nullopt;
  if (nullBytes) {
    if (std::memcmp(p, nulls.data(), nullBytes) != 0) return std::nullopt;
    p += nullBytes;
  }
  Run run(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    if (i == 0) {
      if (std::memcmp(p, L.sampleClass.data(), L.sampleClass.size()) != 0) return std::nullopt;
      p += L.sampleClass.size();
    } else {
      if (p[0] != nrbf::kClassWithId || Get32(p + 1) != uint32_t(kFirstSampleId + i) ||
          Get32(p + 5) != uint32_t(kFirstSampleId))
        return std::nullopt;
      p += 9;
    }
    run[size_t(i)] = GetSample(p);
    p += kSampleBytes;
  }
  if (*p != nrbf::kMessageEnd) return std::nullopt;
  return run;
}

}  // namespace

Result<Run> ReadRunStream(std::span<const uint8_t> bytes, const StreamNames& names) {
  if (auto run = ReadRunStreamDirect(bytes, names)) return std::move(*run);
  return detail::ReadRunStreamGraph(bytes, names);
}

// `names` matters only for the type and library texts inside the stream, not for the Base64 layer.
std::string EncodeRunBase64(const Run& run, const StreamNames& names) { return Base64Encode(WriteRunStream(run, names)); }

Result<Run> DecodeRunBase64(std::string_view text, const StreamNames& names) {
  // Text that can't be decoded gives BadValue; errors from the stream inside are passed on
  // unchanged.
  auto bytes = Base64Decode(text);
  if (!bytes) return Fail(ErrorCode::BadValue, "record text is not Base64");
  return ReadRunStream(*bytes, names);
}

// ---- identification ----------------------------------------------------------------------

Result<std::string> IdentifyStream(std::span<const uint8_t> bytes, const StreamNames& names) {
  auto g = ParseStream(bytes);
  if (!g) return g.error();
  const nrbf::Object* root = g->root();
  // Only the root decides; its members are not examined, so the matching reader may still reject
  // the stream. Encrypted safe data shows up as "cipher", and "safe" is the answer only for the
  // decrypted bytes.
  if (const auto* a = std::get_if<ArrayObject>(root)) {
    if (a->primitiveData() && a->element.primitive == PrimitiveType::Byte) return std::string("cipher");
    return Fail(ErrorCode::TypeMismatch, "root is an array, but not of bytes");
  }
  const auto* c = std::get_if<ClassObject>(root);
  if (!c) return Fail(ErrorCode::TypeMismatch, "root is a string");
  const std::string& name = g->metadataOf(*c).name;
  if (name == kPlayerDataClass) return std::string("player");
  if (name == kSafeDataClass) return std::string("safe");
  if (name == names.int32TypeName || name == StreamNames::Defaults().int32TypeName) return std::string("version");
  if (ListTypeMatches(name, names)) return std::string("run");
  return Fail(ErrorCode::WrongClass, "root class \"" + name + "\" is none of the game's records");
}

}  // namespace kelvo
