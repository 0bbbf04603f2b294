#include "service/db.h"

#include <chrono>
#include <thread>

#include "engine/core/log.h"

namespace kelvo::service {

std::vector<SqlResult> Connection::runBatch(std::span<const SqlStatement> statements) {
  std::vector<SqlResult> results;
  results.reserve(statements.size());
  for (const SqlStatement& s : statements) results.push_back(run(s.sql, s.params));
  return results;
}

// If a queued statement throws, COMMIT is not sent and the Transaction still counts as open, so
// its destructor rolls back.
void Connection::commit(std::span<const SqlStatement> last) {
  runBatch(last);
  run("COMMIT");
}

// A limit of 0 becomes 1; otherwise acquire would wait forever once the first connection was lost.
ConnectionPool::ConnectionPool(Factory factory, size_t max_open)
    : factory_(std::move(factory)), max_open_(max_open == 0 ? 1 : max_open) {
  // Open one connection now so that a bad database address fails at start-up, not on
  // the first request.
  std::unique_ptr<Connection> first = factory_();
  dialect_ = first->dialect();
  open_ = 1;
  idle_.push_back(std::move(first));
}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool::Lease ConnectionPool::acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::chrono::steady_clock::time_point wait_start{};
  auto counted = [&] {
    double waited = 0;
    if (wait_start != std::chrono::steady_clock::time_point{}) {
      ++waits_;
      waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - wait_start).count();
    }
    wait_.add(waited);
  };
  for (;;) {
    while (!idle_.empty()) {
      std::unique_ptr<Connection> conn = std::move(idle_.back());
      idle_.pop_back();
      // A connection the server closed while it sat idle (a restart) is replaced here, not
      // handed to a request that would fail on it.
      if (!conn->stillThere()) {
        ++dropped_dead_;
        --open_;
        continue;
      }
      counted();
      return Lease(this, std::move(conn));
    }
    if (open_ < max_open_) {
      ++open_;
      counted();
      lock.unlock();
      try {
        return Lease(this, factory_());
      } catch (...) {
        lock.lock();
        --open_;
        idle_cv_.notify_one();
        throw;
      }
    }
    if (wait_start == std::chrono::steady_clock::time_point{}) wait_start = std::chrono::steady_clock::now();
    idle_cv_.wait(lock);
  }
}

ConnectionPool::Stats ConnectionPool::stats() {
  std::lock_guard<std::mutex> lock(mutex_);
  return Stats{open_, idle_.size(), max_open_, waits_, wait_, dropped_dead_};
}

void ConnectionPool::release(std::unique_ptr<Connection> conn) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (conn->usable()) {
    idle_.push_back(std::move(conn));
  } else {
    --open_;  // a lost connection is dropped; the next acquire opens a fresh one
  }
  idle_cv_.notify_one();
}

Transaction::Transaction(Connection& conn, Mode mode) : conn_(conn) {
  if (mode == Mode::Write) {
    if (FairMutex* m = conn.writerMutex()) writer_ = std::unique_lock<FairMutex>(*m);
  }
  conn_.at_commit_.clear();
  if (conn.dialect() == Dialect::Sqlite) {
    conn_.begin(mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN");
  } else {
    // Readers see one snapshot across their statements (a rank and the rows around it
    // agree); writers lock the rows they change explicitly.
    conn_.begin(mode == Mode::Write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  }
  open_ = true;
}

Transaction::~Transaction() {
  // writer_ is released only after this body, so the next writer starts after the rollback.
  conn_.at_commit_.clear();
  if (!open_) return;
  try {
    conn_.rollback();
  } catch (const SqlError& e) {
    KLOG_WARN("db: rollback failed: %s", e.what());
  }
}

void Transaction::commit() {
  std::vector<SqlStatement> last = std::move(conn_.at_commit_);
  conn_.at_commit_.clear();
  conn_.commit(last);
  open_ = false;
  if (writer_.owns_lock()) writer_.unlock();
}

// The work may run up to 8 times, so it must not leave effects outside the database that a repeat
// would double.
void WithTransaction(Connection& conn, Transaction::Mode mode, const std::function<void(Connection&)>& work) {
  constexpr int kAttempts = 8;
  for (int attempt = 1;; ++attempt) {
    try {
      Transaction tx(conn, mode);
      work(conn);
      tx.commit();
      return;
    } catch (const SqlError& e) {
      if (!e.retryable() || attempt == kAttempts) throw;
      KLOG_DEBUG("db: retrying after conflict (%d): %s", attempt, e.what());
      // The transaction is already rolled back and the writer lock free during this pause, which
      // grows from 2 to 14 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * attempt));
    }
  }
}

}  // namespace kelvo::service
