// Settings of kelvo-service with their defaults. A JSON settings file (--config) overrides
// the defaults; command-line flags override the file. service/README.md lists every key.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "data/vx_tables.h"

namespace kelvo::service {

// Prize for the ranks first_rank..last_rank of a closed race period or season.
struct PrizeBracket {
  int32_t first_rank = 1;
  int32_t last_rank = 1;
  int32_t coin1 = 0;
  int32_t coin2 = 0;
  bool operator==(const PrizeBracket&) const = default;
};

// Read by requests while a reload (SIGHUP) may change it: each field on its own is atomic.
struct RateLimit {
  std::atomic<int32_t> max_requests{0};  // per address and window; 0 = unlimited
  std::atomic<int64_t> window_s{3600};
  RateLimit() = default;
  RateLimit(int32_t max, int64_t window) : max_requests(max), window_s(window) {}
  RateLimit(const RateLimit& o) : max_requests(o.max_requests.load()), window_s(o.window_s.load()) {}
  RateLimit& operator=(const RateLimit& o) {
    max_requests = o.max_requests.load();
    window_s = o.window_s.load();
    return *this;
  }
  bool operator==(const RateLimit& o) const {
    return max_requests.load() == o.max_requests.load() && window_s.load() == o.window_s.load();
  }
};

struct ServiceSettings {
  // Network.
  std::string listen = "127.0.0.1:8443";  // host:port; port 0 picks a free one
  // /metrics (and /healthz) for operators, plain HTTP, apart from the public listener;
  // loopback by default. Empty: none.
  std::string admin_listen = "127.0.0.1:8444";
  std::string tls_cert;                   // PEM certificate chain file
  std::string tls_key;                    // PEM private key file
  bool plain_http = false;                // only honoured on a loopback address
  int32_t threads = 64;                   // worker threads for requests (database work)
  int32_t io_threads = 4;                 // threads running the connections
  int32_t max_connections = 16384;        // at the cap the oldest idle connection is closed
  int32_t max_queued_requests = 4096;     // requests waiting for a worker; past it HTTP 503
  int32_t keep_alive_max_requests = 1000;
  double read_timeout_s = 10;             // deadline of the TLS handshake, and of a request's headers
  // A connection that has sent nothing is left in the kernel this long before the service
  // takes it (TCP_DEFER_ACCEPT): floods of silent connections cost no accept. 0: off.
  int32_t defer_accept_s = 10;
  double idle_timeout_s = 30;             // keep-alive: wait for a request
  double min_body_bytes_per_s = 512;      // slowest upload (and reply) kept, after the grace period
  double body_grace_s = 10;
  bool trust_forwarded_for = false;  // take the client address from X-Forwarded-For (behind a proxy)
  // Origins of browser pages allowed to call the service, "https://host[:port]" each (the
  // browser build's page); none by default.
  std::vector<std::string> allowed_origins;
  // Open connections per client address (a carrier's shared address holds many players).
  int32_t max_connections_per_address = 1024;
  // Balancers in TLS passthrough that send the PROXY protocol header (v1 or v2): their
  // connections' client address is the one the header names.
  std::vector<std::string> proxy_protocol_from;

  // Storage.
  std::string db = "sqlite:kelvo-service.db";  // sqlite:PATH or postgresql://...
  int32_t db_connections = 16;
  // PostgreSQL hot standbys of `db` (postgresql://... each) for the reads that may be a little
  // stale: boards, profiles, other players' runs. One more than `replica_max_lag_ms` behind
  // the primary, or not answering, is left out until it catches up; a player's own reads
  // follow their writes on the primary.
  std::vector<std::string> read_replicas;
  int32_t replica_max_lag_ms = 1000;
  int32_t replica_connections = 16;  // pool size per standby

  // Calendar. Period boundaries are origin + k * length in Unix seconds.
  int64_t race_period_s = 86400;
  int64_t race_origin_s = 0;  // 1970-01-01 00:00 UTC: periods start at midnight UTC
  int64_t season_s = 604800;
  int64_t season_origin_s = 345600;  // 1970-01-05 00:00 UTC, a Monday
  std::vector<int32_t> circuits = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

