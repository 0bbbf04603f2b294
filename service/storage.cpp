// The statements SQLite and PostgreSQL speak alike (see storage.h).
//
// Index
//   [SECTION] Rank tree
//   [SECTION] Players and rate limits
//   [SECTION] Scores and boards
//   [SECTION] Runs waiting for their check
//   [SECTION] Standing and prizes
//   [SECTION] Friends and operators
//   [SECTION] Rollover
#include "service/storage.h"

#include <algorithm>
#include <climits>
#include <map>

namespace kelvo::service {

std::unique_ptr<Storage> MakeSqliteStorage();
std::unique_ptr<Storage> MakePostgresStorage(int lock_wait_ms);

std::unique_ptr<Storage> Storage::For(Dialect dialect, int lock_wait_ms) {
  return dialect == Dialect::Postgres ? MakePostgresStorage(lock_wait_ms) : MakeSqliteStorage();
}

// [SECTION] Rank tree ---------------------------------------------------------------------
//
// A Fenwick tree over the score domain 1..2^31-1, one per race period, stored sparsely in
// `rank_tree` (only nodes that were ever touched). The number of scores below s is the
// sum of at most 31 nodes, and a post changes at most 62; both independent of the number
// of players. Equal scores are told apart by posted order with an index range count,
// which stays short because race times are whole milliseconds.
//
// A node covering a second of race time or more is shared by most posts, and with row
// locks every post would queue on it. Where the backend has them (treeShards() > 1) such a
// node is kept in shards, node + k * 2^31 for k = 0..shards-1, a post adding to its
// player's shard; a count reads them all. Shard 0 is the node itself, so a board written
// with fewer shards (or none) reads the same.

namespace {

constexpr int64_t kTreeSize = (int64_t{1} << 31) - 1;
constexpr int64_t kShardStride = int64_t{1} << 31;
constexpr int64_t kHotSpan = 1024;  // ms of race time a node covers from which it is sharded

bool Hot(int64_t node) { return (node & -node) >= kHotSpan; }

void AddPath(std::map<int64_t, int64_t>& deltas, int64_t pos, int64_t delta, int64_t shard) {
  for (int64_t i = pos; i <= kTreeSize; i += i & -i) deltas[Hot(i) ? i + shard * kShardStride : i] += delta;
}

// Queues the tree's change for the commit: the nodes near the root are shared by most
// posts, so their row locks are taken last and held only while the commit runs.
void UpdateTree(Connection& conn, int64_t period, int64_t old_score, int64_t new_score, int64_t shard) {
  // Ordered: every writer locks nodes in one order (a shard's rows after every node's own).
  std::map<int64_t, int64_t> deltas;
  if (old_score > 0) AddPath(deltas, old_score, -1, shard);
  if (new_score > 0) AddPath(deltas, new_score, +1, shard);
  std::string sql = "INSERT INTO rank_tree (period, node, cnt) VALUES ";
  std::vector<SqlParam> params;
  for (const auto& [node, delta] : deltas) {
    if (delta == 0) continue;
    if (!params.empty()) sql += ", ";
    sql += "(?, ?, ?)";
    params.emplace_back(period);
    params.emplace_back(node);
    params.emplace_back(delta);
  }
  if (params.empty()) return;
  sql += " ON CONFLICT (period, node) DO UPDATE SET cnt = rank_tree.cnt + excluded.cnt";
  conn.runAtCommit(sql, std::move(params));
}

// 1-based rank of (score, seq) on a race board.
int64_t RaceRank(Connection& conn, int64_t period, int64_t score, int64_t seq, int64_t shards) {
  std::vector<int64_t> nodes;
  for (int64_t i = score - 1; i > 0; i -= i & -i)
    for (int64_t k = 0; k < (Hot(i) ? shards : 1); ++k) nodes.push_back(i + k * kShardStride);
  std::string sql = "SELECT CAST(";
  std::vector<SqlParam> params;
  if (nodes.empty()) {
    sql += "0";
  } else {
    sql += "COALESCE((SELECT SUM(cnt) FROM rank_tree WHERE period = ? AND node IN (";
    params.emplace_back(period);
    for (size_t i = 0; i < nodes.size(); ++i) {
      sql += i ? ", ?" : "?";
      params.emplace_back(nodes[i]);
    }
    sql += ")), 0)";
  }
  sql += " + (SELECT COUNT(*) FROM race_scores WHERE period = ? AND score = ? AND seq < ?) AS BIGINT)";
  params.emplace_back(period);
  params.emplace_back(score);
  params.emplace_back(seq);
  SqlResult r = conn.run(sql, params);
  return 1 + r.rows.at(0).at(0).asInt();
}

// 1-based rank on a season board (points high to low, then earlier first). Season boards
// hold at most ten players per race period, so a count is cheap.
int64_t SeasonRank(Connection& conn, int64_t season, int64_t points, int64_t seq) {
  SqlResult r = conn.run(
      "SELECT COUNT(*) FROM season_points WHERE season = ? AND (points > ? OR (points = ? AND seq < ?))",
      {season, points, points, seq});
  return 1 + r.rows.at(0).at(0).asInt();
}

std::optional<int64_t> OptionalInt(const SqlResult& r) {
  if (r.rows.empty() || r.rows[0][0].null) return std::nullopt;
  return r.rows[0][0].asInt();
}

}  // namespace

// [SECTION] Players and rate limits -------------------------------------------------------

std::optional<StoredPlayer> Storage::findPlayer(Connection& c, const std::string& name_key, bool lock) {
  std::string sql = "SELECT id, name, token_hash FROM players WHERE name_key = ?";
  if (lock) sql += forUpdate();
  SqlResult res = c.run(sql, {name_key});
  if (res.rows.empty()) return std::nullopt;
  return StoredPlayer{res.rows[0][0].asInt(), res.rows[0][1].asText(), res.rows[0][2].asText()};
}

bool Storage::lookAlikeTaken(Connection& c, const NameSkeletons& s, int64_t self_id) {
  return !c.run("SELECT id FROM players WHERE (name_skeleton IN (?, ?) OR name_skeleton_cased IN (?, ?)) AND id <> ? "
                "LIMIT 1",
                {s.folded, s.cased, s.folded, s.cased, self_id})
              .rows.empty();
}

void Storage::addPlayer(Connection& c, const std::string& name, const std::string& name_key, const NameSkeletons& s,
                        const std::string& token_hash, int64_t now) {
  c.run("INSERT INTO players (name, name_key, name_skeleton, name_skeleton_cased, token_hash, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {name, name_key, s.folded, s.cased, SqlParam::Blob(token_hash), now});
}

void Storage::setTokenHash(Connection& c, int64_t player_id, const std::string& token_hash) {
  c.run("UPDATE players SET token_hash = ? WHERE id = ?", {SqlParam::Blob(token_hash), player_id});
}

void Storage::renamePlayer(Connection& c, int64_t player_id, const std::string& name, const std::string& name_key,
                           const NameSkeletons& s) {
  c.run("UPDATE players SET name = ?, name_key = ?, name_skeleton = ?, name_skeleton_cased = ? WHERE id = ?",
        {name, name_key, s.folded, s.cased, player_id});
  c.run("UPDATE race_scores SET name = ? WHERE player_id = ?", {name, player_id});
}

int64_t Storage::countHit(Connection& c, const std::string& bucket, int64_t window_start) {
  return c.run(
              "INSERT INTO rate_limits (bucket, window_start, hits) VALUES (?, ?, 1) "
              "ON CONFLICT (bucket, window_start) DO UPDATE SET hits = rate_limits.hits + 1 RETURNING hits",
              {bucket, window_start})
      .rows.at(0)
      .at(0)
      .asInt();
}

// [SECTION] Scores and boards -------------------------------------------------------------

std::optional<int64_t> Storage::lockedBest(Connection& c, int64_t period, int64_t player_id) {
  return OptionalInt(c.run(
      std::string("SELECT score FROM race_scores WHERE period = ? AND player_id = ?") + forUpdate(), {period, player_id}));
}

void Storage::storeScore(Connection& c, const ScoreWrite& w) {
  std::vector<SqlParam> params;
  if (!w.old_score) {
    params = {w.period, w.player_id, w.name, w.score};
    const std::string seq = seqExpression(c, params);
    for (SqlParam v : {SqlParam(w.circuit), SqlParam(w.car), SqlParam(w.colors)}) params.push_back(std::move(v));
    params.push_back(SqlParam::Blob(w.run));
    params.emplace_back(w.now);
    c.runAtCommit(
        "INSERT INTO race_scores (period, player_id, name, score, seq, circuit, car, colors, record, posted_at) "
        "VALUES (?, ?, ?, ?, " + seq + ", ?, ?, ?, ?, ?)",
        std::move(params));
  } else {
    params = {w.score};
    const std::string seq = seqExpression(c, params);
    for (SqlParam v : {SqlParam(w.circuit), SqlParam(w.car), SqlParam(w.colors)}) params.push_back(std::move(v));
    params.push_back(SqlParam::Blob(w.run));
    for (SqlParam v : {SqlParam(w.now), SqlParam(w.period), SqlParam(w.player_id)}) params.push_back(std::move(v));
    c.runAtCommit("UPDATE race_scores SET score = ?, seq = " + seq +
                      ", circuit = ?, car = ?, colors = ?, record = ?, posted_at = ? WHERE period = ? AND player_id = ?",
                  std::move(params));
  }
  UpdateTree(c, w.period, w.old_score.value_or(0), w.score, w.player_id % treeShards());
}

void Storage::removeScore(Connection& c, int64_t period, int64_t player_id, int64_t score) {
  c.run("DELETE FROM race_scores WHERE period = ? AND player_id = ?", {period, player_id});
  UpdateTree(c, period, score, 0, player_id % treeShards());
}

std::optional<StoredRun> Storage::runOf(Connection& c, int64_t period, int64_t player_id) {
  SqlResult res = c.run("SELECT circuit, car, colors, record FROM race_scores WHERE period = ? AND player_id = ?",
                        {period, player_id});
  if (res.rows.empty()) return std::nullopt;
  auto i32 = [](const SqlValue& v) { return static_cast<int32_t>(v.asInt()); };
  return StoredRun{i32(res.rows[0][0]), i32(res.rows[0][1]), i32(res.rows[0][2]), res.rows[0][3].asText()};
}

void Storage::addRefusedRun(Connection& c, const RefusedRunRow& row) {
  c.run("INSERT INTO refused_runs (at, player_name, client, circuit, score, reason) VALUES (?, ?, ?, ?, ?, ?)",
        {row.at, row.player_name, row.client, row.circuit, row.score, row.reason});
}

namespace {

// The two board kinds' tables: race rows carry the name; the small season boards join it.
struct BoardSql {
  const char* table;
  const char* key;
  const char* value;
  const char* from;
  const char* best_first;
};
const BoardSql& SqlOf(BoardKind kind) {
  static const BoardSql kRace{"race_scores", "period", "score", "SELECT s.name, s.score FROM race_scores s",
                              "ORDER BY s.score, s.seq"};
  static const BoardSql kSeason{"season_points", "season", "points",
                                "SELECT p.name, s.points FROM season_points s JOIN players p ON p.id = s.player_id",
                                "ORDER BY s.points DESC, s.seq"};
  return kind == BoardKind::Season ? kSeason : kRace;
}

std::vector<VXScore> ReadRows(Connection& c, BoardKind kind, const std::string& where_order,
                              const std::vector<SqlParam>& params) {
  const BoardSql& b = SqlOf(kind);
  std::vector<VXScore> out;
  SqlResult res = c.run(std::string(b.from) + " WHERE s." + b.key + " = ? " + where_order, params);
  for (const SqlRow& row : res.rows)
    out.push_back(VXScore{row[0].asText(), static_cast<int32_t>(std::clamp<int64_t>(row[1].asInt(), INT32_MIN, INT32_MAX)), 0});
  return out;
}

}  // namespace

std::optional<BoardEntry> Storage::boardEntry(Connection& c, BoardKind kind, int64_t board, int64_t player_id) {
  const BoardSql& b = SqlOf(kind);
  SqlResult mine = c.run(std::string("SELECT ") + b.value + ", seq FROM " + b.table + " WHERE " + b.key +
                             " = ? AND player_id = ?",
                         {board, player_id});
  if (mine.rows.empty()) return std::nullopt;
  return BoardEntry{mine.rows[0][0].asInt(), mine.rows[0][1].asInt()};
}

int64_t Storage::rankOf(Connection& c, BoardKind kind, int64_t board, const BoardEntry& e) {
  return kind == BoardKind::Season ? SeasonRank(c, board, e.value, e.seq) : RaceRank(c, board, e.value, e.seq, treeShards());
}

std::vector<VXScore> Storage::boardTop(Connection& c, BoardKind kind, int64_t board, int64_t limit) {
  return ReadRows(c, kind, std::string(SqlOf(kind).best_first) + " LIMIT ?", {board, limit});
}

std::vector<VXScore> Storage::boardFriends(Connection& c, BoardKind kind, int64_t board, int64_t player_id,
                                           int64_t limit) {
  return ReadRows(c, kind,
                  "AND (s.player_id = ? OR s.player_id IN (SELECT friend_id FROM friends WHERE player_id = ?)) " +
                      std::string(SqlOf(kind).best_first) + " LIMIT ?",
                  {board, player_id, player_id, limit});
}

std::vector<VXScore> Storage::boardAbove(Connection& c, BoardKind kind, int64_t board, const BoardEntry& e,
                                         int64_t limit) {
  if (kind == BoardKind::Season)
    return ReadRows(c, kind, "AND (s.points > ? OR (s.points = ? AND s.seq < ?)) ORDER BY s.points, s.seq DESC LIMIT ?",
                    {board, e.value, e.value, e.seq, limit});
  return ReadRows(c, kind, "AND (s.score, s.seq) < (?, ?) ORDER BY s.score DESC, s.seq DESC LIMIT ?",
                  {board, e.value, e.seq, limit});
}

std::vector<VXScore> Storage::boardBelow(Connection& c, BoardKind kind, int64_t board, const BoardEntry& e,
                                         int64_t limit) {
  const std::string best_first = SqlOf(kind).best_first;
  if (kind == BoardKind::Season)
    return ReadRows(c, kind, "AND (s.points < ? OR (s.points = ? AND s.seq > ?)) " + best_first + " LIMIT ?",
                    {board, e.value, e.value, e.seq, limit});
  return ReadRows(c, kind, "AND (s.score, s.seq) > (?, ?) " + best_first + " LIMIT ?", {board, e.value, e.seq, limit});
}

// [SECTION] Runs waiting for their check -------------------------------------------------

void Storage::addPendingRun(Connection& c, const PendingRun& r) {
  c.run("INSERT INTO pending_runs (period, player_id, score, circuit, car, colors, record, touches, client, posted_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {r.period, r.player_id, r.score, r.circuit, r.car, r.colors, SqlParam::Blob(r.run), r.touches, r.client,
         r.posted_at});
}

int64_t Storage::pendingCount(Connection& c) {
  return c.run("SELECT COUNT(*) FROM pending_runs").rows.at(0).at(0).asInt();
}

int64_t Storage::pendingUpTo(Connection& c, int64_t period) {
  return c.run("SELECT COUNT(*) FROM pending_runs WHERE period <= ?", {period}).rows.at(0).at(0).asInt();
}

std::optional<PendingRun> Storage::claimPendingRun(Connection& c, const std::string& holder, int64_t now,
                                                   int64_t until) {
  std::optional<PendingRun> out;
  WithTransaction(c, Transaction::Mode::Write, [&](Connection& t) {
    SqlResult r = t.run(std::string("UPDATE pending_runs SET state = 1, tries = tries + 1, claimed_by = ?, "
                                    "claimed_until = ? WHERE id = (SELECT id FROM pending_runs WHERE state = 0 OR "
                                    "claimed_until < ? ORDER BY id LIMIT 1") +
                            skipLocked() +
                            ") RETURNING id, period, player_id, score, circuit, car, colors, record, touches, "
                            "client, posted_at, tries",
                        {holder, until, now});
    out.reset();
    if (r.rows.empty()) return;
    const SqlRow& row = r.rows[0];
    auto i32 = [](const SqlValue& v) { return static_cast<int32_t>(v.asInt()); };
    out = PendingRun{row[0].asInt(),  row[1].asInt(),  row[2].asInt(),  i32(row[3]),
                     i32(row[4]),     i32(row[5]),     i32(row[6]),     row[7].asText(),
                     row[8].asText(), row[9].asText(), row[10].asInt(), i32(row[11])};
  });
  return out;
}

void Storage::postponePendingRun(Connection& c, int64_t id, const std::string& holder, int64_t until) {
  WithTransaction(c, Transaction::Mode::Write, [&](Connection& t) {
    t.run("UPDATE pending_runs SET claimed_by = '', claimed_until = ? WHERE id = ? AND claimed_by = ?",
          {until, id, holder});
  });
}

bool Storage::finishPendingRun(Connection& c, int64_t id, const std::string& holder) {
  return c.run("DELETE FROM pending_runs WHERE id = ? AND claimed_by = ?", {id, holder}).changes > 0;
}

std::optional<int64_t> Storage::firstPendingPeriod(Connection& c, int64_t from, int64_t before) {
  return OptionalInt(c.run("SELECT MIN(period) FROM pending_runs WHERE period >= ? AND period < ?", {from, before}));
}

int64_t Storage::refusePendingRuns(Connection& c, int64_t period, const std::string& reason, int64_t now) {
  c.run("INSERT INTO refused_runs (at, player_name, client, circuit, score, reason) "
        "SELECT ?, p.name, r.client, r.circuit, r.score, ? FROM pending_runs r JOIN players p ON p.id = r.player_id "
        "WHERE r.period = ?",
        {now, reason, period});
  return c.run("DELETE FROM pending_runs WHERE period = ?", {period}).changes;
}

// [SECTION] Standing and prizes -----------------------------------------------------------

std::vector<MedalCount> Storage::medalCounts(Connection& c, int64_t player_id, int64_t race_from,
                                             int64_t season_from) {
  SqlResult medals = c.run(
      "SELECT board, CASE WHEN place <= 3 THEN place WHEN place <= 10 THEN 4 WHEN place <= 50 THEN 5 ELSE 6 END AS "
      "bracket, COUNT(*) FROM results WHERE player_id = ? AND ((board = 0 AND period >= ?) OR (board = 1 AND "
      "period >= ?)) GROUP BY board, bracket",
      {player_id, race_from, season_from});
  std::vector<MedalCount> out;
  for (const SqlRow& row : medals.rows) out.push_back({row.at(0).asInt(), row.at(1).asInt(), row.at(2).asInt()});
  return out;
}

StandingEntries Storage::standingEntries(Connection& c, int64_t period, int64_t season, int64_t player_id) {
  // Both board entries in one statement (one round trip on PostgreSQL).
  SqlResult entries = c.run(
      "SELECT r.score, r.seq, s.points, s.seq FROM (SELECT 1 AS one) AS base "
      "LEFT JOIN race_scores r ON r.period = ? AND r.player_id = ? "
      "LEFT JOIN season_points s ON s.season = ? AND s.player_id = ?",
      {period, player_id, season, player_id});
  const SqlRow& row = entries.rows.at(0);
  StandingEntries out;
  if (!row.at(0).null) out.race = BoardEntry{row[0].asInt(), row[1].asInt()};
  if (!row.at(2).null) out.season = BoardEntry{row[2].asInt(), row[3].asInt()};
  return out;
}

std::optional<ClaimPrizes> Storage::findClaim(Connection& c, int64_t player_id, const std::string& claim) {
  SqlResult bound = c.run(
      "SELECT coin1_race, coin2_race, rank_race, coin1_season, coin2_season, rank_season FROM prize_claims "
      "WHERE player_id = ? AND claim_id = ?",
      {player_id, claim});
  if (bound.rows.empty()) return std::nullopt;
  const SqlRow& row = bound.rows[0];
  ClaimPrizes p;
  for (int b = 0; b < 2; ++b) {
    p.coin1[b] = row[3 * b].asInt();
    p.coin2[b] = row[3 * b + 1].asInt();
    p.rank[b] = row[3 * b + 2].asInt();
  }
  return p;
}

bool Storage::bindClaim(Connection& c, int64_t player_id, const std::string& claim, const ClaimPrizes& p,
                        int64_t now) {
  return c.run(
              "INSERT INTO prize_claims (player_id, claim_id, coin1_race, coin2_race, rank_race, coin1_season, "
              "coin2_season, rank_season, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
              "ON CONFLICT (player_id, claim_id) DO NOTHING",
              {player_id, claim, p.coin1[0], p.coin2[0], p.rank[0], p.coin1[1], p.coin2[1], p.rank[1], now})
             .changes > 0;
}

void Storage::forgetClaim(Connection& c, int64_t player_id, const std::string& claim) {
  c.run("DELETE FROM prize_claims WHERE player_id = ? AND claim_id = ?", {player_id, claim});
}

std::vector<PrizeRow> Storage::owedPrizes(Connection& c, int64_t player_id) {
  SqlResult owed = c.run(
      "SELECT id, board, period, place, coin1, coin2, created_at FROM prizes WHERE player_id = ? AND status = 0 "
      "ORDER BY board, period",
      {player_id});
  std::vector<PrizeRow> out;
  for (const SqlRow& r : owed.rows)
    out.push_back({r[0].asInt(), r[1].asInt(), r[2].asInt(), r[3].asInt(), r[4].asInt(), r[5].asInt(), 0, r[6].asInt(), ""});
  return out;
}

void Storage::payPrize(Connection& c, int64_t player_id, const PrizeRow& p, int64_t now,
                       const std::string& request_id) {
  c.run("UPDATE prizes SET status = 1, settled_at = ? WHERE id = ?", {now, p.id});
  c.run(
      "INSERT INTO prize_ledger (prize_id, player_id, board, period, place, coin1, coin2, paid_at, request_id) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {p.id, player_id, p.board, p.period, p.place, p.coin1, p.coin2, now, request_id});
}

void Storage::dropOwedPrizes(Connection& c, int64_t player_id, int64_t now) {
  c.run("UPDATE prizes SET status = 2, settled_at = ? WHERE player_id = ? AND status = 0", {now, player_id});
}

std::vector<PrizeRow> Storage::paidPrizes(Connection& c, int64_t player_id) {
  SqlResult paid = c.run(
      "SELECT prize_id, board, period, place, coin1, coin2, paid_at, request_id FROM prize_ledger WHERE player_id = ? "
      "ORDER BY paid_at, board, period",
      {player_id});
  std::vector<PrizeRow> out;
  for (const SqlRow& r : paid.rows)
    out.push_back({r[0].asInt(), r[1].asInt(), r[2].asInt(), r[3].asInt(), r[4].asInt(), r[5].asInt(), 1, r[6].asInt(),
                   r[7].asText()});
  return out;
}

std::vector<PrizeRow> Storage::unpaidPrizes(Connection& c, int64_t player_id) {
  SqlResult other = c.run(
      "SELECT id, board, period, place, coin1, coin2, status, created_at FROM prizes WHERE player_id = ? AND "
      "status <> 1 ORDER BY board, period",
      {player_id});
  std::vector<PrizeRow> out;
  for (const SqlRow& r : other.rows)
    out.push_back({r[0].asInt(), r[1].asInt(), r[2].asInt(), r[3].asInt(), r[4].asInt(), r[5].asInt(), r[6].asInt(),
                   r[7].asInt(), ""});
  return out;
}

// [SECTION] Friends and operators ---------------------------------------------------------

bool Storage::isFriend(Connection& c, int64_t player_id, int64_t friend_id) {
  return !c.run("SELECT 1 FROM friends WHERE player_id = ? AND friend_id = ?", {player_id, friend_id}).rows.empty();
}

int64_t Storage::friendCount(Connection& c, int64_t player_id) {
  return c.run("SELECT COUNT(*) FROM friends WHERE player_id = ?", {player_id}).rows.at(0).at(0).asInt();
}

void Storage::addFriend(Connection& c, int64_t player_id, int64_t friend_id, int64_t now) {
  c.run("INSERT INTO friends (player_id, friend_id, created_at) VALUES (?, ?, ?)", {player_id, friend_id, now});
}

void Storage::removeFriend(Connection& c, int64_t player_id, int64_t friend_id) {
  c.run("DELETE FROM friends WHERE player_id = ? AND friend_id = ?", {player_id, friend_id});
}

void Storage::logAdmin(Connection& c, int64_t now, const std::string& action, int64_t player_id,
                       const std::string& player_name, const std::string& reason, const std::string& detail) {
  c.run("INSERT INTO admin_log (at, action, player_id, player_name, reason, detail) VALUES (?, ?, ?, ?, ?, ?)",
        {now, action, player_id, player_name, reason, detail});
}

std::vector<std::pair<std::string, int64_t>> Storage::refusedRunCounts(Connection& c, int64_t from) {
  SqlResult counts = c.run(
      "SELECT reason, COUNT(*) AS n FROM refused_runs WHERE at >= ? GROUP BY reason ORDER BY n DESC, reason", {from});
  std::vector<std::pair<std::string, int64_t>> out;
  for (const SqlRow& r : counts.rows) out.emplace_back(r[0].asText(), r[1].asInt());
  return out;
}

std::vector<RefusedRunRow> Storage::latestRefusedRuns(Connection& c, int64_t from, int64_t limit) {
  SqlResult latest = c.run(
      "SELECT at, player_name, client, circuit, score, reason FROM refused_runs WHERE at >= ? ORDER BY id DESC "
      "LIMIT ?",
      {from, limit});
  std::vector<RefusedRunRow> out;
  for (const SqlRow& r : latest.rows)
    out.push_back({r[0].asInt(), r[1].asText(), r[2].asText(), r[3].asInt(), r[4].asInt(), r[5].asText()});
  return out;
}

// [SECTION] Rollover ----------------------------------------------------------------------

void Storage::setClosed(Connection& c, const RolloverState& s) {
  c.run("UPDATE service_state SET race_closed = ?, season_closed = ? WHERE id = 1", {s.race_closed, s.season_closed});
}

std::optional<int64_t> Storage::nextRacePeriodWithScores(Connection& c, int64_t after, int64_t before) {
  // Index probes (MIN), not a scan of the board.
  return OptionalInt(c.run(
      "SELECT MIN(p) FROM (SELECT MIN(period) AS p FROM race_scores WHERE period > ? AND period < ? "
      "UNION ALL SELECT MIN(period) AS p FROM pending_runs WHERE period > ? AND period < ?) AS m",
      {after, before, after, before}));
}

std::optional<int64_t> Storage::nextSeasonWithPoints(Connection& c, int64_t after, int64_t before) {
  return OptionalInt(c.run("SELECT MIN(season) FROM season_points WHERE season > ? AND season < ?", {after, before}));
}

std::vector<int64_t> Storage::rankedRace(Connection& c, int64_t period, int64_t limit) {
  SqlResult r = c.run("SELECT player_id FROM race_scores WHERE period = ? ORDER BY score, seq LIMIT ?", {period, limit});
  std::vector<int64_t> out;
  for (const SqlRow& row : r.rows) out.push_back(row[0].asInt());
  return out;
}

std::vector<int64_t> Storage::rankedSeason(Connection& c, int64_t season, int64_t limit) {
  SqlResult r = c.run(
      "SELECT player_id FROM season_points WHERE season = ? AND points > 0 ORDER BY points DESC, seq LIMIT ?",
      {season, limit});
  std::vector<int64_t> out;
  for (const SqlRow& row : r.rows) out.push_back(row[0].asInt());
  return out;
}

void Storage::addResult(Connection& c, BoardKind kind, int64_t period, int64_t player_id, int64_t place) {
  c.run("INSERT INTO results (board, period, player_id, place) VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING",
        {int64_t{static_cast<int>(kind)}, period, player_id, place});
}

void Storage::addPrize(Connection& c, BoardKind kind, int64_t period, int64_t player_id, int64_t place, int64_t coin1,
                       int64_t coin2, int64_t now) {
  c.run(
      "INSERT INTO prizes (player_id, board, period, place, coin1, coin2, status, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, 0, ?) ON CONFLICT DO NOTHING",
      {player_id, int64_t{static_cast<int>(kind)}, period, place, coin1, coin2, now});
}

void Storage::addSeasonPoints(Connection& c, int64_t season, int64_t player_id, int64_t points) {
  c.run(
      "INSERT INTO season_points (season, player_id, points, seq) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (season, player_id) DO UPDATE SET points = season_points.points + excluded.points, "
      "seq = excluded.seq",
      {season, player_id, points, nextSeq(c)});
}

int64_t Storage::pruneRateLimits(Connection& c, int64_t before, int64_t batch) {
  return c.run(
              "DELETE FROM rate_limits WHERE (bucket, window_start) IN "
              "(SELECT bucket, window_start FROM rate_limits WHERE window_start < ? LIMIT ?)",
              {before, batch})
      .changes;
}

int64_t Storage::pruneRefusedRuns(Connection& c, int64_t before, int64_t batch) {
  return c.run("DELETE FROM refused_runs WHERE id IN (SELECT id FROM refused_runs WHERE at < ? LIMIT ?)",
               {before, batch})
      .changes;
}

bool Storage::takeLease(Connection& c, const std::string& name, const std::string& holder, int64_t now,
                        int64_t ttl_s) {
  return c.run(
              "INSERT INTO leases (name, holder, expires_at) VALUES (?, ?, ?) ON CONFLICT (name) DO UPDATE SET "
              "holder = excluded.holder, expires_at = excluded.expires_at "
              "WHERE leases.holder = excluded.holder OR leases.expires_at < ?",
              {name, holder, now + ttl_s, now})
             .changes > 0;
}

void Storage::releaseLease(Connection& c, const std::string& name, const std::string& holder) {
  c.run("DELETE FROM leases WHERE name = ? AND holder = ?", {name, holder});
}

RolloverState Storage::closedPeriods(Connection& c) {
  SqlResult state = c.run("SELECT race_closed, season_closed FROM service_state WHERE id = 1");
  return RolloverState{state.rows.at(0).at(0).asInt(), state.rows.at(0).at(1).asInt(), 0};
}

bool Storage::boardsBefore(Connection& c, int64_t keep_from) {
  return oldestBoardBefore(c, keep_from).has_value() ||
         OptionalInt(c.run("SELECT MIN(period) FROM rank_tree WHERE period < ?", {keep_from})).has_value();
}

std::optional<int64_t> Storage::oldestBoardBefore(Connection& c, int64_t keep_from) {
  return OptionalInt(c.run("SELECT MIN(period) FROM race_scores WHERE period < ?", {keep_from}));
}

int64_t Storage::pruneScores(Connection& c, int64_t period, int64_t batch) {
  return c.run(
              "DELETE FROM race_scores WHERE period = ? AND player_id IN "
              "(SELECT player_id FROM race_scores WHERE period = ? LIMIT ?)",
              {period, period, batch})
      .changes;
}

int64_t Storage::pruneRankTree(Connection& c, int64_t keep_from, int64_t batch) {
  return c.run(
              "DELETE FROM rank_tree WHERE (period, node) IN "
              "(SELECT period, node FROM rank_tree WHERE period < ? LIMIT ?)",
              {keep_from, batch})
      .changes;
}

}  // namespace kelvo::service
