#include "bench/service/seed.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "data/run_codec.h"
#include "service/calendar.h"
#include "service/db.h"
#include "service/names.h"
#include "service/schema.h"
#include "service/service.h"
#include "service/tokens.h"

namespace kelvo::service::bench {

int32_t SeedBoard(const std::string& db, int64_t players, int64_t now_s, std::vector<int64_t>* scores_out,
                  const ServiceSettings& settings) {
  Calendar calendar(settings);
  const int64_t period = calendar.raceIndex(now_s);
  const int32_t circuit = calendar.circuitOf(period);
  auto pool = OpenDatabase(db, 1);
  auto conn = pool->acquire();
  Migrate(*conn);

  // Seeded runs are never read back by the benchmarks; one short run serves for all.
  std::vector<uint8_t> run_bytes = WriteRunStream(Run(4));
  const std::string run(run_bytes.begin(), run_bytes.end());
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<int64_t> time_ms(60000, 119999);
  std::vector<int64_t> scores(static_cast<size_t>(players));
  for (int64_t& s : scores) s = time_ms(rng);

  constexpr int64_t kBatch = 500;
  // Committed every 200 batches: one transaction for a board of ten million would hold the
  // whole board twice on disk (SQLite's WAL grows past the file itself until the commit).
  auto tx = std::make_unique<Transaction>(*conn, Transaction::Mode::Write);
  for (int64_t start = 0; start < players; start += kBatch) {
    if (start > 0 && (start / kBatch) % 200 == 0) {
      tx->commit();
      if (conn->dialect() != Dialect::Postgres) conn->runScript("PRAGMA wal_checkpoint(TRUNCATE);");
      tx = std::make_unique<Transaction>(*conn, Transaction::Mode::Write);
    }
    const int64_t end = std::min(players, start + kBatch);
    std::string player_sql =
        "INSERT INTO players (id, name, name_key, name_skeleton, name_skeleton_cased, token_hash, created_at) VALUES ";
    std::string score_sql =
        "INSERT INTO race_scores (period, player_id, name, score, seq, circuit, car, colors, record, posted_at) "
        "VALUES ";
    std::vector<SqlParam> pp, sp;
    for (int64_t i = start; i < end; ++i) {
      const char* sep = i == start ? "" : ", ";
      player_sql += sep;
      player_sql += "(?, ?, ?, ?, ?, ?, ?)";
      std::string name = "p" + std::to_string(i);
      const NameSkeletons skeletons = NameSkeleton(name);
      pp.insert(pp.end(), {SqlParam(i + 1), SqlParam(name), SqlParam(NameKey(name)), SqlParam(skeletons.folded),
                           SqlParam(skeletons.cased),
                           SqlParam::Blob(HashToken("t" + std::to_string(i))), SqlParam(now_s)});
      score_sql += sep;
      score_sql += "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
      sp.insert(sp.end(), {SqlParam(period), SqlParam(i + 1), SqlParam(name), SqlParam(scores[static_cast<size_t>(i)]),
                           SqlParam(i + 1), SqlParam(int64_t{circuit}), SqlParam(int64_t{0}), SqlParam(int64_t{0}),
                           SqlParam::Blob(run), SqlParam(now_s)});
    }
    conn->run(player_sql, pp);
    conn->run(score_sql, sp);
    if ((start / kBatch) % 200 == 0)
      std::fprintf(stderr, "seed: %lld / %lld players\n", static_cast<long long>(start), static_cast<long long>(players));
  }
  // The rank tree of the whole board at once (the same nodes the service maintains).
  std::map<int64_t, int64_t> nodes;
  constexpr int64_t kTreeSize = (int64_t{1} << 31) - 1;
  for (int64_t s : scores)
    for (int64_t i = s; i <= kTreeSize; i += i & -i) nodes[i]++;
  std::vector<std::pair<int64_t, int64_t>> flat(nodes.begin(), nodes.end());
  for (size_t start = 0; start < flat.size(); start += kBatch) {
    std::string sql = "INSERT INTO rank_tree (period, node, cnt) VALUES ";
    std::vector<SqlParam> params;
    for (size_t i = start; i < std::min(flat.size(), start + kBatch); ++i) {
      sql += i == start ? "(?, ?, ?)" : ", (?, ?, ?)";
      params.insert(params.end(), {SqlParam(period), SqlParam(flat[i].first), SqlParam(flat[i].second)});
    }
    conn->run(sql, params);
  }
  if (conn->dialect() == Dialect::Postgres) {
    conn->run("SELECT setval('post_seq', ?)", {players + 1});
    conn->run("SELECT setval(pg_get_serial_sequence('players', 'id'), ?)", {players + 1});
  } else {
    conn->run("UPDATE service_state SET post_seq = ? WHERE id = 1", {players + 1});
  }
  // Mark earlier periods closed so the first request does not run a rollover.
  conn->run("UPDATE service_state SET race_closed = ?, season_closed = ? WHERE id = 1",
            {period - 1, calendar.seasonIndex(now_s) - 1});
  tx->commit();
  // Index-only scans on PostgreSQL need the visibility map that VACUUM sets.
  conn->runScript(conn->dialect() == Dialect::Postgres ? "VACUUM (FREEZE, ANALYZE)"
                                                       : "ANALYZE; PRAGMA wal_checkpoint(TRUNCATE);");
  if (scores_out) *scores_out = scores;
  std::fprintf(stderr, "seed: %lld players, %zu rank tree nodes, circuit %d\n", static_cast<long long>(players),
               flat.size(), circuit);
  return circuit;
}

std::string FormEscape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace kelvo::service::bench
