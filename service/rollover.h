// The end of race periods and seasons: closing each ended board (results, prizes, season
// points) and pruning old boards. In a cluster one node at a time does this work (a lease
// in the database), in the background, never on a request's path: requests only post to
// the open period, whose lock a rollover never takes.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "service/calendar.h"
#include "service/db.h"
#include "service/settings.h"
#include "service/storage.h"

namespace kelvo::service {

class Rollover {
 public:
  // `database_time`: the periods are decided by the database's clock (else by `clock`).
  Rollover(ConnectionPool& pool, Storage& store, const ServiceSettings& settings, const Calendar& calendar,
           const Clock& clock, bool database_time);

  // Closes every race period and season that has ended, paying prizes, in one transaction.
  // Idempotent: several nodes may run it at once. Returns true when something was closed.
  // Throws on a storage failure (nothing of the rollover is kept then).
  // A period with runs still waiting for their check (run_check "redrive") is settled once
  // they are checked or `redrive_deadline_s` after its end (the runs still waiting then are
  // refused as late); the periods after it, and its season, wait for it.
  bool run() { return settle(std::nullopt); }
  // Removes old boards and expired counters in small transactions, pausing between them,
  // until done or `stop` is set; resumes where it stood after a crash (what is left is
  // simply still old). Returns true when it finished.
  bool prune(const std::atomic<bool>* stop = nullptr);
  // The background step every node runs now and then and at each period boundary: when a
  // period has ended or old boards remain, the node that gets the lease closes and prunes.
  // Returns whether this node did the work. Throws on a storage failure.
  bool tick(const std::atomic<bool>* stop = nullptr);
  // Ends the running race period now (and with `season` the running season too), with the
  // prizes its end would pay, after closing whatever had ended; posts to it are refused from
  // then on. Runs waiting for their check are waited for, `redrive_deadline_s` at most.
  // For support and tests. False with `out` saying why when it was closed already.
  bool closeOpen(bool season, std::string& out);
  // Whether this node has seen a period end that it has not seen closed (cheap, no I/O).
  bool behind() const;

  // This node's name in the lease table.
  const std::string& holder() const { return holder_; }

  // Tests: called inside the rollover transaction after each race period is closed, with
  // its locks held; a throw there stands for a crash in the middle of a rollover.
  std::function<void(int64_t race_period)> fault;

  struct Stats {
    std::atomic<uint64_t> runs{0}, failures{0}, prunes{0};
    std::atomic<int64_t> last_run_ms{0}, last_prune_ms{0};
    std::atomic<uint64_t> pruned_rows{0};
    std::atomic<uint64_t> late_runs{0};  // runs refused as unchecked when their period was settled
  };
  const Stats& stats() const { return stats_; }

 private:
  // `through`: periods up to it are settled whatever still waits for its check.
  bool settle(std::optional<int64_t> through);
  void closeRacePeriod(Connection& c, int64_t period, int64_t now, std::string& log, uint64_t& late);
  void closeSeason(Connection& c, int64_t season, int64_t now, std::string& log);
  void award(Connection& c, BoardKind kind, int64_t period, int64_t player, int64_t rank,
             const std::vector<PrizeBracket>& brackets, int64_t now);
  bool renewLease(Connection& c);

  ConnectionPool& pool_;
  Storage& store_;
  const ServiceSettings& settings_;
  const Calendar& calendar_;
  const Clock& clock_;
  const bool database_time_;
  const std::string holder_;
  std::atomic<int64_t> seen_race_closed_{INT64_MIN};
  std::atomic<int64_t> seen_season_closed_{INT64_MIN};
  // The period held back for its runs' checks, and when its deadline passes (Unix s).
  std::atomic<int64_t> held_race_{INT64_MAX};
  std::atomic<int64_t> held_until_{INT64_MIN};
  Stats stats_;
};

}  // namespace kelvo::service
