// The end of race periods and seasons: closing each ended board (results, prizes, season
// points) and pruning old boards. Several nodes may run it at once against one database;
// the storage's rollover lock lets one close a period and the others see it closed.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>

#include "service/calendar.h"
#include "service/db.h"
#include "service/settings.h"
#include "service/storage.h"

namespace kelvo::service {

class Rollover {
 public:
  Rollover(ConnectionPool& pool, Storage& store, const ServiceSettings& settings, const Calendar& calendar,
           const Clock& clock);

  // Closes every race period and season that has ended, paying prizes, in one transaction.
  // Idempotent. Returns true when something was closed. Throws on a storage failure
  // (nothing of the rollover is kept then).
  bool run();
  // run() only when a period end has passed since the last one this node saw; returns
  // whether it ran. After a failure it waits a few seconds before trying again.
  bool catchUp();

  // Tests: called inside the rollover transaction after each race period is closed; a
  // throw there stands for a crash in the middle of a rollover.
  std::function<void(int64_t race_period)> fault;

 private:
  void closeRacePeriod(Connection& c, int64_t period, int64_t now);
  void closeSeason(Connection& c, int64_t season, int64_t now);
  void award(Connection& c, BoardKind kind, int64_t period, int64_t player, int64_t rank,
             const std::vector<PrizeBracket>& brackets, int64_t now);
  void pruneBoards(int64_t keep_from);

  ConnectionPool& pool_;
  Storage& store_;
  const ServiceSettings& settings_;
  const Calendar& calendar_;
  const Clock& clock_;
  std::atomic<int64_t> seen_race_closed_{INT64_MIN};
  std::atomic<int64_t> seen_season_closed_{INT64_MIN};
  std::atomic<int64_t> retry_at_{INT64_MIN};
};

}  // namespace kelvo::service
