// The leaderboard's storage: every statement the service runs against its tables, named by
// what it does. The request handlers, the rollover and the operators' commands speak only
// to this interface; the SQL lives in storage.cpp (statements both backends speak alike)
// and in one file per backend for what differs (storage_sqlite.cpp: one writer at a time,
// a sequence row; storage_postgres.cpp: row and advisory locks, a real sequence).
//
// Every call runs on a connection the caller holds, inside the caller's transaction
// (WithTransaction), unless it says otherwise. Writes queued "with the commit" run after
// everything else the transaction does, so the row locks they take are held shortest.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/vx_records.h"
#include "service/db.h"
#include "service/names.h"

namespace kelvo::service {

// Board kinds in `results` and `prizes`.
enum class BoardKind : int { Race = 0, Season = 1 };

struct StoredPlayer {
  int64_t id = 0;
  std::string name;
  std::string token_hash;  // empty once an operator reset it
};

// A player's place on a board: the score (race, ms) or points (season), and the posted order.
struct BoardEntry {
  int64_t value = 0;
  int64_t seq = 0;
};

// What a post reads before it writes, with its period's lock held: the time that decides
// the period, the last race period closed, the player and the player's stored best on the
// period (both locked until the commit).
struct PostSlot {
  int64_t now = 0;
  int64_t race_closed = 0;
  std::optional<StoredPlayer> player;
  std::optional<int64_t> best;
};

// A run accepted for a board: stored with the commit, replacing `old_score` when there was one.
struct ScoreWrite {
  int64_t period = 0;
  int64_t player_id = 0;
  std::string name;
  int64_t score = 0;
  std::optional<int64_t> old_score;
  int32_t circuit = 0, car = 0, colors = 0;
  std::string run;  // the decoded run record
  int64_t now = 0;
};

// A run posted under the re-driving check, waiting in `pending_runs` for a verifier.
struct PendingRun {
  int64_t id = 0;
  int64_t period = 0;
  int64_t player_id = 0;
  int32_t score = 0, circuit = 0, car = 0, colors = 0;
  std::string run;      // the decoded run record
  std::string touches;  // the touch timeline as posted (Base64)
  std::string client;   // the poster's address (for the refused runs)
  int64_t posted_at = 0;
  int32_t tries = 0;    // checks begun, this one included
};

struct StoredRun {
  int32_t circuit = 0, car = 0, colors = 0;
  std::string run;
};

// The player's two entries of the standing (race and season board), absent when none.
struct StandingEntries {
  std::optional<BoardEntry> race;
  std::optional<BoardEntry> season;
};

// Medals of one bracket (1, 2, 3, 4-10, 11-50, 51-100 as 1..6) on one board kind.
struct MedalCount {
  int64_t board = 0;
  int64_t bracket = 0;
  int64_t count = 0;
};

// The prizes bound to a claim (per board: race first, season second).
struct ClaimPrizes {
  int64_t coin1[2] = {0, 0};
  int64_t coin2[2] = {0, 0};
  int64_t rank[2] = {0, 0};
};

struct PrizeRow {
  int64_t id = 0;
  int64_t board = 0;
  int64_t period = 0;
  int64_t place = 0;
  int64_t coin1 = 0;
  int64_t coin2 = 0;
  int64_t status = 0;  // 0 owed, 1 paid, 2 dropped
  int64_t at = 0;      // created (owed, dropped) or paid
  std::string request_id;  // the paying request (paid)
};

struct RefusedRunRow {
  int64_t at = 0;
  std::string player_name, client;
  int64_t circuit = 0, score = 0;
  std::string reason;
};

struct RolloverState {
  int64_t race_closed = 0;
  int64_t season_closed = 0;
  int64_t now = 0;  // the time that decides which periods have ended
};

class Storage {
 public:
  // The storage for a pool's backend. `lock_wait_ms` bounds a post's wait for a lock.
  static std::unique_ptr<Storage> For(Dialect dialect, int lock_wait_ms = 2000);
  virtual ~Storage() = default;

  // --- Players and names ---
  // `lock`: the row stays locked for the transaction (renames, token changes).
  virtual std::optional<StoredPlayer> findPlayer(Connection& c, const std::string& name_key, bool lock);
  // Whether a player other than `self_id` has a name with one of these skeletons. Two
  // look-alike names registered at the same moment cannot both pass.
  virtual bool lookAlikeTaken(Connection& c, const NameSkeletons& s, int64_t self_id);
  void addPlayer(Connection& c, const std::string& name, const std::string& name_key, const NameSkeletons& s,
                 const std::string& token_hash, int64_t now);
  void setTokenHash(Connection& c, int64_t player_id, const std::string& token_hash);
  // The new name on the player and on the player's board rows.
  void renamePlayer(Connection& c, int64_t player_id, const std::string& name, const std::string& name_key,
                    const NameSkeletons& s);

