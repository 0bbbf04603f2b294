// The online prizes: what the service's standing pays into the saved coins, the prize cars
// it grants and takes back, and the journal that makes each paid prize reach "saf.dat"
// exactly once (the online client sends the claims; the rules of the journal live here).
//
// THE JOURNAL ("clm.dat" beside the saves, encrypted like "saf.dat", written atomically)
//   claim     the claim id in flight: made and saved before the getprize that carries it
//   ack       the previous claim, credited and saved: acknowledged by the next getprize
//   credited  the claim's prizes are being credited: `base` are the coin totals before,
//             `expect` the totals with the prizes; "saf.dat" is written next
//
// ONE CLAIM, STEP BY STEP
//   1. BeginClaim: no claim pending -> a new id, journal saved, then getprize(claim, ack).
//      A pending claim (its reply never came) is sent again: the service answers a
//      repeated claim with the prizes it bound at the claim's first sight.
//   2. CreditClaim, on the reply: journal credited (base, expect), then the prizes into the
//      safe record, then "saf.dat"; once that save succeeded the claim becomes `ack` and
//      the next getprize carries a new claim.
//   3. SettleClaim, at start-up and before each getprize: a credited claim whose totals are
//      still `base` is credited again (the game died before "saf.dat" was written) and
//      saved; totals at `expect` (or already changed by later saves) are acknowledged.
//   A reply for a claim already credited credits nothing: at most one credit per claim.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "data/save_files.h"
#include "data/vx_records.h"
#include "data/vx_tables.h"
#include "career/world.h"

namespace kelvo::career {


// One board's prize in a getprize reply, as the result panel shows it.
struct BoardPrize {
  bool paid = false;  // the board pays now (its coin1 prize is 1 or more)
  int32_t coins = 0, diamonds = 0;
  int32_t rank = 0;   // the place it was paid for
};
// The race board's and the season board's prize of `reply`.
BoardPrize RacePrize(const VXUser& reply);
BoardPrize SeasonPrize(const VXUser& reply);

// The coin totals `reply` adds: each board whose prize is paid.
struct CoinTotals {
  float coin1 = 0, coin2 = 0;
};
CoinTotals PrizeTotals(const VXUser& reply);
// Adds PrizeTotals to the safe record (nothing is saved).
void CreditPrizeMoney(SafeData& safe, const VXUser& reply);
// The prize cars are owned while the service reports a first place on their board, in both
// directions; a prize car taken back while selected gives the player car 0 (and saves
// "sav.dat"). Saves nothing else.
void ApplyPrizeCars(World& world, const VXUser& reply);

// ---- the journal ----
struct PrizeJournal {
  std::string claim;
  std::string ack;
  bool credited = false;
  float base1 = 0, base2 = 0;      // coin1, coin2 before the claim's prizes
  float expect1 = 0, expect2 = 0;  // coin1, coin2 with them
  bool operator==(const PrizeJournal&) const = default;
};

// Where the journal is kept.
class JournalStore {
 public:
  virtual ~JournalStore() = default;
  virtual PrizeJournal Load() = 0;  // an empty journal when there is none
  virtual bool Save(const PrizeJournal& journal) = 0;
};

// The journal as a file: encrypted with the save cipher. An unreadable file reads as no
// claim pending (logged); one in the built-in cipher is rewritten in the configured one.
class JournalFile final : public JournalStore {
 public:
  enum class Read { Missing, Read, Unreadable };
  JournalFile(std::string path, SaveSettings settings) : path_(std::move(path)), settings_(std::move(settings)) {}
  PrizeJournal Load() override;
  bool Save(const PrizeJournal& journal) override;
  Read lastRead() const { return lastRead_; }  // what the last Load found (callers log it)
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  SaveSettings settings_;
  Read lastRead_ = Read::Missing;
};

// What settling a journal found (step 3).
enum class Settled {
  Nothing,       // no credited claim
  CreditedAgain, // the coins were still at `base`: the prizes are credited and saved
  InSave,        // the coins are at `expect`: saved and acknowledged
  MovedOn,       // the coins moved past `expect` by later saves: acknowledged as they are
  NotSaved,      // the save failed: the journal stays credited, settled again next time
};
// Step 1: settles, then the claim and acknowledgement for the next getprize. `claim` is
// empty when the journal could not be written (the service then reports each prize once).
// `newId` makes a fresh claim id.
struct ClaimToSend {
  std::string claim, ack;
  Settled settled;  // what the settling before found
};
ClaimToSend BeginClaim(World& world, JournalStore& journal, const std::function<std::string()>& newId);

// Step 2, on a successful reply to `claim`: `apply` credits the reply into the safe record
// (the reply as it should be applied: its prize money zeroed when the claim was already
// credited or could not be journalled). `stage`, when set, is told "journalled", "applied"
// and "saved" as each is done (tests stop the game there).
enum class Credited {
  Unclaimed,      // no claim was kept: credited as the service reported it, saved
  StandingOnly,   // the claim was credited before (or is not the journal's): no money
  NoPrize,        // nothing to pay: acknowledged
  Unjournalled,   // the journal could not be written: no money (a repeat could pay twice)
  Saved,          // credited, saved, acknowledged
  NotSaved,       // credited in memory; the journal stays credited for SettleClaim
  Unexpected,     // credited and saved, but `apply` moved the coins to other totals than
                  // the journal expected (acknowledged all the same: the save holds them)
};
Credited CreditClaim(World& world, JournalStore& journal, const std::string& claim, VXUser reply,
                     const std::function<void(const VXUser&)>& apply,
                     const std::function<void(const char* stage)>& stage = nullptr);

// Step 3: see Settled.
Settled SettleClaim(World& world, JournalStore& journal);

}  // namespace kelvo::career
