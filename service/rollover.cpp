#include "service/rollover.h"

#include <algorithm>
#include <optional>

#include "engine/core/log.h"

namespace kelvo::service {
namespace {

constexpr int kRetryS = 5;                         // after a failed rollover, before this node tries again
constexpr int64_t kKeepRefusedRunsS = 30 * 86400;  // refused runs listed for operators
// Season points by race rank 1..10.
constexpr int32_t kSeasonPoints[10] = {25, 18, 15, 12, 10, 8, 6, 4, 2, 1};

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

}  // namespace

Rollover::Rollover(ConnectionPool& pool, Storage& store, const ServiceSettings& settings, const Calendar& calendar,
                   const Clock& clock)
    : pool_(pool), store_(store), settings_(settings), calendar_(calendar), clock_(clock) {}

void Rollover::award(Connection& c, BoardKind kind, int64_t period, int64_t player, int64_t rank,
                     const std::vector<PrizeBracket>& brackets, int64_t now) {
  if (rank <= 100) store_.addResult(c, kind, period, player, rank);
  const PrizeBracket* b = BracketFor(brackets, rank);
  if (b && (b->coin1 > 0 || b->coin2 > 0)) store_.addPrize(c, kind, period, player, rank, b->coin1, b->coin2, now);
}

void Rollover::closeRacePeriod(Connection& c, int64_t period, int64_t now) {
  const std::vector<int64_t> ranked = store_.rankedRace(c, period, LastRank(settings_.race_prizes));
  const int64_t season = calendar_.seasonOfRace(period);
  for (size_t i = 0; i < ranked.size(); ++i) {
    const int64_t rank = static_cast<int64_t>(i) + 1;
    award(c, BoardKind::Race, period, ranked[i], rank, settings_.race_prizes, now);
    if (rank <= 10) store_.addSeasonPoints(c, season, ranked[i], kSeasonPoints[rank - 1]);
  }
  KLOG_INFO("rollover: race period %lld closed, %zu ranked players paid", static_cast<long long>(period),
            ranked.size());
}

void Rollover::closeSeason(Connection& c, int64_t season, int64_t now) {
  const std::vector<int64_t> ranked = store_.rankedSeason(c, season, LastRank(settings_.season_prizes));
  for (size_t i = 0; i < ranked.size(); ++i)
    award(c, BoardKind::Season, season, ranked[i], static_cast<int64_t>(i) + 1, settings_.season_prizes, now);
  KLOG_INFO("rollover: season %lld closed, %zu ranked players paid", static_cast<long long>(season), ranked.size());
}

bool Rollover::run() {
  const int64_t now = clock_.nowSeconds();
  const int64_t race_now = calendar_.raceIndex(now);
  const int64_t season_now = calendar_.seasonIndex(now);
  bool closed = false;
  bool advanced = false;
  std::optional<ConnectionPool::Lease> conn(pool_.acquire());
  WithTransaction(**conn, Transaction::Mode::Write, [&](Connection& c) {
    closed = false;
    advanced = false;
    const RolloverState state = store_.lockRollover(c);
    if (state.race_closed >= race_now - 1 && state.season_closed >= season_now - 1) {
      seen_race_closed_ = state.race_closed;
      seen_season_closed_ = state.season_closed;
      return;
    }
    // Only periods with scores need work, however long the service was down. Race periods
    // first: each feeds its season's points, and every race period of an ended season has
    // itself ended.
    int closed_count = 0;
    for (int64_t from = state.race_closed;;) {
      std::optional<int64_t> next = store_.nextRacePeriodWithScores(c, from, race_now);
      if (!next) break;
      from = *next;
      closeRacePeriod(c, from, now);
      ++closed_count;
      if (fault) fault(from);
    }
    for (int64_t from = state.season_closed;;) {
      std::optional<int64_t> next = store_.nextSeasonWithPoints(c, from, season_now);
      if (!next) break;
      from = *next;
      closeSeason(c, from, now);
      ++closed_count;
    }
    int64_t longest_window = 0;
    for (const RateLimit* l : RateLimits(settings_)) longest_window = std::max(longest_window, l->window_s);
    store_.pruneRateLimits(c, now - longest_window);
    store_.pruneRefusedRuns(c, now - kKeepRefusedRunsS);
    store_.setClosed(c, {std::max(state.race_closed, race_now - 1), std::max(state.season_closed, season_now - 1)});
    closed = closed_count > 0;
    advanced = true;
  });
  seen_race_closed_ = race_now - 1;
  seen_season_closed_ = season_now - 1;
  conn.reset();  // back to the pool first: pruning takes one of its own
  if (advanced) pruneBoards(race_now - settings_.keep_closed_periods);
  return closed;
}

void Rollover::pruneBoards(int64_t keep_from) {
  // Old boards and their runs go (results, prizes and the ledger stay), in batches of
  // their own transactions so that posts to the running board never wait long behind it.
  constexpr int64_t kBatch = 2000;
  auto conn = pool_.acquire();
  for (;;) {
    const std::optional<int64_t> period = store_.oldestBoardBefore(*conn, keep_from);
    if (!period) break;
    int64_t removed = 0;
    do {
      WithTransaction(*conn, Transaction::Mode::Write,
                      [&](Connection& c) { removed = store_.pruneScores(c, *period, kBatch); });
    } while (removed > 0);
    KLOG_INFO("rollover: board of race period %lld pruned", static_cast<long long>(*period));
  }
  for (int64_t removed = 1; removed > 0;) {
    WithTransaction(*conn, Transaction::Mode::Write,
                    [&](Connection& c) { removed = store_.pruneRankTree(c, keep_from, kBatch); });
  }
}

bool Rollover::catchUp() {
  const int64_t now = clock_.nowSeconds();
  if (seen_race_closed_.load() >= calendar_.raceIndex(now) - 1 &&
      seen_season_closed_.load() >= calendar_.seasonIndex(now) - 1)
    return false;
  if (now < retry_at_.load()) return false;
  try {
    run();
  } catch (...) {
    retry_at_ = now + kRetryS;
    throw;
  }
  return true;
}

}  // namespace kelvo::service
