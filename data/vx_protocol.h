// The leaderboard protocol in one table: the version every request carries, the script's
// path, the 14 request selectors (in the order the game's client builds its URLs) and the
// reply codes. The game's client and the service both build from it; the reply records
// are in data/vx_records.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::vx {

// Sent as the form field "version" in every request; the service refuses any other.
inline constexpr int32_t kNetworkVersion = 34;
// A refusal ("c" 0) whose "d" is this asks the game to post the same request again later:
// the service could not check the run just then (busy or failed), the run itself is fine.
inline constexpr const char* kReplyRetryLater = "retry";
// An accepted post ("c" 1) whose "d" is this is stored but not yet on the board: the service
// checks the run first (a game that does not know it reads an accepted post, as it should).
inline constexpr const char* kReplyPending = "pending";
// Path of the service script; the selector follows as the whole query string "?req=NAME".
inline constexpr std::string_view kServicePath = "/service/vx/leaderboard.php";

enum class Selector {
  GetUserInfo,
  PostUser,
  UpdateUser,
  PostScore,
  GetLocalTable,
  GetLocalSeasonTable,
  GetRecord,
  GetCircuit,
  DelPrize,
  GetPrize,
  AddFriend,
  DelFriend,
  GetLocalFriendTable,
  GetLocalSeasonFriendTable,
};

struct SelectorInfo {
  Selector selector;
  std::string_view name;  // the value of "req"
  bool needsToken;        // carries the trailing field "token" of the player it names
};

inline constexpr std::array<SelectorInfo, 14> kSelectors = {{
    {Selector::GetUserInfo, "getuserinfo", false},
    {Selector::PostUser, "postuser", false},
    {Selector::UpdateUser, "updateuser", true},
    {Selector::PostScore, "postscore", true},
    {Selector::GetLocalTable, "getlocaltable", false},
    {Selector::GetLocalSeasonTable, "getlocalseasontable", false},
    {Selector::GetRecord, "getrecord", false},
    {Selector::GetCircuit, "getcircuit", false},
    {Selector::DelPrize, "delprize", true},
    {Selector::GetPrize, "getprize", true},
    {Selector::AddFriend, "addfriend", true},
    {Selector::DelFriend, "delfriend", true},
    {Selector::GetLocalFriendTable, "getlocalfriendtable", false},
    {Selector::GetLocalSeasonFriendTable, "getlocalseasonfriendtable", false},
}};

static_assert(
    [] {
      for (size_t i = 0; i < kSelectors.size(); ++i)
        if (kSelectors[i].selector != static_cast<Selector>(i)) return false;
      return true;
    }(),
    "kSelectors is indexed by Selector");

constexpr const SelectorInfo& Info(Selector s) { return kSelectors[static_cast<size_t>(s)]; }
constexpr std::string_view NameOf(Selector s) { return Info(s).name; }

constexpr std::optional<Selector> FindSelector(std::string_view name) {
  for (const SelectorInfo& info : kSelectors)
    if (info.name == name) return info.selector;
  return std::nullopt;
}

// "?req=NAME", appended verbatim to the script's URL.
inline std::string Query(Selector s) { return "?req=" + std::string(NameOf(s)); }

// Reply codes `c`. Every code but kOk is a failure whose `m` the game shows; clients that
// know kTokenRefused may offer to register the name again.
inline constexpr int32_t kRefused = 0;
inline constexpr int32_t kOk = 1;
// The request's token is missing or is not this name's (also after an operator reset it).
inline constexpr int32_t kTokenRefused = 2;

}  // namespace kelvo::vx
