/*
 * Converts the leaderboard replies between JSON text and typed records. Every reply is an envelope
 * of "c", "m" and a payload "d". Decoding resets the output, parses the envelope, then fills the
 * payload field by field, leaving defaults where a field is missing or has the wrong type.
 * Encoding builds the same envelope, adds "d" and dumps it; the ordered JSON type keeps the keys
 * in the order they were added.
 */
#include "data/vx_records.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace kelvo {
namespace {

using Json = nlohmann::ordered_json;

void Read(const Json& obj, const char* key, int32_t& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return;
  if (it->is_number_integer()) {
    int64_t v = it->get<int64_t>();
    // Narrowing is checked rather than cut off: 2147483648 is one too large and leaves `out`
    // unchanged.
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
      out = static_cast<int32_t>(v);
  } else if (it->is_number_unsigned()) {
    uint64_t v = it->get<uint64_t>();
    if (v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) out = static_cast<int32_t>(v);
  }
}

void Read(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it != obj.end() && it->is_string()) out = it->get<std::string>();
}

// One table of the 25 VXUser fields keeps decoding and encoding in step.
template <typename User, typename Fn>
void ForEachUserInt(User& u, Fn fn) {
  // `User` is deduced as const when encoding and as mutable when decoding, so one list serves
  // both. The order here is the key order in the output. The name is a string and is handled by
  // the callers.
  fn("topd1", u.topd1);
  fn("topd2", u.topd2);
  fn("topd3", u.topd3);
  fn("topd10", u.topd10);
  fn("topd50", u.topd50);
  fn("topd100", u.topd100);
  fn("lastdrank", u.lastdrank);
  fn("coindprize", u.coindprize);
  fn("diamonddprize", u.diamonddprize);
  fn("topw1", u.topw1);
  fn("topw2", u.topw2);
  fn("topw3", u.topw3);
  fn("topw10", u.topw10);
  fn("topw50", u.topw50);
  fn("topw100", u.topw100);
  fn("lastwrank", u.lastwrank);
  fn("coinwprize", u.coinwprize);
  fn("diamondwprize", u.diamondwprize);
  fn("racetime", u.racetime);
  fn("seasontime", u.seasontime);
  fn("racerank", u.racerank);
  fn("racescore", u.racescore);
  fn("seasonrank", u.seasonrank);
  fn("seasonscore", u.seasonscore);
}

VXScore ScoreFrom(const Json& j) {
  VXScore s;
  // Anything but an object gives a default record instead of an error; RecordFrom and UserFrom do
  // the same.
  if (!j.is_object()) return s;
  Read(j, "name", s.name);
  Read(j, "score", s.score);
  Read(j, "rank", s.rank);
  return s;
}

VXRecord RecordFrom(const Json& j) {
  VXRecord r;
  if (!j.is_object()) return r;
  Read(j, "circuit", r.circuit);
  Read(j, "record", r.record);
  Read(j, "car", r.car);
  Read(j, "colors", r.colors);
  return r;
}

VXUser UserFrom(const Json& j) {
  VXUser u;
  if (!j.is_object()) return u;
  Read(j, "name", u.name);
  ForEachUserInt(u, [&](const char* key, int32_t& field) { Read(j, key, field); });
  return u;
}

// A braced list of pairs that each start with a string becomes a JSON object, not an array.
Json ToJson(const VXScore& s) { return Json{{"name", s.name}, {"score", s.score}, {"rank", s.rank}}; }

Json ToJson(const VXRecord& r) {
  return Json{{"circuit", r.circuit}, {"record", r.record}, {"car", r.car}, {"colors", r.colors}};
}

Json ToJson(const VXUser& u) {
  Json j = Json::object();
  j["name"] = u.name;
  ForEachUserInt(u, [&](const char* key, const int32_t& field) { j[key] = field; });
  return j;
}

// Parses the envelope; fills c and m. Returns the parsed object (null when not an object).
Json ParseEnvelope(std::string_view body, int32_t& c, std::string& m) {
  // With exceptions turned off, broken text yields a discarded value, which fails the object test
  // just as "[1]" does. An empty object {} passes and leaves `c` and `m` at their defaults.
  Json j = Json::parse(body.begin(), body.end(), nullptr, false);
  if (!j.is_object()) return Json();
  Read(j, "c", c);
  Read(j, "m", m);
  return j;
}

std::string Dump(const Json& j) {
  // Replace rather than throw on text that is not UTF-8: a reply must always go out.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json Envelope(int32_t c, const std::string& m) { return Json{{"c", c}, {"m", m}}; }

}  // namespace

bool DecodeResponse(std::string_view body, KelvoResponse& out) {
  // Clears what an earlier reply left behind. The result tells only whether the body was a JSON
  // object; a refusal in `c` or a missing "d" still returns true.
  out = {};
  Json j = ParseEnvelope(body, out.c, out.m);
  if (j.is_null()) return false;
  Read(j, "d", out.d);
  return true;
}

bool DecodeResponse(std::string_view body, KelvoResponseVXScore& out) {
  out = {};
  Json j = ParseEnvelope(body, out.c, out.m);
  if (j.is_null()) return false;
  auto it = j.find("d");
  if (it != j.end() && it->is_array()) {
    // A row that is not an object still adds a default score, so the number and positions of rows
    // are kept: [5, {"name":"a"}] gives two entries.
    for (const Json& row : *it) out.d.push_back(ScoreFrom(row));
  }
  return true;
}

bool DecodeResponse(std::string_view body, KelvoResponseVXRecord& out) {
  out = {};
  Json j = ParseEnvelope(body, out.c, out.m);
  if (j.is_null()) return false;
  auto it = j.find("d");
  // A "d" of null or of another wrong type gives a default record.
  if (it != j.end()) out.d = RecordFrom(*it);
  return true;
}

bool DecodeResponse(std::string_view body, KelvoResponseVXUser& out) {
  out = {};
  Json j = ParseEnvelope(body, out.c, out.m);
  if (j.is_null()) return false;
  auto it = j.find("d");
  if (it != j.end()) out.d = UserFrom(*it);
  return true;
}

std::string EncodeResponse(const KelvoResponse& r) {
  Json j = Envelope(r.c, r.m);
  j["d"] = r.d;
  return Dump(j);
}

std::string EncodeResponse(const KelvoResponseVXScore& r) {
  Json j = Envelope(r.c, r.m);
  // Starts as an explicit array so that an empty table is sent as [] and not as null.
  Json rows = Json::array();
  for (const VXScore& s : r.d) rows.push_back(ToJson(s));
  j["d"] = std::move(rows);
  return Dump(j);
}

std::string EncodeResponse(const KelvoResponseVXRecord& r) {
  Json j = Envelope(r.c, r.m);
  j["d"] = ToJson(r.d);
  return Dump(j);
}

std::string EncodeResponse(const KelvoResponseVXUser& r) {
  Json j = Envelope(r.c, r.m);
  j["d"] = ToJson(r.d);
  return Dump(j);
}

}  // namespace kelvo
