// Index
//   [SECTION] Messages and limits
//   [SECTION] Rank tree
//   [SECTION] Requests and dispatch
//   [SECTION] Players and names
//   [SECTION] Scores and runs
//   [SECTION] Boards
//   [SECTION] Standing and prizes
//   [SECTION] Friends
//   [SECTION] Rollover
#include "service/leaderboard.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>

#include "data/vx_records.h"
#include "engine/core/log.h"
#include "service/names.h"
#include "service/run_check.h"
#include "service/tokens.h"

namespace kelvo::service {

// [SECTION] Messages and limits -----------------------------------------------------------

namespace {

constexpr char kMsgUpdateGame[] = "Please update Kelvo Rally to play online.";
constexpr char kMsgUnknownRequest[] = "Unknown request.";
constexpr char kMsgMalformed[] = "The request could not be read.";
constexpr char kMsgFieldTooLarge[] = "The request is too large.";
constexpr char kMsgBusy[] = "The leaderboard is busy. Please try again in a moment.";
constexpr char kMsgNameTaken[] = "This name is already taken.";
constexpr char kMsgLookAlike[] = "This name looks too much like another player's name.";
constexpr char kMsgNoPlayer[] = "No player with this name.";
constexpr char kMsgTokenMissing[] = "Please update Kelvo Rally to use this name online.";
constexpr char kMsgTokenWrong[] = "This name belongs to another player.";
constexpr char kMsgTokenReset[] = "Please register this name again.";
constexpr char kMsgBadToken[] = "The player token could not be read.";
constexpr char kMsgTooMany[] = "Too many requests. Please try again later.";
constexpr char kMsgWrongCircuit[] = "This race has ended. Open the leaderboard for the new circuit.";
constexpr char kMsgBadScore[] = "This race time is not valid.";
constexpr char kMsgBadField[] = "The race result is incomplete.";
constexpr char kMsgBadCar[] = "This car or colour is not in the game.";
constexpr char kMsgNoRun[] = "This player has no recorded run in the current race.";
constexpr char kMsgFriendSelf[] = "You cannot add yourself as a friend.";
constexpr char kMsgNoFriend[] = "No player with the friend's name.";
constexpr char kMsgFriendsFull[] = "Your friend list is full.";
constexpr char kMsgBadClaim[] = "The prize claim could not be read.";

constexpr int kRolloverRetryS = 5;
constexpr int64_t kRolloverLock = 0x6b656c766f;  // advisory lock: a rollover alone, posts shared
constexpr int64_t kSkeletonLockClass = 0x6b6e;   // advisory locks (two keys) of look-alike names
constexpr int64_t kKeepRefusedRunsS = 30 * 86400;  // refused runs listed for operators  // after a failed rollover, before this node tries again
constexpr int kBoardRace = 0;
constexpr int kBoardSeason = 1;
constexpr int kRowsPerBoard = 100;
// Season points by race rank 1..10.
constexpr int32_t kSeasonPoints[10] = {25, 18, 15, 12, 10, 8, 6, 4, 2, 1};
// Base64 of n bytes, percent-encoded at worst (every character as %XX).
size_t EncodedLimit(size_t decoded_bytes) { return 3 * (4 * ((decoded_bytes + 2) / 3)) + 16; }

Reply Make(int32_t code, const std::string& message, const std::string& d = std::string()) {
  KelvoResponse r{code, message, d};
  return Reply{EncodeResponse(r), code, message};
}
Reply Refuse(const std::string& message) { return Make(0, message); }

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// [SECTION] Rank tree ---------------------------------------------------------------------
//
// A Fenwick tree over the score domain 1..2^31-1, one per race period, stored sparsely in
// `rank_tree` (only nodes that were ever touched). The number of scores below s is the
// sum of at most 31 nodes, and a post changes at most 62; both independent of the number
// of players. Equal scores are told apart by posted order with an index range count,
// which stays short because race times are whole milliseconds.

constexpr int64_t kTreeSize = (int64_t{1} << 31) - 1;

std::vector<int64_t> PrefixNodes(int64_t pos) {
  std::vector<int64_t> nodes;
  for (int64_t i = pos; i > 0; i -= i & -i) nodes.push_back(i);
  return nodes;
}

void AddPath(std::map<int64_t, int64_t>& deltas, int64_t pos, int64_t delta) {
  for (int64_t i = pos; i <= kTreeSize; i += i & -i) deltas[i] += delta;
}

// Queues the tree's change for the commit: the nodes near the root are shared by most
// posts, so their row locks are taken last and held only while the commit runs.
void UpdateTree(Connection& conn, int64_t period, int64_t old_score, int64_t new_score) {
  std::map<int64_t, int64_t> deltas;  // ordered: every writer locks nodes in one order
  if (old_score > 0) AddPath(deltas, old_score, -1);
  if (new_score > 0) AddPath(deltas, new_score, +1);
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
int64_t RaceRank(Connection& conn, int64_t period, int64_t score, int64_t seq) {
  std::vector<int64_t> nodes = PrefixNodes(score - 1);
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

}  // namespace

// [SECTION] Requests and dispatch ---------------------------------------------------------

struct Leaderboard::Request {
  std::string_view selector;
  Form form;
  int64_t now = 0;
  const std::string& client;
  const std::string& request_id;

  const std::string& field(std::string_view key) const {
    static const std::string kEmpty;
    const std::string* v = form.find(key);
    return v ? *v : kEmpty;
  }
  bool has(std::string_view key) const { return form.find(key) != nullptr; }
};

Leaderboard::Leaderboard(ConnectionPool& pool, const ServiceSettings& settings, const Clock& clock)
    : pool_(pool), settings_(settings), clock_(clock), calendar_(settings) {
  size_t name_limit = 3 * 4 * kMaxNameCharacters;  // 20 characters of up to 4 bytes, all escaped
  limits_.max_encoded_bytes = {
      {"version", 32},        {"name", name_limit},  {"newname", name_limit}, {"friend", name_limit},
      {"token", 256},         {"circuit", 32},       {"score", 32},           {"car", 32},
      {"colors", 32},         {"record", EncodedLimit(static_cast<size_t>(settings.max_record_bytes))},
      {"claim", 3 * 64},      {"ack", 3 * 64},
  };
  if (settings.run_check == "path") {
    std::vector<std::string> missing;
    std::string dir;
    circuits_ = LoadCircuits(settings.tracks_dir, settings.circuits, missing, dir);
    for (const std::string& m : missing)
      KLOG_WARN("run check: %s; runs of this circuit get the basic checks only", m.c_str());
    KLOG_INFO("run check: %zu of the rotation's circuits checked against their track files in %s", circuits_.size(),
              dir.c_str());
  }
}

size_t Leaderboard::maxBodyBytes() const {
  size_t total = 0;
  for (const auto& [key, limit] : limits_.max_encoded_bytes) total += key.size() + 2 + limit;
  return total + 4096;  // room for fields the service does not read
}

Reply Leaderboard::handle(std::string_view selector, std::string_view body, const std::string& client,
                          const std::string& request_id) {
  Request r{selector, {}, clock_.nowSeconds(), client, request_id};
  std::string too_large;
  switch (ParseForm(body, limits_, r.form, &too_large)) {
    case FormError::None: break;
    case FormError::Malformed: return Refuse(kMsgMalformed);
    case FormError::FieldTooLarge:
      if (too_large == "record") {
        runs_refused_[static_cast<size_t>(RunProblem::TooLarge)]++;
        return Refuse(RunProblemMessage(RunProblem::TooLarge));
      }
      if (too_large == "name" || too_large == "newname" || too_large == "friend")
        return Refuse(NameProblemMessage(NameProblem::TooLong));
      return Refuse(kMsgFieldTooLarge);
  }
  if (r.field("version") != std::to_string(kNetworkVersion)) return Refuse(kMsgUpdateGame);
  try {
    catchUp();
  } catch (const std::exception& e) {
    // The request is still answered: boards and posts of the running period do not wait
    // on the closing of the last one, whose prizes are paid once a rollover succeeds.
    KLOG_ERROR("request id=%s: rollover failed, retrying in %d s: %s", request_id.c_str(), kRolloverRetryS,
               e.what());
  }
  try {
    return dispatch(r);
  } catch (const std::exception& e) {
    KLOG_ERROR("request id=%s req=%.*s failed: %s", request_id.c_str(), static_cast<int>(selector.size()),
               selector.data(), e.what());
    return Refuse(kMsgBusy);
  }
}

Reply Leaderboard::dispatch(Request& r) {
  std::optional<vx::Selector> selector = vx::FindSelector(r.selector);
  if (!selector) return Refuse(kMsgUnknownRequest);
  switch (*selector) {
    case vx::Selector::GetUserInfo: return getUserInfo(r);
    case vx::Selector::PostUser: return postUser(r);
    case vx::Selector::UpdateUser: return updateUser(r);
    case vx::Selector::PostScore: return postScore(r);
    case vx::Selector::GetLocalTable: return getLocalTable(r, false, false);
    case vx::Selector::GetLocalSeasonTable: return getLocalTable(r, true, false);
    case vx::Selector::GetRecord: return getRecord(r);
    case vx::Selector::GetCircuit: return getCircuit(r);
    case vx::Selector::DelPrize: return delPrize(r);
    case vx::Selector::GetPrize: return getPrize(r);
    case vx::Selector::AddFriend: return changeFriend(r, true);
    case vx::Selector::DelFriend: return changeFriend(r, false);
    case vx::Selector::GetLocalFriendTable: return getLocalTable(r, false, true);
    case vx::Selector::GetLocalSeasonFriendTable: return getLocalTable(r, true, true);
  }
  return Refuse(kMsgUnknownRequest);
}

// [SECTION] Players and names -------------------------------------------------------------

bool Leaderboard::findPlayer(Connection& conn, std::string_view name, Player& out, bool lock) {
  if (name.empty() || name.size() > 4 * kMaxNameCharacters) return false;
  std::string sql = "SELECT id, name, token_hash FROM players WHERE name_key = ?";
  if (lock && conn.dialect() == Dialect::Postgres) sql += " FOR UPDATE";
  SqlResult res = conn.run(sql, {NameKey(name)});
  if (res.rows.empty()) return false;
  out.id = res.rows[0][0].asInt();
  out.name = res.rows[0][1].asText();
  out.token_hash = res.rows[0][2].asText();
  return true;
}

bool Leaderboard::authorize(Connection& conn, Request& r, Player& out, Reply& refusal, bool lock) {
  if (!findPlayer(conn, r.field("name"), out, lock)) {
    refusal = Refuse(kMsgNoPlayer);
    return false;
  }
  const std::string& token = r.field("token");
  if (token.empty()) {
    refusal = Make(vx::kTokenRefused, kMsgTokenMissing);
    return false;
  }
  // A right token always passes, whatever the address did before: nobody can lock a
  // player out by guessing from the player's own address.
  if (TokenMatches(token, out.token_hash)) return true;
  wrong_tokens_++;
  const RateLimit& limit = settings_.wrong_token_limit;
  const int64_t hits = countHit(conn, "wrongtoken " + r.client, limit);
  if (limit.max_requests > 0 && hits > limit.max_requests) {
    // One line when an address crosses the limit, not one per guess.
    if (hits == limit.max_requests + 1)
      KLOG_WARN("request id=%s: %lld wrong tokens from %s within %lld s; refusing its wrong tokens for the window",
                r.request_id.c_str(), static_cast<long long>(hits), r.client.c_str(),
                static_cast<long long>(limit.window_s));
    refusal = Refuse(kMsgTooMany);
    return false;
  }
  refusal = Make(vx::kTokenRefused, out.token_hash.empty() ? kMsgTokenReset : kMsgTokenWrong);
  return false;
}

Reply Leaderboard::asPlayer(Request& r, const std::function<Reply(Connection&, const Player&)>& work,
                            const char* action, const RateLimit* limit) {
  auto conn = pool_.acquire();
  Reply reply;
  WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) {
    Player p;
    if (!authorize(c, r, p, reply, true)) return;
    if (limit && limit->max_requests > 0 &&
        countHit(c, std::string(action) + " player " + std::to_string(p.id), *limit) > limit->max_requests) {
      reply = Refuse(kMsgTooMany);
      return;
    }
    reply = work(c, p);
  });
  return reply;
}

int64_t Leaderboard::countHit(Connection& c, const std::string& bucket, const RateLimit& limit) {
  if (limit.max_requests <= 0) return 0;
  const int64_t now = clock_.nowSeconds();
  const int64_t window = now - (now % limit.window_s);
  return c.run(
              "INSERT INTO rate_limits (bucket, window_start, hits) VALUES (?, ?, 1) "
              "ON CONFLICT (bucket, window_start) DO UPDATE SET hits = rate_limits.hits + 1 RETURNING hits",
              {bucket, window})
      .rows.at(0)
      .at(0)
      .asInt();
}

bool Leaderboard::allowRate(Connection& conn, const char* action, const RateLimit& limit,
                            const std::string& client) {
  if (limit.max_requests <= 0) return true;
  int64_t hits = 0;
  const std::string bucket = std::string(action) + " " + client;
  if (conn.dialect() == Dialect::Postgres) {
    hits = countHit(conn, bucket, limit);  // one statement is its own transaction
  } else {
    // A transaction of its own, so that on SQLite it queues with the other writers instead
    // of polling for the lock.
    WithTransaction(conn, Transaction::Mode::Write, [&](Connection& c) { hits = countHit(c, bucket, limit); });
  }
  return hits <= limit.max_requests;
}

int64_t Leaderboard::nextSeq(Connection& conn) {
  if (conn.dialect() == Dialect::Postgres) return conn.run("SELECT nextval('post_seq')").rows.at(0).at(0).asInt();
  return conn.run("UPDATE service_state SET post_seq = post_seq + 1 WHERE id = 1 RETURNING post_seq")
      .rows.at(0)
      .at(0)
      .asInt();
}

// A token the client made for itself: as the service makes them, 64 lower-case hex digits
// (32 random bytes), so a guess is as hopeless as against ours.
static bool ValidClientToken(const std::string& token) {
  if (token.size() != 64) return false;
  for (char ch : token)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

// Whether another player's name looks like one with these skeletons (names.h). On
// PostgreSQL the skeletons are locked for the transaction first, so two look-alike names
// registered at the same moment cannot both pass (SQLite writers are serial).
static bool LookAlikeTaken(Connection& c, const NameSkeletons& s, int64_t self_id) {
  if (c.dialect() == Dialect::Postgres) {
    // FNV-1a, the same on every node; the two-key advisory space is apart from the one-key locks.
    auto key = [](const std::string& text) {
      uint64_t h = 1469598103934665603ull;
      for (unsigned char ch : text) h = (h ^ ch) * 1099511628211ull;
      return static_cast<int64_t>(static_cast<int32_t>(h ^ (h >> 32)));
    };
    int64_t a = key(s.folded), b = key(s.cased);
    if (a > b) std::swap(a, b);  // one order for every taker
    c.run("SELECT COUNT(*) FROM (SELECT pg_advisory_xact_lock(CAST(? AS INTEGER), CAST(? AS INTEGER)), "
          "pg_advisory_xact_lock(CAST(? AS INTEGER), CAST(? AS INTEGER))) AS l",
          {kSkeletonLockClass, a, kSkeletonLockClass, b});
  }
  return !c.run("SELECT id FROM players WHERE (name_skeleton IN (?, ?) OR name_skeleton_cased IN (?, ?)) AND id <> ? "
                "LIMIT 1",
                {s.folded, s.cased, s.folded, s.cased, self_id})
              .rows.empty();
}

Reply Leaderboard::postUser(Request& r) {
  const std::string& name = r.field("name");
  NameProblem problem = CheckName(name);
  if (problem != NameProblem::None) return Refuse(NameProblemMessage(problem));
  // "token" (optional, trailing): the client made the token and stores it before sending,
  // so a lost reply is healed by sending the same postuser again.
  const bool client_token = r.has("token");
  if (client_token && !ValidClientToken(r.field("token"))) return Refuse(kMsgBadToken);
  const std::string key = NameKey(name);
  const NameSkeletons skeletons = NameSkeleton(name);
  auto conn = pool_.acquire();
  if (!allowRate(*conn, "postuser", settings_.postuser_limit, r.client)) return Refuse(kMsgTooMany);
  if (!allowRate(*conn, "postuser name", settings_.postuser_name_limit, key)) return Refuse(kMsgTooMany);
  const std::string token = client_token ? r.field("token") : NewToken();
  enum class Outcome { Registered, Repeated, Reclaimed, Taken, LookAlike } outcome = Outcome::Taken;
  WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) {
    std::string lock = c.dialect() == Dialect::Postgres ? " FOR UPDATE" : "";
    SqlResult row = c.run("SELECT id, token_hash FROM players WHERE name_key = ?" + lock, {key});
    if (row.rows.empty()) {
      if (LookAlikeTaken(c, skeletons, -1)) {
        outcome = Outcome::LookAlike;
        return;
      }
      c.run("INSERT INTO players (name, name_key, name_skeleton, name_skeleton_cased, token_hash, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {name, key, skeletons.folded, skeletons.cased, SqlParam::Blob(HashToken(token)), r.now});
      outcome = Outcome::Registered;
    } else if (row.rows[0][1].asText().empty()) {
      // An operator reset this name's token: the next registration takes it back.
      c.run("UPDATE players SET token_hash = ? WHERE id = ?", {SqlParam::Blob(HashToken(token)), row.rows[0][0].asInt()});
      outcome = Outcome::Reclaimed;
    } else if (client_token && TokenMatches(token, row.rows[0][1].asText())) {
      outcome = Outcome::Repeated;
    } else {
      outcome = Outcome::Taken;
    }
  });
  if (outcome == Outcome::Taken) return Refuse(kMsgNameTaken);
  if (outcome == Outcome::LookAlike) return Refuse(kMsgLookAlike);
  KLOG_INFO("request id=%s %s a player from %s", r.request_id.c_str(),
            outcome == Outcome::Registered ? "registered" : outcome == Outcome::Reclaimed ? "re-registered" : "repeated",
            r.client.c_str());
  return Make(vx::kOk, "", token);
}

Reply Leaderboard::updateUser(Request& r) {
  const std::string& new_name = r.field("newname");
  NameProblem problem = CheckName(new_name);
  if (problem != NameProblem::None) return Refuse(NameProblemMessage(problem));
  return asPlayer(r, [&](Connection& c, const Player& p) {
    std::string key = NameKey(new_name);
    SqlResult other = c.run("SELECT id FROM players WHERE name_key = ?", {key});
    if (!other.rows.empty() && other.rows[0][0].asInt() != p.id) return Refuse(kMsgNameTaken);
    const NameSkeletons skeletons = NameSkeleton(new_name);
    if (LookAlikeTaken(c, skeletons, p.id)) return Refuse(kMsgLookAlike);
    c.run("UPDATE players SET name = ?, name_key = ?, name_skeleton = ?, name_skeleton_cased = ? WHERE id = ?",
          {new_name, key, skeletons.folded, skeletons.cased, p.id});
    c.run("UPDATE race_scores SET name = ? WHERE player_id = ?", {new_name, p.id});
    return Make(1, "");
  }, "updateuser", &settings_.updateuser_player_limit);
}

Reply Leaderboard::getUserInfo(Request& r) {
  auto conn = pool_.acquire();
  VXUser u;
  bool found = false;
  WithTransaction(*conn, Transaction::Mode::Read, [&](Connection& c) {
    Player p;
    found = findPlayer(c, r.field("name"), p, false);
    if (found) fillStanding(c, p, r.now, u);
  });
  if (!found) return Refuse(kMsgNoPlayer);
  KelvoResponseVXUser reply{1, "", u};
  return Reply{EncodeResponse(reply), 1, ""};
}

// [SECTION] Scores and runs ---------------------------------------------------------------

Reply Leaderboard::postScore(Request& r) {
  for (const char* key : {"circuit", "score", "car", "colors", "record"})
    if (!r.has(key)) return Refuse(kMsgBadField);
  std::optional<int32_t> circuit = ParseInt32(r.field("circuit"));
  std::optional<int32_t> score = ParseInt32(r.field("score"));
  std::optional<int32_t> car = ParseInt32(r.field("car"));
  std::optional<int32_t> colors = ParseInt32(r.field("colors"));
  if (!score || *score <= 0) return Refuse(kMsgBadScore);
  if (!circuit || !car || !colors || *car < 0 || *colors < 0) return Refuse(kMsgBadField);
  if (*car >= static_cast<int32_t>(settings_.car_colors.size()) ||
      *colors >= settings_.car_colors[static_cast<size_t>(*car)])
    return Refuse(kMsgBadCar);
  if (*circuit != calendar_.circuitOf(calendar_.raceIndex(r.now))) return Refuse(kMsgWrongCircuit);
  {
    // Before the run is decoded and checked (a refused run costs a post too), in a short
    // transaction of its own: the counter of an address that thousands of phones share is
    // one hot row, which must not stay locked while a post is written.
    auto conn = pool_.acquire();
    if (!allowRate(*conn, "postscore", settings_.postscore_limit, r.client)) return Refuse(kMsgTooMany);
  }

  std::string run_bytes;
  const CircuitGeometry* path = nullptr;
  if (settings_.run_check == "path") {
    auto it = circuits_.find(*circuit);
    if (it != circuits_.end()) path = &it->second;
  }
  RunProblem problem =
      CheckRun(r.field("record"), *score, static_cast<size_t>(settings_.max_record_bytes), run_bytes, path);
  if (problem != RunProblem::None) {
    runs_refused_[static_cast<size_t>(problem)]++;
    recordRefusedRun(r, *circuit, *score, problem);
    return Refuse(RunProblemMessage(problem));
  }

  if (postscore_before_write) postscore_before_write();
  return asPlayer(r, [&](Connection& c, const Player& p) {
    // The period is the one open now, inside the write: a rollover that another request ran
    // since this one was read has closed the period this post was read in. A shared hold of
    // the rollover's lock (PostgreSQL: an advisory lock, which costs no row write; SQLite:
    // writers are serial anyway) makes a rollover wait for this post, or this post for it,
    // so an accepted score is always on a board that is still to be ranked and paid. The
    // lock, the closed period and the stored best go to the database in one exchange.
    const bool pg = c.dialect() == Dialect::Postgres;
    const std::string best_sql =
        std::string("SELECT score FROM race_scores WHERE period = ? AND player_id = ?") + (pg ? " FOR UPDATE" : "");
    int64_t period = calendar_.raceIndex(clock_.nowSeconds());
    std::vector<SqlStatement> reads;
    if (pg) reads.push_back({"SELECT COUNT(*) FROM (SELECT pg_advisory_xact_lock_shared(?)) AS l", {kRolloverLock}});
    reads.push_back({"SELECT race_closed FROM service_state WHERE id = 1", {}});
    reads.push_back({best_sql, {period, p.id}});
    std::vector<SqlResult> got = c.runBatch(reads);
    const int64_t closed = got[got.size() - 2].rows.at(0).at(0).asInt();
    SqlResult old = std::move(got.back());
    // The clock again, with the lock held: a period that ended meanwhile is not written to.
    const int64_t now = clock_.nowSeconds();
    if (calendar_.raceIndex(now) != period) {
      period = calendar_.raceIndex(now);
      old = c.run(best_sql, {period, p.id});
    }
    if (period <= closed || *circuit != calendar_.circuitOf(period)) return Refuse(kMsgWrongCircuit);
    int64_t old_score = old.rows.empty() ? 0 : old.rows[0][0].asInt();
    if (old_score > 0 && old_score <= *score) {
      char text[96];
      std::snprintf(text, sizeof text, "Your best time in this race is %lld.%03lld s.",
                    static_cast<long long>(old_score / 1000), static_cast<long long>(old_score % 1000));
      return Refuse(text);
    }
    // The score, its run and the tree are written with the commit (one exchange on
    // PostgreSQL, whose sequence numbers the post in the same statement).
    const std::string seq = pg ? "nextval('post_seq')" : "?";
    std::vector<SqlParam> params;
    if (old.rows.empty()) {
      params = {period, p.id, p.name, *score};
      if (!pg) params.emplace_back(nextSeq(c));
      for (SqlParam v : {SqlParam(*circuit), SqlParam(*car), SqlParam(*colors)}) params.push_back(std::move(v));
      params.push_back(SqlParam::Blob(run_bytes));
      params.emplace_back(now);
      c.runAtCommit(
          "INSERT INTO race_scores (period, player_id, name, score, seq, circuit, car, colors, record, posted_at) "
          "VALUES (?, ?, ?, ?, " + seq + ", ?, ?, ?, ?, ?)",
          std::move(params));
    } else {
      params = {*score};
      if (!pg) params.emplace_back(nextSeq(c));
      for (SqlParam v : {SqlParam(*circuit), SqlParam(*car), SqlParam(*colors)}) params.push_back(std::move(v));
      params.push_back(SqlParam::Blob(run_bytes));
      for (SqlParam v : {SqlParam(now), SqlParam(period), SqlParam(p.id)}) params.push_back(std::move(v));
      c.runAtCommit("UPDATE race_scores SET score = ?, seq = " + seq +
                        ", circuit = ?, car = ?, colors = ?, record = ?, posted_at = ? WHERE period = ? AND player_id = ?",
                    std::move(params));
    }
    UpdateTree(c, period, old_score, *score);
    return Make(1, "");
  }, "postscore", &settings_.postscore_player_limit);
}

void Leaderboard::recordRefusedRun(Request& r, int32_t circuit, int32_t score, RunProblem problem) {
  // For operators (kelvo-service admin refused-runs); a failure here does not change the reply.
  try {
    auto conn = pool_.acquire();
    WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) {
      c.run("INSERT INTO refused_runs (at, player_name, client, circuit, score, reason) VALUES (?, ?, ?, ?, ?, ?)",
            {r.now, r.field("name").substr(0, 4 * kMaxNameCharacters), r.client, int64_t{circuit}, int64_t{score},
             std::string(RunProblemLabel(problem))});
    });
  } catch (const std::exception& e) {
    KLOG_WARN("request id=%s: refused run not recorded: %s", r.request_id.c_str(), e.what());
  }
}

