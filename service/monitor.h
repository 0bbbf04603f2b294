// The database as the node sees it, checked every second on a connection of its own,
// outside the pool (a pool busy with requests, or a rollover, never delays it): whether the
// database answers (/healthz), and this node's clock against the database's (the skew).
// Every check is bounded: a database that is down or hung is reported within the bound.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/calendar.h"

struct pg_conn;  // libpq's PGconn

namespace kelvo::service {

// The steady clock in milliseconds (deadlines of the checks below).
int64_t SteadyMillis();

// A libpq connection of its own driven without blocking, so that connecting and each query
// stop at a deadline (steady ms): a database that is down or hung costs a check no more.
class BoundedPg {
 public:
  explicit BoundedPg(std::string url);
  ~BoundedPg();
  BoundedPg(const BoundedPg&) = delete;
  BoundedPg& operator=(const BoundedPg&) = delete;
  // Connects unless connected; false when that did not finish by the deadline.
  bool connect(int64_t deadline_ms);
  // The first row of one statement's result as text (a NULL as ""), or nothing when it
  // failed or did not finish in time; then the connection is closed and the next call
  // starts afresh.
  std::optional<std::vector<std::string>> query(const char* sql, int64_t deadline_ms);
  void close();

 private:
  const std::string url_;
  ::pg_conn* pg_ = nullptr;
};

class DatabaseMonitor {
 public:
  // `db` as in the settings. `local`: the node's own clock, measured against the
  // database's; `correct`: the clock the measured offset is applied to (null for none). A
  // skew beyond `warn_skew_s` is logged (then once a minute while it lasts).
  DatabaseMonitor(std::string db, double timeout_s, double warn_skew_s, const Clock& local, OffsetClock* correct);
  ~DatabaseMonitor();

  // Runs one check now (so the node starts knowing its state), then one every second (a
  // third of the bound when that is shorter).
  void start();
  void stop();

  // The database answered within the bound.
  bool healthy() const;
  // This node's clock minus the database's, in seconds, as last measured (0 before).
  double skewSeconds() const { return skew_ms_.load() / 1000.0; }
  uint64_t checksFailed() const { return failed_.load(); }
  // A new warning threshold (a reload).
  void setWarnSkew(double seconds) { warn_skew_s_ = seconds; }

 private:
  bool check();  // one bounded check; updates the state
  void loop();

  const std::string db_;
  const int timeout_ms_;
  std::atomic<double> warn_skew_s_;
  const Clock& local_;
  OffsetClock* correct_;
  struct Conn;
  std::unique_ptr<Conn> conn_;
  std::unique_ptr<BoundedPg> pg_;
  std::atomic<int64_t> last_ok_ms_{INT64_MIN / 2};  // steady clock
  std::atomic<int64_t> skew_ms_{0};
  std::atomic<uint64_t> failed_{0};
  int64_t last_skew_warning_ms_ = INT64_MIN / 2;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kelvo::service
