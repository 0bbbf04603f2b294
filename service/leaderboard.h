// The leaderboard: the 14 selectors of the game's protocol over the storage (storage.h),
// the rollover that closes race periods and seasons (rollover.h) and the operators'
// commands (leaderboard_admin.cpp).
//
// Every selector answers one JSON object {"c":..,"m":..,"d":..}; a refusal is c 0 with a
// message for the player, never an HTTP error, because the game shows HTTP errors only as
// transport text. No state is kept between requests beyond caches the database can
// rebuild, so several service nodes can share one PostgreSQL.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <climits>

#include "data/vx_protocol.h"
#include "service/calendar.h"
#include "service/db.h"
#include "service/form.h"
#include "service/replicas.h"
#include "service/rollover.h"
#include "service/run_geometry.h"
#include "service/run_verify.h"
#include "service/settings.h"
#include "service/storage.h"

namespace kelvo {
struct VXUser;
}

namespace kelvo::service {

using vx::kNetworkVersion;

struct Reply {
  std::string body;  // JSON text
  int32_t code = 0;  // the reply's `c`
  std::string message;
  bool db_failure = false;  // the database failed (answered busy), not a refusal of the player
};

// A short label for a refusal's message (metrics and the refusal summaries).
std::string RefusalReason(const std::string& message);

class Leaderboard {
 public:
  Leaderboard(ConnectionPool& pool, const ServiceSettings& settings, const Clock& clock);

  // One form post to the service script. `selector` is the value of "req" in the query;
  // `client` the caller's address (rate limits); `request_id` goes to the prize ledger.
  // Never throws: storage failures become a c 0 reply.
  Reply handle(std::string_view selector, std::string_view body, const std::string& client,
               const std::string& request_id);

  // The period ends (see Rollover): run() closes what has ended now.
  bool rollover() { return rollover_.run(); }
  Rollover& periodEnds() { return rollover_; }
  // Called (from a request, without waiting) when this node notices a period end it has
  // not seen closed: wakes the background work.
  std::function<void()> period_end_nudge;

  // Runs refused since start-up, by problem (metrics): at the post, by this node's verifier,
  // or as late by this node's period ends.
  uint64_t runsRefused(RunProblem p) const {
    return runs_refused_[static_cast<size_t>(p)].load() +
           (p == RunProblem::CheckLate ? rollover_.stats().late_runs.load() : 0);
  }

  // Under run_check "redrive": takes one run waiting for its check (posted to any node),
  // drives it again and moves it to its board, or to the refused runs with its reason (the
  // player's earlier best stays). A check the worker could not make is tried again later,
  // a few times. Returns false when no run was waiting. Throws on a storage failure (the
  // run stays waiting; another verifier takes it once this one's claim runs out).
  bool checkPendingRun();
  // Runs waiting or being checked, as this node's verifier last counted them (metrics).
  int64_t pendingRuns() const { return pending_runs_.load(); }
  // Called once a post stored a pending run (wakes this node's verifiers).
  std::function<void()> pending_posted;
  // The circuits whose runs get the path checks.
  const std::map<int32_t, CircuitGeometry>& circuitGeometry() const { return circuits_; }
  // The re-driving check of posted runs (run_check "redrive"), or null.
  const RunVerifier* verifier() const { return verifier_.get(); }

  // Wrong tokens presented since start-up (metrics).
  uint64_t wrongTokens() const { return wrong_tokens_.load(); }
  // Requests answered busy because the database failed (metrics).
  uint64_t dbErrors() const { return db_errors_.load(); }

  // Sends the reads that may be a little stale to these standbys (null: none); safe while
  // requests run (a reload), reads in flight finish on the standbys they had.
  void useReplicas(std::shared_ptr<ReadReplicas> replicas);
  std::shared_ptr<ReadReplicas> replicas() const { return replicas_.load(); }
  // Reads answered by a standby, and by the primary because the player wrote lately or no
  // standby was fit (metrics).
  struct ReadCounts {
    std::atomic<uint64_t> replica{0}, own_write{0}, no_replica{0};
  };
  const ReadCounts& reads() const { return reads_; }

  // Largest request body the service reads (the record field dominates).
  size_t maxBodyBytes() const;