Reply Leaderboard::getRecord(Request& r) {
  auto conn = pool_.acquire();
  int64_t period = calendar_.raceIndex(r.now);
  VXRecord rec;
  bool found = false;
  WithTransaction(*conn, Transaction::Mode::Read, [&](Connection& c) {
    Player p;
    found = false;
    if (!findPlayer(c, r.field("name"), p, false)) return;
    SqlResult res = c.run("SELECT circuit, car, colors, record FROM race_scores WHERE period = ? AND player_id = ?",
                          {period, p.id});
    if (res.rows.empty()) return;
    rec.circuit = Clamp32(res.rows[0][0].asInt());
    rec.car = Clamp32(res.rows[0][1].asInt());
    rec.colors = Clamp32(res.rows[0][2].asInt());
    rec.record = EncodeRunRecord(res.rows[0][3].asText());
    found = true;
  });
  if (!found) return Refuse(kMsgNoRun);
  KelvoResponseVXRecord reply{1, "", rec};
  return Reply{EncodeResponse(reply), 1, ""};
}

Reply Leaderboard::getCircuit(Request& r) {
  return Make(1, "", std::to_string(calendar_.circuitOf(calendar_.raceIndex(r.now))));
}

// [SECTION] Boards ------------------------------------------------------------------------

Reply Leaderboard::getLocalTable(Request& r, bool season, bool friends) {
  auto conn = pool_.acquire();
  const int64_t board = season ? calendar_.seasonIndex(r.now) : calendar_.raceIndex(r.now);
  std::vector<VXScore> rows;
  bool known = false;
  WithTransaction(*conn, Transaction::Mode::Read, [&](Connection& c) {
    rows.clear();
    Player p;
    known = findPlayer(c, r.field("name"), p, false);
    const std::string table = season ? "season_points" : "race_scores";
    const std::string key = season ? "season" : "period";
    const std::string value = season ? "points" : "score";
    // Race rows carry the name; the small season boards join it.
    const std::string from = season ? "SELECT p.name, s.points FROM season_points s JOIN players p ON p.id = s.player_id"
                                    : "SELECT s.name, s.score FROM race_scores s";
    auto read_rows = [&](const std::string& where_order, std::vector<SqlParam> params) {
      std::vector<VXScore> out;
      SqlResult res = c.run(from + " WHERE s." + key + " = ? " + where_order, params);
      for (const SqlRow& row : res.rows) out.push_back(VXScore{row[0].asText(), Clamp32(row[1].asInt()), 0});
      return out;
    };
    const std::string best_first = season ? "ORDER BY s.points DESC, s.seq" : "ORDER BY s.score, s.seq";

    if (friends) {
      // The player and their friends, numbered among themselves.
      if (!known) return;
      rows = read_rows(
          "AND (s.player_id = ? OR s.player_id IN (SELECT friend_id FROM friends WHERE player_id = ?)) " +
              best_first + " LIMIT ?",
          {board, p.id, p.id, int64_t{settings_.max_friends} + 1});
      for (size_t i = 0; i < rows.size(); ++i) rows[i].rank = static_cast<int32_t>(i + 1);
      return;
    }

    SqlResult mine;
    if (known)
      mine = c.run("SELECT " + value + ", seq FROM " + table + " WHERE " + key + " = ? AND player_id = ?",
                   {board, p.id});
    if (mine.rows.empty()) {
      rows = read_rows(best_first + " LIMIT ?", {board, int64_t{kRowsPerBoard}});
      for (size_t i = 0; i < rows.size(); ++i) rows[i].rank = static_cast<int32_t>(i + 1);
      return;
    }
    const int64_t my_value = mine.rows[0][0].asInt();
    const int64_t my_seq = mine.rows[0][1].asInt();
    const int64_t my_rank =
        season ? SeasonRank(c, board, my_value, my_seq) : RaceRank(c, board, my_value, my_seq);
    const int64_t other = kRowsPerBoard - 1;
    std::vector<VXScore> above, below;
    if (season) {
      above = read_rows("AND (s.points > ? OR (s.points = ? AND s.seq < ?)) ORDER BY s.points, s.seq DESC LIMIT ?",
                        {board, my_value, my_value, my_seq, other});
      below = read_rows("AND (s.points < ? OR (s.points = ? AND s.seq > ?)) " + best_first + " LIMIT ?",
                        {board, my_value, my_value, my_seq, other});
    } else {
      above = read_rows("AND (s.score, s.seq) < (?, ?) ORDER BY s.score DESC, s.seq DESC LIMIT ?",
                        {board, my_value, my_seq, other});
      below = read_rows("AND (s.score, s.seq) > (?, ?) " + best_first + " LIMIT ?", {board, my_value, my_seq, other});
    }
    // Keep the player near the middle: 49 better rows and 50 worse ones, giving the rows
    // one side lacks to the other.
    size_t take_above = std::min(above.size(), static_cast<size_t>(other) - std::min<size_t>(below.size(), 50));
    size_t take_below = std::min(below.size(), static_cast<size_t>(other) - take_above);
    int64_t rank = my_rank - static_cast<int64_t>(take_above);
    for (size_t i = take_above; i-- > 0;) {
      above[i].rank = Clamp32(rank++);
      rows.push_back(above[i]);
    }
    rows.push_back(VXScore{p.name, Clamp32(my_value), Clamp32(rank++)});
    for (size_t i = 0; i < take_below; ++i) {
      below[i].rank = Clamp32(rank++);
      rows.push_back(below[i]);
    }
  });
  // A friend board belongs to a player; the public boards show the top rows to anyone.
  if (friends && !known) return Refuse(kMsgNoPlayer);
  KelvoResponseVXScore reply{1, "", rows};
  return Reply{EncodeResponse(reply), 1, ""};
}

