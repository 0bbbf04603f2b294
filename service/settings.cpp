#include "service/settings.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"

namespace kelvo::service {
namespace {

using Json = nlohmann::json;

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

template <typename T>
T Get(const Json& v, const std::string& where) {
  // bool is tested first because it also counts as an integral type and would otherwise accept
  // numbers. Types that are neither bool nor numeric are read as text. Nothing is converted: "10"
  // in quotes is not a number, and 5.0 is not a whole number.
  if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) Fail(where, "expected true or false");
    return v.get<bool>();
  } else if constexpr (std::is_floating_point_v<T>) {
    // is_number() also accepts integers, so a timeout may be written as 10 or 10.0.
    if (!v.is_number()) Fail(where, "expected a number");
    return v.get<T>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!v.is_number_integer()) Fail(where, "expected a whole number");
    int64_t x = v.get<int64_t>();
    // Reading as 64 bits first lets a value too large for T be refused instead of cut off:
    // 3000000000 for an int32_t setting is "out of range".
    if (x < std::numeric_limits<T>::min() || x > std::numeric_limits<T>::max()) Fail(where, "out of range");
    return static_cast<T>(x);
  } else {
    if (!v.is_string()) Fail(where, "expected text");
    return v.get<std::string>();
  }
}

// Checks only the shape of the list; order, overlap and signs are left to CheckBrackets. An entry
// {"ranks": [4, 10], "coin1": 100} becomes ranks 4 to 10 with coin1 100 and coin2 0.
std::vector<PrizeBracket> GetBrackets(const Json& v, const std::string& where) {
  if (!v.is_array()) Fail(where, "expected a list of {\"ranks\": [first, last], \"coin1\": n, \"coin2\": n}");
  std::vector<PrizeBracket> out;
  for (size_t i = 0; i < v.size(); ++i) {
    std::string at = where + "[" + std::to_string(i) + "]";
    const Json& e = v[i];
    // The order of these tests matters: indexing a const JSON object with a key it lacks is
    // undefined, so contains() has to come before e["ranks"].
    if (!e.is_object() || !e.contains("ranks") || !e["ranks"].is_array() || e["ranks"].size() != 2)
      Fail(at, "expected {\"ranks\": [first, last], \"coin1\": n, \"coin2\": n}");
    PrizeBracket b;
    b.first_rank = Get<int32_t>(e["ranks"][0], at + ".ranks[0]");
    b.last_rank = Get<int32_t>(e["ranks"][1], at + ".ranks[1]");
    b.coin1 = e.contains("coin1") ? Get<int32_t>(e["coin1"], at + ".coin1") : 0;
    b.coin2 = e.contains("coin2") ? Get<int32_t>(e["coin2"], at + ".coin2") : 0;
    // Without this check a misspelt coin key would quietly pay 0.
    for (const auto& [key, value] : e.items())
      if (key != "ranks" && key != "coin1" && key != "coin2") Fail(at, "unknown key '" + key + "'");
    out.push_back(b);
  }
  return out;
}

// A key left out takes the default of RateLimit itself, not the default of the setting being
// replaced. Writing only max_requests for wrong_token_limit therefore gives a window of 3600 s
// instead of 600, and writing only window_s leaves max_requests at 0, which is unlimited.
RateLimit GetRate(const Json& v, const std::string& where) {
  if (!v.is_object()) Fail(where, "expected {\"max_requests\": n, \"window_s\": n}");
  RateLimit r;
  for (const auto& [key, value] : v.items()) {
    if (key == "max_requests") r.max_requests = Get<int32_t>(value, where + ".max_requests");
    else if (key == "window_s") r.window_s = Get<int64_t>(value, where + ".window_s");
    else Fail(where, "unknown key '" + key + "'");
  }
  return r;
}

