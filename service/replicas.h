// Read replicas: PostgreSQL hot standbys streaming from the primary, for the reads that may
// be a little stale (boards, profiles, other players' runs). Each is checked every second
// on a connection of its own for how far it is behind the primary: the primary's WAL
// position is sampled, and a standby's lag is the age of the newest sample it has replayed
// (everything committed before that moment is on it). A standby behind by more than the
// bound, not answering, or not a standby at all is left out by itself until a check finds
// it fit again; with none fit the reads go to the primary.
//
// A player's own writes are read back from the primary: the node remembers who wrote
// through it lately (RecentWriters) for longer than any standby it uses may lag.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "service/db.h"

namespace kelvo::service {

class BoundedPg;

class ReadReplicas {
 public:
  struct Options {
    std::vector<std::string> urls;  // postgresql://... of each standby
    std::string primary;            // the primary's, for its WAL position
    int64_t max_lag_ms = 1000;
    size_t connections = 16;  // pooled per standby
    double timeout_s = 3;     // one check's bound
  };
  explicit ReadReplicas(Options options);
  ~ReadReplicas();
  ReadReplicas(const ReadReplicas&) = delete;
  ReadReplicas& operator=(const ReadReplicas&) = delete;

  // Runs one check now, then one every second.
  void start();
  void stop();
  // Runs one check of every standby now (tests; start() runs them on its own).
  void checkNow();

  // A pooled connection to the fit standby with the least lag, or nothing (read from the
  // primary).
  struct Lease {
    size_t index;
    ConnectionPool::Lease conn;
  };
  std::optional<Lease> acquire();
  // A read on standby `index` failed: it is left out until the next check finds it fit.
  void failed(size_t index, const std::string& why);
  void served(size_t index);

  struct State {
    bool fit = false;
    double lag_s = -1;  // -1: not known (never answered, or behind every sample kept)
    uint64_t reads = 0, failures = 0;
    ConnectionPool::Stats pool;
  };
  std::vector<State> states();
  size_t size() const { return replicas_.size(); }
  int64_t maxLagMillis() const { return options_.max_lag_ms; }

 private:
  struct Replica;
  void check();
  void loop();

  const Options options_;
  std::unique_ptr<BoundedPg> primary_;
  std::vector<std::unique_ptr<Replica>> replicas_;
  std::mutex check_mutex_;  // one check at a time
  // The primary's WAL position at moments of the steady clock, oldest first.
  std::vector<std::pair<int64_t, uint64_t>> samples_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
  std::atomic<size_t> next_{0};
};

// Players (by name key) who wrote through this node lately, each remembered for `keep_ms`.
class RecentWriters {
 public:
  explicit RecentWriters(int64_t keep_ms) : keep_ms_(keep_ms) {}
  void note(const std::string& key);
  bool recent(const std::string& key);
  // From the next write on (a reload of the lag bound).
  void setKeepMillis(int64_t keep_ms) { keep_ms_ = keep_ms; }

 private:
  std::atomic<int64_t> keep_ms_;
  std::mutex mutex_;
  std::unordered_map<std::string, int64_t> until_;  // steady ms
  int64_t next_sweep_ms_ = 0;
};

}  // namespace kelvo::service
