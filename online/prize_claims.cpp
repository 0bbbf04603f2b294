#include "online/prize_claims.h"

#include <fstream>
#include <iterator>
#include <random>

#include <nlohmann/json.hpp>

#include "data/crypto.h"
#include "data/data_manager.h"
#include "data/save_files.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"

using namespace kelvo;

namespace {

std::string JournalPath() {
  const std::string& dir = Application::persistentDataPath();
  return dir.empty() ? std::string() : dir + PrizeClaims::kFilename;
}

// The journal once `claim` is credited and saved: the next getprize acknowledges it.
PrizeClaims::Journal Acknowledged(const std::string& claim) {
  PrizeClaims::Journal j;
  j.ack = claim;
  return j;
}

}  // namespace

PrizeClaims::Journal PrizeClaims::Load() {
  Journal j;
  std::string path = JournalPath();
  if (path.empty()) return j;
  const SaveSettings settings = DataManager::ConfiguredSaveSettings();
  std::vector<uint8_t> plain;
  SecretRead read = ReadSecretFile(path, settings, plain);
  if (read == SecretRead::Missing) return j;
  nlohmann::json doc = read == SecretRead::Unreadable ? nlohmann::json() : nlohmann::json::parse(plain.begin(), plain.end(), nullptr, false);
  if (read == SecretRead::BuiltIn && doc.is_object()) WriteSecretFile(path, plain, settings);  // to the configured cipher
  if (!doc.is_object()) {
    KLOG_WARN("online: %s is unreadable; no prize claim is pending", path.c_str());
    return j;
  }
  j.claim = doc.value("claim", "");
  j.ack = doc.value("ack", "");
  j.credited = doc.value("credited", false);
  j.base1 = doc.value("base1", 0.0f);
  j.base2 = doc.value("base2", 0.0f);
  j.expect1 = doc.value("expect1", 0.0f);
  j.expect2 = doc.value("expect2", 0.0f);
  return j;
}

bool PrizeClaims::Save(const Journal& j) {
  std::string path = JournalPath();
  if (path.empty()) return false;
  nlohmann::json doc = {{"claim", j.claim},     {"ack", j.ack},         {"credited", j.credited},
                        {"base1", j.base1},     {"base2", j.base2},     {"expect1", j.expect1},
                        {"expect2", j.expect2}};
  std::string text = doc.dump();
  std::vector<uint8_t> plain(text.begin(), text.end());
  if (!WriteSecretFile(path, plain, DataManager::ConfiguredSaveSettings())) {
    KLOG_ERROR("online: the prize claim journal %s could not be written", path.c_str());
    return false;
  }
  return true;
}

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

void PrizeClaims::PrizeTotals(const VXUser& u, float& coin1, float& coin2) {
  coin1 = coin2 = 0;
  if (u.coindprize >= 1) {
    coin1 += float(u.coindprize);
    coin2 += float(u.diamonddprize);
  }
  if (u.coinwprize >= 1) {
    coin1 += float(u.coinwprize);
    coin2 += float(u.diamondwprize);
  }
}

void PrizeClaims::AddPrizeMoney(SafeData& safe, const VXUser& u) {
  float add1 = 0, add2 = 0;
  PrizeTotals(u, add1, add2);
  safe.coin1 += add1;
  safe.coin2 += add2;
}

void PrizeClaims::Settle(DataManager& data) {
  Journal j = Load();
  if (!j.credited) return;
  SafeData& safe = data.safeData;
  if (safe.coin1 == j.base1 && safe.coin2 == j.base2) {
    // The game stopped before "saf.dat" held the prizes.
    KLOG_INFO("online: crediting prize claim %s again (%g coins, %g diamonds): it never reached the save",
              j.claim.c_str(), double(j.expect1 - j.base1), double(j.expect2 - j.base2));
    safe.coin1 = j.expect1;
    safe.coin2 = j.expect2;
    if (!data.saveSafe()) return;  // still credited: settled again next time
  } else if (!(safe.coin1 == j.expect1 && safe.coin2 == j.expect2)) {
    // Later saves of this process carried the credit further (coins spent or earned since).
    KLOG_INFO("online: prize claim %s is in the saved coins (totals moved on since)", j.claim.c_str());
  } else if (!data.saveSafe()) {
    return;  // held in memory only: the save must succeed before the claim is acknowledged
  }
  Save(Acknowledged(j.claim));
}

bool PrizeClaims::Begin(DataManager& data, std::string& claim, std::string& ack) {
  if (inFlight_) return false;
  Settle(data);
  Journal j = Load();
  if (j.credited) {
    // Credited but not yet saved: the claim is sent again for the standing, and its prizes
    // will not be credited twice.
    claim = j.claim;
    ack.clear();
  } else {
    if (j.claim.empty()) {
      j.claim = NewClaimId();
      if (!Save(j)) {
        KLOG_WARN("online: getprize without a prize claim (a lost reply would lose its prizes)");
        j.claim.clear();
      }
    }
    claim = j.claim;
    ack = j.ack;
  }
  inFlight_ = true;
  return true;
}

void PrizeClaims::Failed() { inFlight_ = false; }

void PrizeClaims::Credit(DataManager& data, const std::string& claim, VXUser reply,
                         const std::function<void(const VXUser&)>& apply) {
  inFlight_ = false;
  Journal j = Load();
  auto noMoney = [&reply] { reply.coindprize = reply.diamonddprize = reply.coinwprize = reply.diamondwprize = 0; };
  float add1 = 0, add2 = 0;
  PrizeTotals(reply, add1, add2);
  if (claim.empty()) {
    // No claim could be kept: the service reported each prize once; credit and save.
    if (apply) apply(reply);
    if (add1 > 0 || add2 > 0) data.saveSafe();
    return;
  }
  if (j.claim != claim || j.credited) {
    // A claim already credited (or not this journal's): the standing only.
    noMoney();
    if (apply) apply(reply);
    return;
  }
  if (add1 <= 0 && add2 <= 0) {
    if (apply) apply(reply);
    Save(Acknowledged(claim));
    return;
  }
  SafeData& safe = data.safeData;
  Journal credited{.claim = claim,
                   .ack = j.ack,
                   .credited = true,
                   .base1 = safe.coin1,
                   .base2 = safe.coin2,
                   .expect1 = safe.coin1 + add1,
                   .expect2 = safe.coin2 + add2};
  if (!Save(credited)) {
    // Crediting now without the journal could credit the repeated claim a second time.
    noMoney();
    if (apply) apply(reply);
    return;
  }
  if (faultHook) faultHook("journalled");
  if (apply) apply(reply);
  if (faultHook) faultHook("applied");
  if (safe.coin1 != credited.expect1 || safe.coin2 != credited.expect2)
    KLOG_WARN("online: prize claim %s credited %g/%g, expected %g/%g", claim.c_str(), double(safe.coin1),
              double(safe.coin2), double(credited.expect1), double(credited.expect2));
  // The safe record at once: the service has marked the prizes paid.
  if (!data.saveSafe()) return;  // journal stays credited; Settle saves and acknowledges later
  if (faultHook) faultHook("saved");
  Save(Acknowledged(claim));
}