// [SECTION] Standing and prizes -----------------------------------------------------------

void Leaderboard::fillStanding(Connection& c, const Player& p, int64_t now, VXUser& u) {
  u.name = p.name;
  const int64_t period = calendar_.raceIndex(now);
  const int64_t season = calendar_.seasonIndex(now);
  u.racetime = Clamp32(calendar_.raceEnd(period) - now);
  u.seasontime = Clamp32(calendar_.seasonEnd(season) - now);

  // Medal counters: one medal per result, by the same brackets as the game's medal images
  // (1, 2, 3, 4-10, 11-50, 51-100), over the configured window of closed periods.
  const int64_t race_from = settings_.race_medal_window > 0 ? period - settings_.race_medal_window : INT64_MIN;
  const int64_t season_from = settings_.season_medal_window > 0 ? season - settings_.season_medal_window : INT64_MIN;
  SqlResult medals = c.run(
      "SELECT board, CASE WHEN place <= 3 THEN place WHEN place <= 10 THEN 4 WHEN place <= 50 THEN 5 ELSE 6 END AS "
      "bracket, COUNT(*) FROM results WHERE player_id = ? AND ((board = 0 AND period >= ?) OR (board = 1 AND "
      "period >= ?)) GROUP BY board, bracket",
      {p.id, race_from, season_from});
  int32_t* counters[2][6] = {{&u.topd1, &u.topd2, &u.topd3, &u.topd10, &u.topd50, &u.topd100},
                             {&u.topw1, &u.topw2, &u.topw3, &u.topw10, &u.topw50, &u.topw100}};
  for (const SqlRow& row : medals.rows) {
    const int64_t board = row.at(0).asInt(), bracket = row.at(1).asInt();
    if ((board == kBoardRace || board == kBoardSeason) && bracket >= 1 && bracket <= 6)
      *counters[board][bracket - 1] = Clamp32(row.at(2).asInt());
  }
  // Both board entries in one statement (one round trip on PostgreSQL).
  SqlResult entries = c.run(
      "SELECT r.score, r.seq, s.points, s.seq FROM (SELECT 1 AS one) AS base "
      "LEFT JOIN race_scores r ON r.period = ? AND r.player_id = ? "
      "LEFT JOIN season_points s ON s.season = ? AND s.player_id = ?",
      {period, p.id, season, p.id});
  const SqlRow& row = entries.rows.at(0);
  if (!row.at(0).null) {
    u.racescore = Clamp32(row[0].asInt());
    u.racerank = Clamp32(RaceRank(c, period, row[0].asInt(), row[1].asInt()));
  }
  if (!row.at(2).null && row[2].asInt() > 0) {
    u.seasonscore = Clamp32(row[2].asInt());
    u.seasonrank = Clamp32(SeasonRank(c, season, row[2].asInt(), row[3].asInt()));
  }
}

