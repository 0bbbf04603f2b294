// PostgreSQL backend (libpq): statements prepared once per connection, results read in
// binary form so integers and bytes arrive without text conversions.
#include <libpq-fe.h>

#include <arpa/inet.h>

#include <cstring>
#include <span>
#include <string>
#include <unordered_map>

#include "service/db.h"

namespace kelvo::service {
namespace {

// Type oids of the columns the service reads (pg_type.h is not a public header).
constexpr Oid kBoolOid = 16, kByteaOid = 17, kNameOid = 19, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23,
              kTextOid = 25, kBpcharOid = 1042, kVarcharOid = 1043;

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
      PQfinish(conn_);
      conn_ = nullptr;
      throw SqlError("cannot connect to PostgreSQL: " + msg, false, true);
    }
    ResultPtr r(PQexec(conn_, "SET client_min_messages TO warning"));
  }

  ~PgConnection() override { PQfinish(conn_); }

  Dialect dialect() const override { return Dialect::Postgres; }
  bool usable() const override { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

  SqlResult run(std::string_view sql, const SqlParam* params, size_t count) override {
    const std::string& name = prepare(sql, static_cast<int>(count));
    std::vector<std::string> text(count);
    std::vector<const char*> values(count);
    std::vector<int> lengths(count);
    std::vector<int> formats(count);
    size_t k = 0;
    for (const SqlParam& p : std::span<const SqlParam>(params, count)) {
      switch (p.type) {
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
          formats[k] = 1;
          break;
      }
      ++k;
    }
    ResultPtr res(PQexecPrepared(conn_, name.c_str(), static_cast<int>(count), values.data(),
                                 lengths.data(), formats.data(), 1));
    check(res.get(), sql);
    SqlResult result;
    int rows = PQntuples(res.get());
    int cols = PQnfields(res.get());
    result.rows.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      SqlRow row(static_cast<size_t>(cols));
      for (int c = 0; c < cols; ++c) {
        SqlValue& v = row[static_cast<size_t>(c)];
        if (PQgetisnull(res.get(), r, c)) continue;
        v.null = false;
        const char* data = PQgetvalue(res.get(), r, c);
        int size = PQgetlength(res.get(), r, c);
        switch (PQftype(res.get(), c)) {
          case kInt2Oid:
          case kInt4Oid:
          case kInt8Oid: {
            uint64_t raw = ReadBigEndian(data, size);
            // Sign-extend from the column's width.
            int shift = 64 - 8 * size;
            v.i = static_cast<int64_t>(raw << shift) >> shift;
            break;
          }
          case kBoolOid: v.i = size > 0 && data[0] != 0; break;
          case kByteaOid:
          case kTextOid:
          case kVarcharOid:
          case kBpcharOid:
          case kNameOid: v.bytes.assign(data, static_cast<size_t>(size)); break;
          default:
            throw SqlError("PostgreSQL: column of unexpected type " + std::to_string(PQftype(res.get(), c)) +
                               " in: " + std::string(sql.substr(0, 120)),
                           false);
        }
      }
      result.rows.push_back(std::move(row));
    }
    const char* tuples = PQcmdTuples(res.get());
    if (tuples && *tuples) result.changes = std::strtoll(tuples, nullptr, 10);
    return result;
  }

  void runScript(std::string_view sql) override {
    std::string text(sql);
    ResultPtr res(PQexec(conn_, text.c_str()));
    check(res.get(), sql);
  }

 private:
  const std::string& prepare(std::string_view sql, int nparams) {
    std::string key(sql);
    auto it = names_.find(key);
    if (it != names_.end()) return it->second;
    std::string name = "k" + std::to_string(names_.size() + 1);
    std::string numbered = Renumber(sql);
    ResultPtr res(PQprepare(conn_, name.c_str(), numbered.c_str(), nparams, nullptr));
    check(res.get(), sql);
    return names_.emplace(std::move(key), std::move(name)).first->second;
  }

  void check(PGresult* res, std::string_view sql) {
    ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
    std::string state;
    if (res) {
      const char* s = PQresultErrorField(res, PG_DIAG_SQLSTATE);
      if (s) state = s;
    }
    bool broken = PQstatus(conn_) != CONNECTION_OK;
    // 40001 serialization failure, 40P01 deadlock, 23505 a unique race another attempt resolves.
    bool retryable = !broken && (state == "40001" || state == "40P01" || state == "23505");
    std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    throw SqlError("PostgreSQL [" + state + "]: " + msg + " in: " + std::string(sql.substr(0, 120)), retryable,
                   broken);
  }

  PGconn* conn_ = nullptr;
  std::unordered_map<std::string, std::string> names_;
};

}  // namespace

std::unique_ptr<Connection> OpenPostgres(const std::string& url) { return std::make_unique<PgConnection>(url); }

}  // namespace kelvo::service
