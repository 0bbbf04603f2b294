#include "service/monitor.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>

#include "engine/core/log.h"

namespace kelvo::service {
namespace {

int64_t SteadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}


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

// The monitor's own connection: libpq driven without blocking, so that connecting and the
// query both stop at the deadline; or a SQLite handle on the file.
struct DatabaseMonitor::Conn {
  PGconn* pg = nullptr;
  sqlite3* lite = nullptr;
  ~Conn() { close(); }
  void close() {
    if (pg) PQfinish(pg);
    pg = nullptr;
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
      conn_(std::make_unique<Conn>()) {}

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
  while (!stopping_) {
    cv_.wait_for(l, std::chrono::seconds(1));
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
    if (!conn_->pg || PQstatus(conn_->pg) != CONNECTION_OK) {
      conn_->close();
      conn_->pg = PQconnectStart(db_.c_str());
      for (PostgresPollingStatusType st = PGRES_POLLING_WRITING; conn_->pg;) {
        if (PQstatus(conn_->pg) == CONNECTION_BAD) {
          conn_->close();
          break;
        }
        st = PQconnectPoll(conn_->pg);
        if (st == PGRES_POLLING_OK) break;
        if (st == PGRES_POLLING_FAILED ||
            !WaitFd(PQsocket(conn_->pg), st == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
          conn_->close();
          break;
        }
      }
      if (conn_->pg && PQsetnonblocking(conn_->pg, 1) != 0) conn_->close();
    }
    if (conn_->pg) {
      before = local_.nowMillis();
      ok = PQsendQuery(conn_->pg, "SELECT CAST(floor(extract(epoch FROM clock_timestamp()) * 1000) AS BIGINT)") == 1;
      while (ok && PQflush(conn_->pg) == 1) ok = WaitFd(PQsocket(conn_->pg), POLLOUT, deadline);
      while (ok && PQisBusy(conn_->pg)) {
        ok = WaitFd(PQsocket(conn_->pg), POLLIN, deadline) && PQconsumeInput(conn_->pg) == 1;
      }
      after = local_.nowMillis();
      bool got = false;
      if (ok) {
        while (PGresult* r = PQgetResult(conn_->pg)) {
          if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
            db_ms = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
            got = true;
          }
          PQclear(r);
        }
      }
      ok = ok && got;
      if (!ok) conn_->close();  // whatever state it is in, the next check starts afresh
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
  if (std::fabs(skew_s) > warn_skew_s_ && SteadyMillis() - last_skew_warning_ms_ >= 60000) {
    last_skew_warning_ms_ = SteadyMillis();
    KLOG_WARN("clock: this node's clock is %+.3f s off the database's (warning past %.3f s)%s", skew_s, warn_skew_s_,
              correct_ ? "; periods follow the database's clock" : "");
  }
  return true;
}

}  // namespace kelvo::service
