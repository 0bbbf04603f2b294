// Prize claims: the game's half of getting every prize the service pays into the saved
// coins exactly once, whatever is lost on the way (a reply lost to a time-out or a dropped
// connection, the game killed after the reply and before or during the save, the service
// dying in the middle of the request).
//
// THE JOURNAL ("clm.dat" beside the saves, encrypted like "saf.dat", written atomically)
//   claim     the claim id in flight: made and saved before the getprize that carries it
//   ack       the previous claim, credited and saved: acknowledged by the next getprize
//   credited  the claim's prizes are being credited: `base` are the coin totals before,
//             `expect` the totals with the prizes; "saf.dat" is written next
//
// ONE CLAIM, STEP BY STEP
//   1. Begin: no claim pending -> a new id, journal saved, then getprize(claim, ack).
//      A pending claim (its reply never came) is sent again: the service answers a
//      repeated claim with the prizes it bound at the claim's first sight.
//   2. The reply: journal credited (base, expect), then the prizes into the safe record
//      (LeaderManager::setupPrizeInfo), then "saf.dat"; once that save succeeded the claim
//      becomes `ack` and the next getprize carries a new claim.
//   3. Settle, at start-up and before each getprize: a credited claim whose saved totals
//      are still `base` is credited again (the game died before "saf.dat" was written) and
//      saved; totals at `expect` (or already changed by later saves) are acknowledged.
//   A reply for a claim already credited credits nothing: at most one credit per claim.
//
// One getprize is in flight at a time (inFlight()); the leaderboard's 10 s poll waits for the
// screen's own request. When the journal cannot be written the request carries no claim
// (the service then reports each prize once, as for older games) and that is logged.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "data/vx_records.h"

namespace kelvo {
class DataManager;
struct SafeData;
}

class PrizeClaims {
 public:
  struct Journal {
    std::string claim;
    std::string ack;
    bool credited = false;
    float base1 = 0, base2 = 0;      // coin1, coin2 before the claim's prizes
    float expect1 = 0, expect2 = 0;  // coin1, coin2 with them
    bool operator==(const Journal&) const = default;
  };
  static constexpr const char* kFilename = "/clm.dat";

  // The journal in the data directory; an empty one when there is none or it is unreadable.
  static Journal Load();
  static bool Save(const Journal& journal);

  // Step 1: the claim and acknowledgement for the next getprize (after settling). Returns
  // false when no getprize may be sent now (one is in flight). `claim` is empty when the
  // journal could not be written.
  static bool Begin(kelvo::DataManager& data, std::string& claim, std::string& ack);
  // Step 2, on a successful reply to `claim`: `apply` credits the reply's prizes into the
  // safe record (the reply as the caller should apply it: its prize money zeroed when the
  // claim was already credited or could not be journalled). Saves "saf.dat" and moves the
  // claim to `ack`. Ends the request.
  static void Credit(kelvo::DataManager& data, const std::string& claim, kelvo::VXUser reply,
                     const std::function<void(const kelvo::VXUser&)>& apply);
  // Ends a request that got no usable reply (the claim stays pending and is sent again).
  static void Failed();
  // Step 3.
  static void Settle(kelvo::DataManager& data);

  static bool inFlight() { return inFlight_; }
  // The reply's prize money into `safe` (a board's prize counts when its coin1 prize is 1 or
  // more); the money half of LeaderManager::setupPrizeInfo.
  static void AddPrizeMoney(kelvo::SafeData& safe, const kelvo::VXUser& reply);
  // Tests: called at "journalled", "applied" and "saved" inside Credit; a throw there stands
  // for the game being killed at that point.
  static inline std::function<void(const char* stage)> faultHook;
  // The coin totals `reply` adds (the same rule as setupPrizeInfo: a board's prize counts
  // only when its coin1 prize is 1 or more).
  static void PrizeTotals(const kelvo::VXUser& reply, float& coin1, float& coin2);
  // A fresh claim id: 32 hex digits from the system's random source.
  static std::string NewClaimId();

 private:
  static inline bool inFlight_ = false;
};