void CheckBrackets(const std::vector<PrizeBracket>& brackets, const std::string& name) {
  // next is the lowest rank the following bracket may start at. After ranks 1 to 3 it is 4, so 4
  // to 10 passes and 3 to 10 is refused. Gaps are allowed, and an empty list passes.
  int32_t next = 1;
  for (const PrizeBracket& b : brackets) {
    if (b.first_rank < next || b.last_rank < b.first_rank)
      throw std::runtime_error(name + ": brackets must be in rank order, without overlap, ranks from 1");
    if (b.coin1 < 0 || b.coin2 < 0) throw std::runtime_error(name + ": prizes cannot be negative");
    // The game credits a prize only when its coin1 part is 1 or more; a coin2-only prize
    // would be reported, marked delivered and never credited.
    if (b.coin1 == 0 && b.coin2 > 0)
      throw std::runtime_error(name + ": a bracket paying coin2 must also pay at least 1 coin1");
    next = b.last_rank + 1;
  }
}

}  // namespace

bool SplitListen(const std::string& listen, std::string& host, int& port) {
  // Splitting at the last colon leaves the colons of an IPv6 host alone: "[::1]:8443" gives host
  // "::1" and port 8443. An empty host is refused.
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string p = listen.substr(colon + 1);
  // At most five digits reach stoi, so it cannot overflow; 65536 to 99999 are then turned down by
  // the final comparison. By that point host and port have been written, so the caller must not
  // use them after a false result.
  if (p.empty() || p.size() > 5 || !std::all_of(p.begin(), p.end(), ::isdigit)) return false;
  port = std::stoi(p);
  return port <= 65535;
}

