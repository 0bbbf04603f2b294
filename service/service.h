// kelvo-service, the leaderboard service of Kelvo Rally: the public face of service/.
//
// Serves the game's form posts on "/service/vx/leaderboard.php" (the selector is the
// query string "req=...") and "/healthz" over HTTPS (or plain HTTP on loopback when asked);
// Prometheus "/metrics" on a listener of its own for operators (loopback by default). Storage is SQLite or PostgreSQL (service/db.h); the
// protocol lives in service/leaderboard.h.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/vx_protocol.h"
#include "service/calendar.h"
#include "service/db.h"
#include "service/leaderboard.h"
#include "service/http_server.h"
#include "service/metrics.h"
#include "service/monitor.h"
#include "service/refusals.h"
#include "service/replicas.h"
#include "service/settings.h"

namespace kelvo::service {

using vx::kServicePath;

// The client's address for rate limits: the connection's peer, or behind a trusted proxy
// the last hop of all X-Forwarded-For lines (the one that proxy added).
std::string ClientAddress(const std::string& peer, const std::vector<std::string>& forwarded_for,
                          bool trust_forwarded_for);

// Opens the database named by `db` ("sqlite:PATH" or "postgresql://...") as a pool.
std::unique_ptr<ConnectionPool> OpenDatabase(const std::string& db, size_t max_connections);

class Service {
 public:
  // Opens and migrates the database and sets up the server; throws std::runtime_error
  // (or SqlError) with a message for the operator. `clock` must outlive the service.
  Service(const ServiceSettings& settings, const Clock& clock);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds the listening addresses (the public one and the operators'); returns the public
  // port (useful with port 0; adminPort() gives the other). Throws
  // std::runtime_error naming the address and the reason (in use, not allowed, ...).
  int bind();
  // Serves until stop(); requests in flight finish before it returns.
  void run();
  // Safe from any thread (the SIGTERM handler thread included).
  void stop();
  // Takes on the settings that can change while running (SIGHUP): the log level, the rate
  // limits, slow_request_s. Returns a line for the log saying what changed and what only a
  // restart would.
  std::string reload(const ServiceSettings& settings);

  Leaderboard& leaderboard() { return *leaderboard_; }
  const HttpServer& http() const { return *server_; }
  int adminPort() const { return admin_port_; }
  const RefusalLog& refusals() const { return refusals_; }
  const ServiceSettings& settings() const { return settings_; }
  ReadReplicas* replicas() { return leaderboard_->replicas().get(); }

 private:
  void setupRoutes();
  HttpResponse serve(HttpRequest& req);
  std::string renderMetrics() const;
  void rolloverLoop();
  void checkpointLoop();
  void summaryLoop();
  // Standbys of these settings, their first check done (null for none).
  std::shared_ptr<ReadReplicas> openReplicas(const ServiceSettings& settings) const;
  void verifyLoop();

  ServiceSettings settings_;
  // The clock periods are read by: the node's, set to the database's in a cluster.
  std::unique_ptr<OffsetClock> database_clock_;
  const Clock& clock_;
  std::unique_ptr<ConnectionPool> pool_;
  std::unique_ptr<DatabaseMonitor> monitor_;
  std::unique_ptr<Leaderboard> leaderboard_;
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<HttpServer> admin_server_;
  std::string admin_host_;
  int admin_port_ = 0;
  std::thread admin_thread_;
  std::thread summary_thread_;
  RefusalLog refusals_;
  Metrics metrics_;
  std::string host_;
  int port_ = 0;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  bool nudged_ = false;
  std::atomic<double> slow_request_s_{1.0};
  std::atomic<bool> stop_flag_{false};
  std::thread rollover_thread_;
  std::thread checkpoint_thread_;
  // The verifiers of runs waiting for their check (run_check "redrive"), woken by a post.
  std::vector<std::thread> verify_threads_;
  std::condition_variable verify_cv_;
  uint64_t posted_ = 0;  // pending runs posted to this node (under stop_mutex_)
};

}  // namespace kelvo::service