  // Tests: called inside getprize's transaction once the owed prizes are marked paid (and
  // bound to the request's claim); a throw there stands for a node dying mid-request.
  std::function<void()> getprize_fault;
  // Tests: called in postscore after the run is checked, before its write transaction
  // (a rollover may close the period there).
  std::function<void()> postscore_before_write;

  // Operators (kelvo-service admin). Each change is logged with `reason` in admin_log;
  // false with `out` saying why when there is nothing to do.
  bool adminRemoveScore(const std::string& name, const std::string& reason, std::string& out);
  bool adminResetToken(const std::string& name, const std::string& reason, std::string& out);
  bool adminLedger(const std::string& name, std::string& out);
  std::string adminRefusedRuns(int64_t since_s);
  bool adminClosePeriod(bool season, const std::string& reason, std::string& out);

 private:
  using Player = StoredPlayer;
  struct Request;

  Reply dispatch(Request& r);
  Reply getUserInfo(Request& r);
  Reply postUser(Request& r);
  Reply updateUser(Request& r);
  Reply postScore(Request& r);
  Reply getLocalTable(Request& r, bool season, bool friends);
  Reply getRecord(Request& r);
  Reply getCircuit(Request& r);
  Reply getPrize(Request& r);
  Reply delPrize(Request& r);
  Reply changeFriend(Request& r, bool add);

  bool findPlayer(Connection& conn, std::string_view name, Player& out, bool lock);
  // The opening of every operator's command on one player: one transaction (a write one for a
  // `change`, the player locked), the player found by name or "no player named ..." in `out`
  // and false; else what `act` returns.
  bool adminOnPlayer(const std::string& name, bool change, std::string& out,
                     const std::function<bool(Connection&, const Player&)>& act);
  // Checks the name's token; on failure fills `refusal`.
  bool authorize(Connection& conn, Request& r, std::optional<Player> found, Player& out, Reply& refusal);
  // Runs `work` in a write transaction for the player the request names, once the token
  // matches; `work` gives the reply. A refusal from `work` comes before any write.
  // `limit` (with `action` naming it) caps the player's own requests of this kind.
  // `find` replaces the lookup of the player (locked) when the request reads it otherwise.
  Reply asPlayer(Request& r, const std::function<Reply(Connection&, const Player&)>& work,
                 const char* action = nullptr, const RateLimit* limit = nullptr,
                 const std::function<std::optional<Player>(Connection&)>& find = nullptr);
  // One more hit in `bucket`'s current window of `limit`; returns the hits (0 when off).
  int64_t countHit(Connection& c, const std::string& bucket, const RateLimit& limit);
  bool allowRate(Connection& conn, const char* action, const RateLimit& limit, const std::string& client);
  void recordRefusedRun(Request& r, int32_t circuit, int32_t score, RunProblem problem);
  // What the post's touch timeline shows before it is driven (run_check "redrive").
  RunProblem precheckTimeline(Request& r, int32_t circuit, int32_t car, int32_t color);
  // The end of a checked run: onto its board when `problem` is None and it is still the
  // player's best, else to the refused runs; nothing when the run was not ours any more.
  void finishPendingRun(const PendingRun& run, RunProblem problem);
  void fillStanding(Connection& conn, const Player& p, int64_t now, VXUser& u);
  // Runs `work` in a read transaction that may see a slightly stale database: on a fit
  // standby unless the player named (`name`) wrote through this node lately; on the
  // primary otherwise, or when the standby fails. `work` may run twice.
  void readMaybeStale(const std::string& name, const std::function<void(Connection&)>& work);
  // The player named wrote: their next reads go to the primary for a while.
  void wrote(const std::string& name);

  ConnectionPool& pool_;
  std::unique_ptr<Storage> store_;
  const ServiceSettings& settings_;
  const Clock& clock_;
  const bool database_time_;  // periods decided by the database's clock
  Calendar calendar_;
  Rollover rollover_;
  FieldLimits limits_;
  std::atomic<uint64_t> wrong_tokens_{0};
  std::atomic<uint64_t> db_errors_{0};
  std::map<int32_t, CircuitGeometry> circuits_;
  std::unique_ptr<RunVerifier> verifier_;
  std::array<std::atomic<uint64_t>, kRunProblemCount> runs_refused_{};
  std::atomic<std::shared_ptr<ReadReplicas>> replicas_;
  RecentWriters writers_;
  ReadCounts reads_;
  std::atomic<int64_t> pending_runs_{0};
};

}  // namespace kelvo::service
