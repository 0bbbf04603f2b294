// The SQL connection the service's storage is written against, with one backend per
// database (SQLite, PostgreSQL). Statements use '?' placeholders bound in order; the
// PostgreSQL backend renumbers them. Every value from outside is bound, never spliced.
//
// A connection belongs to one thread at a time; the pool hands them out per request.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "service/metrics.h"

namespace kelvo::service {

enum class Dialect { Sqlite, Postgres };

// A first-come first-served lock (BasicLockable): waiters get it in the order they asked,
// so no post waits behind an unlucky run of later ones.
class FairMutex {
 public:
  void lock() {
    std::unique_lock<std::mutex> l(m_);
    const uint64_t ticket = next_++;
    cv_.wait(l, [&] { return serving_ == ticket; });
  }
  void unlock() {
    std::lock_guard<std::mutex> l(m_);
    ++serving_;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  uint64_t next_ = 0;
  uint64_t serving_ = 0;
};

// A bound parameter: NULL, a 64-bit integer, text or bytes.
struct SqlParam {
  enum class Type { Null, Int, Text, Blob };
  Type type = Type::Null;
  int64_t i = 0;
  std::string bytes;  // text or blob contents

  SqlParam() = default;
  SqlParam(int64_t v) : type(Type::Int), i(v) {}
  SqlParam(int32_t v) : type(Type::Int), i(v) {}
  SqlParam(std::string_view text) : type(Type::Text), bytes(text) {}
  SqlParam(const std::string& text) : type(Type::Text), bytes(text) {}
  SqlParam(const char* text) : type(Type::Text), bytes(text) {}
  static SqlParam Blob(std::string_view data) {
    SqlParam p;
    p.type = Type::Blob;
    p.bytes = data;
    return p;
  }
};

// One column of a result row.
struct SqlValue {
  bool null = true;
  int64_t i = 0;
  std::string bytes;  // text and blob columns

  int64_t asInt() const { return i; }
  const std::string& asText() const { return bytes; }
};
using SqlRow = std::vector<SqlValue>;

struct SqlResult {
  std::vector<SqlRow> rows;
  int64_t changes = 0;  // rows inserted, updated or deleted
};

// A failed statement. `retryable` marks conflicts another attempt can clear (SQLite busy,
// PostgreSQL serialization failure, deadlock, unique race); `broken` a lost connection.
class SqlError : public std::runtime_error {
 public:
  SqlError(const std::string& what, bool retryable, bool broken = false)
      : std::runtime_error(what), retryable_(retryable), broken_(broken) {}
  bool retryable() const { return retryable_; }
  bool broken() const { return broken_; }

 private:
  bool retryable_;
  bool broken_;
};

// One statement of a batch.
struct SqlStatement {
  std::string sql;
  std::vector<SqlParam> params;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Dialect dialect() const = 0;
  // Runs one statement; throws SqlError.
  virtual SqlResult run(std::string_view sql, const SqlParam* params, size_t count) = 0;
  SqlResult run(std::string_view sql, std::initializer_list<SqlParam> params) {
    return run(sql, params.begin(), params.size());
  }
  SqlResult run(std::string_view sql, const std::vector<SqlParam>& params) {
    return run(sql, params.data(), params.size());
  }
  SqlResult run(std::string_view sql) { return run(sql, nullptr, 0); }
  // Runs the statements in order, each after the one before and seeing what it did, but in
  // one exchange with the server where the backend has one (PostgreSQL pipelines them;
  // SQLite, in process, runs them in turn). Throws on the first failure; the statements
  // after it are not run.
  virtual std::vector<SqlResult> runBatch(std::span<const SqlStatement> statements);

  // Transactions (see Transaction). A backend may send the BEGIN together with the first
  // statement, and the statements queued with runAtCommit together with the COMMIT, so
  // that row locks they take are held for no round trip to the client.
  virtual void begin(std::string_view sql) { run(sql); }
  virtual void commit(std::span<const SqlStatement> last);
  virtual void rollback() { run("ROLLBACK"); }
  // Queues a statement whose result nobody needs, to be run by the transaction's commit,
  // after everything else; dropped if the transaction rolls back.
  void runAtCommit(std::string_view sql, std::vector<SqlParam> params) {
    at_commit_.push_back(SqlStatement{std::string(sql), std::move(params)});
  }
  // Runs several parameterless statements (schema scripts).
  virtual void runScript(std::string_view sql) = 0;
  // False once the connection is known to be lost; the pool then drops it.
  virtual bool usable() const = 0;
  // Looks, without a round trip, for a sign the server has gone while the connection sat
  // idle (it closed the socket, or said why before closing); false when it has.
  virtual bool stillThere() { return usable(); }
  // A lock every write transaction of this process on the same database takes first, or
  // null. SQLite admits one writer at a time and makes the others poll with sleeps; a queue
  // on a mutex is fairer and keeps the tail latency of posts down.
  virtual FairMutex* writerMutex() { return nullptr; }

 private:
  friend class Transaction;
  std::vector<SqlStatement> at_commit_;
};

// "sqlite:PATH" or "postgresql://..." / "postgres://...". Throws SqlError.
std::unique_ptr<Connection> OpenSqlite(const std::string& path);
std::unique_ptr<Connection> OpenPostgres(const std::string& url);

// Hands connections to request threads, opening new ones on demand up to `max_open`
// and waiting when all are in use.
class ConnectionPool {
 public:
  using Factory = std::function<std::unique_ptr<Connection>()>;
  ConnectionPool(Factory factory, size_t max_open);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  class Lease {
   public:
    Lease(ConnectionPool* pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (conn_) pool_->release(std::move(conn_));
    }
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }

   private:
    ConnectionPool* pool_;
    std::unique_ptr<Connection> conn_;
  };

  Lease acquire();
  Dialect dialect() const { return dialect_; }

  // For metrics.
  struct Stats {
    size_t open = 0, idle = 0, max_open = 0;
    uint64_t waits = 0;             // acquires that had to wait for a connection
    LatencyHistogram wait;          // every acquire's wait for a connection
    uint64_t dropped_dead = 0;      // idle connections found dead and replaced
  };
  Stats stats();

 private:
  void release(std::unique_ptr<Connection> conn);

  Factory factory_;
  size_t max_open_;
  size_t open_ = 0;
  Dialect dialect_ = Dialect::Sqlite;
  std::mutex mutex_;
  std::condition_variable idle_cv_;
  std::vector<std::unique_ptr<Connection>> idle_;
  uint64_t waits_ = 0, dropped_dead_ = 0;
  LatencyHistogram wait_;
};

// A transaction on one connection: rolled back unless commit() ran. A write transaction
// on SQLite takes the write lock at once (BEGIN IMMEDIATE) so that it cannot fail midway
// on a lock upgrade.
class Transaction {
 public:
  enum class Mode { Read, Write };
  Transaction(Connection& conn, Mode mode);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& conn_;
  std::unique_lock<FairMutex> writer_;
  bool open_ = false;
};

// Runs `work` in a transaction, retrying conflicts a few times (see SqlError).
void WithTransaction(Connection& conn, Transaction::Mode mode, const std::function<void(Connection&)>& work);

}  // namespace kelvo::service
