// Index
//   [SECTION] Messages and limits
//   [SECTION] Requests and dispatch
//   [SECTION] Players and names
//   [SECTION] Scores and runs
//   [SECTION] Boards
//   [SECTION] Standing and prizes
//   [SECTION] Friends
#include "service/leaderboard.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include <unistd.h>

#include "data/touch_timeline.h"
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
constexpr char kMsgPending[] = "Received, being checked.";

constexpr int kRowsPerBoard = 100;
// A standby in use was at most its lag bound behind at its last check, a second ago at most:
// a player's reads stay on the primary for the bound plus this after a write.
constexpr int64_t kOwnWriteMarginMs = 3000;
// Base64 of n bytes, percent-encoded at worst (every character as %XX).
size_t EncodedLimit(size_t decoded_bytes) { return 3 * (4 * ((decoded_bytes + 2) / 3)) + 16; }

// The service's own refusals, by label.
constexpr std::pair<const char*, const char*> kRefusalReasons[] = {
    {kMsgUpdateGame, "old_client"},       {kMsgUnknownRequest, "unknown_request"}, {kMsgMalformed, "malformed"},
    {kMsgFieldTooLarge, "too_large"},     {kMsgBusy, "busy"},                      {kMsgNameTaken, "name_taken"},
    {kMsgLookAlike, "look_alike"},        {kMsgNoPlayer, "no_player"},             {kMsgTokenMissing, "no_token"},
    {kMsgTokenWrong, "wrong_token"},      {kMsgTokenReset, "token_reset"},         {kMsgBadToken, "bad_token"},
    {kMsgTooMany, "rate_limited"},        {kMsgWrongCircuit, "race_ended"},        {kMsgBadScore, "bad_score"},
    {kMsgBadField, "bad_field"},          {kMsgBadCar, "bad_car"},                 {kMsgNoRun, "no_run"},
    {kMsgFriendSelf, "friend_self"},      {kMsgNoFriend, "no_friend"},             {kMsgFriendsFull, "friends_full"},
    {kMsgBadClaim, "bad_claim"},
};

Reply Make(int32_t code, const std::string& message, const std::string& d = std::string()) {
  KelvoResponse r{code, message, d};
  return Reply{EncodeResponse(r), code, message};
}
Reply Refuse(const std::string& message) { return Make(0, message); }

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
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
    : pool_(pool),
      store_(Storage::For(pool.dialect(), settings.lock_wait_ms)),
      settings_(settings),
      clock_(clock),
      // SQLite is one machine's file: its clock is the node's, which the clock given stands for.
      database_time_(settings.clock_source == "database" && pool.dialect() == Dialect::Postgres),
      calendar_(settings),
      rollover_(pool, *store_, settings_, calendar_, clock_, database_time_),
      writers_(settings.replica_max_lag_ms + kOwnWriteMarginMs) {
  size_t name_limit = 3 * 4 * kMaxNameCharacters;  // 20 characters of up to 4 bytes, all escaped
  limits_.max_encoded_bytes = {
      {"version", 32},        {"name", name_limit},  {"newname", name_limit}, {"friend", name_limit},
      {"token", 256},         {"circuit", 32},       {"score", 32},           {"car", 32},
      {"colors", 32},         {"record", EncodedLimit(static_cast<size_t>(settings.max_record_bytes))},
      {"claim", 3 * 64},      {"ack", 3 * 64},
      // Base64's '+', '/' and '=' arrive escaped: three bytes each at worst.
      {"touches", 3 * MaxTouchTimelineTextBytes()},
  };
  if (settings.run_check == "redrive") {
    VerifySettings v{settings.redrive_program, settings.redrive_timeout_s};
    if (v.program.empty()) {
      std::error_code ec;
      v.program = (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "kelvo-redrive").string();
    }
    if (access(v.program.c_str(), X_OK) != 0)
      KLOG_ERROR("run check: the worker %s cannot be run (set redrive_program); posts wait unchecked",
                 v.program.c_str());
    KLOG_INFO("run check: every post is driven again from its touches by %s (%d at once on this node, up to %d "
              "waiting)",
              v.program.c_str(), settings.redrive_workers, settings.redrive_queue);
    verifier_ = std::make_unique<RunVerifier>(std::move(v));
  }
  if (settings.run_check == "path" || settings.run_check == "redrive") {
    std::vector<std::string> missing;
    std::string dir;
    circuits_ = LoadCircuits(settings.tracks_dir, settings.circuits, missing, dir);
    for (const std::string& m : missing)
      KLOG_WARN("run check: %s; runs of this circuit get the basic checks only", m.c_str());
    KLOG_INFO("run check: %zu of the rotation's circuits checked against their track files in %s", circuits_.size(),
              dir.c_str());
  }
}