void LoadSettingsFile(const std::string& path, ServiceSettings& s) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read settings file " + path);
  std::stringstream text;
  text << in.rdbuf();
  Json j = Json::parse(text.str(), nullptr, false);
  if (j.is_discarded()) throw std::runtime_error(path + ": not valid JSON");
  if (!j.is_object()) throw std::runtime_error(path + ": expected one JSON object of settings");
  for (const auto& [key, v] : j.items()) {
    std::string at = path + ": " + key;
    if (key == "listen") s.listen = Get<std::string>(v, at);
    else if (key == "admin_listen") s.admin_listen = Get<std::string>(v, at);
    else if (key == "slow_request_s") s.slow_request_s = Get<double>(v, at);
    else if (key == "refusal_summary_s") s.refusal_summary_s = Get<int32_t>(v, at);
    else if (key == "tls_cert") s.tls_cert = Get<std::string>(v, at);
    else if (key == "tls_key") s.tls_key = Get<std::string>(v, at);
    else if (key == "plain_http") s.plain_http = Get<bool>(v, at);
    else if (key == "threads") s.threads = Get<int32_t>(v, at);
    else if (key == "keep_alive_max_requests") s.keep_alive_max_requests = Get<int32_t>(v, at);
    else if (key == "read_timeout_s") s.read_timeout_s = Get<double>(v, at);
    else if (key == "defer_accept_s") s.defer_accept_s = Get<int32_t>(v, at);
    else if (key == "io_threads") s.io_threads = Get<int32_t>(v, at);
    else if (key == "max_connections") s.max_connections = Get<int32_t>(v, at);
    else if (key == "max_queued_requests") s.max_queued_requests = Get<int32_t>(v, at);
    else if (key == "idle_timeout_s") s.idle_timeout_s = Get<double>(v, at);
    else if (key == "min_body_bytes_per_s") s.min_body_bytes_per_s = Get<double>(v, at);
    else if (key == "body_grace_s") s.body_grace_s = Get<double>(v, at);
    else if (key == "trust_forwarded_for") s.trust_forwarded_for = Get<bool>(v, at);
    else if (key == "max_connections_per_address") s.max_connections_per_address = Get<int32_t>(v, at);
    else if (key == "proxy_protocol_from") {
      if (!v.is_array()) Fail(at, "expected a list of balancer IP addresses");
      s.proxy_protocol_from.clear();
      for (const Json& a : v) s.proxy_protocol_from.push_back(Get<std::string>(a, at));
    }
    else if (key == "db") s.db = Get<std::string>(v, at);
    else if (key == "db_connections") s.db_connections = Get<int32_t>(v, at);
    else if (key == "read_replicas") {
      if (!v.is_array()) Fail(at, "expected a list of postgresql://... addresses");
      s.read_replicas.clear();
      for (const Json& a : v) s.read_replicas.push_back(Get<std::string>(a, at));
    }
    else if (key == "replica_max_lag_ms") s.replica_max_lag_ms = Get<int32_t>(v, at);
    else if (key == "replica_connections") s.replica_connections = Get<int32_t>(v, at);
    else if (key == "race_period_s") s.race_period_s = Get<int64_t>(v, at);
    else if (key == "race_origin_s") s.race_origin_s = Get<int64_t>(v, at);
    else if (key == "season_s") s.season_s = Get<int64_t>(v, at);
    else if (key == "season_origin_s") s.season_origin_s = Get<int64_t>(v, at);
    else if (key == "circuits") {
      if (!v.is_array()) Fail(at, "expected a list of circuit ids");
      s.circuits.clear();
      for (const Json& c : v) s.circuits.push_back(Get<int32_t>(c, at));
    } else if (key == "allowed_origins") {
      if (!v.is_array()) Fail(at, "expected a list of origins such as https://play.example.com");
      s.allowed_origins.clear();
      for (const Json& o : v) s.allowed_origins.push_back(Get<std::string>(o, at));
    } else if (key == "car_colors") {
      if (!v.is_array()) Fail(at, "expected a list of colour counts, one per car");
      s.car_colors.clear();
      for (const Json& c : v) s.car_colors.push_back(Get<int32_t>(c, at));
    } else if (key == "run_check") s.run_check = Get<std::string>(v, at);
    else if (key == "redrive_program") s.redrive_program = Get<std::string>(v, at);
    else if (key == "redrive_workers") s.redrive_workers = Get<int32_t>(v, at);
    else if (key == "redrive_queue") s.redrive_queue = Get<int32_t>(v, at);
    else if (key == "redrive_timeout_s") s.redrive_timeout_s = Get<int32_t>(v, at);
    else if (key == "redrive_deadline_s") s.redrive_deadline_s = Get<int32_t>(v, at);
    else if (key == "tracks_dir") s.tracks_dir = Get<std::string>(v, at);
    else if (key == "max_record_bytes") s.max_record_bytes = Get<int64_t>(v, at);
    else if (key == "max_friends") s.max_friends = Get<int32_t>(v, at);
    else if (key == "keep_closed_periods") s.keep_closed_periods = Get<int32_t>(v, at);
    else if (key == "race_prizes") s.race_prizes = GetBrackets(v, at);
    else if (key == "season_prizes") s.season_prizes = GetBrackets(v, at);
    else if (key == "race_medal_window") s.race_medal_window = Get<int32_t>(v, at);
    else if (key == "season_medal_window") s.season_medal_window = Get<int32_t>(v, at);
    else if (key == "postuser_limit") s.postuser_limit = GetRate(v, at);
    else if (key == "postscore_limit") s.postscore_limit = GetRate(v, at);
    else if (key == "wrong_token_limit") s.wrong_token_limit = GetRate(v, at);
    else if (key == "postuser_name_limit") s.postuser_name_limit = GetRate(v, at);
    else if (key == "postscore_player_limit") s.postscore_player_limit = GetRate(v, at);
    else if (key == "updateuser_player_limit") s.updateuser_player_limit = GetRate(v, at);
    else if (key == "getprize_player_limit") s.getprize_player_limit = GetRate(v, at);
    else if (key == "rollover_check_s") s.rollover_check_s = Get<int32_t>(v, at);
    else if (key == "period_lease_s") s.period_lease_s = Get<int32_t>(v, at);
    else if (key == "lock_wait_ms") s.lock_wait_ms = Get<int32_t>(v, at);
    else if (key == "clock_source") s.clock_source = Get<std::string>(v, at);
    else if (key == "clock_skew_warn_s") s.clock_skew_warn_s = Get<double>(v, at);
    else if (key == "healthz_timeout_s") s.healthz_timeout_s = Get<double>(v, at);
    else if (key == "log_level") s.log_level = Get<std::string>(v, at);
    else Fail(path, "unknown setting '" + key + "'");
  }
}

