// The service's HTTP(S) server: event-driven on Boost.Beast/Asio, so an idle or slow
// connection costs memory and a timer, never a thread.
//
// A connection waits for its TLS handshake and for each request's headers under fixed
// deadlines, for the first byte of a next request under the idle keep-alive limit, and for
// a body at a minimum transfer rate (after a grace period), so a slow phone uploading a run
// is served while a client that trickles bytes is cut. At the connection cap the oldest
// connection that never completed a request is closed to make room (a flood of silent
// connections goes first), then the oldest idle one; never one in the middle of a request,
// never the new one. A connection costs a socket and a timer until its first bytes arrive:
// its TLS state and buffers are made then. Handlers run on a bounded pool of worker threads, where they may
// block on the database; the I/O threads never wait on them.
//
// Framing is strict: conflicting Content-Length headers, Transfer-Encoding with
// Content-Length, control characters in headers and bad chunks are refused with 400 and
// the connection closed; an unsupported Transfer-Encoding gets 501, a Content-Encoding or
// a media type the route does not take 415, a body over the route's limit 413 (before it
// is read when its length is declared), headers over the limit 431, a body that stops
// early 400, a body too slow 408.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::service {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string body;
  std::string peer;                        // the connection's remote address
  std::vector<std::string> forwarded_for;  // every X-Forwarded-For line, in order
  std::string request_id;                  // the X-Request-Id header as sent
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpLimits {
  int io_threads = 4;          // threads running the connections
  int workers = 64;            // threads running handlers (database work)
  int max_queued = 4096;       // requests waiting for a worker; past it: 503
  int max_connections = 16384; // open connections; at the cap the oldest idle one is closed
  double handshake_timeout_s = 10;
  double header_timeout_s = 10;  // from a request's first byte to the end of its headers
  double idle_timeout_s = 30;    // keep-alive: waiting for the first byte of a request
  double min_body_bytes_per_s = 512;  // bodies and replies, after the grace period
  double body_grace_s = 10;
  int keep_alive_max_requests = 1000;
  size_t max_header_bytes = 16 * 1024;
  // Origins of the browser pages that may call the service ("https://play.example.com"): their
  // requests are answered with Access-Control-Allow-Origin and their preflights allowed. None
  // by default: a preflight from any origin is refused with 403.
  std::vector<std::string> allowed_origins;
  // A new connection reaches the server once its first bytes arrive, or after this many
  // seconds (TCP_DEFER_ACCEPT; 0: at once). A connection that never speaks then waits in
  // the kernel, costing no descriptor and no accept, instead of being accepted, evicted and
  // reopened in a loop that fills the listen queue for everyone.
  int defer_accept_s = 0;
  // Open connections per client address; past it a new one from the address is closed.
  int max_connections_per_address = 1024;
  // Balancers whose connections start with a PROXY protocol header (v1 or v2) naming the
  // client; the client's address is then the connection's for every limit. A connection
  // from one of them without the header is closed.
  std::vector<std::string> proxy_from;
};

// Per-server counters, read by the metrics.
struct HttpCounters {
  std::atomic<int64_t> open{0};
  std::atomic<uint64_t> accepted{0};
  std::atomic<uint64_t> evicted{0};             // closed to make room at the cap
  std::atomic<uint64_t> refused{0};             // nothing could make room
  std::atomic<uint64_t> address_capped{0};      // closed: its address had its connections
  std::atomic<uint64_t> bad_proxy_header{0};    // closed: a balancer's connection without its header
  std::atomic<uint64_t> memory_trims{0};        // memory given back after a flood
  std::atomic<uint64_t> handshake_timeouts{0};
  std::atomic<uint64_t> header_timeouts{0};
  std::atomic<uint64_t> body_too_slow{0};
  std::atomic<uint64_t> idle_closed{0};
  std::atomic<uint64_t> bad_framing{0};  // refused with a 4xx/5xx before a handler ran
  std::atomic<uint64_t> queue_full{0};
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(HttpRequest&)>;  // on a worker thread; may throw
  struct Route {
    std::string method;  // "GET" or "POST"
    std::string path;    // matched against the target's path (before '?')
    size_t max_body = 0;
    bool form_body = false;  // the body must be application/x-www-form-urlencoded (or untyped)
    Handler handler;
    // Run on the connection's I/O thread instead of a worker: for handlers that answer from
    // memory and never block, so that they answer even when every worker is busy.
    bool on_io_thread = false;
  };

  // `tls`: PEM certificate chain and key; throws std::runtime_error when they do not load.
  HttpServer(const HttpLimits& limits, bool tls, const std::string& cert_file, const std::string& key_file);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void addRoute(Route route);
  // Listens on host:port (port 0 picks one) and returns the port. Throws std::runtime_error
  // naming the address and the reason (an address in use included: no port sharing).
  int bind(const std::string& host, int port);
  // Serves until stop(); answers in flight are written before it returns.
  void run();
  // Safe from any thread: stops accepting, closes connections that are not in a request.
  void stop();

  const HttpCounters& counters() const;
  // The connection cap in force (lowered at start-up when the descriptor limit is short).
  int maxConnections() const;
  // A new cap of connections per address (a reload); connections open now stay.
  void setMaxConnectionsPerAddress(int n);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Raises the soft limit of open files to the hard limit; returns the limit in force.
long RaiseFileLimit();

}  // namespace kelvo::service
