// The SQLite storage: one writer at a time (BEGIN IMMEDIATE behind the process's writer
// queue), so a write transaction needs no row locks and nothing can close a period while
// a post is written; the posted order is a counter row. One node: the database's time is
// the machine's.
#include "service/storage.h"

namespace kelvo::service {
namespace {

constexpr char kNowMillis[] = "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)";

class SqliteStorage final : public Storage {
 public:
  int64_t countHitAlone(Connection& c, const std::string& bucket, int64_t window_start) override {
    // A transaction of its own, so that it queues with the other writers instead of
    // polling for the lock.
    int64_t hits = 0;
    WithTransaction(c, Transaction::Mode::Write, [&](Connection& t) { hits = countHit(t, bucket, window_start); });
    return hits;
  }

  PostSlot openPost(Connection& c, int64_t period, const std::string& name_key, std::optional<int64_t> now) override {
    PostSlot slot;
    slot.now = now ? *now : databaseMillis(c) / 1000;
    slot.race_closed = closedPeriods(c).race_closed;
    slot.player = findPlayer(c, name_key, true);
    if (slot.player) slot.best = lockedBest(c, period, slot.player->id);
    return slot;
  }
  PostSlot openPostOf(Connection& c, int64_t period, int64_t player_id, std::optional<int64_t> now) override {
    PostSlot slot;
    slot.now = now ? *now : databaseMillis(c) / 1000;
    slot.race_closed = closedPeriods(c).race_closed;
    SqlResult p = c.run("SELECT id, name, token_hash FROM players WHERE id = ?", {player_id});
    if (!p.rows.empty()) {
      slot.player = StoredPlayer{p.rows[0][0].asInt(), p.rows[0][1].asText(), p.rows[0][2].asText()};
      slot.best = lockedBest(c, period, player_id);
    }
    return slot;
  }

  int64_t databaseMillis(Connection& c) override {
    return c.run(std::string("SELECT ") + kNowMillis).rows.at(0).at(0).asInt();
  }

  RolloverState lockRollover(Connection& c, std::optional<int64_t> now) override {
    RolloverState state = closedPeriods(c);
    state.now = now ? *now : databaseMillis(c) / 1000;
    return state;
  }

  void lockPeriodForClose(Connection&, int64_t) override {}

 protected:
  int64_t nextSeq(Connection& c) override {
    return c.run("UPDATE service_state SET post_seq = post_seq + 1 WHERE id = 1 RETURNING post_seq")
        .rows.at(0)
        .at(0)
        .asInt();
  }
  std::string seqExpression(Connection& c, std::vector<SqlParam>& params) override {
    params.emplace_back(nextSeq(c));
    return "?";
  }
  const char* forUpdate() const override { return ""; }
  const char* skipLocked() const override { return ""; }
};

}  // namespace

std::unique_ptr<Storage> MakeSqliteStorage() { return std::make_unique<SqliteStorage>(); }

}  // namespace kelvo::service
