// The SQLite storage: one writer at a time (BEGIN IMMEDIATE behind the process's writer
// queue), so a write transaction needs no row locks, and the posted order is a counter row.
#include "service/storage.h"

namespace kelvo::service {
namespace {

class SqliteStorage final : public Storage {
 public:
  int64_t countHitAlone(Connection& c, const std::string& bucket, int64_t window_start) override {
    // A transaction of its own, so that it queues with the other writers instead of
    // polling for the lock.
    int64_t hits = 0;
    WithTransaction(c, Transaction::Mode::Write, [&](Connection& t) { hits = countHit(t, bucket, window_start); });
    return hits;
  }

  PostSlot openPost(Connection& c, int64_t period, int64_t player_id) override {
    // Writers are serial: nothing can close the period while this transaction is open.
    PostSlot slot;
    slot.race_closed = c.run("SELECT race_closed FROM service_state WHERE id = 1").rows.at(0).at(0).asInt();
    slot.best = lockedBest(c, period, player_id);
    return slot;
  }

  RolloverState lockRollover(Connection& c) override {
    SqlResult state = c.run("SELECT race_closed, season_closed FROM service_state WHERE id = 1");
    return RolloverState{state.rows.at(0).at(0).asInt(), state.rows.at(0).at(1).asInt()};
  }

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
};

}  // namespace

std::unique_ptr<Storage> MakeSqliteStorage() { return std::make_unique<SqliteStorage>(); }

}  // namespace kelvo::service