// A claim id names one prize claim of one player (see "Prize claims" in service/README.md):
// the client makes it, so it is only trusted to be short and plain.
static bool ValidClaimId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char ch : id)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '-')) return false;
  return true;
}

Reply Leaderboard::getPrize(Request& r) {
  // "claim": the prizes owed at the claim's first sight are bound to it and every repeat of
  // the claim gets the same ones, so a client that lost a reply asks again without losing
  // or doubling a prize. "ack": a claim the client has credited and saved, forgotten here.
  // Without "claim" each owed prize is reported once (older clients).
  const std::string claim = r.field("claim");
  const std::string ack = r.field("ack");
  if ((r.has("claim") && !ValidClaimId(claim)) || (r.has("ack") && !ValidClaimId(ack))) return Refuse(kMsgBadClaim);
  return asPlayer(r, [&](Connection& c, const Player& p) {
    VXUser u;
    fillStanding(c, p, r.now, u);
    if (!ack.empty() && ack != claim)
      c.run("DELETE FROM prize_claims WHERE player_id = ? AND claim_id = ?", {p.id, ack});
    auto fromClaim = [&]() -> bool {
      SqlResult bound = c.run(
          "SELECT coin1_race, coin2_race, rank_race, coin1_season, coin2_season, rank_season FROM prize_claims "
          "WHERE player_id = ? AND claim_id = ?",
          {p.id, claim});
      if (bound.rows.empty()) return false;
      const SqlRow& row = bound.rows[0];
      u.coindprize = Clamp32(row[0].asInt());
      u.diamonddprize = Clamp32(row[1].asInt());
      u.lastdrank = Clamp32(row[2].asInt());
      u.coinwprize = Clamp32(row[3].asInt());
      u.diamondwprize = Clamp32(row[4].asInt());
      u.lastwrank = Clamp32(row[5].asInt());
      return true;
    };
    if (!claim.empty() && fromClaim()) {
      KelvoResponseVXUser reply{1, "", u};
      return Reply{EncodeResponse(reply), 1, ""};
    }
    // Every owed prize is reported once and marked paid in this transaction. Several owed
    // prizes of one board (after downtime) are added up; the rank shown is the latest one's.
    SqlResult owed = c.run(
        "SELECT id, board, period, place, coin1, coin2 FROM prizes WHERE player_id = ? AND status = 0 "
        "ORDER BY board, period",
        {p.id});
    int64_t coin1[2] = {0, 0}, coin2[2] = {0, 0}, rank[2] = {0, 0};
    for (const SqlRow& row : owed.rows) {
      int board = row[1].asInt() == kBoardSeason ? 1 : 0;
      // A sum past the 32-bit field waits, still owed, for the next reply.
      if (coin1[board] + row[4].asInt() > INT32_MAX || coin2[board] + row[5].asInt() > INT32_MAX) continue;
      coin1[board] += row[4].asInt();
      coin2[board] += row[5].asInt();
      rank[board] = row[3].asInt();
      c.run("UPDATE prizes SET status = 1, settled_at = ? WHERE id = ?", {r.now, row[0].asInt()});
      c.run(
          "INSERT INTO prize_ledger (prize_id, player_id, board, period, place, coin1, coin2, paid_at, request_id) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {row[0].asInt(), p.id, row[1].asInt(), row[2].asInt(), row[3].asInt(), row[4].asInt(), row[5].asInt(),
           r.now, r.request_id});
    }
    u.coindprize = Clamp32(coin1[0]);
    u.diamonddprize = Clamp32(coin2[0]);
    u.lastdrank = Clamp32(rank[0]);
    u.coinwprize = Clamp32(coin1[1]);
    u.diamondwprize = Clamp32(coin2[1]);
    u.lastwrank = Clamp32(rank[1]);
    if (!claim.empty()) {
      SqlResult bound = c.run(
          "INSERT INTO prize_claims (player_id, claim_id, coin1_race, coin2_race, rank_race, coin1_season, "
          "coin2_season, rank_season, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (player_id, claim_id) DO NOTHING",
          {p.id, claim, coin1[0], coin2[0], rank[0], coin1[1], coin2[1], rank[1], r.now});
      // A concurrent first sight of the same claim won: its prizes are the claim's (this
      // transaction found nothing owed, since the winner had marked them paid).
      if (bound.changes == 0) {
        u.coindprize = u.diamonddprize = u.lastdrank = u.coinwprize = u.diamondwprize = u.lastwrank = 0;
        fromClaim();
      }
    }
    if (getprize_fault) getprize_fault();
    KelvoResponseVXUser reply{1, "", u};
    return Reply{EncodeResponse(reply), 1, ""};
  }, "getprize", &settings_.getprize_player_limit);
}