std::string RefusalReason(const std::string& message) {
  for (const auto& [text, label] : kRefusalReasons)
    if (message == text) return label;
  for (int p = 1; p < kRunProblemCount; ++p)
    if (message == RunProblemMessage(static_cast<RunProblem>(p)))
      return std::string("run_") + RunProblemLabel(static_cast<RunProblem>(p));
  if (message.rfind("Your best time", 0) == 0) return "not_better";
  for (NameProblem p : {NameProblem::Empty, NameProblem::TooLong, NameProblem::NotText, NameProblem::ControlCharacter,
                        NameProblem::EdgeBlank, NameProblem::MixedScripts})
    if (message == NameProblemMessage(p)) return "bad_name";
  return "other";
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
  // A period end this node has not seen closed wakes the background work; the request
  // itself never waits for it.
  if (period_end_nudge && rollover_.behind()) period_end_nudge();
  try {
    return dispatch(r);
  } catch (const std::exception& e) {
    // Counted apart from refusals: this is the database failing, not the player.
    db_errors_++;
    KLOG_ERROR("request id=%s req=%.*s failed: %s", request_id.c_str(), static_cast<int>(selector.size()),
               selector.data(), e.what());
    Reply busy = Refuse(kMsgBusy);
    busy.db_failure = true;
    return busy;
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
  std::optional<StoredPlayer> found = store_->findPlayer(conn, NameKey(name), lock);
  if (!found) return false;
  out = std::move(*found);
  return true;
}

bool Leaderboard::authorize(Connection& conn, Request& r, std::optional<Player> found, Player& out, Reply& refusal) {
  if (!found) {
    refusal = Refuse(kMsgNoPlayer);
    return false;
  }
  out = std::move(*found);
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
                            const char* action, const RateLimit* limit,
                            const std::function<std::optional<Player>(Connection&)>& find) {
  auto conn = pool_.acquire();
  Reply reply;
  WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) {
    Player p;
    std::optional<Player> found;
    if (find) {
      found = find(c);
    } else if (Player row; findPlayer(c, r.field("name"), row, true)) {
      found = std::move(row);
    }
    if (!authorize(c, r, std::move(found), p, reply)) return;
    if (limit && limit->max_requests > 0 &&
        countHit(c, std::string(action) + " player " + std::to_string(p.id), *limit) > limit->max_requests) {
      reply = Refuse(kMsgTooMany);
      return;
    }
    reply = work(c, p);
  });
  if (reply.code == vx::kOk) wrote(r.field("name"));
  return reply;
}

void Leaderboard::useReplicas(std::shared_ptr<ReadReplicas> replicas) {
  if (replicas) writers_.setKeepMillis(replicas->maxLagMillis() + kOwnWriteMarginMs);
  replicas_.store(std::move(replicas));
}

void Leaderboard::wrote(const std::string& name) {
  if (replicas_.load() && !name.empty() && name.size() <= 4 * kMaxNameCharacters) writers_.note(NameKey(name));
}

void Leaderboard::readMaybeStale(const std::string& name, const std::function<void(Connection&)>& work) {
  if (const std::shared_ptr<ReadReplicas> replicas = replicas_.load()) {
    const bool own = !name.empty() && name.size() <= 4 * kMaxNameCharacters && writers_.recent(NameKey(name));
    if (own) {
      reads_.own_write++;
    } else if (std::optional<ReadReplicas::Lease> lease = replicas->acquire()) {
      try {
        WithTransaction(*lease->conn, Transaction::Mode::Read, work);
        replicas->served(lease->index);
        reads_.replica++;
        return;
      } catch (const SqlError& e) {
        // A lost standby is left out; a refused statement (a conflict with the standby's
        // replay, say) only sends this read to the primary.
        if (e.broken() || !lease->conn->usable()) replicas->failed(lease->index, e.what());
      }
    } else {
      reads_.no_replica++;
    }
  }
  auto conn = pool_.acquire();
  WithTransaction(*conn, Transaction::Mode::Read, work);
}

int64_t Leaderboard::countHit(Connection& c, const std::string& bucket, const RateLimit& limit) {
  if (limit.max_requests <= 0) return 0;
  const int64_t now = clock_.nowSeconds();
  return store_->countHit(c, bucket, now - (now % limit.window_s));
}

