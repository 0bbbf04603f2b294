#include "service/service.h"

#include <arpa/inet.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

#include "engine/core/log.h"
#include "service/form.h"
#include "service/schema.h"
#include "service/tokens.h"

namespace kelvo::service {
namespace {

// The selector from the query string "req=NAME"; empty when there is none.
std::string SelectorOf(const std::string& target) {
  // A missing, overlong or unparsable query gives an empty selector instead of an error, so the
  // request still reaches the leaderboard, which decides the reply. For example "/x?req=abc" gives
  // "abc", and "/x" gives "".
  size_t q = target.find('?');
  if (q == std::string::npos) return "";
  std::string_view query(target);
  query.remove_prefix(q + 1);
  if (query.size() > 256) return "";
  FieldLimits limits;
  limits.max_encoded_bytes = {{"req", 64}};
  Form form;
  if (ParseForm(query, limits, form, nullptr) != FormError::None) return "";
  const std::string* req = form.find("req");
  return req ? *req : "";
}

// A request id the caller may pass (X-Request-Id) if it is short and plain; else a new one.
std::string RequestIdOf(const HttpRequest& req) {
  // The id is written to the log and echoed in a response header, so a caller's id is kept only if
  // it has 1 to 64 letters, digits, '-', '_' or '.'. The cast matters because isalnum is undefined
  // for negative char values.
  const std::string& id = req.request_id;
  if (id.empty() || id.size() > 64) return NewRequestId();
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return NewRequestId();
  return id;
}

}  // namespace

std::string ClientAddress(const std::string& peer, const std::vector<std::string>& forwarded_for,
                          bool trust_forwarded_for) {
  if (trust_forwarded_for && !forwarded_for.empty()) {
    // The last hop of all lines is the one our own proxy added, whether it appended to the
    // client's line or added a line of its own; everything before is the client's word.
    const std::string& line = forwarded_for.back();
    size_t comma = line.rfind(',');
    std::string last = comma == std::string::npos ? line : line.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.erase(0, 1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.pop_back();
    // Only an address: a garbage hop would be a key of its own for every rate limit.
    unsigned char buf[sizeof(in6_addr)];
    if (inet_pton(AF_INET, last.c_str(), buf) == 1 || inet_pton(AF_INET6, last.c_str(), buf) == 1) return last;
  }
  return peer;
}

std::unique_ptr<ConnectionPool> OpenDatabase(const std::string& db, size_t max_connections) {
  // The factories capture the path or URL by value because the pool keeps them after this function
  // returns. substr(7) drops "sqlite:", while a PostgreSQL URL is passed on whole.
  if (db.rfind("sqlite:", 0) == 0) {
    std::string path = db.substr(7);
    return std::make_unique<ConnectionPool>([path] { return OpenSqlite(path); }, max_connections);
  }
  if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0)
    return std::make_unique<ConnectionPool>([db] { return OpenPostgres(db); }, max_connections);
  throw std::runtime_error("db: expected sqlite:PATH or postgresql://...");
}

namespace {

bool IsPostgres(const std::string& db) { return db.rfind("sqlite:", 0) != 0; }

}  // namespace

Service::Service(const ServiceSettings& settings, const Clock& clock)
    : settings_(settings),
      database_clock_(settings.clock_source == "database" && IsPostgres(settings.db)
                          ? std::make_unique<OffsetClock>(clock)
                          : nullptr),
      clock_(database_clock_ ? *database_clock_ : clock) {
  ValidateSettings(settings_);
  if (!SplitListen(settings_.listen, host_, port_)) throw std::runtime_error("listen: bad address");
  pool_ = OpenDatabase(settings_.db, static_cast<size_t>(settings_.db_connections));
  {
    auto conn = pool_->acquire();
    Migrate(*conn);
  }
  monitor_ = std::make_unique<DatabaseMonitor>(settings_.db, settings_.healthz_timeout_s,
                                               settings_.clock_skew_warn_s, clock, database_clock_.get());
  monitor_->start();  // the first check sets the clock before any request reads it
  slow_request_s_ = settings_.slow_request_s;
  leaderboard_ = std::make_unique<Leaderboard>(*pool_, settings_, clock_);
  leaderboard_->useReplicas(openReplicas(settings_));
  leaderboard_->period_end_nudge = [this] {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    nudged_ = true;
    stop_cv_.notify_all();
  };
  leaderboard_->pending_posted = [this] {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    ++posted_;
    verify_cv_.notify_one();
  };
  HttpLimits limits;
  limits.io_threads = settings_.io_threads;
  limits.workers = settings_.threads;
  limits.max_queued = settings_.max_queued_requests;
  limits.max_connections = settings_.max_connections;
  limits.handshake_timeout_s = settings_.read_timeout_s;
  limits.header_timeout_s = settings_.read_timeout_s;
  limits.defer_accept_s = settings_.defer_accept_s;
  limits.idle_timeout_s = settings_.idle_timeout_s;
  limits.min_body_bytes_per_s = settings_.min_body_bytes_per_s;
  limits.body_grace_s = settings_.body_grace_s;
  limits.keep_alive_max_requests = settings_.keep_alive_max_requests;
  limits.allowed_origins = settings_.allowed_origins;
  limits.max_connections_per_address = settings_.max_connections_per_address;
  limits.proxy_from = settings_.proxy_protocol_from;
  server_ = std::make_unique<HttpServer>(limits, !settings_.plain_http, settings_.tls_cert, settings_.tls_key);
  if (!settings_.admin_listen.empty()) {
    if (!SplitListen(settings_.admin_listen, admin_host_, admin_port_))
      throw std::runtime_error("admin_listen: bad address");
    HttpLimits admin;
    admin.io_threads = 1;
    admin.workers = 2;
    admin.max_queued = 64;
    admin.max_connections = 64;
    admin.max_connections_per_address = 64;
    admin_server_ = std::make_unique<HttpServer>(admin, false, "", "");
  }
  setupRoutes();
}

std::shared_ptr<ReadReplicas> Service::openReplicas(const ServiceSettings& s) const {
  if (s.read_replicas.empty()) return nullptr;
  ReadReplicas::Options o;
  o.urls = s.read_replicas;
  o.primary = s.db;
  o.max_lag_ms = s.replica_max_lag_ms;
  o.connections = static_cast<size_t>(s.replica_connections);
  o.timeout_s = s.healthz_timeout_s;
  auto replicas = std::make_shared<ReadReplicas>(std::move(o));
  replicas->start();  // the first check tells which standbys are fit before any read
  return replicas;
}

Service::~Service() {
  stop();
  if (admin_thread_.joinable()) admin_thread_.join();
  if (summary_thread_.joinable()) summary_thread_.join();
  if (monitor_) monitor_->stop();
  if (leaderboard_) {
    if (std::shared_ptr<ReadReplicas> r = leaderboard_->replicas()) r->stop();
  }
  if (rollover_thread_.joinable()) rollover_thread_.join();
  for (std::thread& t : verify_threads_) t.join();
  if (checkpoint_thread_.joinable()) checkpoint_thread_.join();
}

void Service::setupRoutes() {
  server_->addRoute({"POST", std::string(kServicePath), leaderboard_->maxBodyBytes(), true,
                     [this](HttpRequest& req) { return serve(req); }});
  // The balancer's check: the monitor's last word, from memory (never the pool, never a
  // worker), and nothing but the node's state.
  HttpServer::Route healthz{"GET", "/healthz", 0, false, [this](HttpRequest&) {
                              if (monitor_->healthy()) return HttpResponse{200, "text/plain", "ok\n", {}};
                              return HttpResponse{503, "text/plain", "database unavailable\n", {}};
                            }};
  healthz.on_io_thread = true;
  const HttpServer::Route healthz_route = healthz;
  server_->addRoute(std::move(healthz));
  if (admin_server_) {
    admin_server_->addRoute({"GET", "/metrics", 0, false, [this](HttpRequest&) {
                               return HttpResponse{200, "text/plain; version=0.0.4", renderMetrics(), {}};
                             }});
    HttpServer::Route admin_health = healthz_route;
    admin_server_->addRoute(std::move(admin_health));
  }
}

HttpResponse Service::serve(HttpRequest& req) {
  auto start = std::chrono::steady_clock::now();
  std::string request_id = RequestIdOf(req);
  metrics_.inFlight(+1);
  std::string client = ClientAddress(req.peer, req.forwarded_for, settings_.trust_forwarded_for);
  std::string selector = SelectorOf(req.target);
  Reply reply = leaderboard_->handle(selector, req.body, client, request_id);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string label = MetricsLabel(selector);
  metrics_.countRequest(label, reply.code, 200, seconds);
  metrics_.inFlight(-1);
  // Refusals go to the periodic summary (one line per reason, not one per request).
  if (reply.code != vx::kOk) refusals_.record(reply.db_failure ? "db_error" : RefusalReason(reply.message), client);
  if (seconds > slow_request_s_.load()) {
    KLOG_WARN("slow request id=%s req=%s client=%s c=%d took %.0f ms", request_id.c_str(), label.c_str(),
              client.c_str(), reply.code, seconds * 1000);
  } else {
    KLOG_DEBUG("request id=%s req=%s client=%s c=%d m=\"%s\" ms=%.2f", request_id.c_str(), label.c_str(),
               client.c_str(), reply.code, reply.message.c_str(), seconds * 1000);
  }
  return HttpResponse{200,
                      "application/json; charset=utf-8",
                      std::move(reply.body),
                      {{"X-Request-Id", request_id}, {"Cache-Control", "no-store"}}};
}

std::string Service::renderMetrics() const {
  std::string out = metrics_.render();
  const HttpCounters& c = server_->counters();
  out += "# HELP kelvo_connections_open Open client connections.\n# TYPE kelvo_connections_open gauge\n";
  out += "kelvo_connections_open " + std::to_string(c.open.load()) + "\n";
  out += "# HELP kelvo_connections_closed_total Connections the server closed, by reason.\n";
  out += "# TYPE kelvo_connections_closed_total counter\n";
  const std::pair<const char*, uint64_t> closed[] = {
      {"handshake_timeout", c.handshake_timeouts.load()}, {"header_timeout", c.header_timeouts.load()},
      {"body_too_slow", c.body_too_slow.load()},          {"idle", c.idle_closed.load()},
      {"evicted", c.evicted.load()},                      {"refused", c.refused.load()},
      {"address_cap", c.address_capped.load()},           {"bad_proxy_header", c.bad_proxy_header.load()},
  };
  for (const auto& [reason, n] : closed)
    out += "kelvo_connections_closed_total{reason=\"" + std::string(reason) + "\"} " + std::to_string(n) + "\n";
  out += "# HELP kelvo_http_refused_total Requests refused before a handler (framing, size, route).\n";
  out += "# TYPE kelvo_http_refused_total counter\nkelvo_http_refused_total " + std::to_string(c.bad_framing.load()) +
         "\n";
  out += "# HELP kelvo_runs_refused_total Posted runs refused, by reason.\n# TYPE kelvo_runs_refused_total counter\n";
  for (int p = 1; p < kRunProblemCount; ++p) {
    const auto problem = static_cast<RunProblem>(p);
    out += "kelvo_runs_refused_total{reason=\"" + std::string(RunProblemLabel(problem)) + "\"} " +
           std::to_string(leaderboard_->runsRefused(problem)) + "\n";
  }
  if (const RunVerifier* v = leaderboard_->verifier()) {
    out += "# HELP kelvo_run_checks_waiting Posted runs waiting for their check (all nodes), as last counted.\n";
    out += "# TYPE kelvo_run_checks_waiting gauge\nkelvo_run_checks_waiting " +
           std::to_string(leaderboard_->pendingRuns()) + "\n";
    out += "# HELP kelvo_run_checks_total Posted runs driven again.\n";
    out += "# TYPE kelvo_run_checks_total counter\nkelvo_run_checks_total " + std::to_string(v->verified()) + "\n";
    out += "# HELP kelvo_run_check_seconds_total Wall time of those drives, worker start-up included.\n";
    out += "# TYPE kelvo_run_check_seconds_total counter\nkelvo_run_check_seconds_total " +
           std::to_string(v->verifySeconds()) + "\n";
  }
  out += "# HELP kelvo_wrong_tokens_total Requests that presented a wrong player token.\n";
  out += "# TYPE kelvo_wrong_tokens_total counter\nkelvo_wrong_tokens_total " +
         std::to_string(leaderboard_->wrongTokens()) + "\n";
  out += "# HELP kelvo_refusals_total Requests refused (c 0), by reason.\n# TYPE kelvo_refusals_total counter\n";
  for (const auto& [reason, n] : refusals_.totals())
    out += "kelvo_refusals_total{reason=\"" + reason + "\"} " + std::to_string(n) + "\n";
  out += "# HELP kelvo_db_errors_total Requests answered busy because the database failed.\n";
  out += "# TYPE kelvo_db_errors_total counter\nkelvo_db_errors_total " + std::to_string(leaderboard_->dbErrors()) +
         "\n";
  const ConnectionPool::Stats pool = pool_->stats();
  out += "# HELP kelvo_db_pool_connections Pooled database connections, open and idle, and the cap.\n";
  out += "# TYPE kelvo_db_pool_connections gauge\n";
  out += "kelvo_db_pool_connections{state=\"open\"} " + std::to_string(pool.open) + "\n";
  out += "kelvo_db_pool_connections{state=\"idle\"} " + std::to_string(pool.idle) + "\n";
  out += "kelvo_db_pool_connections{state=\"max\"} " + std::to_string(pool.max_open) + "\n";
  out += "# HELP kelvo_db_pool_waits_total Requests that waited for a pooled connection.\n";
  out += "# TYPE kelvo_db_pool_waits_total counter\nkelvo_db_pool_waits_total " + std::to_string(pool.waits) + "\n";
  out += "# HELP kelvo_db_pool_wait_seconds Time each request waited for a pooled connection.\n";
  out += "# TYPE kelvo_db_pool_wait_seconds histogram\n";
  out += pool.wait.render("kelvo_db_pool_wait_seconds", "");
  out += "# HELP kelvo_db_pool_dead_total Idle pooled connections found dead and replaced before use.\n";
  out += "# TYPE kelvo_db_pool_dead_total counter\nkelvo_db_pool_dead_total " + std::to_string(pool.dropped_dead) +
         "\n";
  if (const std::shared_ptr<ReadReplicas> replicas = leaderboard_->replicas()) {
    const std::vector<ReadReplicas::State> states = replicas->states();
    out += "# HELP kelvo_replica_fit Whether the read replica (by its place in read_replicas) takes reads.\n";
    out += "# TYPE kelvo_replica_fit gauge\n";
    for (size_t i = 0; i < states.size(); ++i)
      out += "kelvo_replica_fit{replica=\"" + std::to_string(i) + "\"} " + (states[i].fit ? "1" : "0") + "\n";
    out += "# HELP kelvo_replica_lag_seconds How far the replica is behind the primary, as last checked (-1: not known).\n";
    out += "# TYPE kelvo_replica_lag_seconds gauge\n";
    for (size_t i = 0; i < states.size(); ++i)
      out += "kelvo_replica_lag_seconds{replica=\"" + std::to_string(i) + "\"} " + std::to_string(states[i].lag_s) +
             "\n";
    out += "# HELP kelvo_replica_failures_total Reads on the replica that failed (sent to the primary).\n";
    out += "# TYPE kelvo_replica_failures_total counter\n";
    for (size_t i = 0; i < states.size(); ++i)
      out += "kelvo_replica_failures_total{replica=\"" + std::to_string(i) + "\"} " +
             std::to_string(states[i].failures) + "\n";
    out += "# HELP kelvo_replica_pool_connections Pooled connections to the replica, open and idle.\n";
    out += "# TYPE kelvo_replica_pool_connections gauge\n";
    for (size_t i = 0; i < states.size(); ++i) {
      out += "kelvo_replica_pool_connections{replica=\"" + std::to_string(i) + "\",state=\"open\"} " +
             std::to_string(states[i].pool.open) + "\n";
      out += "kelvo_replica_pool_connections{replica=\"" + std::to_string(i) + "\",state=\"idle\"} " +
             std::to_string(states[i].pool.idle) + "\n";
    }
    const Leaderboard::ReadCounts& reads = leaderboard_->reads();
    out += "# HELP kelvo_stale_reads_total Reads that may be a little stale, by where they ran.\n";
    out += "# TYPE kelvo_stale_reads_total counter\n";
    out += "kelvo_stale_reads_total{on=\"replica\"} " + std::to_string(reads.replica.load()) + "\n";
    out += "kelvo_stale_reads_total{on=\"primary_own_write\"} " + std::to_string(reads.own_write.load()) + "\n";
    out += "kelvo_stale_reads_total{on=\"primary_no_replica\"} " + std::to_string(reads.no_replica.load()) + "\n";
  }
  out += "# HELP kelvo_db_up Whether the database answered the node's own check within the bound.\n";
  out += "# TYPE kelvo_db_up gauge\nkelvo_db_up " + std::string(monitor_->healthy() ? "1" : "0") + "\n";
  out += "# HELP kelvo_clock_skew_seconds This node's clock minus the database's.\n";
  out += "# TYPE kelvo_clock_skew_seconds gauge\n";
  char skew[64];
  std::snprintf(skew, sizeof skew, "kelvo_clock_skew_seconds %.3f\n", monitor_->skewSeconds());
  out += skew;
  const Rollover::Stats& r = leaderboard_->periodEnds().stats();
  out += "# HELP kelvo_rollover_last_seconds Duration of this node's last period close and last prune.\n";
  out += "# TYPE kelvo_rollover_last_seconds gauge\n";
  out += "kelvo_rollover_last_seconds{step=\"close\"} " + std::to_string(r.last_run_ms.load() / 1000.0) + "\n";
  out += "kelvo_rollover_last_seconds{step=\"prune\"} " + std::to_string(r.last_prune_ms.load() / 1000.0) + "\n";
  out += "# HELP kelvo_pruned_rows_total Old board rows and counters this node removed.\n";
  out += "# TYPE kelvo_pruned_rows_total counter\nkelvo_pruned_rows_total " + std::to_string(r.pruned_rows.load()) +
         "\n";
  out += "# HELP kelvo_memory_trims_total Times the heap freed after a flood went back to the system.\n";
  out += "# TYPE kelvo_memory_trims_total counter\nkelvo_memory_trims_total " + std::to_string(c.memory_trims.load()) +
         "\n";
  out += "# HELP kelvo_http_queue_full_total Requests answered 503 because every worker was busy.\n";
  out += "# TYPE kelvo_http_queue_full_total counter\nkelvo_http_queue_full_total " +
         std::to_string(c.queue_full.load()) + "\n";
  return out;
}

int Service::bind() {
  port_ = server_->bind(host_, port_);
  if (admin_server_) {
    // Not fatal: players are served without it (a second node on one host, say).
    try {
      admin_port_ = admin_server_->bind(admin_host_, admin_port_);
    } catch (const std::exception& e) {
      KLOG_WARN("admin listener: %s; metrics are not served (set admin_listen)", e.what());
      admin_server_.reset();
      admin_port_ = 0;
    }
  }
  return port_;
}

void Service::summaryLoop() {
  std::unique_lock<std::mutex> lock(stop_mutex_);
  while (!stopping_) {
    stop_cv_.wait_for(lock, std::chrono::seconds(settings_.refusal_summary_s));
    lock.unlock();
    refusals_.flush();
    lock.lock();
  }
}

void Service::rolloverLoop() {
  Calendar calendar(settings_);
  std::unique_lock<std::mutex> lock(stop_mutex_);
  for (bool first = true; !stopping_; first = false) {
    // Wake at the check interval, and just after each period boundary, so that a period is
    // closed moments after it ends; a request that noticed an end wakes it too.
    if (!first) {
      const int64_t now_ms = clock_.nowMillis();
      const int64_t boundary_ms = calendar.raceEnd(calendar.raceIndex(now_ms / 1000)) * 1000 + 200;
      const int64_t wait_ms = std::min<int64_t>(int64_t{settings_.rollover_check_s} * 1000, boundary_ms - now_ms);
      stop_cv_.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(wait_ms, 50)),
                        [this] { return stopping_ || nudged_; });
    }
    nudged_ = false;
    if (stopping_) break;
    lock.unlock();
    try {
      if (leaderboard_->periodEnds().tick(&stop_flag_)) metrics_.countRollover(true);
    } catch (const std::exception& e) {
      metrics_.countRollover(false);
      KLOG_ERROR("rollover failed (tried again at the next check): %s", e.what());
    }
    lock.lock();
  }
}

