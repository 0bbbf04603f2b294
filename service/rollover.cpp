#include "service/rollover.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "data/vx_tables.h"
#include "engine/core/log.h"

namespace kelvo::service {
namespace {

constexpr char kLease[] = "periods";
constexpr int64_t kKeepRefusedRunsS = 30 * 86400;  // refused runs listed for operators
constexpr int64_t kPruneBatch = 1000;
// Between two prune batches: the prune yields the database to the requests.
constexpr auto kPrunePause = std::chrono::milliseconds(20);

const PrizeBracket* BracketFor(const std::vector<PrizeBracket>& brackets, int64_t rank) {
  for (const PrizeBracket& b : brackets)
    if (rank >= b.first_rank && rank <= b.last_rank) return &b;
  return nullptr;
}

int32_t LastRank(const std::vector<PrizeBracket>& brackets) {
  int32_t last = 100;  // medals reach the top 100
  for (const PrizeBracket& b : brackets) last = std::max(last, b.last_rank);
  return last;
}

std::string NewHolder() {
  char host[128] = {};
  gethostname(host, sizeof host - 1);
  std::random_device rd;
  return std::string(host) + ":" + std::to_string(getpid()) + ":" + std::to_string(rd() % 100000);
}

int64_t MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Rollover::Rollover(ConnectionPool& pool, Storage& store, const ServiceSettings& settings, const Calendar& calendar,
                   const Clock& clock, bool database_time)
    : pool_(pool),
      store_(store),
      settings_(settings),
      calendar_(calendar),
      clock_(clock),
      database_time_(database_time),
      holder_(NewHolder()) {}

void Rollover::award(Connection& c, BoardKind kind, int64_t period, int64_t player, int64_t rank,
                     const std::vector<PrizeBracket>& brackets, int64_t now) {
  if (rank <= 100) store_.addResult(c, kind, period, player, rank);
  const PrizeBracket* b = BracketFor(brackets, rank);
  if (b && (b->coin1 > 0 || b->coin2 > 0)) store_.addPrize(c, kind, period, player, rank, b->coin1, b->coin2, now);
}

void Rollover::closeRacePeriod(Connection& c, int64_t period, int64_t now, std::string& log, uint64_t& late) {
  store_.lockPeriodForClose(c, period);
  // Only checked runs are on the board; what still waits comes too late for it.
  if (const int64_t n = store_.refusePendingRuns(c, period, "check_late", now); n > 0) {
    late += static_cast<uint64_t>(n);
    log += std::to_string(n) + " unchecked runs of race period " + std::to_string(period) + " refused as late; ";
  }
  const std::vector<int64_t> ranked = store_.rankedRace(c, period, LastRank(settings_.race_prizes));
  const int64_t season = calendar_.seasonOfRace(period);
  for (size_t i = 0; i < ranked.size(); ++i) {
    const int64_t rank = static_cast<int64_t>(i) + 1;
    award(c, BoardKind::Race, period, ranked[i], rank, settings_.race_prizes, now);
    if (rank <= 10) store_.addSeasonPoints(c, season, ranked[i], vx::kSeasonPoints[size_t(rank - 1)]);
  }
  log += "race period " + std::to_string(period) + " closed, " + std::to_string(ranked.size()) +
         " ranked players paid; ";
}

void Rollover::closeSeason(Connection& c, int64_t season, int64_t now, std::string& log) {
  const std::vector<int64_t> ranked = store_.rankedSeason(c, season, LastRank(settings_.season_prizes));
  for (size_t i = 0; i < ranked.size(); ++i)
    award(c, BoardKind::Season, season, ranked[i], static_cast<int64_t>(i) + 1, settings_.season_prizes, now);
  log += "season " + std::to_string(season) + " closed, " + std::to_string(ranked.size()) + " ranked players paid; ";
}

bool Rollover::settle(std::optional<int64_t> through) {
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  std::string log;
  RolloverState done;
  uint64_t late = 0;
  std::optional<int64_t> held;
  auto conn = pool_.acquire();
  try {
    WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) {
      closed = false;
      log.clear();
      late = 0;
      const std::optional<int64_t> local = database_time_ ? std::nullopt : std::optional(clock_.nowSeconds());
      const RolloverState state = store_.lockRollover(c, local);
      const int64_t race_now = calendar_.raceIndex(state.now);
      const int64_t season_now = calendar_.seasonIndex(state.now);
      // The first ended period whose runs still wait for their check within its deadline
      // holds itself and every later period (and their seasons) back.
      const int64_t in_deadline = calendar_.raceIndex(state.now - settings_.redrive_deadline_s);
      held = store_.firstPendingPeriod(c, std::max(state.race_closed + 1, in_deadline), race_now);
      if (held && through && *held <= *through) held.reset();
      const int64_t race_until = held ? *held : race_now;
      const int64_t season_until = held ? std::min(season_now, calendar_.seasonOfRace(*held)) : season_now;
      done = RolloverState{std::max(state.race_closed, race_until - 1), std::max(state.season_closed, season_until - 1),
                           state.now};
      if (state.race_closed >= race_until - 1 && state.season_closed >= season_until - 1) return;
      // Only periods with scores (or runs waiting) need work, however long the service was
      // down. Race periods first: each feeds its season's points, and every race period of
      // an ended season has itself ended.
      for (int64_t from = state.race_closed;;) {
        std::optional<int64_t> next = store_.nextRacePeriodWithScores(c, from, race_until);
        if (!next) break;
        from = *next;
        closeRacePeriod(c, from, state.now, log, late);
        closed = true;
        if (fault) fault(from);
      }
      for (int64_t from = state.season_closed;;) {
        std::optional<int64_t> next = store_.nextSeasonWithPoints(c, from, season_until);
        if (!next) break;
        from = *next;
        closeSeason(c, from, state.now, log);
        closed = true;
      }
      store_.setClosed(c, done);
    });
  } catch (...) {
    stats_.failures++;
    throw;
  }
  // Logged once committed: a retried transaction does not report a period twice.
  if (!log.empty()) KLOG_INFO("rollover: %s%lld ms", log.c_str(), static_cast<long long>(MillisSince(start)));
  held_race_ = held ? *held : INT64_MAX;
  held_until_ = held ? calendar_.raceEnd(*held) + settings_.redrive_deadline_s : INT64_MIN;
  seen_race_closed_ = done.race_closed;
  seen_season_closed_ = done.season_closed;
  stats_.late_runs += late;
  stats_.runs++;
  stats_.last_run_ms = MillisSince(start);
  return closed;
}

