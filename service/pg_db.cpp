// PostgreSQL backend (libpq): statements prepared once per connection, results read in
// binary form so integers and bytes arrive without text conversions.
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <poll.h>

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "service/db.h"

namespace kelvo::service {
namespace {

// Type oids of the columns the service reads (pg_type.h is not a public header).
constexpr Oid kBoolOid = 16, kByteaOid = 17, kNameOid = 19, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23,
              kTextOid = 25, kBpcharOid = 1042, kVarcharOid = 1043, kVoidOid = 2278;

// Lets ResultPtr free a libpq result on every way out of a scope, including when check or Convert
// throws halfway.
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// '?' placeholders (outside quoted text) become $1, $2, ...
std::string Renumber(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  bool quoted = false;
  for (char ch : sql) {
    // A doubled quote inside a literal flips the flag twice, so the text after it still counts as
    // quoted. For example "a = ? AND b = 'x?' AND c = ?" becomes "a = $1 AND b = 'x?' AND c = $2".
    if (ch == '\'') quoted = !quoted;
    if (ch == '?' && !quoted) {
      out += '$';
      out += std::to_string(++n);
    } else {
      out += ch;
    }
  }
  return out;
}

// Binary results arrive in network byte order. The cast to uint8_t keeps a byte of 0x80 or above
// from being sign-extended into the higher bits; the bytes 01 02 give 258.
uint64_t ReadBigEndian(const char* p, int size) {
  uint64_t v = 0;
  for (int i = 0; i < size; ++i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

class PgConnection final : public Connection {
 public:
  explicit PgConnection(const std::string& url) {
    conn_ = PQconnectdb(url.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
      // The destructor does not run when a constructor throws, so the handle is released here,
      // after its message has been copied out.
      PQfinish(conn_);
      conn_ = nullptr;
      throw SqlError("cannot connect to PostgreSQL: " + msg, false, true);
    }
    ResultPtr r(PQexec(conn_, "SET client_min_messages TO warning"));
  }

  ~PgConnection() override { PQfinish(conn_); }

  Dialect dialect() const override { return Dialect::Postgres; }
  bool usable() const override { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

  bool stillThere() override {
    if (!usable()) return false;
    // An idle connection has nothing to read; if it has, the server closed it or sent
    // its last words (a shutdown's FATAL), which libpq turns into a bad status.
    pollfd p{PQsocket(conn_), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return true;
    if (PQconsumeInput(conn_) != 1) return false;
    while (PGnotify* n = PQnotifies(conn_)) PQfreemem(n);
    return PQstatus(conn_) == CONNECTION_OK && !PQisBusy(conn_) ? probe() : false;
  }

  SqlResult run(std::string_view sql, const SqlParam* params, size_t count) override {
    if (!pending_begin_.empty()) {
      // The BEGIN goes out with the transaction's first statement.
      SqlStatement s{std::string(sql), std::vector<SqlParam>(params, params + count)};
      // Exactly one statement went in and pipeline returns one result per statement, so back() is
      // that statement's result.
      return std::move(pipeline(std::span<const SqlStatement>(&s, 1), false).back());
    }
    const std::string& name = prepare(sql, static_cast<int>(count));
    Params p(std::span<const SqlParam>(params, count));
    // The final 1 asks for binary results, the form Convert decodes.
    ResultPtr res(PQexecPrepared(conn_, name.c_str(), static_cast<int>(count), p.values.data(), p.lengths.data(),
                                 p.formats.data(), 1));
    check(res.get(), sql);
    return Convert(res.get(), sql);
  }

  std::vector<SqlResult> runBatch(std::span<const SqlStatement> statements) override {
    if (statements.empty()) return {};
    return pipeline(statements, false);
  }

  void begin(std::string_view sql) override { pending_begin_ = std::string(sql); }

  // The last statements and COMMIT share one pipeline. If the BEGIN is still unsent it joins them,
  // so a whole transaction can take a single exchange once its statements are prepared.
  void commit(std::span<const SqlStatement> last) override {
    if (!pending_begin_.empty() && last.empty()) {
      pending_begin_.clear();  // nothing ran: nothing to commit
      return;
    }
    pipeline(last, true);
  }

  void rollback() override {
    // With the BEGIN still unsent the server has no transaction open, so dropping the text is
    // enough. This also covers a statement that failed to prepare, since pipeline prepares before
    // it sends BEGIN.
    if (!pending_begin_.empty()) {
      pending_begin_.clear();
      return;
    }
    ResultPtr res(PQexec(conn_, "ROLLBACK"));
    check(res.get(), "ROLLBACK");
  }

  void runScript(std::string_view sql) override {
    std::string text(sql);
    // PQexec without parameters accepts several statements separated by semicolons, which a
    // prepared statement does not.
    ResultPtr res(PQexec(conn_, text.c_str()));
    check(res.get(), sql);
  }

 private:
  // After unexpected input on an idle connection: one round trip tells whether it still works.
  bool probe() {
    ResultPtr res(PQexec(conn_, "SELECT 1"));
    return res && PQresultStatus(res.get()) == PGRES_TUPLES_OK && PQstatus(conn_) == CONNECTION_OK;
  }

  // Parameters in libpq's form; integers as text, bytes as binary.
  struct Params {
    // The pointers in `values` borrow from `text` and from the caller's parameters, so both must
    // outlive the send call. `text` gets its full size up front because growing it could move
    // short strings and leave those pointers dangling.
    explicit Params(std::span<const SqlParam> params)
        : text(params.size()), values(params.size()), lengths(params.size()), formats(params.size()) {
      size_t k = 0;
      for (const SqlParam& p : params) {
        switch (p.type) {
          // libpq reads a null pointer as SQL NULL, whatever the length and format say.
          case SqlParam::Type::Null: values[k] = nullptr; break;
          case SqlParam::Type::Int:
            text[k] = std::to_string(p.i);
            values[k] = text[k].c_str();
            break;
          case SqlParam::Type::Text:
            values[k] = p.bytes.c_str();
            lengths[k] = static_cast<int>(p.bytes.size());
            break;
          case SqlParam::Type::Blob:
            values[k] = p.bytes.data();
            lengths[k] = static_cast<int>(p.bytes.size());
            // Format 1 marks the value as binary, which makes libpq use the length; for the
            // text-format values it ignores the length and reads up to the terminating zero.
            formats[k] = 1;
            break;
        }
        ++k;
      }
    }
    std::vector<std::string> text;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
  };

  // Sends the pending BEGIN (if any), the statements and (with `commit`) COMMIT in one
  // pipeline, then reads every result. The server runs them in order as if sent one by
  // one; a failure skips the rest, and the first failure is thrown once the pipeline is
  // drained (the transaction is then aborted, for the caller's rollback).
  std::vector<SqlResult> pipeline(std::span<const SqlStatement> statements, bool commit) {
    std::vector<const std::string*> names;
    names.reserve(statements.size());
    // Preparing must come before pipeline mode, where the blocking PQprepare is not allowed. The
    // stored pointers stay valid while later statements are added, because an unordered_map does
    // not move its elements when it grows.
    for (const SqlStatement& s : statements) names.push_back(&prepare(s.sql, static_cast<int>(s.params.size())));
    if (PQenterPipelineMode(conn_) != 1) throw SqlError("PostgreSQL: cannot enter pipeline mode: " + error(), false);
    struct Sent {
      std::string_view sql;
      bool keep;  // a statement of the caller's (not BEGIN or COMMIT)
    };
    std::vector<Sent> sent;
    bool ok = true;
    if (!pending_begin_.empty()) {
      ok = PQsendQueryParams(conn_, pending_begin_.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1) == 1;
      sent.push_back({"BEGIN", false});
      pending_begin_.clear();
    }
    for (size_t i = 0; ok && i < statements.size(); ++i) {
      // These parameters need to live only for this iteration: libpq copies them into its output
      // buffer before the send call returns.
      Params p(statements[i].params);
      ok = PQsendQueryPrepared(conn_, names[i]->c_str(), static_cast<int>(statements[i].params.size()),
                               p.values.data(), p.lengths.data(), p.formats.data(), 1) == 1;
      sent.push_back({statements[i].sql, true});
    }
    if (ok && commit) {
      ok = PQsendQueryParams(conn_, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 1) == 1;
      sent.push_back({"COMMIT", false});
    }
    // The sync flushes what was queued and marks where the server resumes normal processing after
    // an error.
    if (ok) ok = PQpipelineSync(conn_) == 1;
    if (!ok) {
      const std::string msg = error();
      PQexitPipelineMode(conn_);
      throw SqlError("PostgreSQL: sending a pipeline failed: " + msg, false, PQstatus(conn_) != CONNECTION_OK);
    }
    std::vector<SqlResult> results;
    results.reserve(statements.size());
    std::optional<SqlError> failure;
    for (const Sent& q : sent) {
      ResultPtr first;
      // PQgetResult returns null after each statement's results, so reading up to that null keeps
      // the replies in step with `sent`.
      while (PGresult* r = PQgetResult(conn_)) {
        if (!first) first.reset(r);
        else PQclear(r);
      }
      if (!first) {
        failure.emplace("PostgreSQL: lost the connection in a pipeline: " + error(), false, true);
        break;
      }
      const ExecStatusType st = PQresultStatus(first.get());
      if (st == PGRES_PIPELINE_ABORTED) {
        // An empty result holds the place of a skipped statement, keeping results aligned with the
        // statements.
        if (q.keep) results.emplace_back();
        continue;
      }
      if (!failure) {
        try {
          check(first.get(), q.sql);
        } catch (const SqlError& e) {
          // The error is held rather than thrown at once, because the remaining replies must be
          // read before the connection can leave pipeline mode.
          failure = e;
        }
      }
      if (q.keep) results.push_back(failure ? SqlResult{} : Convert(first.get(), q.sql));
    }
    // The sync point closes the pipeline (a null may come before it).
    for (int nulls = 0; nulls < 4 && PQstatus(conn_) == CONNECTION_OK;) {
      ResultPtr r(PQgetResult(conn_));
      if (!r) {
        // Counting the nulls bounds the loop, so it ends even if the sync result does not come.
        ++nulls;
        continue;
      }
      if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) break;
    }
    PQexitPipelineMode(conn_);
    if (failure) throw *failure;
    return results;
  }

  std::string error() const {
    std::string msg = PQerrorMessage(conn_);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    return msg;
  }

  SqlResult Convert(PGresult* res, std::string_view sql) {
    SqlResult result;
    int rows = PQntuples(res);
    int cols = PQnfields(res);
    result.rows.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      SqlRow row(static_cast<size_t>(cols));
      for (int c = 0; c < cols; ++c) {
        SqlValue& v = row[static_cast<size_t>(c)];
        // A NULL cell keeps the value's initial state; `null` is cleared only for cells that hold
        // data.
        if (PQgetisnull(res, r, c)) continue;
        v.null = false;
        const char* data = PQgetvalue(res, r, c);
        int size = PQgetlength(res, r, c);
        switch (PQftype(res, c)) {
          case kInt2Oid:
          case kInt4Oid:
          case kInt8Oid: {
            uint64_t raw = ReadBigEndian(data, size);
            // Sign-extend from the column's width.
            int shift = 64 - 8 * size;
            // The left shift brings the column's sign bit to the top and the signed right shift
            // copies it back down. An int2 of -2 arrives as FF FE, raw 65534; with a shift of 48
            // it becomes -2. An int8 has a shift of 0 and passes unchanged.
            v.i = static_cast<int64_t>(raw << shift) >> shift;
            break;
          }
          case kBoolOid: v.i = size > 0 && data[0] != 0; break;
          case kByteaOid:
          case kTextOid:
          case kVarcharOid:
          case kBpcharOid:
          case kNameOid: v.bytes.assign(data, static_cast<size_t>(size)); break;
          case kVoidOid: break;  // a function called for its effect (a lock)
          default:
            // Each type has its own binary layout, so an unlisted one is refused rather than
            // misread. A query returning a new column type needs a case here or a cast in its SQL.
            throw SqlError("PostgreSQL: column of unexpected type " + std::to_string(PQftype(res, c)) +
                               " in: " + std::string(sql.substr(0, 120)),
                           false);
        }
      }
      result.rows.push_back(std::move(row));
    }
    const char* tuples = PQcmdTuples(res);
    // The count comes as text, such as "3" after an UPDATE of three rows, and is empty for
    // commands that have none; `changes` then keeps its default.
    if (tuples && *tuples) result.changes = std::strtoll(tuples, nullptr, 10);
    return result;
  }

  // Returns the server-side name for a statement, preparing it on first use. The cache key is the
  // SQL as the caller wrote it, with '?' placeholders, so texts differing only in spacing are
  // prepared separately.
  const std::string& prepare(std::string_view sql, int nparams) {
    std::string key(sql);
    auto it = names_.find(key);
    if (it != names_.end()) return it->second;
    std::string name = "k" + std::to_string(names_.size() + 1);
    std::string numbered = Renumber(sql);
    ResultPtr res(PQprepare(conn_, name.c_str(), numbered.c_str(), nparams, nullptr));
    check(res.get(), sql);
    // The name is stored only after the server accepted the statement, so a failed prepare leaves
    // no entry and a later call tries again.
    return names_.emplace(std::move(key), std::move(name)).first->second;
  }

  // Returns quietly for a completed command or a row set and throws SqlError for any other status.
  // A null result counts as a fatal error, with the message taken from the connection instead.
  void check(PGresult* res, std::string_view sql) {
    ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
    std::string state;
    if (res) {
      const char* s = PQresultErrorField(res, PG_DIAG_SQLSTATE);
      if (s) state = s;
    }
    // A broken connection is reported as such and never as retryable, even if the SQLSTATE is one
    // of those below.
    bool broken = PQstatus(conn_) != CONNECTION_OK;
    // 40001 serialization failure, 40P01 deadlock, 23505 a unique race another attempt resolves.
    bool retryable = !broken && (state == "40001" || state == "40P01" || state == "23505");
    std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    throw SqlError("PostgreSQL [" + state + "]: " + msg + " in: " + std::string(sql.substr(0, 120)), retryable,
                   broken);
  }

  PGconn* conn_ = nullptr;
  // Maps SQL text to its prepared name. Prepared statements belong to the server session, so the
  // map is valid only for this connection.
  std::unordered_map<std::string, std::string> names_;
  std::string pending_begin_;  // a BEGIN not sent yet: it goes with the first statement
};

}  // namespace

// A failed connection surfaces as the constructor's SqlError, not as a null pointer.
std::unique_ptr<Connection> OpenPostgres(const std::string& url) { return std::make_unique<PgConnection>(url); }

}  // namespace kelvo::service