  // --- Rate limits ---
  // One more hit in `bucket`'s window starting at `window_start`; returns the hits.
  int64_t countHit(Connection& c, const std::string& bucket, int64_t window_start);
  // The same outside any transaction the caller holds: it commits at once, so the hot row
  // of a shared address is not held locked.
  virtual int64_t countHitAlone(Connection& c, const std::string& bucket, int64_t window_start) = 0;

  // --- Scores and runs ---
  // Begins a post's write on race period `period`, before any row lock: holds that period's
  // closing off until the commit (a rollover closing it waits for this post, or this post
  // for it; posts to other periods do not wait), then reads the slot. The time is `now`
  // when given (the node's own clock), else the database's. A lock not had within the
  // storage's bound fails the statement.
  virtual PostSlot openPost(Connection& c, int64_t period, const std::string& name_key,
                            std::optional<int64_t> now) = 0;
  // The same for a checked run of the player `player_id` (the verifier's write).
  virtual PostSlot openPostOf(Connection& c, int64_t period, int64_t player_id, std::optional<int64_t> now) = 0;
  // The database's time, Unix milliseconds.
  virtual int64_t databaseMillis(Connection& c) = 0;
  // The player's best on a race board, locked for the transaction.
  virtual std::optional<int64_t> lockedBest(Connection& c, int64_t period, int64_t player_id);
  // Stores an accepted run on its board with the commit: the score, its run, its posted
  // order and the rank tree, as one step.
  void storeScore(Connection& c, const ScoreWrite& w);
  // Removes a player's score and run from a race board (operators).
  void removeScore(Connection& c, int64_t period, int64_t player_id, int64_t score);
  std::optional<StoredRun> runOf(Connection& c, int64_t period, int64_t player_id);
  void addRefusedRun(Connection& c, const RefusedRunRow& row);

  // --- Runs waiting for their check (pending_runs) ---
  void addPendingRun(Connection& c, const PendingRun& r);
  // Runs waiting or being checked, over all periods. No locks.
  int64_t pendingCount(Connection& c);
  // Those of race periods up to `period`.
  int64_t pendingUpTo(Connection& c, int64_t period);
  // Takes the oldest run that no verifier holds (waiting, or its checker's claim ran out by
  // `now`) for `holder` until `until`, counting a try; one statement, its own transaction.
  // Verifiers of several nodes take different runs without waiting for each other.
  std::optional<PendingRun> claimPendingRun(Connection& c, const std::string& holder, int64_t now, int64_t until);
  // Hands a claimed run back to the queue for any verifier to take after `until` (its
  // check could not run). Its own transaction.
  void postponePendingRun(Connection& c, int64_t id, const std::string& holder, int64_t until);
  // Removes a checked run in the caller's transaction; false when it is no longer this
  // holder's (another node took it over, or its period was settled without it).
  bool finishPendingRun(Connection& c, int64_t id, const std::string& holder);
  // The first race period from `from` and before `before` with runs waiting.
  std::optional<int64_t> firstPendingPeriod(Connection& c, int64_t from, int64_t before);
  // Moves the runs of `period` still waiting to the refused runs under `reason`; how many.
  int64_t refusePendingRuns(Connection& c, int64_t period, const std::string& reason, int64_t now);

  // --- Boards ---
  std::optional<BoardEntry> boardEntry(Connection& c, BoardKind kind, int64_t board, int64_t player_id);
  // 1-based rank of an entry.
  int64_t rankOf(Connection& c, BoardKind kind, int64_t board, const BoardEntry& e);
  // Rows best first (rank left 0).
  std::vector<VXScore> boardTop(Connection& c, BoardKind kind, int64_t board, int64_t limit);
  // The player and the player's friends, best first.
  std::vector<VXScore> boardFriends(Connection& c, BoardKind kind, int64_t board, int64_t player_id, int64_t limit);
  // The rows just better than `e` (nearest first) and just worse (nearest first).
  std::vector<VXScore> boardAbove(Connection& c, BoardKind kind, int64_t board, const BoardEntry& e, int64_t limit);
  std::vector<VXScore> boardBelow(Connection& c, BoardKind kind, int64_t board, const BoardEntry& e, int64_t limit);

  // --- Standing and prizes ---
  // Medals per board and bracket, over results of periods from `race_from` / `season_from`.
  std::vector<MedalCount> medalCounts(Connection& c, int64_t player_id, int64_t race_from, int64_t season_from);
  StandingEntries standingEntries(Connection& c, int64_t period, int64_t season, int64_t player_id);
  std::optional<ClaimPrizes> findClaim(Connection& c, int64_t player_id, const std::string& claim);
  // Binds prizes to a claim at its first sight; false when a concurrent first sight won.
  bool bindClaim(Connection& c, int64_t player_id, const std::string& claim, const ClaimPrizes& prizes, int64_t now);
  void forgetClaim(Connection& c, int64_t player_id, const std::string& claim);
  // Owed prizes by board, then period.
  std::vector<PrizeRow> owedPrizes(Connection& c, int64_t player_id);
  // Marks an owed prize paid and writes it to the ledger with the paying request.
  void payPrize(Connection& c, int64_t player_id, const PrizeRow& prize, int64_t now, const std::string& request_id);
  void dropOwedPrizes(Connection& c, int64_t player_id, int64_t now);
  std::vector<PrizeRow> paidPrizes(Connection& c, int64_t player_id);      // the ledger
  std::vector<PrizeRow> unpaidPrizes(Connection& c, int64_t player_id);    // owed and dropped