bool Rollover::closeOpen(bool season, std::string& out) {
  const int64_t running = calendar_.raceIndex(clock_.nowSeconds());
  {
    // The verifiers of the nodes finish what was posted up to now, within the deadline.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(settings_.redrive_deadline_s);
    auto conn = pool_.acquire();
    for (bool told = false;; told = true) {
      const int64_t waiting = store_.pendingUpTo(*conn, running);
      if (waiting == 0 || std::chrono::steady_clock::now() >= give_up) break;
      if (!told)
        KLOG_INFO("rollover (by an operator): waiting for %lld runs being checked, %d s at most",
                  static_cast<long long>(waiting), settings_.redrive_deadline_s);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  settle(running);
  std::string log;
  bool closed = false;
  uint64_t late = 0;
  auto conn = pool_.acquire();
  WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) {
    log.clear();
    closed = false;
    late = 0;
    const std::optional<int64_t> local = database_time_ ? std::nullopt : std::optional(clock_.nowSeconds());
    RolloverState state = store_.lockRollover(c, local);
    const int64_t race = calendar_.raceIndex(state.now);
    const int64_t season_index = calendar_.seasonIndex(state.now);
    if (state.race_closed < race) {
      closeRacePeriod(c, race, state.now, log, late);
      state.race_closed = race;
      closed = true;
    }
    if (season && state.season_closed < season_index) {
      closeSeason(c, season_index, state.now, log);
      state.season_closed = season_index;
      closed = true;
    }
    if (closed) store_.setClosed(c, state);
  });
  stats_.late_runs += late;
  out = closed ? "closed now: " + log + "\n" : std::string("the running period is closed already\n");
  if (closed) KLOG_INFO("rollover (by an operator): %s", log.c_str());
  return closed;
}

bool Rollover::renewLease(Connection& c) {
  return store_.takeLease(c, kLease, holder_, clock_.nowSeconds(), settings_.period_lease_s);
}