bool Leaderboard::allowRate(Connection& conn, const char* action, const RateLimit& limit,
                            const std::string& client) {
  if (limit.max_requests <= 0) return true;
  const int64_t now = clock_.nowSeconds();
  return store_->countHitAlone(conn, std::string(action) + " " + client, now - (now % limit.window_s)) <=
         limit.max_requests;
}

// A token the client made for itself: as the service makes them, 64 lower-case hex digits
// (32 random bytes), so a guess is as hopeless as against ours.
static bool ValidClientToken(const std::string& token) {
  if (token.size() != 64) return false;
  for (char ch : token)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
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
    std::optional<StoredPlayer> row = store_->findPlayer(c, key, true);
    if (!row) {
      if (store_->lookAlikeTaken(c, skeletons, -1)) {
        outcome = Outcome::LookAlike;
        return;
      }
      store_->addPlayer(c, name, key, skeletons, HashToken(token), r.now);
      outcome = Outcome::Registered;
    } else if (row->token_hash.empty()) {
      // An operator reset this name's token: the next registration takes it back.
      store_->setTokenHash(c, row->id, HashToken(token));
      outcome = Outcome::Reclaimed;
    } else if (client_token && TokenMatches(token, row->token_hash)) {
      outcome = Outcome::Repeated;
    } else {
      outcome = Outcome::Taken;
    }
  });
  if (outcome == Outcome::Taken) return Refuse(kMsgNameTaken);
  if (outcome == Outcome::LookAlike) return Refuse(kMsgLookAlike);
  wrote(name);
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
    const std::string key = NameKey(new_name);
    std::optional<StoredPlayer> other = store_->findPlayer(c, key, false);
    if (other && other->id != p.id) return Refuse(kMsgNameTaken);
    const NameSkeletons skeletons = NameSkeleton(new_name);
    if (store_->lookAlikeTaken(c, skeletons, p.id)) return Refuse(kMsgLookAlike);
    store_->renamePlayer(c, p.id, new_name, key, skeletons);
    wrote(new_name);
    return Make(1, "");
  }, "updateuser", &settings_.updateuser_player_limit);
}