Reply Leaderboard::delPrize(Request& r) {
  return asPlayer(r, [&](Connection& c, const Player& p) {
    c.run("UPDATE prizes SET status = 2, settled_at = ? WHERE player_id = ? AND status = 0", {r.now, p.id});
    return Make(1, "");
  });
}

// [SECTION] Friends -----------------------------------------------------------------------

Reply Leaderboard::changeFriend(Request& r, bool add) {
  return asPlayer(r, [&](Connection& c, const Player& p) {
    Player f;
    if (!findPlayer(c, r.field("friend"), f, false)) return Refuse(kMsgNoFriend);
    if (!add) {
      c.run("DELETE FROM friends WHERE player_id = ? AND friend_id = ?", {p.id, f.id});
      return Make(1, "");
    }
    if (f.id == p.id) return Refuse(kMsgFriendSelf);
    if (c.run("SELECT 1 FROM friends WHERE player_id = ? AND friend_id = ?", {p.id, f.id}).rows.empty()) {
      int64_t count = c.run("SELECT COUNT(*) FROM friends WHERE player_id = ?", {p.id}).rows.at(0).at(0).asInt();
      if (count >= settings_.max_friends) return Refuse(kMsgFriendsFull);
      c.run("INSERT INTO friends (player_id, friend_id, created_at) VALUES (?, ?, ?)", {p.id, f.id, r.now});
    }
    return Make(1, "");
  });
}

