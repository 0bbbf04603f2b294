#include "online/prize_claims.h"

#include <random>

#include "data/data_manager.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"

using namespace kelvo;

namespace {

// "clm.dat" in the data directory, with the saves' cipher; no path without a data directory.
career::JournalFile JournalOnDisk() {
  const std::string& dir = Application::persistentDataPath();
  return career::JournalFile(dir.empty() ? std::string() : dir + PrizeClaims::kFilename,
                             DataManager::ConfiguredSaveSettings());
}

// Logs what a load found, then stores through the file.
class LoggedJournal final : public career::JournalStore {
 public:
  career::PrizeJournal Load() override {
    career::PrizeJournal j = file_.Load();
    if (file_.lastRead() == career::JournalFile::Read::Unreadable)
      KLOG_WARN("online: %s is unreadable; no prize claim is pending", file_.path().c_str());
    return j;
  }
  bool Save(const career::PrizeJournal& j) override {
    if (file_.Save(j)) return true;
    KLOG_ERROR("online: the prize claim journal %s could not be written",
               file_.path().empty() ? PrizeClaims::kFilename : file_.path().c_str());
    return false;
  }

 private:
  career::JournalFile file_ = JournalOnDisk();
};

}  // namespace

PrizeClaims::Journal PrizeClaims::Load() { return LoggedJournal().Load(); }
bool PrizeClaims::Save(const Journal& j) { return LoggedJournal().Save(j); }

std::string PrizeClaims::NewClaimId() {
  std::random_device random;
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 8; ++i) {
    uint32_t word = random();
    for (int k = 0; k < 4; ++k) id += kHex[(word >> (4 * k)) & 0xf];
  }
  return id;
}

namespace {

void LogSettled(career::Settled settled, const PrizeClaims::Journal& before) {
  switch (settled) {
    case career::Settled::CreditedAgain:
      KLOG_INFO("online: prize claim %s credited again (%g coins, %g diamonds): it never reached the save",
                before.claim.c_str(), double(before.expect1 - before.base1), double(before.expect2 - before.base2));
      break;
    case career::Settled::MovedOn:
      KLOG_INFO("online: prize claim %s is in the saved coins (totals moved on since)", before.claim.c_str());
      break;
    case career::Settled::NotSaved:
      KLOG_WARN("online: prize claim %s is not saved yet; settled again later", before.claim.c_str());
      break;
    case career::Settled::Nothing:
    case career::Settled::InSave:
      break;
  }
}

}  // namespace

void PrizeClaims::Settle(DataManager& data) {
  LoggedJournal journal;
  const Journal before = journal.Load();
  career::World world = data.world();
  LogSettled(career::SettleClaim(world, journal), before);
}

bool PrizeClaims::Begin(DataManager& data, std::string& claim, std::string& ack) {
  if (inFlight_) return false;
  LoggedJournal journal;
  const Journal before = journal.Load();
  career::World world = data.world();
  const career::ClaimToSend send = career::BeginClaim(world, journal, NewClaimId);
  LogSettled(send.settled, before);
  if (send.claim.empty()) KLOG_WARN("online: getprize without a prize claim (a lost reply would lose its prizes)");
  claim = send.claim;
  ack = send.ack;
  inFlight_ = true;
  return true;
}

void PrizeClaims::Failed() { inFlight_ = false; }

void PrizeClaims::Credit(DataManager& data, const std::string& claim, VXUser reply,
                         const std::function<void(const VXUser&)>& apply) {
  inFlight_ = false;
  LoggedJournal journal;
  career::World world = data.world();
  const career::CoinTotals add = career::PrizeTotals(reply);
  const career::Credited credited = career::CreditClaim(world, journal, claim, reply, apply, faultHook);
  if (credited == career::Credited::Unexpected)
    KLOG_WARN("online: prize claim %s credited %g/%g, expected %g/%g more", claim.c_str(), double(data.safeData.coin1),
              double(data.safeData.coin2), double(add.coin1), double(add.coin2));
}
