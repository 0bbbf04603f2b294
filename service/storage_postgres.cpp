// The PostgreSQL storage: writers of several nodes run at once, so what must not interleave
// is locked explicitly (rows FOR UPDATE, advisory locks for what has no row), and the
// posted order is a sequence.
#include "service/storage.h"

namespace kelvo::service {
namespace {

constexpr int64_t kRolloverLock = 0x6b656c766f;  // advisory lock: a rollover alone, posts shared
constexpr int64_t kSkeletonLockClass = 0x6b6e;   // advisory locks (two keys) of look-alike names

class PostgresStorage final : public Storage {
 public:
  bool lookAlikeTaken(Connection& c, const NameSkeletons& s, int64_t self_id) override {
    // The skeletons are locked for the transaction first, so two look-alike names
    // registered at the same moment cannot both pass. FNV-1a, the same on every node; the
    // two-key advisory space is apart from the one-key locks.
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

  PostSlot openPost(Connection& c, int64_t period, int64_t player_id) override {
    // A shared hold of the rollover's lock (an advisory lock, which costs no row write):
    // the lock, the closed period and the stored best go to the server in one exchange.
    std::vector<SqlStatement> reads;
    reads.push_back({"SELECT COUNT(*) FROM (SELECT pg_advisory_xact_lock_shared(?)) AS l", {kRolloverLock}});
    reads.push_back({"SELECT race_closed FROM service_state WHERE id = 1", {}});
    reads.push_back({"SELECT score FROM race_scores WHERE period = ? AND player_id = ? FOR UPDATE", {period, player_id}});
    std::vector<SqlResult> got = c.runBatch(reads);
    PostSlot slot;
    slot.race_closed = got[1].rows.at(0).at(0).asInt();
    if (!got[2].rows.empty()) slot.best = got[2].rows[0][0].asInt();
    return slot;
  }

  RolloverState lockRollover(Connection& c) override {
    // Exclusive against the posts' shared hold; the state row then orders the rollovers of
    // several nodes, and a second one sees the periods already closed.
    c.run("SELECT COUNT(*) FROM (SELECT pg_advisory_xact_lock(?)) AS l", {kRolloverLock});
    SqlResult state = c.run("SELECT race_closed, season_closed FROM service_state WHERE id = 1 FOR UPDATE");
    return RolloverState{state.rows.at(0).at(0).asInt(), state.rows.at(0).at(1).asInt()};
  }

 protected:
  int64_t nextSeq(Connection& c) override { return c.run("SELECT nextval('post_seq')").rows.at(0).at(0).asInt(); }
  std::string seqExpression(Connection&, std::vector<SqlParam>&) override { return "nextval('post_seq')"; }
  const char* forUpdate() const override { return " FOR UPDATE"; }
};

}  // namespace

std::unique_ptr<Storage> MakePostgresStorage() { return std::make_unique<PostgresStorage>(); }

}  // namespace kelvo::service
