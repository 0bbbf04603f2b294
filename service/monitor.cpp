#include "service/monitor.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/log.h"

namespace kelvo::service {

int64_t SteadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

// Waits until `fd` is ready for `events` or the deadline (steady ms) passes.
bool WaitFd(int fd, short events, int64_t deadline_ms) {
  for (;;) {
    const int64_t left = deadline_ms - SteadyMillis();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

BoundedPg::BoundedPg(std::string url) : url_(std::move(url)) {}
BoundedPg::~BoundedPg() { close(); }

void BoundedPg::close() {
  if (pg_) PQfinish(pg_);
  pg_ = nullptr;
}

bool BoundedPg::connect(int64_t deadline_ms) {
  if (pg_ && PQstatus(pg_) == CONNECTION_OK) return true;
  close();
  pg_ = PQconnectStart(url_.c_str());
  for (PostgresPollingStatusType st = PGRES_POLLING_WRITING; pg_;) {
    if (PQstatus(pg_) == CONNECTION_BAD) break;
    st = PQconnectPoll(pg_);
    if (st == PGRES_POLLING_OK) return PQsetnonblocking(pg_, 1) == 0 || (close(), false);
    if (st == PGRES_POLLING_FAILED ||
        !WaitFd(PQsocket(pg_), st == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline_ms))
      break;
  }
  close();
  return false;
}

std::optional<std::vector<std::string>> BoundedPg::query(const char* sql, int64_t deadline_ms) {
  if (!connect(deadline_ms)) return std::nullopt;
  bool ok = PQsendQuery(pg_, sql) == 1;
  while (ok && PQflush(pg_) == 1) ok = WaitFd(PQsocket(pg_), POLLOUT, deadline_ms);
  while (ok && PQisBusy(pg_)) ok = WaitFd(PQsocket(pg_), POLLIN, deadline_ms) && PQconsumeInput(pg_) == 1;
  std::optional<std::vector<std::string>> row;
  if (ok) {
    while (PGresult* r = PQgetResult(pg_)) {
      if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) >= 1 && !row) {
        row.emplace();
        for (int c = 0; c < PQnfields(r); ++c) row->push_back(PQgetvalue(r, 0, c));
      }
      PQclear(r);
    }
  }
  if (!row) close();  // whatever state it is in, the next check starts afresh
  return row;
}

// The monitor's SQLite handle on the file (PostgreSQL: a BoundedPg).
struct DatabaseMonitor::Conn {
  sqlite3* lite = nullptr;
  ~Conn() { close(); }
  void close() {
    if (lite) sqlite3_close(lite);
    lite = nullptr;
  }
};

DatabaseMonitor::DatabaseMonitor(std::string db, double timeout_s, double warn_skew_s, const Clock& local,
                                 OffsetClock* correct)
    : db_(std::move(db)),
      timeout_ms_(static_cast<int>(timeout_s * 1000)),
      warn_skew_s_(warn_skew_s),
      local_(local),
      correct_(correct),
      conn_(std::make_unique<Conn>()),
      pg_(std::make_unique<BoundedPg>(db_)) {}

DatabaseMonitor::~DatabaseMonitor() { stop(); }

void DatabaseMonitor::start() {
  check();
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
}

void DatabaseMonitor::stop() {
  {
    std::lock_guard<std::mutex> l(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool DatabaseMonitor::healthy() const { return SteadyMillis() - last_ok_ms_.load() <= timeout_ms_; }

void DatabaseMonitor::loop() {
  std::unique_lock<std::mutex> l(mutex_);
  // Several checks within the bound, so that one late or slow check on a loaded machine
  // does not leave the node without a recent success.
  const auto interval = std::chrono::milliseconds(std::clamp(timeout_ms_ / 3, 200, 1000));
  while (!stopping_) {
    cv_.wait_for(l, interval);
    if (stopping_) break;
    l.unlock();
    check();
    l.lock();
  }
}

bool DatabaseMonitor::check() {
  // One check at most takes the bound, so that a hung database shows within it.
  const int64_t deadline = SteadyMillis() + std::max(timeout_ms_ - 100, 200);
  int64_t db_ms = 0, before = 0, after = 0;
  bool ok = false;
  if (db_.rfind("sqlite:", 0) == 0) {
    if (!conn_->lite &&
        sqlite3_open_v2(db_.substr(7).c_str(), &conn_->lite, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      conn_->close();
    if (conn_->lite) {
      sqlite3_busy_timeout(conn_->lite, timeout_ms_ / 2);
      ok = sqlite3_exec(conn_->lite, "SELECT 1", nullptr, nullptr, nullptr) == SQLITE_OK;
      before = after = db_ms = local_.nowMillis();  // one machine: no skew to measure
    }
  } else {
    if (pg_->connect(deadline)) {
      before = local_.nowMillis();
      auto row = pg_->query("SELECT CAST(floor(extract(epoch FROM clock_timestamp()) * 1000) AS BIGINT)", deadline);
      after = local_.nowMillis();
      ok = row && row->size() == 1;
      if (ok) db_ms = std::strtoll((*row)[0].c_str(), nullptr, 10);
    }
  }
  if (!ok) {
    failed_++;
    return false;
  }
  last_ok_ms_ = SteadyMillis();
  // The server read its clock about halfway through the exchange.
  const int64_t skew = (before + after) / 2 - db_ms;
  skew_ms_ = skew;
  if (correct_) correct_->setOffsetMillis(-skew);
  const double skew_s = skew / 1000.0;
  if (std::fabs(skew_s) > warn_skew_s_.load() && SteadyMillis() - last_skew_warning_ms_ >= 60000) {
    last_skew_warning_ms_ = SteadyMillis();
    KLOG_WARN("clock: this node's clock is %+.3f s off the database's (warning past %.3f s)%s", skew_s, warn_skew_s_.load(),
              correct_ ? "; periods follow the database's clock" : "");
  }
  return true;
}

}  // namespace kelvo::service