  // --- Friends ---
  bool isFriend(Connection& c, int64_t player_id, int64_t friend_id);
  int64_t friendCount(Connection& c, int64_t player_id);
  void addFriend(Connection& c, int64_t player_id, int64_t friend_id, int64_t now);
  void removeFriend(Connection& c, int64_t player_id, int64_t friend_id);

  // --- Operators ---
  void logAdmin(Connection& c, int64_t now, const std::string& action, int64_t player_id,
                const std::string& player_name, const std::string& reason, const std::string& detail);
  // Refused runs since `from` by reason, most first.
  std::vector<std::pair<std::string, int64_t>> refusedRunCounts(Connection& c, int64_t from);
  std::vector<RefusedRunRow> latestRefusedRuns(Connection& c, int64_t from, int64_t limit);

  // --- Leases (work one node of a cluster does at a time) ---
  // Takes or renews `name` for `holder` until now + ttl_s; false while another holder's
  // lease runs. One statement: call it outside a transaction.
  bool takeLease(Connection& c, const std::string& name, const std::string& holder, int64_t now, int64_t ttl_s);
  void releaseLease(Connection& c, const std::string& name, const std::string& holder);

  // --- Rollover ---
  // Orders the rollovers of several nodes (the state row, locked) and reads what is closed,
  // with the time (`now` when given, else the database's).
  virtual RolloverState lockRollover(Connection& c, std::optional<int64_t> now) = 0;
  // Takes a race period's closing lock: posts to the period that are in flight finish
  // first, later ones find it closed.
  virtual void lockPeriodForClose(Connection& c, int64_t period) = 0;
  // What the background work has to do: the closed periods, and the oldest board (scores
  // or rank tree) before `keep_from`. No locks.
  RolloverState closedPeriods(Connection& c);
  bool boardsBefore(Connection& c, int64_t keep_from);
  void setClosed(Connection& c, const RolloverState& s);
  // The first race period after `after` and before `before` that has scores or runs
  // waiting for their check.
  std::optional<int64_t> nextRacePeriodWithScores(Connection& c, int64_t after, int64_t before);
  std::optional<int64_t> nextSeasonWithPoints(Connection& c, int64_t after, int64_t before);
  // The best `limit` players of a closed board, best first.
  std::vector<int64_t> rankedRace(Connection& c, int64_t period, int64_t limit);
  std::vector<int64_t> rankedSeason(Connection& c, int64_t season, int64_t limit);
  void addResult(Connection& c, BoardKind kind, int64_t period, int64_t player_id, int64_t place);
  void addPrize(Connection& c, BoardKind kind, int64_t period, int64_t player_id, int64_t place, int64_t coin1,
                int64_t coin2, int64_t now);
  void addSeasonPoints(Connection& c, int64_t season, int64_t player_id, int64_t points);
  // Batches of old rate-limit windows and refused runs; return how many went.
  int64_t pruneRateLimits(Connection& c, int64_t before, int64_t batch);
  int64_t pruneRefusedRuns(Connection& c, int64_t before, int64_t batch);
  // The oldest race board before `keep_from` still holding scores.
  std::optional<int64_t> oldestBoardBefore(Connection& c, int64_t keep_from);
  // Deletes up to `batch` scores of a board; returns how many went.
  int64_t pruneScores(Connection& c, int64_t period, int64_t batch);
  // Deletes up to `batch` rank-tree nodes of boards before `keep_from`; returns how many went.
  int64_t pruneRankTree(Connection& c, int64_t keep_from, int64_t batch);

 protected:
  // The next posted-order number.
  virtual int64_t nextSeq(Connection& c) = 0;
  // The SQL that gives a stored score its posted order inside the storing statement; may
  // bind a parameter of its own at the point it stands.
  virtual std::string seqExpression(Connection& c, std::vector<SqlParam>& params) = 0;
  // Appended to a SELECT whose rows the transaction is about to change (never their key,
  // so a foreign-key check of another transaction does not wait on the lock).
  virtual const char* forUpdate() const = 0;
  // Appended to the SELECT of a row a verifier takes: rows other verifiers hold are passed.
  virtual const char* skipLocked() const = 0;
  // Shards of the rank tree's widely shared nodes (storage.cpp): more than one where posts
  // take row locks side by side.
  virtual int64_t treeShards() const { return 1; }
};

}  // namespace kelvo::service