bool Rollover::prune(const std::atomic<bool>* stop) {
  // Old boards and their runs go (results, prizes and the ledger stay), then expired rate
  // windows and old refused runs, each batch a short transaction of its own: posts to the
  // running board never wait behind it, and a kill loses one batch at most.
  const auto start = std::chrono::steady_clock::now();
  const int64_t now = clock_.nowSeconds();
  const int64_t keep_from = calendar_.raceIndex(now) - settings_.keep_closed_periods;
  int64_t longest_window = 0;
  for (const RateLimit* l : RateLimits(settings_)) longest_window = std::max(longest_window, l->window_s.load());
  auto conn = pool_.acquire();
  int64_t removed_total = 0;
  auto batches = [&](const std::function<int64_t(Connection&)>& batch) {
    for (int64_t n = 1, since_renew = 0; n > 0;) {
      if (stop && stop->load()) return false;
      WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) { n = batch(c); });
      removed_total += n;
      stats_.pruned_rows += static_cast<uint64_t>(n);
      if (n > 0) {
        std::this_thread::sleep_for(kPrunePause);
        // Still this node's work: a node that stalled past its lease gives way.
        if (++since_renew >= 50) {
          since_renew = 0;
          if (!renewLease(*conn)) return false;
        }
      }
    }
    return true;
  };
  for (;;) {
    const std::optional<int64_t> period = store_.oldestBoardBefore(*conn, keep_from);
    if (!period) break;
    if (!batches([&](Connection& c) { return store_.pruneScores(c, *period, kPruneBatch); })) return false;
    KLOG_INFO("rollover: board of race period %lld pruned", static_cast<long long>(*period));
  }
  if (!batches([&](Connection& c) { return store_.pruneRankTree(c, keep_from, kPruneBatch); })) return false;
  if (!batches([&](Connection& c) { return store_.pruneRateLimits(c, now - longest_window, kPruneBatch); }))
    return false;
  if (!batches([&](Connection& c) { return store_.pruneRefusedRuns(c, now - kKeepRefusedRunsS, kPruneBatch); }))
    return false;
  stats_.prunes++;
  // The metric tells the last prune that had work; the checks between find nothing.
  if (removed_total > 0) stats_.last_prune_ms = MillisSince(start);
  if (removed_total > 0)
    KLOG_INFO("rollover: pruned %lld rows in %lld ms", static_cast<long long>(removed_total),
              static_cast<long long>(MillisSince(start)));
  return true;
}

bool Rollover::tick(const std::atomic<bool>* stop) {
  const int64_t now = clock_.nowSeconds();
  const int64_t race_now = calendar_.raceIndex(now);
  const int64_t season_now = calendar_.seasonIndex(now);
  {
    // Two index probes: whether there is anything to do at all.
    auto conn = pool_.acquire();
    const RolloverState state = store_.closedPeriods(*conn);
    seen_race_closed_ = state.race_closed;
    seen_season_closed_ = state.season_closed;
    const bool ended = state.race_closed < race_now - 1 || state.season_closed < season_now - 1;
    if (!ended && !store_.boardsBefore(*conn, race_now - settings_.keep_closed_periods)) return false;
    if (!renewLease(*conn)) return false;  // another node is at it
  }
  try {
    run();
    prune(stop);
  } catch (...) {
    try {
      auto conn = pool_.acquire();
      store_.releaseLease(*conn, kLease, holder_);
    } catch (const std::exception&) {
      // The lease runs out by itself.
    }
    throw;
  }
  // Given back also when the prune stopped for a shutdown, so another node carries on at
  // once (a lease another node took meanwhile is not ours to give back: nothing happens).
  auto conn = pool_.acquire();
  store_.releaseLease(*conn, kLease, holder_);
  return true;
}

bool Rollover::behind() const {
  const int64_t now = clock_.nowSeconds();
  int64_t race = calendar_.raceIndex(now) - 1, season = calendar_.seasonIndex(now) - 1;
  // A period held back for its runs' checks is not news until its deadline (the verifier
  // wakes the work when its last run is done).
  if (now < held_until_.load()) {
    race = std::min(race, held_race_.load() - 1);
    season = std::min(season, calendar_.seasonOfRace(held_race_.load()) - 1);
  }
  return seen_race_closed_.load() < race || seen_season_closed_.load() < season;
}

}  // namespace kelvo::service