// [SECTION] Operators ---------------------------------------------------------------------

namespace {

void LogAdmin(Connection& c, int64_t now, const char* action, int64_t player_id, const std::string& player_name,
              const std::string& reason, const std::string& detail) {
  c.run("INSERT INTO admin_log (at, action, player_id, player_name, reason, detail) VALUES (?, ?, ?, ?, ?, ?)",
        {now, std::string(action), player_id, player_name, reason, detail});
}

}  // namespace

bool Leaderboard::adminRemoveScore(const std::string& name, const std::string& reason, std::string& out) {
  const int64_t now = clock_.nowSeconds();
  const int64_t period = calendar_.raceIndex(now);
  auto conn = pool_.acquire();
  bool ok = false;
  WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) {
    ok = false;
    Player p;
    if (!findPlayer(c, name, p, true)) {
      out = "no player named '" + name + "'\n";
      return;
    }
    std::string lock = c.dialect() == Dialect::Postgres ? " FOR UPDATE" : "";
    SqlResult row = c.run("SELECT score FROM race_scores WHERE period = ? AND player_id = ?" + lock, {period, p.id});
    if (row.rows.empty()) {
      out = p.name + " has no score on the running race board (period " + std::to_string(period) + ")\n";
      return;
    }
    const int64_t score = row.rows[0][0].asInt();
    c.run("DELETE FROM race_scores WHERE period = ? AND player_id = ?", {period, p.id});
    UpdateTree(c, period, score, 0);
    const std::string detail = "race period " + std::to_string(period) + ", score " + std::to_string(score) + " ms";
    LogAdmin(c, now, "remove-score", p.id, p.name, reason, detail);
    out = "removed " + p.name + "'s score and run: " + detail + "\n";
    ok = true;
  });
  if (ok) KLOG_INFO("admin: %s", out.c_str());
  return ok;
}

