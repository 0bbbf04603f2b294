// Prize claims: the online client's half of getting every prize the service pays into the
// saved coins exactly once, whatever is lost on the way (a reply lost to a time-out or a
// dropped connection, the game killed after the reply and before or during the save, the
// service dying in the middle of the request). The journal and its rules are in
// career/prizes.h; this keeps the journal's file ("clm.dat" beside the saves), the one
// getprize in flight, and logs what the rules did.
//
// One getprize is in flight at a time (inFlight()); the leaderboard's 10 s poll waits for the
// screen's own request. When the journal cannot be written the request carries no claim
// (the service then reports each prize once, as for older games) and that is logged.
#pragma once

#include <functional>
#include <string>

#include "career/prizes.h"
#include "data/vx_records.h"

namespace kelvo {
class DataManager;
}

class PrizeClaims {
 public:
  using Journal = kelvo::career::PrizeJournal;
  static constexpr const char* kFilename = "/clm.dat";

  // The journal in the data directory; an empty one when there is none or it is unreadable.
  static Journal Load();
  static bool Save(const Journal& journal);

  // Step 1: the claim and acknowledgement for the next getprize (after settling). Returns
  // false when no getprize may be sent now (one is in flight). `claim` is empty when the
  // journal could not be written.
  static bool Begin(kelvo::DataManager& data, std::string& claim, std::string& ack);
  // Step 2, on a successful reply to `claim`: `apply` credits the reply's prizes into the
  // safe record (see career::CreditClaim). Ends the request.
  static void Credit(kelvo::DataManager& data, const std::string& claim, kelvo::VXUser reply,
                     const std::function<void(const kelvo::VXUser&)>& apply);
  // Ends a request that got no usable reply (the claim stays pending and is sent again).
  static void Failed();
  // Step 3.
  static void Settle(kelvo::DataManager& data);

  static bool inFlight() { return inFlight_; }
  // Tests: called at "journalled", "applied" and "saved" inside Credit; a throw there stands
  // for the game being killed at that point.
  static inline std::function<void(const char* stage)> faultHook;
  // A fresh claim id: 32 hex digits from the system's random source.
  static std::string NewClaimId();

 private:
  static inline bool inFlight_ = false;
};
