// The operators' commands on the leaderboard (kelvo-service admin): each change is logged
// with its reason in admin_log.
#include "engine/core/log.h"
#include "service/leaderboard.h"

namespace kelvo::service {

bool Leaderboard::adminOnPlayer(const std::string& name, bool change, std::string& out,
                                const std::function<bool(Connection&, const Player&)>& act) {
  auto conn = pool_.acquire();
  bool ok = false;
  WithTransaction(*conn, change ? Transaction::Mode::Write : Transaction::Mode::Read, [&](Connection& c) {
    out.clear();
    Player p;
    ok = findPlayer(c, name, p, change);
    if (!ok) {
      out = "no player named '" + name + "'\n";
      return;
    }
    ok = act(c, p);
  });
  return ok;
}

bool Leaderboard::adminRemoveScore(const std::string& name, const std::string& reason, std::string& out) {
  const int64_t now = clock_.nowSeconds();
  const int64_t period = calendar_.raceIndex(now);
  const bool ok = adminOnPlayer(name, true, out, [&](Connection& c, const Player& p) {
    std::optional<int64_t> score = store_->lockedBest(c, period, p.id);
    if (!score) {
      out = p.name + " has no score on the running race board (period " + std::to_string(period) + ")\n";
      return false;
    }
    store_->removeScore(c, period, p.id, *score);
    const std::string detail = "race period " + std::to_string(period) + ", score " + std::to_string(*score) + " ms";
    store_->logAdmin(c, now, "remove-score", p.id, p.name, reason, detail);
    out = "removed " + p.name + "'s score and run: " + detail + "\n";
    return true;
  });
  if (ok) KLOG_INFO("admin: %s", out.c_str());
  return ok;
}

bool Leaderboard::adminResetToken(const std::string& name, const std::string& reason, std::string& out) {
  const int64_t now = clock_.nowSeconds();
  return adminOnPlayer(name, true, out, [&](Connection& c, const Player& p) {
    store_->setTokenHash(c, p.id, std::string());
    store_->logAdmin(c, now, "reset-token", p.id, p.name, reason, "");
    out = "reset " + p.name + "'s token: the next registration of the name takes it\n";
    return true;
  });
}

bool Leaderboard::adminLedger(const std::string& name, std::string& out) {
  return adminOnPlayer(name, false, out, [&](Connection& c, const Player& p) {
    auto board = [](const PrizeRow& r) { return r.board == static_cast<int>(BoardKind::Season) ? "season" : "race"; };
    auto figures = [](const PrizeRow& r) {
      return std::to_string(r.period) + " " + std::to_string(r.place) + " " + std::to_string(r.coin1) + " " +
             std::to_string(r.coin2) + " " + std::to_string(r.at);
    };
    out = "prizes of " + p.name + "\nstatus board period rank coin1 coin2 when request\n";
    for (const PrizeRow& r : store_->paidPrizes(c, p.id))
      out += std::string("paid ") + board(r) + " " + figures(r) + " " + r.request_id + "\n";
    for (const PrizeRow& r : store_->unpaidPrizes(c, p.id))
      out += std::string(r.status == 0 ? "owed" : "dropped") + " " + board(r) + " " + figures(r) + " -\n";
    return true;
  });
}

std::string Leaderboard::adminRefusedRuns(int64_t since_s) {
  const int64_t from = clock_.nowSeconds() - since_s;
  auto conn = pool_.acquire();
  std::string out;
  WithTransaction(*conn, Transaction::Mode::Read, [&](Connection& c) {
    out = "refused runs since " + std::to_string(from) + "\nreason count\n";
    for (const auto& [reason, n] : store_->refusedRunCounts(c, from)) out += reason + " " + std::to_string(n) + "\n";
    out += "latest: when name client circuit score reason\n";
    for (const RefusedRunRow& r : store_->latestRefusedRuns(c, from, 20))
      out += std::to_string(r.at) + " " + r.player_name + " " + r.client + " " + std::to_string(r.circuit) + " " +
             std::to_string(r.score) + " " + r.reason + "\n";
  });
  return out;
}

bool Leaderboard::adminClosePeriod(bool season, const std::string& reason, std::string& out) {
  const bool closed = rollover_.closeOpen(season, out);
  if (closed) {
    auto conn = pool_.acquire();
    WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) {
      store_->logAdmin(c, clock_.nowSeconds(), season ? "close-season" : "close-period", 0, "", reason, out);
    });
  }
  return closed;
}

}  // namespace kelvo::service