bool Leaderboard::adminResetToken(const std::string& name, const std::string& reason, std::string& out) {
  const int64_t now = clock_.nowSeconds();
  auto conn = pool_.acquire();
  bool ok = false;
  WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) {
    ok = false;
    Player p;
    if (!findPlayer(c, name, p, true)) {
      out = "no player named '" + name + "'\n";
      return;
    }
    c.run("UPDATE players SET token_hash = ? WHERE id = ?", {SqlParam::Blob(std::string()), p.id});
    LogAdmin(c, now, "reset-token", p.id, p.name, reason, "");
    out = "reset " + p.name + "'s token: the next registration of the name takes it\n";
    ok = true;
  });
  return ok;
}

bool Leaderboard::adminLedger(const std::string& name, std::string& out) {
  auto conn = pool_.acquire();
  bool ok = false;
  WithTransaction(*conn, Transaction::Mode::Read, [&](Connection& c) {
    out.clear();
    Player p;
    ok = findPlayer(c, name, p, false);
    if (!ok) {
      out = "no player named '" + name + "'\n";
      return;
    }
    out = "prizes of " + p.name + "\nstatus board period rank coin1 coin2 when request\n";
    SqlResult paid = c.run(
        "SELECT board, period, place, coin1, coin2, paid_at, request_id FROM prize_ledger WHERE player_id = ? "
        "ORDER BY paid_at, board, period",
        {p.id});
    for (const SqlRow& r : paid.rows)
      out += "paid " + std::string(r[0].asInt() == kBoardSeason ? "season" : "race") + " " +
             std::to_string(r[1].asInt()) + " " + std::to_string(r[2].asInt()) + " " + std::to_string(r[3].asInt()) +
             " " + std::to_string(r[4].asInt()) + " " + std::to_string(r[5].asInt()) + " " + r[6].asText() + "\n";
    SqlResult other = c.run(
        "SELECT status, board, period, place, coin1, coin2, created_at FROM prizes WHERE player_id = ? AND status <> 1 "
        "ORDER BY board, period",
        {p.id});
    for (const SqlRow& r : other.rows)
      out += std::string(r[0].asInt() == 0 ? "owed" : "dropped") + " " +
             (r[1].asInt() == kBoardSeason ? "season" : "race") + " " + std::to_string(r[2].asInt()) + " " +
             std::to_string(r[3].asInt()) + " " + std::to_string(r[4].asInt()) + " " + std::to_string(r[5].asInt()) +
             " " + std::to_string(r[6].asInt()) + " -\n";
  });
  return ok;
}

std::string Leaderboard::adminRefusedRuns(int64_t since_s) {
  const int64_t from = clock_.nowSeconds() - since_s;
  auto conn = pool_.acquire();
  std::string out;
  WithTransaction(*conn, Transaction::Mode::Read, [&](Connection& c) {
    out = "refused runs since " + std::to_string(from) + "\nreason count\n";
    SqlResult counts = c.run(
        "SELECT reason, COUNT(*) AS n FROM refused_runs WHERE at >= ? GROUP BY reason ORDER BY n DESC, reason", {from});
    for (const SqlRow& r : counts.rows) out += r[0].asText() + " " + std::to_string(r[1].asInt()) + "\n";
    out += "latest: when name client circuit score reason\n";
    SqlResult latest = c.run(
        "SELECT at, player_name, client, circuit, score, reason FROM refused_runs WHERE at >= ? ORDER BY id DESC "
        "LIMIT 20",
        {from});
    for (const SqlRow& r : latest.rows)
      out += std::to_string(r[0].asInt()) + " " + r[1].asText() + " " + r[2].asText() + " " +
             std::to_string(r[3].asInt()) + " " + std::to_string(r[4].asInt()) + " " + r[5].asText() + "\n";
  });
  return out;
}

// [SECTION] Rollover ----------------------------------------------------------------------

namespace {

const PrizeBracket* BracketFor(const std::vector<PrizeBracket>& brackets, int64_t rank) {
  for (const PrizeBracket& b : brackets)
    if (rank >= b.first_rank && rank <= b.last_rank) return &b;
  return nullptr;
}

int32_t LastRank(const std::vector<PrizeBracket>& brackets) {
  int32_t last = 100;  // medals reach the top 100
  for (const PrizeBracket& b : brackets) last = std::max(last, b.last_rank);
  return last;
}

void Award(Connection& c, int board, int64_t period, int64_t player, int64_t rank,
           const std::vector<PrizeBracket>& brackets, int64_t now) {
  if (rank <= 100) {
    c.run("INSERT INTO results (board, period, player_id, place) VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING",
          {board, period, player, rank});
  }
  const PrizeBracket* b = BracketFor(brackets, rank);
  if (b && (b->coin1 > 0 || b->coin2 > 0)) {
    c.run(
        "INSERT INTO prizes (player_id, board, period, place, coin1, coin2, status, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, 0, ?) ON CONFLICT DO NOTHING",
        {player, board, period, rank, b->coin1, b->coin2, now});
  }
}

}  // namespace