void Service::verifyLoop() {
  // Runs posted to other nodes are found by looking now and then; this node's own posts
  // wake a verifier at once.
  constexpr auto kLookEvery = std::chrono::milliseconds(500);
  std::unique_lock<std::mutex> lock(stop_mutex_);
  while (!stopping_) {
    const uint64_t seen = posted_;
    lock.unlock();
    bool checked = false, failed = false;
    try {
      checked = leaderboard_->checkPendingRun();
    } catch (const std::exception& e) {
      failed = true;
      KLOG_ERROR("run check: %s (the run is checked again later)", e.what());
    }
    lock.lock();
    // The database failing: look again in a while, not twice a second per verifier.
    if (failed) stop_cv_.wait_for(lock, kLookEvery * 10, [&] { return stopping_; });
    else if (!checked) verify_cv_.wait_for(lock, kLookEvery, [&] { return stopping_ || posted_ != seen; });
  }
}

void Service::checkpointLoop() {
  std::unique_lock<std::mutex> lock(stop_mutex_);
  while (!stopping_) {
    // Same locking pattern as rolloverLoop(), with a fixed one-second interval. The connection
    // goes back to the pool at the end of the try block, before the mutex is taken again.
    stop_cv_.wait_for(lock, std::chrono::seconds(1));
    if (stopping_) break;
    lock.unlock();
    try {
      // PASSIVE: copies what it can without waiting for readers or blocking writers.
      auto conn = pool_->acquire();
      conn->runScript("PRAGMA wal_checkpoint(PASSIVE)");
    } catch (const std::exception& e) {
      KLOG_WARN("sqlite: checkpoint failed: %s", e.what());
    }
    lock.lock();
  }
}