void ValidateSettings(const ServiceSettings& s) {
  auto fail = [](const std::string& m) { throw std::runtime_error(m); };
  std::string host;
  int port = 0;
  if (!SplitListen(s.listen, host, port)) fail("listen: expected HOST:PORT, got '" + s.listen + "'");
  if (s.db.rfind("sqlite:", 0) != 0 && s.db.rfind("postgresql://", 0) != 0 && s.db.rfind("postgres://", 0) != 0)
    fail("db: expected sqlite:PATH or postgresql://...");
  if (s.db == "sqlite:") fail("db: sqlite: needs a file path");
  std::string admin_host;
  int admin_port = 0;
  if (!s.admin_listen.empty() && !SplitListen(s.admin_listen, admin_host, admin_port))
    fail("admin_listen: expected HOST:PORT, got '" + s.admin_listen + "'");
  if (!(s.slow_request_s > 0)) fail("slow_request_s: expected more than 0");
  if (s.refusal_summary_s < 1) fail("refusal_summary_s: expected 1 or more");
  if (s.threads < 1 || s.threads > 4096) fail("threads: expected 1 to 4096");
  if (s.db_connections < 1 || s.db_connections > 1024) fail("db_connections: expected 1 to 1024");
  for (const std::string& r : s.read_replicas) {
    if (r.rfind("postgresql://", 0) != 0 && r.rfind("postgres://", 0) != 0)
      fail("read_replicas: expected postgresql://... addresses");
    if (s.db.rfind("sqlite:", 0) == 0) fail("read_replicas: only a PostgreSQL db has standbys");
  }
  if (s.replica_max_lag_ms < 1 || s.replica_max_lag_ms > 3600000)
    fail("replica_max_lag_ms: expected 1 to 3600000");
  if (s.replica_connections < 1 || s.replica_connections > 1024) fail("replica_connections: expected 1 to 1024");
  if (s.keep_alive_max_requests < 1) fail("keep_alive_max_requests: expected 1 or more");
  if (!(s.read_timeout_s > 0 && s.read_timeout_s <= 3600)) fail("read_timeout_s: expected more than 0, up to 3600");
  if (s.defer_accept_s < 0 || s.defer_accept_s > 3600) fail("defer_accept_s: expected 0 to 3600");
  if (!(s.idle_timeout_s > 0 && s.idle_timeout_s <= 3600)) fail("idle_timeout_s: expected more than 0, up to 3600");
  if (!(s.body_grace_s >= 0 && s.body_grace_s <= 3600)) fail("body_grace_s: expected 0 to 3600");
  if (!(s.min_body_bytes_per_s >= 1)) fail("min_body_bytes_per_s: expected 1 or more");
  if (s.io_threads < 1 || s.io_threads > 256) fail("io_threads: expected 1 to 256");
  if (s.max_connections < 16) fail("max_connections: expected 16 or more");
  if (s.max_connections_per_address < 1) fail("max_connections_per_address: expected 1 or more");
  if (s.max_queued_requests < 1) fail("max_queued_requests: expected 1 or more");
  if (s.race_period_s < 60) fail("race_period_s: expected at least 60 seconds");
  if (s.season_s < s.race_period_s) fail("season_s: a season cannot be shorter than a race period");
  if (s.circuits.empty()) fail("circuits: the rotation needs at least one circuit id");
  for (int32_t c : s.circuits)
    if (c < 0) fail("circuits: circuit ids are 0 or more");
  if (s.max_record_bytes < 64 || s.max_record_bytes > 64 * 1024 * 1024)
    fail("max_record_bytes: expected 64 bytes to 64 MiB");
  if (s.run_check != "path" && s.run_check != "basic" && s.run_check != "redrive")
    fail("run_check: expected \"path\", \"basic\" or \"redrive\"");
  if (s.redrive_workers < 0 || s.redrive_queue < 0 || s.redrive_timeout_s < 1 || s.redrive_deadline_s < 0)
    fail("redrive_workers, redrive_queue, redrive_timeout_s, redrive_deadline_s: expected 0 or more workers, waiting "
         "runs and deadline seconds, 1 or more timeout seconds");
  if (s.car_colors.empty()) fail("car_colors: the car table needs at least one car");
  for (int32_t n : s.car_colors)
    if (n < 1) fail("car_colors: every car has at least one colour");
  if (s.car_colors.size() > vx::kCars.size())
    fail("car_colors: the game's car table has " + std::to_string(vx::kCars.size()) + " cars");
  for (size_t i = 0; i < s.car_colors.size() && i < vx::kCars.size(); ++i)
    if (s.car_colors[i] > vx::kCars[i].colors)
      fail("car_colors: car " + std::to_string(i) + " comes in " + std::to_string(vx::kCars[i].colors) + " colours");
  if (s.max_friends < 0) fail("max_friends: expected 0 or more");
  if (s.keep_closed_periods < 1) fail("keep_closed_periods: expected 1 or more");
  if (s.race_medal_window < 0 || s.season_medal_window < 0) fail("medal windows: expected 0 (all) or more");
  for (const RateLimit* l : RateLimits(s)) {
    if (l->window_s < 1) fail("rate limits: window_s must be 1 or more");
    if (l->max_requests < 0) fail("rate limits: max_requests must be 0 (unlimited) or more");
  }
  CheckBrackets(s.race_prizes, "race_prizes");
  CheckBrackets(s.season_prizes, "season_prizes");
  if (MaxPaidRank(s) > 100000) fail("prizes: ranks above 100000 are not paid");
  bool tls = !s.tls_cert.empty() || !s.tls_key.empty();
  if (tls && (s.tls_cert.empty() || s.tls_key.empty())) fail("tls: give both --tls-cert and --tls-key");
  if (!tls && !s.plain_http) fail("tls: give --tls-cert and --tls-key (or --plain-http on a loopback address)");
  if (s.plain_http && tls) fail("--plain-http and TLS files exclude each other");
  if (s.plain_http && host != "127.0.0.1" && host != "::1" && host != "localhost")
    fail("--plain-http is only allowed on a loopback address (127.0.0.1, ::1 or localhost)");
  if (s.rollover_check_s < 0) fail("rollover_check_s: expected 0 (off) or more");
  if (s.period_lease_s < 5) fail("period_lease_s: expected 5 or more");
  if (s.lock_wait_ms < 10 || s.lock_wait_ms > 600000) fail("lock_wait_ms: expected 10 to 600000");
  if (s.clock_source != "database" && s.clock_source != "local")
    fail("clock_source: expected \"database\" or \"local\"");
  if (!(s.clock_skew_warn_s > 0)) fail("clock_skew_warn_s: expected more than 0");
  if (!(s.healthz_timeout_s >= 1 && s.healthz_timeout_s <= 60)) fail("healthz_timeout_s: expected 1 to 60");
  for (const std::string& o : s.allowed_origins) {
    // What a browser sends as Origin: a scheme, a host and maybe a port, nothing after.
    const size_t host = o.find("://");
    const std::string scheme = host == std::string::npos ? "" : o.substr(0, host);
    if ((scheme != "https" && scheme != "http") || o.size() == host + 3 ||
        o.find_first_of("/?#* ", host + 3) != std::string::npos)
      fail("allowed_origins: \"" + o + "\" is not an origin such as https://play.example.com");
  }
  LogLevel level;
  if (!ParseLogLevel(s.log_level, level)) fail("log_level: expected debug, info, warning, error or off");
}