void Leaderboard::closeRacePeriod(Connection& c, int64_t period, int64_t now) {
  SqlResult ranked = c.run("SELECT player_id FROM race_scores WHERE period = ? ORDER BY score, seq LIMIT ?",
                           {period, int64_t{LastRank(settings_.race_prizes)}});
  const int64_t season = calendar_.seasonOfRace(period);
  for (size_t i = 0; i < ranked.rows.size(); ++i) {
    const int64_t rank = static_cast<int64_t>(i) + 1;
    const int64_t player = ranked.rows[i][0].asInt();
    Award(c, kBoardRace, period, player, rank, settings_.race_prizes, now);
    if (rank <= 10) {
      c.run(
          "INSERT INTO season_points (season, player_id, points, seq) VALUES (?, ?, ?, ?) "
          "ON CONFLICT (season, player_id) DO UPDATE SET points = season_points.points + excluded.points, "
          "seq = excluded.seq",
          {season, player, kSeasonPoints[rank - 1], nextSeq(c)});
    }
  }
  KLOG_INFO("rollover: race period %lld closed, %zu ranked players paid", static_cast<long long>(period),
            ranked.rows.size());
}

void Leaderboard::closeSeason(Connection& c, int64_t season, int64_t now) {
  SqlResult ranked = c.run(
      "SELECT player_id FROM season_points WHERE season = ? AND points > 0 ORDER BY points DESC, seq LIMIT ?",
      {season, int64_t{LastRank(settings_.season_prizes)}});
  for (size_t i = 0; i < ranked.rows.size(); ++i)
    Award(c, kBoardSeason, season, ranked.rows[i][0].asInt(), static_cast<int64_t>(i) + 1, settings_.season_prizes,
          now);
  KLOG_INFO("rollover: season %lld closed, %zu ranked players paid", static_cast<long long>(season),
            ranked.rows.size());
}

bool Leaderboard::rollover() {
  const int64_t now = clock_.nowSeconds();
  const int64_t race_now = calendar_.raceIndex(now);
  const int64_t season_now = calendar_.seasonIndex(now);
  bool closed = false;
  bool advanced = false;
  std::optional<ConnectionPool::Lease> conn(pool_.acquire());
  WithTransaction(**conn, Transaction::Mode::Write, [&](Connection& c) {
    closed = false;
    advanced = false;
    // The state row is the rollover's lock: one node at a time, and a second run sees the
    // periods already closed.
    std::string lock = c.dialect() == Dialect::Postgres ? " FOR UPDATE" : "";
    // Posts hold this lock shared while they write (see postScore).
    if (c.dialect() == Dialect::Postgres) c.run("SELECT COUNT(*) FROM (SELECT pg_advisory_xact_lock(?)) AS l", {kRolloverLock});
    SqlResult state = c.run("SELECT race_closed, season_closed FROM service_state WHERE id = 1" + lock);
    const int64_t race_closed = state.rows.at(0).at(0).asInt();
    const int64_t season_closed = state.rows.at(0).at(1).asInt();
    if (race_closed >= race_now - 1 && season_closed >= season_now - 1) {
      seen_race_closed_ = race_closed;
      seen_season_closed_ = season_closed;
      return;
    }
    // Only periods with scores need work, however long the service was down. Race periods
    // first: each feeds its season's points, and every race period of an ended season has
    // itself ended.
    // The next period with scores is one index probe (MIN), not a scan of the board.
    int closed_count = 0;
    for (int64_t from = race_closed;;) {
      SqlResult next = c.run("SELECT MIN(period) FROM race_scores WHERE period > ? AND period < ?", {from, race_now});
      if (next.rows.empty() || next.rows[0][0].null) break;
      from = next.rows[0][0].asInt();
      closeRacePeriod(c, from, now);
      ++closed_count;
      if (rollover_fault) rollover_fault(from);
    }
    for (int64_t from = season_closed;;) {
      SqlResult next =
          c.run("SELECT MIN(season) FROM season_points WHERE season > ? AND season < ?", {from, season_now});
      if (next.rows.empty() || next.rows[0][0].null) break;
      from = next.rows[0][0].asInt();
      closeSeason(c, from, now);
      ++closed_count;
    }
    int64_t longest_window = 0;
    for (const RateLimit* l : RateLimits(settings_)) longest_window = std::max(longest_window, l->window_s);
    c.run("DELETE FROM rate_limits WHERE window_start < ?", {now - longest_window});
    c.run("DELETE FROM refused_runs WHERE at < ?", {now - kKeepRefusedRunsS});
    c.run("UPDATE service_state SET race_closed = ?, season_closed = ? WHERE id = 1",
          {std::max(race_closed, race_now - 1), std::max(season_closed, season_now - 1)});
    closed = closed_count > 0;
    advanced = true;
  });
  seen_race_closed_ = race_now - 1;
  seen_season_closed_ = season_now - 1;
  conn.reset();  // back to the pool first: pruning takes one of its own
  if (advanced) pruneBoards(race_now - settings_.keep_closed_periods);
  return closed;
}

void Leaderboard::pruneBoards(int64_t keep_from) {
  // Old boards and their runs go (results, prizes and the ledger stay), in batches of
  // their own transactions so that posts to the running board never wait long behind it.
  constexpr int64_t kBatch = 2000;
  auto conn = pool_.acquire();
  for (int64_t period;;) {
    SqlResult oldest = conn->run("SELECT MIN(period) FROM race_scores WHERE period < ?", {keep_from});
    if (oldest.rows.empty() || oldest.rows[0][0].null) break;
    period = oldest.rows[0][0].asInt();
    int64_t removed = 0;
    do {
      WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) {
        removed = c.run(
                       "DELETE FROM race_scores WHERE period = ? AND player_id IN "
                       "(SELECT player_id FROM race_scores WHERE period = ? LIMIT ?)",
                       {period, period, kBatch})
                      .changes;
      });
    } while (removed > 0);
    KLOG_INFO("rollover: board of race period %lld pruned", static_cast<long long>(period));
  }
  for (int64_t removed = 1; removed > 0;) {
    WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) {
      removed = c.run(
                     "DELETE FROM rank_tree WHERE period < ? AND node IN "
                     "(SELECT node FROM rank_tree WHERE period < ? LIMIT ?)",
                     {keep_from, keep_from, kBatch})
                    .changes;
    });
  }
}

bool Leaderboard::catchUp() {
  const int64_t now = clock_.nowSeconds();
  if (seen_race_closed_.load() >= calendar_.raceIndex(now) - 1 &&
      seen_season_closed_.load() >= calendar_.seasonIndex(now) - 1)
    return false;
  if (now < rollover_retry_at_.load()) return false;
  try {
    rollover();
  } catch (...) {
    rollover_retry_at_ = now + kRolloverRetryS;
    throw;
  }
  return true;
}

}  // namespace kelvo::service
