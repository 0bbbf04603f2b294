// MS-NRBF (the .NET binary object-graph format): a reader that turns any conforming
// stream into a flat graph of objects, and a writer of individual records.
//
// The reader never throws and never trusts a length: every count is checked against the
// bytes that remain, nesting is bounded, and nothing is allocated that the input does not
// pay for (runs of nulls in arrays are kept sparse). Typed views of the graph live in
// data/streams.h; this file knows nothing of the game's records.
//
// [SECTION] Errors  [SECTION] Graph  [SECTION] Reader  [SECTION] Writer
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo::nrbf {

// [SECTION] Errors ------------------------------------------------------------------------

enum class ErrorCode {
  Truncated,            // the stream ends inside a record
  BadHeader,            // no serialization header, or a version other than 1.0
  UnknownRecord,        // a record kind the format does not define (or a remoting record)
  BadLength,            // a length or count that is negative or larger than the input allows
  BadValue,             // an enum byte, string or value that the format does not allow
  DuplicateId,          // two objects with one id
  UnresolvedReference,  // a reference, metadata or library id that names nothing
  NestingTooDeep,       // inline records nested past the reader's limit
  NoRoot,               // the header's root id names no object
  TypeMismatch,         // (typed views) an object of another kind or type than expected
  WrongClass,           // (typed views) a class name that does not match
  MissingMember,        // (typed views) a member the record needs is absent
  BadCipher,            // (save files) decryption or padding failed
  Io,                   // (save files) the file could not be read
};

const char* ErrorCodeName(ErrorCode code);

struct Error {
  ErrorCode code = ErrorCode::BadValue;
  size_t offset = 0;  // byte offset in the stream where it was found (0 for typed views)
  std::string detail;
  std::string ToString() const;  // "truncated at byte 17: string length 40, 3 bytes left"
};

// A value or an error; never both.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// [SECTION] Graph -------------------------------------------------------------------------

enum class PrimitiveType : uint8_t {
  Boolean = 1, Byte = 2, Char = 3, Decimal = 5, Double = 6, Int16 = 7, Int32 = 8, Int64 = 9,
  SByte = 10, Single = 11, TimeSpan = 12, DateTime = 13, UInt16 = 14, UInt32 = 15, UInt64 = 16,
  Null = 17, String = 18,
};
enum class BinaryType : uint8_t {
  Primitive = 0, String = 1, Object = 2, SystemClass = 3, Class = 4, ObjectArray = 5,
  StringArray = 6, PrimitiveArray = 7,
};
enum class ArrayShape : uint8_t {
  Single = 0, Jagged = 1, Rectangular = 2, SingleOffset = 3, JaggedOffset = 4, RectangularOffset = 5,
};

// Bytes per element of a fixed-size primitive; 0 for Char, Decimal, Null, String.
size_t PrimitiveSize(PrimitiveType type);
bool IsValidPrimitive(uint8_t code);

// A member or element value: null, an inline primitive, or a reference to an object of
// the graph (inline object records are registered under their id like any other).
struct Value {
  enum class Kind : uint8_t { Null, Primitive, Reference };
  Kind kind = Kind::Null;
  PrimitiveType type = PrimitiveType::Null;  // for Primitive
  uint64_t bits = 0;  // Primitive: little-endian raw bits (Char: code point; Decimal: text index)
  int32_t id = 0;     // Reference

  bool isNull() const { return kind == Kind::Null; }
  bool isReference() const { return kind == Kind::Reference; }
  bool isPrimitive(PrimitiveType t) const { return kind == Kind::Primitive && type == t; }
  int32_t asInt32() const { return int32_t(uint32_t(bits)); }
  float asSingle() const { uint32_t u = uint32_t(bits); float f; std::memcpy(&f, &u, 4); return f; }
  bool asBool() const { return bits != 0; }
};

struct MemberType {
  BinaryType binaryType = BinaryType::Object;
  PrimitiveType primitive = PrimitiveType::Null;  // Primitive, PrimitiveArray
  std::string className;                          // SystemClass, Class
  int32_t libraryId = -1;                         // Class
};

struct ClassMetadata {
  std::string name;
  int32_t libraryId = -1;  // -1: a system class (the platform's core library)
  bool typed = false;      // member types known (…WithMembersAndTypes)
  std::vector<std::string> memberNames;
  std::vector<MemberType> memberTypes;  // empty unless typed
  // Index of `member`, or -1.
  int find(std::string_view member) const;
};

struct ClassObject {
  int32_t metadata = 0;  // index into Graph::metadata
  std::vector<Value> members;
};

struct StringObject {
  std::string value;
};

struct ArrayObject {
  ArrayShape shape = ArrayShape::Single;
  std::vector<int32_t> lengths;
  std::vector<int32_t> lowerBounds;  // empty unless an *Offset shape
  MemberType element;                // element type (binaryType Primitive for primitive data)
  int64_t count = 0;                 // product of lengths
  // Fixed-size primitive elements, little-endian, count * PrimitiveSize(element.primitive).
  std::vector<uint8_t> raw;
  // Any other element type: the non-null elements, by rising index.
  std::vector<std::pair<int64_t, Value>> sparse;

  bool primitiveData() const { return element.binaryType == BinaryType::Primitive && PrimitiveSize(element.primitive) != 0; }
  // Element `index` of a non-primitive array (null where none was written).
  Value at(int64_t index) const;
};

using Object = std::variant<ClassObject, StringObject, ArrayObject>;

// Object ids come from the stream: hash them with a per-process key so that a stream
// cannot pick ids that all fall into one bucket.
struct IdHash {
  size_t operator()(int32_t id) const noexcept;
};

struct Graph {
  int32_t rootId = 0;
  std::unordered_map<int32_t, Object, IdHash> objects;
  std::vector<ClassMetadata> metadata;
  std::unordered_map<int32_t, std::string, IdHash> libraries;
  std::vector<std::string> texts;  // Decimal and Char-array values (Value::bits indexes them)

  const Object* find(int32_t id) const;
  const Object* root() const { return find(rootId); }
  const ClassMetadata& metadataOf(const ClassObject& c) const { return metadata[size_t(c.metadata)]; }
};

// [SECTION] Reader ------------------------------------------------------------------------

struct ReaderLimits {
  int maxDepth = 64;            // inline records inside inline records
  int32_t maxRank = 32;         // array dimensions (the platform's own limit)
};

// Reads one message: header, records, message end. Bytes after the message end are ignored
// (the platform's reader leaves them unread as well).
Result<Graph> Parse(std::span<const uint8_t> bytes, const ReaderLimits& limits = {});

// [SECTION] Writer ------------------------------------------------------------------------

// Appends records to a byte buffer. The caller chooses ids and the order of records; the
// typed writers in data/streams.h fix both for the game's streams.
// Record type bytes (MS-NRBF 2.1.2.1).
enum RecordType : uint8_t {
  kHeader = 0,
  kClassWithId = 1,
  kSystemClassWithMembers = 2,
  kClassWithMembers = 3,
  kSystemClassWithMembersAndTypes = 4,
  kClassWithMembersAndTypes = 5,
  kBinaryObjectString = 6,
  kBinaryArray = 7,
  kMemberPrimitiveTyped = 8,
  kMemberReference = 9,
  kObjectNull = 10,
  kMessageEnd = 11,
  kBinaryLibrary = 12,
  kObjectNullMultiple256 = 13,
  kObjectNullMultiple = 14,
  kArraySinglePrimitive = 15,
  kArraySingleObject = 16,
  kArraySingleString = 17,
  kMethodCall = 21,
  kMethodReturn = 22,
};

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

  void header(int32_t rootId, int32_t headerId = -1);
  void library(int32_t libraryId, std::string_view name);
  // Class record with member names and types; `libraryId` < 0 writes the system-class form.
  void classWithMembersAndTypes(int32_t objectId, std::string_view name, std::span<const std::string_view> members,
                                std::span<const MemberType> types, int32_t libraryId);
  void classWithId(int32_t objectId, int32_t metadataId);
  void string(int32_t objectId, std::string_view value);
  void reference(int32_t id);
  void null();
  // A run of `count` null elements, as ObjectNull, ObjectNullMultiple256 or ObjectNullMultiple.
  void nullRun(int64_t count);
  void arraySinglePrimitiveHeader(int32_t objectId, int32_t length, PrimitiveType type);
  void binaryArrayHeader(int32_t objectId, ArrayShape shape, std::span<const int32_t> lengths, const MemberType& element);
  void messageEnd();

  // Primitive values, little-endian.
  void u8(uint8_t v) { out_.push_back(v); }
  void i32(int32_t v);
  void i64(int64_t v);
  void f32(float v);
  void boolean(bool v) { out_.push_back(v ? 1 : 0); }
  void lengthPrefixed(std::string_view text);

 private:
  void memberTypes(std::span<const MemberType> types);
  std::vector<uint8_t>& out_;
};

}  // namespace kelvo::nrbf
