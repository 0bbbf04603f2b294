#include "career/prizes.h"

#include <nlohmann/json.hpp>

namespace kelvo::career {

BoardPrize RacePrize(const VXUser& u) { return {u.coindprize >= 1, u.coindprize, u.diamonddprize, u.lastdrank}; }
BoardPrize SeasonPrize(const VXUser& u) { return {u.coinwprize >= 1, u.coinwprize, u.diamondwprize, u.lastwrank}; }

CoinTotals PrizeTotals(const VXUser& u) {
  CoinTotals t;
  for (const BoardPrize& p : {RacePrize(u), SeasonPrize(u)}) {
    if (!p.paid) continue;
    t.coin1 += float(p.coins);
    t.coin2 += float(p.diamonds);
  }
  return t;
}

void CreditPrizeMoney(SafeData& safe, const VXUser& u) {
  // Board by board, as the prizes are shown: the float sums stay those of every earlier game.
  for (const BoardPrize& p : {RacePrize(u), SeasonPrize(u)}) {
    if (!p.paid) continue;
    safe.coin1 += float(p.coins);
    safe.coin2 += float(p.diamonds);
  }
}

void ApplyPrizeCars(World& world, const VXUser& u) {
  SafeData& safe = world.safe;
  auto prizeCar = [&](int32_t car, bool owned) {
    if (car < 0 || car >= int32_t(safe.ownedCars.size())) return;
    safe.ownedCars[size_t(car)] = owned;
    safe.ownedColors.set(car, 0, owned);
    if (!owned && world.player.selectedCar == car) {
      world.player.selectedCar = 0;
      world.player.selectedColor = 0;
      world.saves.SavePlayer();
    }
  };
  prizeCar(world.prizeCar1, u.topd1 >= 1);
  prizeCar(world.prizeCar2, u.topw1 >= 1);
}

// ---- the journal ----

namespace {

// The journal once `claim` is credited and saved: the next getprize acknowledges it.
PrizeJournal Acknowledged(const std::string& claim) {
  PrizeJournal j;
  j.ack = claim;
  return j;
}

void ZeroMoney(VXUser& u) { u.coindprize = u.diamonddprize = u.coinwprize = u.diamondwprize = 0; }

}  // namespace

PrizeJournal JournalFile::Load() {
  PrizeJournal j;
  lastRead_ = Read::Missing;
  if (path_.empty()) return j;
  std::vector<uint8_t> plain;
  const SecretRead read = ReadSecretFile(path_, settings_, plain);
  if (read == SecretRead::Missing) return j;
  nlohmann::json doc =
      read == SecretRead::Unreadable ? nlohmann::json() : nlohmann::json::parse(plain.begin(), plain.end(), nullptr, false);
  if (!doc.is_object()) {
    lastRead_ = Read::Unreadable;
    return j;
  }
  if (read == SecretRead::BuiltIn) WriteSecretFile(path_, plain, settings_);  // to the configured cipher
  lastRead_ = Read::Read;
  // A field of the wrong type reads as absent, like the rest of a damaged file would.
  auto field = [&doc](const char* key, auto fallback) {
    auto it = doc.find(key);
    using T = decltype(fallback);
    if (it == doc.end()) return fallback;
    if constexpr (std::is_same_v<T, bool>) return it->is_boolean() ? it->get<bool>() : fallback;
    else if constexpr (std::is_same_v<T, float>) return it->is_number() ? it->get<float>() : fallback;
    else return it->is_string() ? it->get<std::string>() : fallback;
  };
  j.claim = field("claim", std::string());
  j.ack = field("ack", std::string());
  j.credited = field("credited", false);
  j.base1 = field("base1", 0.0f);
  j.base2 = field("base2", 0.0f);
  j.expect1 = field("expect1", 0.0f);
  j.expect2 = field("expect2", 0.0f);
  return j;
}

bool JournalFile::Save(const PrizeJournal& j) {
  if (path_.empty()) return false;
  nlohmann::json doc = {{"claim", j.claim}, {"ack", j.ack},         {"credited", j.credited},
                        {"base1", j.base1}, {"base2", j.base2},     {"expect1", j.expect1},
                        {"expect2", j.expect2}};
  const std::string text = doc.dump();
  const std::vector<uint8_t> plain(text.begin(), text.end());
  return WriteSecretFile(path_, plain, settings_);
}

Settled SettleClaim(World& world, JournalStore& journal) {
  const PrizeJournal j = journal.Load();
  if (!j.credited) return Settled::Nothing;
  SafeData& safe = world.safe;
  Settled settled;
  if (safe.coin1 == j.base1 && safe.coin2 == j.base2) {
    // The game stopped before "saf.dat" held the prizes.
    safe.coin1 = j.expect1;
    safe.coin2 = j.expect2;
    if (!world.saves.SaveSafe()) return Settled::NotSaved;
    settled = Settled::CreditedAgain;
  } else if (safe.coin1 == j.expect1 && safe.coin2 == j.expect2) {
    // Held in memory at least: the save must succeed before the claim is acknowledged.
    if (!world.saves.SaveSafe()) return Settled::NotSaved;
    settled = Settled::InSave;
  } else {
    // Later saves of this process carried the credit further (coins spent or earned since).
    settled = Settled::MovedOn;
  }
  journal.Save(Acknowledged(j.claim));
  return settled;
}

ClaimToSend BeginClaim(World& world, JournalStore& journal, const std::function<std::string()>& newId) {
  const Settled settled = SettleClaim(world, journal);
  PrizeJournal j = journal.Load();
  if (j.credited) {
    // Credited but not yet saved: the claim is sent again for the standing, and its prizes
    // will not be credited twice.
    return {j.claim, "", settled};
  }
  if (j.claim.empty()) {
    j.claim = newId();
    if (!journal.Save(j)) j.claim.clear();
  }
  return {j.claim, j.ack, settled};
}

Credited CreditClaim(World& world, JournalStore& journal, const std::string& claim, VXUser reply,
                     const std::function<void(const VXUser&)>& apply, const std::function<void(const char*)>& stage) {
  auto applyReply = [&] {
    if (apply) apply(reply);
  };
  const CoinTotals add = PrizeTotals(reply);
  if (claim.empty()) {
    // No claim could be kept: the service reported each prize once; credit and save.
    applyReply();
    if (add.coin1 > 0 || add.coin2 > 0) world.saves.SaveSafe();
    return Credited::Unclaimed;
  }
  const PrizeJournal j = journal.Load();
  if (j.claim != claim || j.credited) {
    ZeroMoney(reply);
    applyReply();
    return Credited::StandingOnly;
  }
  if (add.coin1 <= 0 && add.coin2 <= 0) {
    applyReply();
    journal.Save(Acknowledged(claim));
    return Credited::NoPrize;
  }
  SafeData& safe = world.safe;
  const PrizeJournal credited{.claim = claim,
                              .ack = j.ack,
                              .credited = true,
                              .base1 = safe.coin1,
                              .base2 = safe.coin2,
                              .expect1 = safe.coin1 + add.coin1,
                              .expect2 = safe.coin2 + add.coin2};
  if (!journal.Save(credited)) {
    // Crediting now without the journal could credit the repeated claim a second time.
    ZeroMoney(reply);
    applyReply();
    return Credited::Unjournalled;
  }
  if (stage) stage("journalled");
  applyReply();
  if (stage) stage("applied");
  const bool asExpected = safe.coin1 == credited.expect1 && safe.coin2 == credited.expect2;
  // The safe record at once: the service has marked the prizes paid.
  if (!world.saves.SaveSafe()) return Credited::NotSaved;
  if (stage) stage("saved");
  journal.Save(Acknowledged(claim));
  return asExpected ? Credited::Saved : Credited::Unexpected;
}

}  // namespace kelvo::career