  // Runs and scores. "path": posted runs are checked against the circuit's geometry, built
  // from the track files in `tracks_dir` (empty: the installed or source location); a
  // circuit without a usable file gets the basic checks, with a warning at start-up.
  // "basic": only the stream, its numbers, times and length are checked.
  // "redrive": the path checks, then every post is stored as pending, answered at once, and
  // driven again from its touch timeline by a worker process (run_verify.h) of any node; it
  // enters the board only if it drives the posted run exactly. A post without a timeline is
  // refused ("update the game").
  std::string run_check = "path";
  std::string redrive_program;     // the worker; empty: kelvo-redrive beside the service
  int32_t redrive_workers = 2;     // this node's checks at once (one core each); 0: other nodes check
  int32_t redrive_queue = 1000;    // runs waiting in the database; past it a post is refused as busy
  int32_t redrive_timeout_s = 30;  // one check's wall time
  // A period's prizes are settled once its pending runs are checked, or this long after its
  // end at the latest; runs still unchecked then are refused as late.
  int32_t redrive_deadline_s = 120;
  // Colours per car accepted in posts, by car index: the game's car table
  // (data/vx_tables.h); a setting may only narrow it (fewer cars or colours). Posts outside
  // it are refused (getrecord serves them to other players).
  std::vector<int32_t> car_colors = kelvo::vx::CarColors();
  std::string tracks_dir;
  int64_t max_record_bytes = 512 * 1024;  // decoded run stream
  int32_t max_friends = 100;
  // Closed race periods whose boards and runs are kept (only the running board is served;
  // the last closed one stays for support). Runs take ~57 KB per player and period.
  int32_t keep_closed_periods = 1;

  // Prizes and medals.
  std::vector<PrizeBracket> race_prizes = {
      {1, 1, 500, 5}, {2, 2, 300, 3}, {3, 3, 200, 2}, {4, 10, 100, 1}, {11, 50, 50, 0}, {51, 100, 20, 0}};
  std::vector<PrizeBracket> season_prizes = {
      {1, 1, 2000, 20}, {2, 2, 1200, 12}, {3, 3, 800, 8}, {4, 10, 400, 4}, {11, 50, 200, 2}, {51, 100, 100, 1}};
  int32_t race_medal_window = 7;    // closed race periods the race medal counters span; 0 = all
  int32_t season_medal_window = 4;  // closed seasons the season medal counters span; 0 = all

  // Abuse limits. Per client address, set for the thousands of phones behind one
  // carrier-grade NAT:
  RateLimit postuser_limit = {500, 3600};
  RateLimit postscore_limit = {3000, 3600};
  RateLimit wrong_token_limit = {50, 600};  // wrong tokens; a right one always passes
  // Per name and per player, what one device cannot exceed:
  RateLimit postuser_name_limit = {20, 3600};
  RateLimit postscore_player_limit = {120, 3600};
  RateLimit updateuser_player_limit = {10, 3600};
  RateLimit getprize_player_limit = {720, 3600};  // the game polls every 10 s after a period ends

  // Period ends run in the background, by one node at a time (a lease in the database):
  // each node checks every `rollover_check_s` seconds and at each period boundary; 0 turns
  // the check off on this node (another node, or a test, runs it).
  int32_t rollover_check_s = 5;
  int32_t period_lease_s = 30;  // a node that died holding the lease is replaced after this
  // Longest a request waits for a lock another one holds (a post behind a rollover); past
  // it the request is answered busy. PostgreSQL only.
  int32_t lock_wait_ms = 2000;

  // Time. "database": the time that decides periods is the database's, which every node
  // shares (a node's own clock is measured against it; a skew past `clock_skew_warn_s` is
  // logged). "local": the node's own clock (one node, or tests).
  std::string clock_source = "database";
  double clock_skew_warn_s = 1.0;
  // /healthz answers from a check of the database on a connection of its own, run every
  // second; it reports the database unavailable once no check succeeded for this long.
  double healthz_timeout_s = 3.0;

  std::string log_level = "info";
  double slow_request_s = 1.0;      // a request slower than this is logged with its duration
  int32_t refusal_summary_s = 60;   // refusals are logged as a summary per reason this often
};

// Reads a JSON settings file over `settings`. Throws std::runtime_error with a message
// naming the file and key on any fault (unknown key, wrong type, bad value).
void LoadSettingsFile(const std::string& path, ServiceSettings& settings);

// Checks the whole set (lengths positive, brackets ordered, ...); throws std::runtime_error.
void ValidateSettings(const ServiceSettings& settings);

// Command line: returns 0 to run, otherwise the exit code (after --help: 0 with `help` set).
struct CommandLine {
  ServiceSettings settings;
  bool help = false;
};
// Throws std::runtime_error with a usage message on a bad flag.
CommandLine ParseCommandLine(int argc, const char* const* argv);
const char* UsageText();

// Splits "host:port" (the host may be [v6]); false on a malformed value.
bool SplitListen(const std::string& listen, std::string& host, int& port);

// The settings a running node takes on a reload (SIGHUP): the log level, the rate limits,
// slow_request_s, max_connections_per_address, clock_skew_warn_s and the read replicas
// (Service::reload applies those). Copies the rate limits from `from` into `into`; returns
// the names of the settings outside that list that differ, which only a restart applies.
std::vector<std::string> ApplyReloadable(const ServiceSettings& from, ServiceSettings& into);

// Every rate limit of the settings.
std::vector<const RateLimit*> RateLimits(const ServiceSettings& settings);

// The largest rank any prize or medal needs (ranks past it are never paid).
int32_t MaxPaidRank(const ServiceSettings& settings);

}  // namespace kelvo::service