std::vector<std::string> ApplyReloadable(const ServiceSettings& from, ServiceSettings& into) {
  std::vector<std::string> fixed;
#define KELVO_FIXED(field) \
  if (!(from.field == into.field)) fixed.push_back(#field);
  KELVO_FIXED(listen) KELVO_FIXED(admin_listen) KELVO_FIXED(tls_cert) KELVO_FIXED(tls_key) KELVO_FIXED(plain_http)
  KELVO_FIXED(threads) KELVO_FIXED(io_threads) KELVO_FIXED(max_connections) KELVO_FIXED(max_queued_requests)
  KELVO_FIXED(keep_alive_max_requests) KELVO_FIXED(read_timeout_s) KELVO_FIXED(defer_accept_s) KELVO_FIXED(idle_timeout_s)
  KELVO_FIXED(min_body_bytes_per_s) KELVO_FIXED(body_grace_s) KELVO_FIXED(trust_forwarded_for)
  KELVO_FIXED(allowed_origins) KELVO_FIXED(proxy_protocol_from)
  KELVO_FIXED(db) KELVO_FIXED(db_connections) KELVO_FIXED(race_period_s) KELVO_FIXED(race_origin_s)
  KELVO_FIXED(season_s) KELVO_FIXED(season_origin_s) KELVO_FIXED(circuits) KELVO_FIXED(run_check)
  KELVO_FIXED(car_colors) KELVO_FIXED(tracks_dir) KELVO_FIXED(max_record_bytes) KELVO_FIXED(max_friends)
  KELVO_FIXED(keep_closed_periods) KELVO_FIXED(race_prizes) KELVO_FIXED(season_prizes)
  KELVO_FIXED(race_medal_window) KELVO_FIXED(season_medal_window) KELVO_FIXED(rollover_check_s)
  KELVO_FIXED(period_lease_s) KELVO_FIXED(lock_wait_ms) KELVO_FIXED(clock_source)
  KELVO_FIXED(healthz_timeout_s) KELVO_FIXED(refusal_summary_s)
#undef KELVO_FIXED
  std::vector<const RateLimit*> src = RateLimits(from), dst = RateLimits(into);
  for (size_t i = 0; i < src.size(); ++i) *const_cast<RateLimit*>(dst[i]) = *src[i];
  return fixed;
}

std::vector<const RateLimit*> RateLimits(const ServiceSettings& s) {
  // The pointers refer into s, so they are valid only while that object lives. A new RateLimit
  // setting has to be added to this list, or ValidateSettings will not check it.
  return {&s.postuser_limit,          &s.postscore_limit,        &s.wrong_token_limit,    &s.postuser_name_limit,
          &s.postscore_player_limit,  &s.updateuser_player_limit, &s.getprize_player_limit};
}

int32_t MaxPaidRank(const ServiceSettings& s) {
  int32_t max_rank = 100;  // medal counters reach to the top 100
  // Brackets can only raise the starting value: prizes down to rank 50 still give 100, and a
  // bracket ending at 500 gives 500.
  for (const PrizeBracket& b : s.race_prizes) max_rank = std::max(max_rank, b.last_rank);
  for (const PrizeBracket& b : s.season_prizes) max_rank = std::max(max_rank, b.last_rank);
  return max_rank;
}

const char* UsageText() {
  return "usage: kelvo-service [options]\n"
         "  --config FILE       JSON settings file (keys in service/README.md); flags override it\n"
         "  --listen HOST:PORT  address to serve on (default 127.0.0.1:8443)\n"
         "  --admin-listen HOST:PORT  /metrics for operators, plain HTTP (default 127.0.0.1:8444; '' for none)\n"
         "  --db URL            sqlite:PATH (default sqlite:kelvo-service.db) or postgresql://...\n"
         "  --tls-cert FILE     PEM certificate chain\n"
         "  --tls-key FILE      PEM private key\n"
         "  --plain-http        serve plain HTTP (loopback addresses only; for local tests)\n"
         "  --log-level LEVEL   debug, info, warning, error or off (default info)\n"
         "  --run-check KIND    path (default: runs checked against the circuit) or basic\n"
         "  admin COMMAND ...   operator commands on the database (kelvo-service admin --help)\n"
         "  --help              this text\n";
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  // The settings file comes first so that flags override it wherever they stand.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--config") {
      if (i + 1 >= argc) throw std::runtime_error("--config needs a file\n" + std::string(UsageText()));
      LoadSettingsFile(argv[++i], cl.settings);
    } else if (a.rfind("--config=", 0) == 0) {
      LoadSettingsFile(a.substr(9), cl.settings);
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    bool inline_value = false;
    size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inline_value = true;
    }
    auto take = [&]() -> std::string {
      if (inline_value) return value;
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value\n" + std::string(UsageText()));
      return argv[++i];
    };
    if (a == "--help" || a == "-h") cl.help = true;
    else if (a == "--config") take();
    else if (a == "--listen") cl.settings.listen = take();
    else if (a == "--admin-listen") cl.settings.admin_listen = take();
    else if (a == "--db") cl.settings.db = take();
    else if (a == "--tls-cert") cl.settings.tls_cert = take();
    else if (a == "--tls-key") cl.settings.tls_key = take();
    else if (a == "--plain-http") cl.settings.plain_http = true;
    else if (a == "--log-level") cl.settings.log_level = take();
    else if (a == "--run-check") cl.settings.run_check = take();
    else throw std::runtime_error("unknown option '" + a + "'\n" + std::string(UsageText()));
  }
  return cl;
}

}  // namespace kelvo::service