Reply Leaderboard::getUserInfo(Request& r) {
  VXUser u;
  bool found = false;
  readMaybeStale(r.field("name"), [&](Connection& c) {
    u = VXUser{};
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
  if (settings_.run_check == "path" || verifier_) {
    auto it = circuits_.find(*circuit);
    if (it != circuits_.end()) path = &it->second;
  }
  RunProblem problem =
      CheckRun(r.field("record"), *score, static_cast<size_t>(settings_.max_record_bytes), run_bytes, path);
  if (problem == RunProblem::None && verifier_) problem = precheckTimeline(r, *circuit, *car, *colors);
  if (problem == RunProblem::None && verifier_ && settings_.redrive_queue > 0) {
    // The queue is the database's, shared by every node: a rough bound (concurrent posts
    // may pass it together) on how long a run waits for its check.
    auto conn = pool_.acquire();
    if (store_->pendingCount(*conn) >= settings_.redrive_queue) problem = RunProblem::CheckBusy;
  }
  if (problem != RunProblem::None) {
    runs_refused_[static_cast<size_t>(problem)]++;
    // Not checked, not wrong: the game posts the same run again later.
    if (problem == RunProblem::CheckBusy) return Make(0, RunProblemMessage(problem), vx::kReplyRetryLater);
    recordRefusedRun(r, *circuit, *score, problem);
    return Refuse(RunProblemMessage(problem));
  }

  if (postscore_before_write) postscore_before_write();
  // The period is decided inside the write, with its lock held, by the time read there
  // (the database's in a cluster): a post lands in the period open at that moment or is
  // refused, and a rollover closing the period waits for it or is waited for. The lock
  // comes before any row lock (see storage_postgres.cpp).
  PostSlot slot;
  int64_t period = 0;
  const std::string key = NameKey(r.field("name"));
  auto open = [&](Connection& c) -> std::optional<Player> {
    const std::optional<int64_t> local = database_time_ ? std::nullopt : std::optional(clock_.nowSeconds());
    period = calendar_.raceIndex(clock_.nowSeconds());
    for (int attempt = 0;; ++attempt) {
      slot = store_->openPost(c, period, key, local);
      if (!database_time_) slot.now = clock_.nowSeconds();  // read again, the lock now held
      // The node's clock told another period than the deciding one (a boundary between
      // the two readings): hold that one's lock too and read again.
      const int64_t decided = calendar_.raceIndex(slot.now);
      if (decided == period || attempt == 2) break;
      period = decided;
    }
    if (r.field("name").empty() || r.field("name").size() > 4 * kMaxNameCharacters) return std::nullopt;
    return slot.player;
  };
  bool pending = false;
  Reply reply = asPlayer(r, [&](Connection& c, const Player& p) {
    pending = false;
    if (period != calendar_.raceIndex(slot.now) || period <= slot.race_closed ||
        *circuit != calendar_.circuitOf(period))
      return Refuse(kMsgWrongCircuit);
    if (slot.best && *slot.best > 0 && *slot.best <= *score) {
      char text[96];
      std::snprintf(text, sizeof text, "Your best time in this race is %lld.%03lld s.",
                    static_cast<long long>(*slot.best / 1000), static_cast<long long>(*slot.best % 1000));
      return Refuse(text);
    }
    if (verifier_) {
      // Durable before it is acknowledged; a verifier of any node moves it to the board.
      // (Copies, not moves: a conflict runs this transaction again.)
      store_->addPendingRun(c, PendingRun{0, period, p.id, *score, *circuit, *car, *colors, run_bytes,
                                          r.field("touches"), r.client, slot.now, 0});
      pending = true;
      return Make(1, kMsgPending, vx::kReplyPending);
    }
    store_->storeScore(c, ScoreWrite{period, p.id, p.name, *score, slot.best, *circuit, *car, *colors, run_bytes,
                                     slot.now});
    return Make(1, "");
  }, "postscore", &settings_.postscore_player_limit, open);
  if (pending && reply.code == vx::kOk && pending_posted) pending_posted();
  return reply;
}

RunProblem Leaderboard::precheckTimeline(Request& r, int32_t circuit, int32_t car, int32_t color) {
  if (!r.has("touches")) return RunProblem::NoTimeline;
  TimelineResult timeline = DecodeTouchTimeline(r.field("touches"));
  if (!timeline.timeline) return RunProblem::TimelineDamaged;
  return RunVerifier::Precheck(circuit, car, color, *timeline.timeline);
}

namespace {
// A check the worker could not make (it failed or ran past its time) is tried again after a
// pause, at most this many times in all; then the run is refused.
constexpr int32_t kMaxCheckTries = 4;
constexpr int64_t kRetryPauseS = 10;
// A claim outlasts the check's own time bound by this much, so it never runs out mid-check.
constexpr int64_t kClaimSlackS = 30;
}  // namespace

bool Leaderboard::checkPendingRun() {
  if (!verifier_) return false;
  std::optional<PendingRun> run;
  {
    auto conn = pool_.acquire();
    const int64_t now = clock_.nowSeconds();
    run = store_->claimPendingRun(*conn, rollover_.holder(), now, now + settings_.redrive_timeout_s + kClaimSlackS);
    pending_runs_ = store_->pendingCount(*conn);
  }
  if (!run) return false;
  RunProblem problem = RunProblem::CheckFailed;
  TimelineResult timeline = DecodeTouchTimeline(run->touches);
  nrbf::Result<Run> posted = ReadRunStream(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(run->run.data()), run->run.size()));
  if (!timeline.timeline) problem = RunProblem::TimelineDamaged;
  else if (!posted.ok()) problem = RunProblem::NotARun;
  else problem = verifier_->Verify(run->circuit, run->car, run->colors, run->score, *posted, *timeline.timeline);
  if (problem == RunProblem::CheckFailed && run->tries < kMaxCheckTries) {
    // Not the run's fault: it stays claimed for a pause, then any verifier tries again.
    KLOG_WARN("run check: run %lld could not be checked (try %d of %d); trying again later",
              static_cast<long long>(run->id), run->tries, kMaxCheckTries);
    auto conn = pool_.acquire();
    store_->postponePendingRun(*conn, run->id, rollover_.holder(), clock_.nowSeconds() + kRetryPauseS * run->tries);
    return true;
  }
  finishPendingRun(*run, problem);
  // The last run of an ended period: its prizes can be settled now.
  if (run->period < calendar_.raceIndex(clock_.nowSeconds()) && period_end_nudge) period_end_nudge();
  return true;
}

void Leaderboard::finishPendingRun(const PendingRun& run, RunProblem problem) {
  auto conn = pool_.acquire();
  bool mine = false;
  const RunProblem found = problem;
  WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) {
    problem = found;
    // The period's lock first, as a post takes it: a close of the period either waits for
    // this write or has settled the period (and removed the run) before it.
    const std::optional<int64_t> local = database_time_ ? std::nullopt : std::optional(clock_.nowSeconds());
    const PostSlot slot = store_->openPostOf(c, run.period, run.player_id, local);
    mine = store_->finishPendingRun(c, run.id, rollover_.holder());
    if (!mine || !slot.player) return;
    if (problem == RunProblem::None && run.period <= slot.race_closed) problem = RunProblem::CheckLate;
    if (problem != RunProblem::None) {
      store_->addRefusedRun(c, RefusedRunRow{slot.now, slot.player->name, run.client, run.circuit, run.score,
                                             RunProblemLabel(problem)});
      return;
    }
    // A better run of the player was checked first: this one changes nothing.
    if (slot.best && *slot.best <= run.score) return;
    store_->storeScore(c, ScoreWrite{run.period, run.player_id, slot.player->name, run.score, slot.best, run.circuit,
                                     run.car, run.colors, run.run, slot.now});
  });
  if (!mine) return;
  if (problem != RunProblem::None) {
    runs_refused_[static_cast<size_t>(problem)]++;
    KLOG_INFO("run check: run %lld refused (%s)", static_cast<long long>(run.id), RunProblemLabel(problem));
  }
}

