// SQLite backend: one file in WAL mode, prepared statements cached per connection.
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

#include "service/db.h"

namespace kelvo::service {
namespace {

// One writer lock per database file and process, shared by all its connections.
std::shared_ptr<FairMutex> WriterMutexFor(const std::string& path) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<FairMutex>> registry;
  std::lock_guard<std::mutex> lock(registry_mutex);
  std::error_code ec;
  std::string key = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) key = path;
  std::shared_ptr<FairMutex> m = registry[key].lock();
  if (!m) {
    m = std::make_shared<FairMutex>();
    registry[key] = m;
  }
  return m;
}

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::string& path) : writer_mutex_(WriterMutexFor(path)) {
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw SqlError("cannot open SQLite database '" + path + "': " + msg, false);
    }
    sqlite3_busy_timeout(db_, 10000);
    runScript(
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=NORMAL;"
        // Boards of a million players: keep the hot index pages in memory.
        "PRAGMA cache_size=-32768;"
        "PRAGMA mmap_size=1073741824;"
        // The service checkpoints in the background (Service); the automatic checkpoint,
        // which runs inside a writer's commit and syncs the file, is only the fallback.
        "PRAGMA wal_autocheckpoint=10000;"
        "PRAGMA foreign_keys=ON;");
  }

  ~SqliteConnection() override {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  Dialect dialect() const override { return Dialect::Sqlite; }
  bool usable() const override { return db_ != nullptr; }
  FairMutex* writerMutex() override { return writer_mutex_.get(); }

  SqlResult run(std::string_view sql, const SqlParam* params, size_t count) override {
    sqlite3_stmt* stmt = prepare(sql);
    // The statement is reset on every exit so a cached one never holds a read lock.
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{stmt};
    int index = 1;
    for (const SqlParam& p : std::span<const SqlParam>(params, count)) {
      int rc = SQLITE_OK;
      switch (p.type) {
        case SqlParam::Type::Null: rc = sqlite3_bind_null(stmt, index); break;
        case SqlParam::Type::Int: rc = sqlite3_bind_int64(stmt, index, p.i); break;
        case SqlParam::Type::Text:
          rc = sqlite3_bind_text(stmt, index, p.bytes.data(), static_cast<int>(p.bytes.size()), SQLITE_TRANSIENT);
          break;
        case SqlParam::Type::Blob:
          rc = sqlite3_bind_blob(stmt, index, p.bytes.data(), static_cast<int>(p.bytes.size()), SQLITE_TRANSIENT);
          break;
      }
      if (rc != SQLITE_OK) fail(rc, sql);
      ++index;
    }
    SqlResult result;
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail(rc, sql);
      int n = sqlite3_column_count(stmt);
      SqlRow row(static_cast<size_t>(n));
      for (int c = 0; c < n; ++c) {
        SqlValue& v = row[static_cast<size_t>(c)];
        int type = sqlite3_column_type(stmt, c);
        v.null = type == SQLITE_NULL;
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
          v.i = sqlite3_column_int64(stmt, c);
        } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
          const void* data = type == SQLITE_BLOB ? sqlite3_column_blob(stmt, c)
                                                 : static_cast<const void*>(sqlite3_column_text(stmt, c));
          int size = sqlite3_column_bytes(stmt, c);
          if (data && size > 0) v.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(size));
        }
      }
      result.rows.push_back(std::move(row));
    }
    result.changes = sqlite3_changes64(db_);
    return result;
  }

  void runScript(std::string_view sql) override {
    std::string text(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      throw SqlError("SQLite: " + msg, rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    }
  }

 private:
  sqlite3_stmt* prepare(std::string_view sql) {
    std::string key(sql);
    auto it = statements_.find(key);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) fail(rc, sql);
    statements_.emplace(std::move(key), stmt);
    return stmt;
  }

  [[noreturn]] void fail(int rc, std::string_view sql) {
    int primary = rc & 0xff;
    bool retryable = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    throw SqlError("SQLite: " + std::string(sqlite3_errmsg(db_)) + " in: " + std::string(sql.substr(0, 120)),
                   retryable);
  }

  std::shared_ptr<FairMutex> writer_mutex_;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Connection> OpenSqlite(const std::string& path) {
  // SQLite's memory statistics take one process-wide mutex on every allocation, which the
  // request threads then queue on; the service never reads them. Only possible before
  // SQLite is first used in the process (later the call is refused, harmlessly).
  static const int memstatus_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)memstatus_off;
  return std::make_unique<SqliteConnection>(path);
}

}  // namespace kelvo::service
