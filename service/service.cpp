#include "service/service.h"

#include <httplib.h>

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
std::string RequestIdOf(const httplib::Request& req) {
  std::string id = req.get_header_value("X-Request-Id");
  if (id.empty() || id.size() > 64) return NewRequestId();
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return NewRequestId();
  return id;
}

std::string ClientOf(const httplib::Request& req, bool trust_forwarded_for) {
  if (trust_forwarded_for) {
    std::string xff = req.get_header_value("X-Forwarded-For");
    // The last hop is the one our own proxy added; earlier ones are the client's word.
    size_t comma = xff.rfind(',');
    std::string last = comma == std::string::npos ? xff : xff.substr(comma + 1);
    while (!last.empty() && last.front() == ' ') last.erase(0, 1);
    while (!last.empty() && last.back() == ' ') last.pop_back();
    if (!last.empty() && last.size() <= 64) return last;
  }
  return req.remote_addr;
}

}  // namespace

std::unique_ptr<ConnectionPool> OpenDatabase(const std::string& db, size_t max_connections) {
  if (db.rfind("sqlite:", 0) == 0) {
    std::string path = db.substr(7);
    return std::make_unique<ConnectionPool>([path] { return OpenSqlite(path); }, max_connections);
  }
  if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0)
    return std::make_unique<ConnectionPool>([db] { return OpenPostgres(db); }, max_connections);
  throw std::runtime_error("db: expected sqlite:PATH or postgresql://...");
}

Service::Service(const ServiceSettings& settings, const Clock& clock) : settings_(settings), clock_(clock) {
  ValidateSettings(settings_);
  if (!SplitListen(settings_.listen, host_, port_)) throw std::runtime_error("listen: bad address");
  pool_ = OpenDatabase(settings_.db, static_cast<size_t>(settings_.db_connections));
  {
    auto conn = pool_->acquire();
    Migrate(*conn);
  }
  leaderboard_ = std::make_unique<Leaderboard>(*pool_, settings_, clock_);
  if (settings_.plain_http) {
    server_ = std::make_unique<httplib::Server>();
  } else {
    auto tls = std::make_unique<httplib::SSLServer>(settings_.tls_cert.c_str(), settings_.tls_key.c_str());
    if (!tls->is_valid())
      throw std::runtime_error("cannot load the TLS certificate '" + settings_.tls_cert + "' or key '" +
                               settings_.tls_key + "'");
    server_ = std::move(tls);
  }
  setupRoutes();
}

Service::~Service() {
  stop();
  if (rollover_thread_.joinable()) rollover_thread_.join();
  if (checkpoint_thread_.joinable()) checkpoint_thread_.join();
}

void Service::setupRoutes() {
  httplib::Server& svr = *server_;
  const size_t threads = static_cast<size_t>(settings_.threads);
  svr.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  svr.set_payload_max_length(leaderboard_->maxBodyBytes());
  svr.set_keep_alive_max_count(static_cast<size_t>(settings_.keep_alive_max_requests));
  svr.set_keep_alive_timeout(5);
  svr.set_read_timeout(settings_.read_timeout_s);
  svr.set_write_timeout(settings_.read_timeout_s);

  svr.set_tcp_nodelay(true);  // a reply goes out in two writes; no waiting on the client's ACK
  // The body is read through a content reader: the library's own form handling caps form
  // bodies at 8 KiB, far below a recorded run. Our limit is payload_max_length.
  svr.Post(std::string(kServicePath), [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& content_reader) {
    auto start = std::chrono::steady_clock::now();
    std::string request_id = RequestIdOf(req);
    const size_t max_body = leaderboard_->maxBodyBytes();
    std::string body;
    bool complete = content_reader([&](const char* data, size_t n) {
      if (body.size() + n > max_body) return false;
      body.append(data, n);
      return true;
    });
    if (!complete) {
      res.status = 413;
      res.set_header("Connection", "close");
      res.set_content("request body too large\n", "text/plain");
      metrics_.countRequest("unknown", 0, 413, 0);
      KLOG_INFO("request id=%s refused: body over %zu bytes", request_id.c_str(), max_body);
      return;
    }
    metrics_.inFlight(+1);
    std::string client = ClientOf(req, settings_.trust_forwarded_for);
    std::string selector = SelectorOf(req.target);
    Reply reply = leaderboard_->handle(selector, body, client, request_id);
    res.set_header("X-Request-Id", request_id);
    res.set_header("Cache-Control", "no-store");
    res.set_content(reply.body, "application/json; charset=utf-8");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string label = MetricsLabel(selector);
    metrics_.countRequest(label, reply.code, 200, seconds);
    metrics_.inFlight(-1);
    if (reply.code == 1) {
      KLOG_DEBUG("request id=%s req=%s client=%s c=1 ms=%.2f", request_id.c_str(), label.c_str(), client.c_str(),
                 seconds * 1000);
    } else {
      KLOG_INFO("request id=%s req=%s client=%s c=%d m=\"%s\" ms=%.2f", request_id.c_str(), label.c_str(),
                client.c_str(), reply.code, reply.message.c_str(), seconds * 1000);
    }
  });
  svr.Get("/healthz", [this](const httplib::Request&, httplib::Response& res) {
    try {
      auto conn = pool_->acquire();
      conn->run("SELECT 1");
      res.set_content("ok\n", "text/plain");
    } catch (const std::exception& e) {
      KLOG_WARN("healthz: database unavailable: %s", e.what());
      res.status = 503;
      res.set_content("database unavailable\n", "text/plain");
    }
  });
  svr.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(metrics_.render(), "text/plain; version=0.0.4");
  });
  svr.set_exception_handler([this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown error";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    KLOG_ERROR("request path=%s failed: %s", req.path.c_str(), what.c_str());
    res.status = 500;
    res.set_content("internal error\n", "text/plain");
    metrics_.countRequest("unknown", 0, 500, 0);
  });
}

int Service::bind() {
  int port = port_;
  if (port == 0) {
    port = server_->bind_to_any_port(host_);
    if (port <= 0) throw std::runtime_error("cannot listen on " + settings_.listen);
  } else if (!server_->bind_to_port(host_, port)) {
    throw std::runtime_error("cannot listen on " + settings_.listen + " (address in use or not allowed)");
  }
  port_ = port;
  return port;
}

void Service::rolloverLoop() {
  std::unique_lock<std::mutex> lock(stop_mutex_);
  while (!stopping_) {
    stop_cv_.wait_for(lock, std::chrono::seconds(settings_.rollover_check_s));
    if (stopping_) break;
    lock.unlock();
    try {
      if (leaderboard_->catchUp()) metrics_.countRollover(true);
    } catch (const std::exception& e) {
      metrics_.countRollover(false);
      KLOG_ERROR("rollover failed: %s", e.what());
    }
    lock.lock();
  }
}

void Service::checkpointLoop() {
  std::unique_lock<std::mutex> lock(stop_mutex_);
  while (!stopping_) {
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
  if (pool_->dialect() == Dialect::Sqlite && !checkpoint_thread_.joinable())
    checkpoint_thread_ = std::thread([this] { checkpointLoop(); });
  KLOG_INFO("kelvo-service: serving %s on %s:%d (%s)", std::string(kServicePath).c_str(), host_.c_str(), port_,
            settings_.plain_http ? "plain HTTP" : "HTTPS");
  server_->listen_after_bind();
  KLOG_INFO("kelvo-service: stopped");
}

void Service::stop() {
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (server_) server_->stop();
}

}  // namespace kelvo::service