void Leaderboard::recordRefusedRun(Request& r, int32_t circuit, int32_t score, RunProblem problem) {
  // For operators (kelvo-service admin refused-runs); a failure here does not change the reply.
  try {
    auto conn = pool_.acquire();
    const RefusedRunRow row{r.now, r.field("name").substr(0, 4 * kMaxNameCharacters), r.client, circuit, score,
                            RunProblemLabel(problem)};
    WithTransaction(*conn, Transaction::Mode::Write, [&](Connection& c) { store_->addRefusedRun(c, row); });
  } catch (const std::exception& e) {
    KLOG_WARN("request id=%s: refused run not recorded: %s", r.request_id.c_str(), e.what());
  }
}

Reply Leaderboard::getRecord(Request& r) {
  int64_t period = calendar_.raceIndex(r.now);
  VXRecord rec;
  bool found = false;
  // Another player's run (the ghost to race): a run posted a moment ago may be missed.
  readMaybeStale(r.field("name"), [&](Connection& c) {
    Player p;
    found = false;
    if (!findPlayer(c, r.field("name"), p, false)) return;
    std::optional<StoredRun> run = store_->runOf(c, period, p.id);
    if (!run) return;
    rec.circuit = run->circuit;
    rec.car = run->car;
    rec.colors = run->colors;
    rec.record = EncodeRunRecord(run->run);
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
  const int64_t board = season ? calendar_.seasonIndex(r.now) : calendar_.raceIndex(r.now);
  std::vector<VXScore> rows;
  bool known = false;
  readMaybeStale(r.field("name"), [&](Connection& c) {
    rows.clear();
    Player p;
    known = findPlayer(c, r.field("name"), p, false);
    const BoardKind kind = season ? BoardKind::Season : BoardKind::Race;
    if (friends) {
      // The player and their friends, numbered among themselves.
      if (!known) return;
      rows = store_->boardFriends(c, kind, board, p.id, int64_t{settings_.max_friends} + 1);
      for (size_t i = 0; i < rows.size(); ++i) rows[i].rank = static_cast<int32_t>(i + 1);
      return;
    }
    std::optional<BoardEntry> mine;
    if (known) mine = store_->boardEntry(c, kind, board, p.id);
    if (!mine) {
      rows = store_->boardTop(c, kind, board, kRowsPerBoard);
      for (size_t i = 0; i < rows.size(); ++i) rows[i].rank = static_cast<int32_t>(i + 1);
      return;
    }
    const int64_t my_rank = store_->rankOf(c, kind, board, *mine);
    const int64_t other = kRowsPerBoard - 1;
    std::vector<VXScore> above = store_->boardAbove(c, kind, board, *mine, other);
    std::vector<VXScore> below = store_->boardBelow(c, kind, board, *mine, other);
    // Keep the player near the middle: 49 better rows and 50 worse ones, giving the rows
    // one side lacks to the other.
    size_t take_above = std::min(above.size(), static_cast<size_t>(other) - std::min<size_t>(below.size(), 50));
    size_t take_below = std::min(below.size(), static_cast<size_t>(other) - take_above);
    int64_t rank = my_rank - static_cast<int64_t>(take_above);
    for (size_t i = take_above; i-- > 0;) {
      above[i].rank = Clamp32(rank++);
      rows.push_back(above[i]);
    }
    rows.push_back(VXScore{p.name, Clamp32(mine->value), Clamp32(rank++)});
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
  int32_t* counters[2][6] = {{&u.topd1, &u.topd2, &u.topd3, &u.topd10, &u.topd50, &u.topd100},
                             {&u.topw1, &u.topw2, &u.topw3, &u.topw10, &u.topw50, &u.topw100}};
  for (const MedalCount& m : store_->medalCounts(c, p.id, race_from, season_from)) {
    if (m.board >= 0 && m.board <= 1 && m.bracket >= 1 && m.bracket <= 6)
      *counters[m.board][m.bracket - 1] = Clamp32(m.count);
  }
  const StandingEntries entries = store_->standingEntries(c, period, season, p.id);
  if (entries.race) {
    u.racescore = Clamp32(entries.race->value);
    u.racerank = Clamp32(store_->rankOf(c, BoardKind::Race, period, *entries.race));
  }
  if (entries.season && entries.season->value > 0) {
    u.seasonscore = Clamp32(entries.season->value);
    u.seasonrank = Clamp32(store_->rankOf(c, BoardKind::Season, season, *entries.season));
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
    if (!ack.empty() && ack != claim) store_->forgetClaim(c, p.id, ack);
    auto show = [&u](const ClaimPrizes& prizes) {
      u.coindprize = Clamp32(prizes.coin1[0]);
      u.diamonddprize = Clamp32(prizes.coin2[0]);
      u.lastdrank = Clamp32(prizes.rank[0]);
      u.coinwprize = Clamp32(prizes.coin1[1]);
      u.diamondwprize = Clamp32(prizes.coin2[1]);
      u.lastwrank = Clamp32(prizes.rank[1]);
    };
    if (!claim.empty()) {
      if (std::optional<ClaimPrizes> bound = store_->findClaim(c, p.id, claim)) {
        show(*bound);
        KelvoResponseVXUser reply{1, "", u};
        return Reply{EncodeResponse(reply), 1, ""};
      }
    }
    // Every owed prize is reported once and marked paid in this transaction. Several owed
    // prizes of one board (after downtime) are added up; the rank shown is the latest one's.
    ClaimPrizes paid;
    for (const PrizeRow& prize : store_->owedPrizes(c, p.id)) {
      const int board = prize.board == static_cast<int>(BoardKind::Season) ? 1 : 0;
      // A sum past the 32-bit field waits, still owed, for the next reply.
      if (paid.coin1[board] + prize.coin1 > INT32_MAX || paid.coin2[board] + prize.coin2 > INT32_MAX) continue;
      paid.coin1[board] += prize.coin1;
      paid.coin2[board] += prize.coin2;
      paid.rank[board] = prize.place;
      store_->payPrize(c, p.id, prize, r.now, r.request_id);
    }
    show(paid);
    if (!claim.empty() && !store_->bindClaim(c, p.id, claim, paid, r.now)) {
      // A concurrent first sight of the same claim won: its prizes are the claim's (this
      // transaction found nothing owed, since the winner had marked them paid).
      show(store_->findClaim(c, p.id, claim).value_or(ClaimPrizes{}));
    }
    if (getprize_fault) getprize_fault();
    KelvoResponseVXUser reply{1, "", u};
    return Reply{EncodeResponse(reply), 1, ""};
  }, "getprize", &settings_.getprize_player_limit);
}

Reply Leaderboard::delPrize(Request& r) {
  return asPlayer(r, [&](Connection& c, const Player& p) {
    store_->dropOwedPrizes(c, p.id, r.now);
    return Make(1, "");
  });
}

// [SECTION] Friends -----------------------------------------------------------------------

Reply Leaderboard::changeFriend(Request& r, bool add) {
  return asPlayer(r, [&](Connection& c, const Player& p) {
    Player f;
    if (!findPlayer(c, r.field("friend"), f, false)) return Refuse(kMsgNoFriend);
    if (!add) {
      store_->removeFriend(c, p.id, f.id);
      return Make(1, "");
    }
    if (f.id == p.id) return Refuse(kMsgFriendSelf);
    if (!store_->isFriend(c, p.id, f.id)) {
      if (store_->friendCount(c, p.id) >= settings_.max_friends) return Refuse(kMsgFriendsFull);
      store_->addFriend(c, p.id, f.id, r.now);
    }
    return Make(1, "");
  });
}

}  // namespace kelvo::service
