// The PostgreSQL storage: writers of several nodes run at once, so what must not interleave
// is locked explicitly (rows FOR NO KEY UPDATE, advisory locks for what has no row), and
// the posted order is a sequence.
//
// Lock order, the same for every transaction so that none waits in a circle: a race
// period's advisory lock (posts shared, the rollover exclusive, periods ascending) before
// any row; then the player's row, then board rows. Player rows are locked FOR NO KEY
// UPDATE, which the rollover's foreign-key checks (results, prizes and season points of a
// player) do not wait on.
#include "service/storage.h"

namespace kelvo::service {
namespace {

constexpr int64_t kPeriodLockClass = 0x6b70;     // advisory locks (two keys): one per race period
constexpr int64_t kSkeletonLockClass = 0x6b6e;   // advisory locks (two keys) of look-alike names
constexpr char kNowMillis[] = "CAST(floor(extract(epoch FROM clock_timestamp()) * 1000) AS BIGINT)";

int64_t PeriodKey(int64_t period) { return static_cast<int32_t>(static_cast<uint32_t>(period)); }

class PostgresStorage final : public Storage {
 public:
  explicit PostgresStorage(int lock_wait_ms) : lock_wait_(std::to_string(lock_wait_ms)) {}

  bool lookAlikeTaken(Connection& c, const NameSkeletons& s, int64_t self_id) override {
    // The skeletons are locked for the transaction first, so two look-alike names
    // registered at the same moment cannot both pass. FNV-1a, the same on every node.
    auto key = [](const std::string& text) {
      uint64_t h = 1469598103934665603ull;
      for (unsigned char ch : text) h = (h ^ ch) * 1099511628211ull;
      return static_cast<int64_t>(static_cast<int32_t>(h ^ (h >> 32)));
    };
    int64_t a = key(s.folded), b = key(s.cased);
    if (a > b) std::swap(a, b);  // one order for every taker
    c.run("SELECT COUNT(*) FROM (SELECT pg_advisory_xact_lock(CAST(? AS INTEGER), CAST(? AS INTEGER)), "
          "pg_advisory_xact_lock(CAST(? AS INTEGER), CAST(? AS INTEGER))) AS l",
          {kSkeletonLockClass, a, kSkeletonLockClass, b});
    return Storage::lookAlikeTaken(c, s, self_id);
  }

  int64_t countHitAlone(Connection& c, const std::string& bucket, int64_t window_start) override {
    return countHit(c, bucket, window_start);  // one statement is its own transaction
  }

  PostSlot openPost(Connection& c, int64_t period, const std::string& name_key, std::optional<int64_t> now) override {
    return open(c, period, "name_key = ?", name_key, now);
  }
  PostSlot openPostOf(Connection& c, int64_t period, int64_t player_id, std::optional<int64_t> now) override {
    return open(c, period, "id = ?", player_id, now);
  }

  int64_t databaseMillis(Connection& c) override {
    return c.run(std::string("SELECT ") + kNowMillis).rows.at(0).at(0).asInt();
  }

  RolloverState lockRollover(Connection& c, std::optional<int64_t> now) override {
    // The state row orders the rollovers of several nodes; a second one sees the periods
    // already closed.
    SqlResult state = c.run(std::string("SELECT race_closed, season_closed, COALESCE(CAST(? AS BIGINT), ") +
                                kNowMillis + " / 1000) FROM service_state WHERE id = 1 FOR NO KEY UPDATE",
                            {now ? SqlParam(*now) : SqlParam()});
    const SqlRow& row = state.rows.at(0);
    return RolloverState{row.at(0).asInt(), row.at(1).asInt(), row.at(2).asInt()};
  }

  void lockPeriodForClose(Connection& c, int64_t period) override {
    c.run("SELECT COUNT(*) FROM (SELECT pg_advisory_xact_lock(CAST(? AS INTEGER), CAST(? AS INTEGER))) AS l",
          {kPeriodLockClass, PeriodKey(period)});
  }

 protected:
  int64_t nextSeq(Connection& c) override { return c.run("SELECT nextval('post_seq')").rows.at(0).at(0).asInt(); }
  std::string seqExpression(Connection&, std::vector<SqlParam>&) override { return "nextval('post_seq')"; }
  const char* forUpdate() const override { return " FOR NO KEY UPDATE"; }
  const char* skipLocked() const override { return " FOR UPDATE SKIP LOCKED"; }
  int64_t treeShards() const override { return 8; }

 private:
  PostSlot open(Connection& c, int64_t period, const std::string& player_where, SqlParam player,
                std::optional<int64_t> now) {
    // One exchange: the bound on lock waits, the period's lock (shared: costs no row
    // write), then the time and the rows, read once the lock is held.
    std::vector<SqlStatement> reads;
    reads.push_back({"SELECT set_config('lock_timeout', ?, true)", {lock_wait_}});
    reads.push_back({"SELECT COUNT(*) FROM (SELECT pg_advisory_xact_lock_shared(CAST(? AS INTEGER), "
                     "CAST(? AS INTEGER))) AS l",
                     {kPeriodLockClass, PeriodKey(period)}});
    reads.push_back({std::string("SELECT COALESCE(CAST(? AS BIGINT), ") + kNowMillis +
                         " / 1000), race_closed FROM service_state WHERE id = 1",
                     {now ? SqlParam(*now) : SqlParam()}});
    reads.push_back({"SELECT id, name, token_hash FROM players WHERE " + player_where + " FOR NO KEY UPDATE", {player}});
    reads.push_back({"SELECT score FROM race_scores WHERE period = ? AND player_id = "
                     "(SELECT id FROM players WHERE " + player_where + ") FOR NO KEY UPDATE",
                     {period, player}});
    std::vector<SqlResult> got = c.runBatch(reads);
    PostSlot slot;
    slot.now = got[2].rows.at(0).at(0).asInt();
    slot.race_closed = got[2].rows.at(0).at(1).asInt();
    if (!got[3].rows.empty())
      slot.player = StoredPlayer{got[3].rows[0][0].asInt(), got[3].rows[0][1].asText(), got[3].rows[0][2].asText()};
    if (!got[4].rows.empty()) slot.best = got[4].rows[0][0].asInt();
    return slot;
  }

  std::string lock_wait_;
};

}  // namespace

std::unique_ptr<Storage> MakePostgresStorage(int lock_wait_ms) {
  return std::make_unique<PostgresStorage>(lock_wait_ms);
}

}  // namespace kelvo::service