void Service::run() {
  if (settings_.rollover_check_s > 0 && !rollover_thread_.joinable())
    rollover_thread_ = std::thread([this] { rolloverLoop(); });
  if (leaderboard_->verifier() && verify_threads_.empty())
    for (int i = 0; i < settings_.redrive_workers; ++i) verify_threads_.emplace_back([this] { verifyLoop(); });
  if (pool_->dialect() == Dialect::Sqlite && !checkpoint_thread_.joinable())
    checkpoint_thread_ = std::thread([this] { checkpointLoop(); });
  if (!summary_thread_.joinable()) summary_thread_ = std::thread([this] { summaryLoop(); });
  if (admin_server_ && !admin_thread_.joinable()) {
    admin_thread_ = std::thread([this] { admin_server_->run(); });
    KLOG_INFO("kelvo-service: metrics for operators on %s:%d (plain HTTP)", admin_host_.c_str(), admin_port_);
  }
  KLOG_INFO("kelvo-service: serving %s on %s:%d (%s)", std::string(kServicePath).c_str(), host_.c_str(), port_,
            settings_.plain_http ? "plain HTTP" : "HTTPS");
  server_->run();
  KLOG_INFO("kelvo-service: stopped");
}

std::string Service::reload(const ServiceSettings& next) {
  std::vector<std::string> applied;
  if (next.log_level != settings_.log_level) {
    LogLevel level = LogLevel::Info;
    ParseLogLevel(next.log_level, level);
    SetLogLevel(level);
    applied.push_back("log_level");
  }
  if (next.slow_request_s != slow_request_s_.load()) {
    slow_request_s_ = next.slow_request_s;
    applied.push_back("slow_request_s");
  }
  if (next.max_connections_per_address != settings_.max_connections_per_address) {
    server_->setMaxConnectionsPerAddress(next.max_connections_per_address);
    settings_.max_connections_per_address = next.max_connections_per_address;
    applied.push_back("max_connections_per_address");
  }
  if (next.clock_skew_warn_s != settings_.clock_skew_warn_s) {
    monitor_->setWarnSkew(next.clock_skew_warn_s);
    settings_.clock_skew_warn_s = next.clock_skew_warn_s;
    applied.push_back("clock_skew_warn_s");
  }
  if (next.read_replicas != settings_.read_replicas || next.replica_max_lag_ms != settings_.replica_max_lag_ms ||
      next.replica_connections != settings_.replica_connections) {
    // The new standbys are checked before they take reads; reads in flight finish on the old.
    std::shared_ptr<ReadReplicas> old = leaderboard_->replicas();
    leaderboard_->useReplicas(openReplicas(next));
    if (old) old->stop();
    settings_.read_replicas = next.read_replicas;
    settings_.replica_max_lag_ms = next.replica_max_lag_ms;
    settings_.replica_connections = next.replica_connections;
    applied.push_back("read replicas");
  }
  std::vector<const RateLimit*> now = RateLimits(settings_), then = RateLimits(next);
  for (size_t i = 0; i < now.size(); ++i)
    if (!(*now[i] == *then[i])) applied.push_back("rate limits");
  const std::vector<std::string> fixed = ApplyReloadable(next, settings_);
  auto join = [](const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v)
      if (out.find(s) == std::string::npos) out += (out.empty() ? "" : ", ") + s;
    return out.empty() ? std::string("nothing") : out;
  };
  std::string line = "reload: applied " + join(applied);
  if (!fixed.empty()) line += "; not applied until a restart: " + join(fixed);
  return line;
}

void Service::stop() {
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    stopping_ = true;
  }
  stop_flag_ = true;
  stop_cv_.notify_all();
  verify_cv_.notify_all();
  if (server_) server_->stop();
  if (admin_server_) admin_server_->stop();
}

}  // namespace kelvo::service
