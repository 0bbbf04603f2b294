// Reply records of the leaderboard service, shared by the game's client and the service.
// Every reply body is one JSON object {"c":..,"m":..,"d":..}; `c` 1 is success, anything
// else (a missing `c` included) a failure whose `m` is shown to the player.
//
// Decoding follows the game's reader: fields are matched by name, a missing field (or one
// of the wrong JSON type) keeps its zero value, unknown names are ignored. Encoding writes
// the fields in declaration order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// One row of a leaderboard.
struct VXScore {
  std::string name;
  int32_t score = 0;  // race board: best time in milliseconds; season board: points
  int32_t rank = 0;   // position on the board as the service numbers it
  bool operator==(const VXScore&) const = default;
};

// A stored run of one player.
struct VXRecord {
  int32_t circuit = 0;
  std::string record;  // standard Base64 (RFC 4648, no line breaks) of the run stream
  int32_t car = 0;
  int32_t colors = 0;
  bool operator==(const VXRecord&) const = default;
};

// One player's standing; d = race board, w = season board. 25 fields in wire order.
struct VXUser {
  std::string name;
  int32_t topd1 = 0, topd2 = 0, topd3 = 0, topd10 = 0, topd50 = 0, topd100 = 0;
  int32_t lastdrank = 0;
  int32_t coindprize = 0;     // coin1; 1 or more means a race prize is paid now
  int32_t diamonddprize = 0;  // coin2
  int32_t topw1 = 0, topw2 = 0, topw3 = 0, topw10 = 0, topw50 = 0, topw100 = 0;
  int32_t lastwrank = 0;
  int32_t coinwprize = 0;
  int32_t diamondwprize = 0;
  int32_t racetime = 0;    // seconds until the race period ends
  int32_t seasontime = 0;  // seconds until the season ends
  int32_t racerank = 0;    // below 1: not ranked
  int32_t racescore = 0;   // milliseconds; below 1: none
  int32_t seasonrank = 0;
  int32_t seasonscore = 0;  // points
  bool operator==(const VXUser&) const = default;
};

struct KelvoResponse {
  int32_t c = 0;
  std::string m;
  std::string d;
};
struct KelvoResponseVXScore {
  int32_t c = 0;
  std::string m;
  std::vector<VXScore> d;
};
struct KelvoResponseVXRecord {
  int32_t c = 0;
  std::string m;
  VXRecord d;
};
struct KelvoResponseVXUser {
  int32_t c = 0;
  std::string m;
  VXUser d;
};

// Decoding: false only when the body is not a JSON object at all (the record then holds
// zero values, so `c` reads as failure). Never throws.
bool DecodeResponse(std::string_view body, KelvoResponse& out);
bool DecodeResponse(std::string_view body, KelvoResponseVXScore& out);
bool DecodeResponse(std::string_view body, KelvoResponseVXRecord& out);
bool DecodeResponse(std::string_view body, KelvoResponseVXUser& out);

// Encoding of whole replies, fields in wire order.
std::string EncodeResponse(const KelvoResponse& r);
std::string EncodeResponse(const KelvoResponseVXScore& r);
std::string EncodeResponse(const KelvoResponseVXRecord& r);
std::string EncodeResponse(const KelvoResponseVXUser& r);

}  // namespace kelvo
