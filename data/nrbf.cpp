#include "data/nrbf.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <cstdio>
#include <limits>

namespace kelvo::nrbf {

namespace {


// Checks UTF-8 well-formedness (no overlongs, no surrogates, at most U+10FFFF).
bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { ++i; continue; }
    int n;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    // The last continuation byte sits at i + n, so that index must lie inside the string: a
    // three-byte lead at i = 0 needs a size of 3 or more.
    if (i + size_t(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // A form longer than the code point needs is refused: C0 AF decodes to 0x2F, which is under
    // 0x80 and belongs in one byte.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += size_t(n) + 1;
  }
  return true;
}

// Single-use recursive reader. The reading methods return true with the cursor past what they
// read, or false with error_ set; after a false the cursor and graph may be half advanced, so
// callers must stop.
class Parser {
 public:
  Parser(std::span<const uint8_t> bytes, const ReaderLimits& limits) : in_(bytes), limits_(limits) {}

  Result<Graph> run() {
    if (!parse()) return *error_;
    return std::move(graph_);
  }

 private:
  // Keeps the first error and ignores later ones, so the report names the place where reading
  // first went wrong. The false result lets a caller fail and return in one statement. Details are
  // cut at 255 characters.
  template <class... A>
  bool fail(ErrorCode code, size_t at, const char* fmt, A... args) {
    if (!error_) {
      char buf[256];
      if constexpr (sizeof...(A) == 0) std::snprintf(buf, sizeof buf, "%s", fmt);
      else std::snprintf(buf, sizeof buf, fmt, args...);
      error_ = Error{code, at, buf};
    }
    return false;
  }
  // Cannot wrap below zero, because pos_ moves only after need() or an equal check against left()
  // has passed.
  size_t left() const { return in_.size() - pos_; }
  bool need(size_t n, const char* what) {
    if (n <= left()) return true;
    return fail(ErrorCode::Truncated, pos_, "%s needs %zu bytes, %zu left", what, n, left());
  }
  bool u8(uint8_t& v, const char* what) {
    if (!need(1, what)) return false;
    v = in_[pos_++];
    return true;
  }
  bool u32(uint32_t& v, const char* what) {
    if (!need(4, what)) return false;
    // Assembled byte by byte, so the host's byte order does not matter: 2C 01 00 00 gives 0x12C,
    // or 300.
    v = uint32_t(in_[pos_]) | uint32_t(in_[pos_ + 1]) << 8 | uint32_t(in_[pos_ + 2]) << 16 | uint32_t(in_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  bool i32(int32_t& v, const char* what) {
    uint32_t u;
    if (!u32(u, what)) return false;
    v = int32_t(u);
    return true;
  }
  // A count or length: never negative, and each unit costs at least `minBytes` of input.
  bool count(int32_t& v, size_t minBytes, const char* what) {
    size_t at = pos_;
    if (!i32(v, what)) return false;
    if (v < 0) return fail(ErrorCode::BadLength, at, "%s is negative (%d)", what, v);
    // Dividing the bytes left avoids a product that could overflow. A minBytes of 0 turns this
    // bound off, for counts whose units need no input of their own.
    if (minBytes && size_t(v) > left() / minBytes)
      return fail(ErrorCode::BadLength, at, "%s %d exceeds the %zu bytes left", what, v, left());
    return true;
  }
  // Reads a length in groups of seven bits, lowest first, with the top bit set while more follow,
  // then that many bytes of text. AC 02 gives 0x2C + (2 << 7) = 300.
  bool lps(std::string& s, const char* what) {
    size_t at = pos_;
    uint32_t len = 0;
    for (int shift = 0, i = 0;; shift += 7, ++i) {
      uint8_t b;
      if (!u8(b, what)) return false;
      // Four groups fill 28 bits, so the fifth byte may add only three more. The mask also refuses
      // its continuation bit, which caps the prefix at five bytes and the length at 2^31-1.
      if (i == 4) {
        if (b & 0xF8) return fail(ErrorCode::BadLength, at, "%s: length prefix out of range", what);
        len |= uint32_t(b) << shift;
        break;
      }
      len |= uint32_t(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    // Tested before assign, so a huge prefix on a short stream costs no allocation.
    if (len > left()) return fail(ErrorCode::Truncated, at, "%s: string of %u bytes, %zu left", what, len, left());
    s.assign(reinterpret_cast<const char*>(in_.data() + pos_), len);
    pos_ += len;
    if (!ValidUtf8(s)) return fail(ErrorCode::BadValue, at, "%s: not UTF-8", what);
    return true;
  }
  // A char carries no length; its lead byte tells how many bytes follow. For E2 82 AC, cp goes
  // from 2 to 0x82 to 0x20AC.
  bool utf8Char(uint32_t& cp) {
    size_t at = pos_;
    uint8_t c;
    if (!u8(c, "char")) return false;
    int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (n < 0) return fail(ErrorCode::BadValue, at, "char: bad UTF-8 lead byte 0x%02x", c);
    if (!need(size_t(n), "char")) return false;
    // Gathers the bytes so that ValidUtf8 applies the same overlong and surrogate rules as for
    // strings.
    std::string s(1, char(c));
    for (int k = 0; k < n; ++k) s.push_back(char(in_[pos_++]));
    if (!ValidUtf8(s)) return fail(ErrorCode::BadValue, at, "char: not UTF-8");
    cp = n == 0 ? c : n == 1 ? (c & 0x1Fu) : n == 2 ? (c & 0x0Fu) : (c & 0x07u);
    for (int k = 1; k <= n; ++k) cp = (cp << 6) | (uint8_t(s[size_t(k)]) & 0x3Fu);
    return true;
  }

  // Null and String are valid codes but have no inline form here. Let through, they would reach
  // primitiveValue with size 0 and yield a value that consumed no input.
  bool primitiveCode(PrimitiveType& t, const char* what) {
    size_t at = pos_;
    uint8_t c;
    if (!u8(c, what)) return false;
    if (!IsValidPrimitive(c) || c == uint8_t(PrimitiveType::Null) || c == uint8_t(PrimitiveType::String))
      return fail(ErrorCode::BadValue, at, "%s: primitive type %u not allowed here", what, c);
    t = PrimitiveType(c);
    return true;
  }

  // Expects a type that primitiveCode accepts. Bits are zero-extended, not sign-extended: an Int16
  // of -1 is stored as 0xFFFF, and whoever uses it must narrow it.
  bool primitiveValue(PrimitiveType t, Value& v) {
    v.kind = Value::Kind::Primitive;
    v.type = t;
    v.bits = 0;
    size_t at = pos_;
    if (t == PrimitiveType::Char) {
      uint32_t cp;
      if (!utf8Char(cp)) return false;
      v.bits = cp;
      return true;
    }
    // Decimals arrive as text of varying length, so the text goes to graph_.texts and bits holds
    // the index it gets there. It is checked as UTF-8 but not as a number.
    if (t == PrimitiveType::Decimal) {
      std::string s;
      if (!lps(s, "decimal")) return false;
      v.bits = graph_.texts.size();
      graph_.texts.push_back(std::move(s));
      return true;
    }
    size_t n = PrimitiveSize(t);
    if (!need(n, "primitive value")) return false;
    for (size_t k = 0; k < n; ++k) v.bits |= uint64_t(in_[pos_ + k]) << (8 * k);
    pos_ += n;
    if (t == PrimitiveType::Boolean && v.bits > 1)
      return fail(ErrorCode::BadValue, at, "boolean byte %u is neither 0 nor 1", unsigned(v.bits));
    return true;
  }

  bool binaryTypeCode(BinaryType& t) {
    size_t at = pos_;
    uint8_t c;
    if (!u8(c, "member type")) return false;
    if (c > 7) return fail(ErrorCode::BadValue, at, "binary type %u is not defined", c);
    t = BinaryType(c);
    return true;
  }
  // Library ids are resolved on the spot, unlike object references, so a library record must
  // precede the class that names it.
  bool knownLibrary(int32_t id, size_t at) {
    if (graph_.libraries.count(id)) return true;
    return fail(ErrorCode::UnresolvedReference, at, "library id %d was not announced", id);
  }
  // Reads what follows the type code for the types that carry more. The others add no bytes, and
  // reading any for them would shift the rest of the record.
  bool additionalInfo(MemberType& m) {
    switch (m.binaryType) {
      case BinaryType::Primitive:
      case BinaryType::PrimitiveArray:
        return primitiveCode(m.primitive, "member type");
      case BinaryType::SystemClass:
        return lps(m.className, "system class name");
      case BinaryType::Class: {
        if (!lps(m.className, "class name")) return false;
        size_t at = pos_;
        return i32(m.libraryId, "library id") && knownLibrary(m.libraryId, at);
      }
      default:
        return true;
    }
  }

  // Objects are filed once complete, so nested objects enter the table before their container. On
  // a repeated id the earlier object stays and the parse fails.
  bool registerObject(int32_t id, Object&& object, size_t at) {
    auto [it, inserted] = graph_.objects.emplace(id, std::move(object));
    if (!inserted) return fail(ErrorCode::DuplicateId, at, "object id %d appears twice", id);
    return true;
  }

  bool library() {
    size_t at = pos_;
    int32_t id;
    std::string name;
    if (!i32(id, "library id") || !lps(name, "library name")) return false;
    if (!graph_.libraries.emplace(id, std::move(name)).second)
      return fail(ErrorCode::DuplicateId, at, "library id %d appears twice", id);
    return true;
  }

  // Reads a class record of kind `kind` (its kind byte already read) and its members.
  bool classRecord(uint8_t kind, int depth, int32_t& id) {
    size_t at = pos_;
    int32_t metaIndex;
    // This form borrows names and types from an earlier full class record. Only full records enter
    // metaById_, so the id of another borrowing record does not resolve.
    if (kind == kClassWithId) {
      int32_t metaId;
      if (!i32(id, "object id") || !i32(metaId, "metadata id")) return false;
      auto it = metaById_.find(metaId);
      if (it == metaById_.end()) return fail(ErrorCode::UnresolvedReference, at, "metadata id %d names no earlier class", metaId);
      metaIndex = it->second;
    } else {
      ClassMetadata meta;
      int32_t n;
      // A member name takes at least its length byte, so count() can bound n by the remaining
      // input before the resize.
      if (!i32(id, "object id") || !lps(meta.name, "class name") || !count(n, 1, "member count")) return false;
      meta.memberNames.resize(size_t(n));
      for (auto& name : meta.memberNames)
        if (!lps(name, "member name")) return false;
      meta.typed = kind == kSystemClassWithMembersAndTypes || kind == kClassWithMembersAndTypes;
      if (meta.typed) {
        if (!need(size_t(n), "member types")) return false;
        meta.memberTypes.resize(size_t(n));
        for (auto& t : meta.memberTypes)
          if (!binaryTypeCode(t.binaryType)) return false;
        // The stream lists the type codes together and their extra info after them, so these two
        // loops cannot be merged.
        for (auto& t : meta.memberTypes)
          if (!additionalInfo(t)) return false;
      }
      if (kind == kClassWithMembers || kind == kClassWithMembersAndTypes) {
        size_t libAt = pos_;
        if (!i32(meta.libraryId, "library id") || !knownLibrary(meta.libraryId, libAt)) return false;
      }
      metaIndex = int32_t(graph_.metadata.size());
      graph_.metadata.push_back(std::move(meta));
      // Entered before the members are read, so an object nested in the first instance can already
      // borrow this class, as the next node of a linked list would.
      if (!metaById_.emplace(id, metaIndex).second)
        return fail(ErrorCode::DuplicateId, at, "object id %d appears twice", id);
    }
    ClassObject object;
    object.metadata = metaIndex;
    // Copy what the loop needs: reading members may grow graph_.metadata.
    const bool typed = graph_.metadata[size_t(metaIndex)].typed;
    const size_t n = graph_.metadata[size_t(metaIndex)].memberNames.size();
    if (!need(n, "member values")) return false;  // every member value takes a byte or more
    object.members.resize(n);
    for (size_t k = 0; k < n; ++k) {
      // Looked up afresh each turn: a nested class may reallocate the vector and leave a pointer
      // from the previous turn dangling.
      const MemberType* t = typed ? &graph_.metadata[size_t(metaIndex)].memberTypes[k] : nullptr;
      // A member declared primitive is stored as bare bytes with no kind byte. Untyped classes and
      // other member types use full records.
      if (t && t->binaryType == BinaryType::Primitive) {
        if (!primitiveValue(t->primitive, object.members[k])) return false;
      } else {
        if (!valueRecord(depth + 1, object.members[k], nullptr)) return false;
      }
    }
    return registerObject(id, std::move(object), at);
  }

  // Elements of an object or string array: records, with runs of nulls.
  bool elementRecords(int depth, ArrayObject& a) {
    // The index moves by one for a value and by the run length for nulls. With a count of 5, a
    // value, a run of 3 and a value end exactly at 5 and leave entries 0 and 4 in sparse.
    int64_t index = 0;
    while (index < a.count) {
      Value v;
      int64_t nulls = 0;
      if (!valueRecord(depth + 1, v, &nulls)) return false;
      if (nulls > 0) {
        if (nulls > a.count - index)
          return fail(ErrorCode::BadLength, pos_, "null run of %lld past the array's end", (long long)nulls);
        index += nulls;
        continue;
      }
      if (!v.isNull()) a.sparse.emplace_back(index, v);
      ++index;
    }
    return true;
  }
  // Primitive elements are bare values without kind bytes, so null runs cannot occur and the input
  // must pay for each element.
  bool primitiveElements(ArrayObject& a) {
    PrimitiveType t = a.element.primitive;
    size_t size = PrimitiveSize(t);
    if (size) {
      if (uint64_t(a.count) > left() / size)
        return fail(ErrorCode::BadLength, pos_, "array of %lld elements exceeds the %zu bytes left", (long long)a.count, left());
      a.raw.assign(in_.begin() + std::ptrdiff_t(pos_), in_.begin() + std::ptrdiff_t(pos_ + size_t(a.count) * size));
      pos_ += size_t(a.count) * size;
      return true;
    }
    // Char and Decimal vary in width but take at least one byte each, which limits the reservation
    // below to four times the remaining input.
    if (uint64_t(a.count) > left()) return fail(ErrorCode::BadLength, pos_, "array of %lld elements exceeds the %zu bytes left", (long long)a.count, left());
    if (t == PrimitiveType::Char) {
      a.raw.reserve(size_t(a.count) * 4);
      for (int64_t k = 0; k < a.count; ++k) {
        uint32_t cp;
        if (!utf8Char(cp)) return false;
        // Code points are widened to four little-endian bytes, so element k begins at raw[4 * k]
        // although its width in the stream varied.
        for (int b = 0; b < 4; ++b) a.raw.push_back(uint8_t(cp >> (8 * b)));
      }
      return true;
    }
    for (int64_t k = 0; k < a.count; ++k) {  // Decimal
      Value v;
      if (!primitiveValue(t, v)) return false;
      a.sparse.emplace_back(k, v);
    }
    return true;
  }

  // Brings the general array record and the three short single-dimension forms to one ArrayObject.
  // The elements follow the header directly, so the whole header must be consumed first.
  bool arrayRecord(uint8_t kind, int depth, int32_t& id) {
    size_t at = pos_;
    ArrayObject a;
    if (kind == kBinaryArray) {
      uint8_t shape;
      int32_t rank;
      if (!i32(id, "object id") || !u8(shape, "array shape")) return false;
      if (shape > 5) return fail(ErrorCode::BadValue, at, "array shape %u is not defined", shape);
      a.shape = ArrayShape(shape);
      size_t rankAt = pos_;
      if (!i32(rank, "array rank")) return false;
      // Checked before the vectors below are sized by it.
      if (rank < 1 || rank > limits_.maxRank) return fail(ErrorCode::BadLength, rankAt, "array rank %d", rank);
      bool offsets = a.shape == ArrayShape::SingleOffset || a.shape == ArrayShape::JaggedOffset ||
                     a.shape == ArrayShape::RectangularOffset;
      if (rank != 1 && a.shape != ArrayShape::Rectangular && a.shape != ArrayShape::RectangularOffset)
        return fail(ErrorCode::BadValue, rankAt, "a single or jagged array of rank %d", rank);
      a.lengths.resize(size_t(rank));
      a.count = 1;
      for (auto& len : a.lengths) {
        // No input is demanded per element, since a null run of a few bytes can fill a large
        // array. primitiveElements makes its own check against the bytes left.
        if (!count(len, 0, "array length")) return false;
        // Both factors are at most 2^31-1 here, so the 64-bit product cannot overflow before the
        // test. 70000 by 70000 gives 4,900,000,000 and is refused.
        a.count *= len;
        if (a.count > std::numeric_limits<int32_t>::max())
          return fail(ErrorCode::BadLength, at, "array of more than 2^31-1 elements");
      }
      if (offsets) {
        a.lowerBounds.resize(size_t(rank));
        for (auto& lb : a.lowerBounds)
          if (!i32(lb, "lower bound")) return false;
      }
      if (!binaryTypeCode(a.element.binaryType) || !additionalInfo(a.element)) return false;
    } else {
      int32_t len;
      if (!i32(id, "object id") || !count(len, 0, "array length")) return false;
      a.lengths = {len};
      a.count = len;
      if (kind == kArraySinglePrimitive) {
        a.element.binaryType = BinaryType::Primitive;
        if (!primitiveCode(a.element.primitive, "array element type")) return false;
      } else {
        a.element.binaryType = kind == kArraySingleObject ? BinaryType::Object : BinaryType::String;
      }
    }
    // An element type of PrimitiveArray takes the second branch: there each element is a record of
    // its own, not inline data.
    if (a.element.binaryType == BinaryType::Primitive) {
      if (!primitiveElements(a)) return false;
    } else if (!elementRecords(depth, a)) {
      return false;
    }
    return registerObject(id, std::move(a), at);
  }

  // One record in a value position. `nullRun` non-null: runs of nulls are allowed and
  // counted there (with `v` left null); otherwise they are an error.
  bool valueRecord(int depth, Value& v, int64_t* nullRun) {
    // Bounds the recursion through classRecord and arrayRecord. Depth counts value positions, so
    // with a limit of 64 a record at depth 65 fails even if it is a plain null.
    if (depth > limits_.maxDepth) return fail(ErrorCode::NestingTooDeep, pos_, "records nested deeper than %d", limits_.maxDepth);
    for (;;) {
      size_t at = pos_;
      uint8_t kind;
      if (!u8(kind, "record")) return false;
      int32_t id = 0;
      switch (kind) {
        // Libraries may stand in front of a value; the loop then reads the next record for the
        // same position.
        case kBinaryLibrary:
          if (!library()) return false;
          continue;
        case kClassWithId:
        case kSystemClassWithMembers:
        case kClassWithMembers:
        case kSystemClassWithMembersAndTypes:
        case kClassWithMembersAndTypes:
          if (!classRecord(kind, depth, id)) return false;
          v = Value{Value::Kind::Reference, PrimitiveType::Null, 0, id};
          return true;
        case kBinaryObjectString: {
          std::string s;
          if (!i32(id, "object id") || !lps(s, "string")) return false;
          if (!registerObject(id, StringObject{std::move(s)}, at)) return false;
          v = Value{Value::Kind::Reference, PrimitiveType::Null, 0, id};
          return true;
        }
        case kBinaryArray:
        case kArraySinglePrimitive:
        case kArraySingleObject:
        case kArraySingleString:
          if (!arrayRecord(kind, depth, id)) return false;
          v = Value{Value::Kind::Reference, PrimitiveType::Null, 0, id};
          return true;
        case kMemberPrimitiveTyped: {
          PrimitiveType t = PrimitiveType::Null;
          return primitiveCode(t, "primitive type") && primitiveValue(t, v);
        }
        case kMemberReference:
          if (!i32(id, "reference id")) return false;
          // The target may come later in the stream, so only the id and offset are noted for the
          // check at the end of parse().
          refs_.emplace_back(id, at);
          v = Value{Value::Kind::Reference, PrimitiveType::Null, 0, id};
          return true;
        case kObjectNull:
          v = Value{};
          // A single null is reported as a run of one, so elementRecords has one path for nulls.
          if (nullRun) *nullRun = 1;
          return true;
        case kObjectNullMultiple256:
        case kObjectNullMultiple: {
          if (!nullRun) return fail(ErrorCode::BadValue, at, "a run of nulls outside an array");
          int32_t n;
          if (kind == kObjectNullMultiple256) {
            uint8_t b;
            if (!u8(b, "null count")) return false;
            n = b;
          } else if (!count(n, 0, "null count")) {
            return false;
          }
          // A run of zero would leave the caller's counter at 0, and elementRecords would take it
          // for one element.
          if (n < 1) return fail(ErrorCode::BadLength, at, "a run of %d nulls", n);
          v = Value{};
          *nullRun = n;
          return true;
        }
        case kHeader:
          return fail(ErrorCode::BadValue, at, "a second serialization header");
        case kMessageEnd:
          return fail(ErrorCode::Truncated, at, "message ends inside an object");
        case kMethodCall:
        case kMethodReturn:
          return fail(ErrorCode::UnknownRecord, at, "remoting record %u is not an object graph", kind);
        default:
          return fail(ErrorCode::UnknownRecord, at, "record kind %u is not defined", kind);
      }
    }
  }

  bool parse() {
    // A sample of a run costs about 40 bytes of stream; fewer rehashes for the common case.
    graph_.objects.reserve(std::min<size_t>(in_.size() / 40 + 4, 1u << 16));
    uint8_t kind;
    if (!u8(kind, "header")) return false;
    if (kind != kHeader) return fail(ErrorCode::BadHeader, 0, "stream does not start with a serialization header");
    int32_t headerId, major, minor;
    if (!i32(graph_.rootId, "header") || !i32(headerId, "header") || !i32(major, "header") || !i32(minor, "header"))
      return false;
    // The major version follows one kind byte and two four-byte ids, hence offset 9.
    if (major != 1 || minor != 0) return fail(ErrorCode::BadHeader, 9, "format version %d.%d (expected 1.0)", major, minor);
    for (;;) {
      size_t at = pos_;
      if (!need(1, "record")) return false;
      // Peeked at, not consumed, because valueRecord reads the kind byte itself.
      if (in_[pos_] == kMessageEnd) {
        ++pos_;
        break;
      }
      if (in_[pos_] == kBinaryLibrary) {
        ++pos_;
        if (!library()) return false;
        continue;
      }
      uint8_t next = in_[pos_];
      // References, nulls and bare primitives have meaning only inside an object. Remoting records
      // and undefined kinds above 17 get past the test below so that valueRecord can report them
      // as UnknownRecord.
      bool definesObject = (next >= kClassWithId && next <= kBinaryArray) ||
                           (next >= kArraySinglePrimitive && next <= kArraySingleString);
      if (!definesObject && next != kMethodCall && next != kMethodReturn && next <= kArraySingleString)
        return fail(ErrorCode::BadValue, at, "record kind %u cannot stand between objects", next);
      Value v;
      if (!valueRecord(0, v, nullptr)) return false;
    }
    // Left until the message end so that forward references and cycles are accepted.
    for (auto& [id, at] : refs_)
      if (!graph_.objects.count(id)) return fail(ErrorCode::UnresolvedReference, at, "reference to object %d, which the stream never defines", id);
    if (!graph_.root()) return fail(ErrorCode::NoRoot, 1, "root object %d is not in the stream", graph_.rootId);
    return true;
  }

  // Not owned: the caller's bytes must stay alive while the Parser runs.
  std::span<const uint8_t> in_;
  ReaderLimits limits_;
  // Next unread byte; stays at or below in_.size().
  size_t pos_ = 0;
  Graph graph_;
  std::optional<Error> error_;
  std::vector<std::pair<int32_t, size_t>> refs_;
  // Maps the object id of a full class record to an index in graph_.metadata. Indices survive
  // growth of that vector, pointers would not.
  std::unordered_map<int32_t, int32_t, IdHash> metaById_;
};

}  // namespace

const char* ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::Truncated: return "truncated";
    case ErrorCode::BadHeader: return "bad header";
    case ErrorCode::UnknownRecord: return "unknown record";
    case ErrorCode::BadLength: return "bad length";
    case ErrorCode::BadValue: return "bad value";
    case ErrorCode::DuplicateId: return "duplicate id";
    case ErrorCode::UnresolvedReference: return "unresolved reference";
    case ErrorCode::NestingTooDeep: return "nesting too deep";
    case ErrorCode::NoRoot: return "no root";
    case ErrorCode::TypeMismatch: return "type mismatch";
    case ErrorCode::WrongClass: return "wrong class";
    case ErrorCode::MissingMember: return "missing member";
    case ErrorCode::BadCipher: return "bad cipher";
    case ErrorCode::Io: return "i/o error";
  }
  return "error";
}

std::string Error::ToString() const {
  std::string s = ErrorCodeName(code);
  // Offset 0 counts as no position, so an error found at the very first byte prints without one.
  if (offset) s += " at byte " + std::to_string(offset);
  if (!detail.empty()) s += ": " + detail;
  return s;
}

// Zero tells primitiveElements that the width varies and that it must decode element by element.
size_t PrimitiveSize(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::Boolean:
    case PrimitiveType::Byte:
    case PrimitiveType::SByte: return 1;
    case PrimitiveType::Int16:
    case PrimitiveType::UInt16: return 2;
    case PrimitiveType::Int32:
    case PrimitiveType::UInt32:
    case PrimitiveType::Single: return 4;
    case PrimitiveType::Double:
    case PrimitiveType::Int64:
    case PrimitiveType::UInt64:
    case PrimitiveType::TimeSpan:
    case PrimitiveType::DateTime: return 8;
    default: return 0;
  }
}

// Code 4 is a gap in PrimitiveType.
bool IsValidPrimitive(uint8_t code) { return code >= 1 && code <= 18 && code != 4; }

// Compares names exactly, one after another; if a name occurs twice, the first index wins. The
// index also fits ClassObject::members.
int ClassMetadata::find(std::string_view member) const {
  for (size_t i = 0; i < memberNames.size(); ++i)
    if (memberNames[i] == member) return int(i);
  return -1;
}

// The binary search relies on sparse being sorted by index, which holds because the reader appends
// in rising order. An index with no entry, even one past the end, gives a null value.
Value ArrayObject::at(int64_t index) const {
  auto it = std::lower_bound(sparse.begin(), sparse.end(), index,
                             [](const std::pair<int64_t, Value>& e, int64_t i) { return e.first < i; });
  if (it != sparse.end() && it->first == index) return it->second;
  return Value{};
}

size_t IdHash::operator()(int32_t id) const noexcept {
  // Drawn once per process and shared by the maps that use this hash. Bucket order therefore
  // changes between runs, and nothing may depend on the iteration order of objects or libraries.
  static const uint64_t key = [] {
    std::random_device rd;
    return (uint64_t(rd()) << 32) ^ rd() ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  // splitmix64 finaliser over the keyed id
  uint64_t z = uint64_t(uint32_t(id)) + key + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return size_t(z ^ (z >> 31));
}

// The pointer leads into the map and is usable only while the graph and that entry live.
const Object* Graph::find(int32_t id) const {
  auto it = objects.find(id);
  return it == objects.end() ? nullptr : &it->second;
}

// The graph holds copies of what it needs, so the bytes may be released once this returns.
Result<Graph> Parse(std::span<const uint8_t> bytes, const ReaderLimits& limits) {
  return Parser(bytes, limits).run();
}

// ---- Writer ------------------------------------------------------------------------------

void Writer::i32(int32_t v) {
  // Shifting an unsigned copy writes negative values as two's complement: -1 gives FF FF FF FF.
  uint32_t u = uint32_t(v);
  for (int k = 0; k < 4; ++k) out_.push_back(uint8_t(u >> (8 * k)));
}
void Writer::i64(int64_t v) {
  uint64_t u = uint64_t(v);
  for (int k = 0; k < 8; ++k) out_.push_back(uint8_t(u >> (8 * k)));
}
void Writer::f32(float v) {
  uint32_t u;
  // Copies the bit pattern without converting the number: 1.0f is 0x3F800000 and goes out as 00 00
  // 80 3F.
  std::memcpy(&u, &v, 4);
  i32(int32_t(u));
}
// The inverse of Parser::lps: a length of 300 is written as AC 02. The loop body runs at least
// once, so empty text still gets its zero length byte. The text must be UTF-8, or the reader
// refuses it.
void Writer::lengthPrefixed(std::string_view text) {
  uint32_t len = uint32_t(text.size());
  do {
    uint8_t b = len & 0x7F;
    len >>= 7;
    if (len) b |= 0x80;
    out_.push_back(b);
  } while (len);
  out_.insert(out_.end(), text.begin(), text.end());
}

// Writes version 1.0, the only one parse() accepts. An object with rootId must follow before the
// message end.
void Writer::header(int32_t rootId, int32_t headerId) {
  u8(kHeader);
  i32(rootId);
  i32(headerId);
  i32(1);
  i32(0);
}
// Must come before the first class that names this id, and an id may be announced only once per
// message.
void Writer::library(int32_t libraryId, std::string_view name) {
  u8(kBinaryLibrary);
  i32(libraryId);
  lengthPrefixed(name);
}
// Codes first and extra info second, the order in which the reader takes them. No count is
// written, because the reader already knows it.
void Writer::memberTypes(std::span<const MemberType> types) {
  for (const auto& t : types) u8(uint8_t(t.binaryType));
  for (const auto& t : types) {
    switch (t.binaryType) {
      case BinaryType::Primitive:
      case BinaryType::PrimitiveArray: u8(uint8_t(t.primitive)); break;
      case BinaryType::SystemClass: lengthPrefixed(t.className); break;
      case BinaryType::Class: lengthPrefixed(t.className); i32(t.libraryId); break;
      default: break;
    }
  }
}
// Members and types must have equal length, since only the member count is written. The caller
// then writes one value per member: bare bytes for Primitive types, a record for the rest.
void Writer::classWithMembersAndTypes(int32_t objectId, std::string_view name, std::span<const std::string_view> members,
                                      std::span<const MemberType> types, int32_t libraryId) {
  u8(libraryId < 0 ? kSystemClassWithMembersAndTypes : kClassWithMembersAndTypes);
  i32(objectId);
  lengthPrefixed(name);
  i32(int32_t(members.size()));
  for (auto m : members) lengthPrefixed(m);
  memberTypes(types);
  if (libraryId >= 0) i32(libraryId);
}
// The metadata id must be the object id of an earlier full class record. Member values follow in
// that record's layout.
void Writer::classWithId(int32_t objectId, int32_t metadataId) {
  u8(kClassWithId);
  i32(objectId);
  i32(metadataId);
}
void Writer::string(int32_t objectId, std::string_view value) {
  u8(kBinaryObjectString);
  i32(objectId);
  lengthPrefixed(value);
}
void Writer::reference(int32_t id) {
  u8(kMemberReference);
  i32(id);
}
void Writer::null() { u8(kObjectNull); }
// Only for elements of arrays stored as records; the reader refuses longer runs in class members.
// A count of 0 or less writes nothing, 255 takes the one-byte form and 300 the four-byte form.
// 3,000,000,000 is split into runs of 2,147,483,647 and 852,516,353.
void Writer::nullRun(int64_t count) {
  while (count > 0) {
    if (count == 1) {
      null();
      return;
    }
    if (count < 256) {
      u8(kObjectNullMultiple256);
      u8(uint8_t(count));
      return;
    }
    int32_t n = int32_t(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
    u8(kObjectNullMultiple);
    i32(n);
    count -= n;
  }
}
// The caller must follow this with exactly `length` bare values, without kind bytes.
void Writer::arraySinglePrimitiveHeader(int32_t objectId, int32_t length, PrimitiveType type) {
  u8(kArraySinglePrimitive);
  i32(objectId);
  i32(length);
  u8(uint8_t(type));
}
// The number of lengths becomes the rank. Elements come next from the caller: bare values for a
// Primitive element type, otherwise records whose null runs count towards the product of the
// lengths.
void Writer::binaryArrayHeader(int32_t objectId, ArrayShape shape, std::span<const int32_t> lengths, const MemberType& element) {
  u8(kBinaryArray);
  i32(objectId);
  u8(uint8_t(shape));
  i32(int32_t(lengths.size()));
  for (int32_t len : lengths) i32(len);
  // The reader expects one lower bound per dimension for these shapes; this writer makes each of
  // them zero.
  if (shape == ArrayShape::SingleOffset || shape == ArrayShape::JaggedOffset || shape == ArrayShape::RectangularOffset)
    for (size_t k = 0; k < lengths.size(); ++k) i32(0);
  memberTypes(std::span<const MemberType>(&element, 1));
}
// Needed to finish a message: without it the reader reports the stream as truncated.
void Writer::messageEnd() { u8(kMessageEnd); }

}  // namespace kelvo::nrbf
