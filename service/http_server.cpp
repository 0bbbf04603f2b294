// Index
//   [SECTION] Worker pool
//   [SECTION] Connections and their registry
//   [SECTION] Session: handshake, request, reply
//   [SECTION] Server
#include "service/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <malloc.h>
#include <cstring>

#include "engine/core/log.h"

namespace kelvo::service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps fractions of a second: 0.25 becomes 250 ms.
Clock::duration Seconds(double s) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); }

// Tells errors of the HTTP parser from those of the transport. bad_target is just one member of
// the category; any other would serve.
bool IsHttpError(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category();
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters because tolower is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// A PROXY protocol header at the start of `in`: its length, with the client's address in
// `client` (empty for a balancer's own check, "LOCAL" / "UNKNOWN"); 0 when more bytes are
// needed; -1 when it is not one.
int ParseProxyHeader(const std::string& in, std::string& client) {
  static const char kV2[] = "\r\n\r\n\0\r\nQUIT\n";
  const std::string_view sig(kV2, 12);
  client.clear();
  if (in.size() >= 1 && in[0] == '\r') {
    if (in.size() < 16) return std::string_view(in).substr(0, in.size()) == sig.substr(0, in.size()) ? 0 : -1;
    if (std::string_view(in).substr(0, 12) != sig) return -1;
    const unsigned ver_cmd = static_cast<unsigned char>(in[12]);
    const unsigned family = static_cast<unsigned char>(in[13]);
    const size_t len = (static_cast<size_t>(static_cast<unsigned char>(in[14])) << 8) | static_cast<unsigned char>(in[15]);
    if ((ver_cmd >> 4) != 2 || len > 216) return -1;
    if (in.size() < 16 + len) return 0;
    if ((ver_cmd & 0xF) == 0) return static_cast<int>(16 + len);  // LOCAL: the balancer itself
    const unsigned char* a = reinterpret_cast<const unsigned char*>(in.data() + 16);
    if ((family >> 4) == 1 && len >= 12) {
      client = net::ip::address_v4(net::ip::address_v4::bytes_type{a[0], a[1], a[2], a[3]}).to_string();
    } else if ((family >> 4) == 2 && len >= 36) {
      net::ip::address_v6::bytes_type b;
      std::copy(a, a + 16, b.begin());
      net::ip::address_v6 v6(b);
      client = v6.is_v4_mapped() ? net::ip::make_address_v4(net::ip::v4_mapped, v6).to_string() : v6.to_string();
    } else if ((family >> 4) != 0) {
      return -1;
    }
    return static_cast<int>(16 + len);
  }
  const size_t n = std::min<size_t>(in.size(), 6);
  if (std::string_view(in).substr(0, n) != std::string_view("PROXY ").substr(0, n)) return -1;
  const size_t end = in.find("\r\n");
  if (end == std::string::npos) return in.size() >= 107 ? -1 : 0;
  if (end > 105) return -1;
  // PROXY TCP4|TCP6|UNKNOWN src dst sport dport
  std::vector<std::string> words;
  for (size_t at = 6; at < end;) {
    size_t sp = in.find(' ', at);
    if (sp == std::string::npos || sp > end) sp = end;
    words.push_back(in.substr(at, sp - at));
    at = sp + 1;
  }
  if (!words.empty() && words[0] == "UNKNOWN") return static_cast<int>(end + 2);
  if (words.size() != 5 || (words[0] != "TCP4" && words[0] != "TCP6")) return -1;
  beast::error_code ec;
  const net::ip::address addr = net::ip::make_address(words[1], ec);
  if (ec || addr.is_v4() != (words[0] == "TCP4")) return -1;
  client = addr.to_string();
  return static_cast<int>(end + 2);
}

// [SECTION] Worker pool -------------------------------------------------------------------

class WorkerPool {
 public:
  void start(int threads, size_t max_queued) {
    max_queued_ = max_queued;
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
  }
  // False when the queue is full.
  bool trySubmit(std::function<void()> job) {
    {
      // The limit counts jobs that wait, not those already taken by a worker.
      std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.size() >= max_queued_) return false;
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
    return true;
  }
  // Runs what is queued, then joins.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex, so a worker that has just found nothing to do cannot miss the change
      // before it sleeps.
      stopping_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // An empty queue after the wait means stopping_ is set. While jobs remain, the workers go
        // on taking them, so stop() drains the queue.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Run without the mutex, so the other workers can take jobs meanwhile. An exception leaving
      // job() would end the process.
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t max_queued_ = 0;
  bool stopping_ = false;
};

}  // namespace

// [SECTION] Connections and their registry ------------------------------------------------

// What the registry knows of a connection: which eviction list it is on.
struct SessionBase : std::enable_shared_from_this<SessionBase> {
  // Fresh: never completed a request (its handshake, its first request's headers); Idle:
  // between requests. A connection in the middle of a request is on neither.
  enum class List { None, Fresh, Idle };
  List list = List::None;  // guarded by the registry's mutex
  // Valid only while list is not None; it lets moveTo erase the entry without a search.
  std::list<std::weak_ptr<SessionBase>>::iterator where;
  virtual ~SessionBase() = default;
  // Closes the connection from any thread (on its own strand).
  virtual void kill() = 0;
};

struct HttpServer::Impl {
  HttpLimits limits;
  bool tls = false;
  ssl::context ssl_ctx{ssl::context::tls_server};
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  net::steady_timer accept_retry{ioc};
  net::steady_timer stop_timer{ioc};
  // Keeps ioc.run() from returning when no operation is pending, until watchStop resets it.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> guard;
  // Read without a lock, and sessions keep pointers into it, so it must not change once run() has
  // started.
  std::vector<Route> routes;
  HttpCounters counters;
  WorkerPool pool;
  std::atomic<bool> stopping{false};
  Clock::time_point stop_deadline;
  // The limit in force: bind() lowers it when the process may not open enough files.
  int max_connections = 0;

  // Eviction lists, oldest first (a connection keeps its place while it stays on one).
  std::mutex reg_mutex;
  std::list<std::weak_ptr<SessionBase>> fresh, idle;
  std::unordered_map<std::string, int> per_address;  // open connections by client address
  std::vector<net::ip::address> proxy_from;
  std::atomic<int64_t> open_peak{0};  // since memory was last given back
  net::steady_timer trim_timer{ioc};

  void moveTo(SessionBase& s, SessionBase::List to) {
    std::lock_guard<std::mutex> lock(reg_mutex);
    if (s.list == to) return;
    if (s.list == SessionBase::List::Idle) idle.erase(s.where);
    if (s.list == SessionBase::List::Fresh) fresh.erase(s.where);
    s.list = to;
    if (to == SessionBase::List::None) return;
    auto& l = to == SessionBase::List::Idle ? idle : fresh;
    s.where = l.insert(l.end(), s.weak_from_this());
  }

  // Counts a connection of `address`; false when the address has its share.
  bool claim(const std::string& address) {
    std::lock_guard<std::mutex> lock(reg_mutex);
    int& n = per_address[address];
    if (n >= limits.max_connections_per_address) {
      if (n == 0) per_address.erase(address);
      return false;
    }
    ++n;
    return true;
  }
  void unclaim(const std::string& address) {
    std::lock_guard<std::mutex> lock(reg_mutex);
    auto it = per_address.find(address);
    if (it != per_address.end() && --it->second <= 0) per_address.erase(it);
  }
  bool fromBalancer(const net::ip::address& a) const {
    return std::find(proxy_from.begin(), proxy_from.end(), a) != proxy_from.end();
  }

  // Closes the oldest connection that never completed a request, else the oldest idle one.
  bool evictOne() {
    for (;;) {
      std::shared_ptr<SessionBase> victim;
      {
        std::lock_guard<std::mutex> lock(reg_mutex);
        auto& l = !fresh.empty() ? fresh : idle;
        if (l.empty()) return false;
        std::weak_ptr<SessionBase> w = l.front();
        l.pop_front();
        victim = w.lock();
        if (victim) victim->list = SessionBase::List::None;
      }
      if (victim) {
        counters.evicted++;
        victim->kill();
        return true;
      }
    }
  }

  void killAllWaiting() {
    std::vector<std::shared_ptr<SessionBase>> all;
    {
      std::lock_guard<std::mutex> lock(reg_mutex);
      for (auto* l : {&fresh, &idle}) {
        for (auto& w : *l)
          if (auto s = w.lock()) {
            s->list = SessionBase::List::None;
            all.push_back(std::move(s));
          }
        l->clear();
      }
    }
    for (auto& s : all) s->kill();
  }

  // path_known lets the caller answer 404 for an unknown path and 405 for a known path with
  // another method.
  const Route* findRoute(std::string_view path, std::string_view method, bool& path_known) const {
    path_known = false;
    for (const Route& r : routes) {
      if (r.path != path) continue;
      path_known = true;
      if (r.method == method) return &r;
    }
    return nullptr;
  }

  void doAccept();
  void onAccepted(tcp::socket socket);
  void watchStop();
  // After a flood, once most of its connections are gone, the freed heap goes back to the
  // system (glibc keeps it otherwise).
  void trimLoop() {
    trim_timer.expires_after(std::chrono::seconds(5));
    trim_timer.async_wait([this](beast::error_code ec) {
      if (ec || stopping) return;
      const int64_t open = counters.open.load();
      if (open_peak - open >= 1000 && open * 2 <= open_peak) {
        malloc_trim(0);
        counters.memory_trims++;
        open_peak = open;
      }
      trimLoop();
    });
  }
};

// [SECTION] Session: handshake, request, reply --------------------------------------------

namespace {

template <class Stream>
class Session final : public SessionBase {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  Session(HttpServer::Impl& server, tcp::socket&& socket)
      : server_(server), executor_(socket.get_executor()), raw_(std::move(socket)), first_timer_(executor_) {
    server_.counters.open++;
    beast::error_code ec;
    auto ep = raw_->remote_endpoint(ec);
    if (!ec) {
      net::ip::address a = ep.address();
      if (a.is_v6() && a.to_v6().is_v4_mapped()) a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
      peer_ip_ = a;
      peer_ = a.to_string();
    }
  }
  ~Session() override {
    server_.moveTo(*this, List::None);
    if (claimed_) server_.unclaim(address_);
    server_.counters.open--;
  }

  // Called on the accepting thread: everything the connection does runs on its own strand,
  // where an eviction's close also runs, so a close can never meet its first operations
  // half started.
  void start() {
    net::dispatch(executor_, [self = self()] { self->begin(); });
  }

  void kill() override {
    net::post(executor_, [self = self()] { self->closeNow(); });
  }

 private:
  void begin() {
    server_.moveTo(*this, List::Fresh);
    // Until its first bytes a connection gets one deadline: the handshake's (TLS) or the
    // idle wait's (plain).
    const double wait_s = kTls ? server_.limits.handshake_timeout_s : server_.limits.idle_timeout_s;
    first_timer_.expires_after(Seconds(wait_s));
    first_timer_.async_wait([self = self()](beast::error_code ec) {
      if (ec || self->stream_) return;
      if (kTls) self->server_.counters.handshake_timeouts++;
      else self->server_.counters.idle_closed++;
      self->closeNow();
    });
    if (server_.fromBalancer(peer_ip_)) return readProxyHeader();
    if (!admit(peer_)) return;
    awaitFirstBytes();
  }

  // Counts the connection against its client address; closes it when the address is full.
  bool admit(const std::string& address) {
    address_ = address;
    claimed_ = server_.claim(address);
    if (claimed_) return true;
    server_.counters.address_capped++;
    closeNow();
    return false;
  }

  // The PROXY protocol header a balancer sends first: v1 ("PROXY TCP4 src dst sport
  // dport\r\n", at most 107 bytes) or v2 (a 16-byte binary head and the addresses).
  // Whatever follows it is the client's and goes on to TLS or HTTP.
  void readProxyHeader() {
    if (closed_) return;
    auto buf = std::make_shared<std::array<char, 256>>();
    raw_->async_read_some(net::buffer(*buf), [self = self(), buf](beast::error_code ec, size_t n) {
      if (ec) return self->closeNow();
      self->early_.append(buf->data(), n);
      std::string client;
      const int got = ParseProxyHeader(self->early_, client);
      if (got == 0 && self->early_.size() < 232) return self->readProxyHeader();
      if (got <= 0) {
        self->server_.counters.bad_proxy_header++;
        return self->closeNow();
      }
      self->early_.erase(0, static_cast<size_t>(got));
      if (!client.empty()) self->peer_ = client;
      if (!self->admit(self->peer_)) return;
      if (!self->early_.empty()) return self->openStream();
      self->awaitFirstBytes();
    });
  }

  // No buffer and no TLS state for a connection that has sent nothing yet.
  void awaitFirstBytes() {
    if (closed_) return;
    raw_->async_wait(tcp::socket::wait_read, [self = self()](beast::error_code ec) {
      if (ec) return self->closeNow();
      self->openStream();
    });
  }

  void openStream() {
    if (closed_) return;
    first_timer_.cancel();
    stream_.emplace(makeStream(server_, std::move(*raw_)));
    raw_.reset();
    if constexpr (kTls) {
      lowest().expires_after(Seconds(server_.limits.handshake_timeout_s));
      auto early = std::make_shared<std::string>(std::move(early_));
      stream_->async_handshake(ssl::stream_base::server, net::buffer(*early),
                               [self = self(), early](beast::error_code ec, size_t) {
                                 if (ec) {
                                   if (ec == beast::error::timeout) self->server_.counters.handshake_timeouts++;
                                   return self->closeNow();
                                 }
                                 self->waitForRequest();
                               });
    } else {
      if (!early_.empty()) {
        auto into = buffer_.prepare(early_.size());
        std::memcpy(into.data(), early_.data(), early_.size());
        buffer_.commit(early_.size());
        early_.clear();
      }
      waitForRequest();
    }
  }

  static Stream makeStream(HttpServer::Impl& server, tcp::socket&& socket) {
    if constexpr (kTls)
      return Stream(std::move(socket), server.ssl_ctx);
    else
      return Stream(std::move(socket));
  }
  std::shared_ptr<Session> self() { return std::static_pointer_cast<Session>(shared_from_this()); }
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(*stream_); }

  // Keep-alive: wait for the first byte of the next request. A fresh connection waits as
  // long: cutting idle connections sooner only makes their owners reconnect, and a TLS
  // handshake costs far more than an idle connection.
  void waitForRequest() {
    if (closed_) return;
    if (server_.stopping) return closeNow();
    if (buffer_.size() > 0) return startHeaders();  // pipelined
    if (served_ > 0) {
      buffer_.shrink_to_fit();  // an idle connection keeps no request buffer
      server_.moveTo(*this, List::Idle);
    }
    lowest().expires_after(Seconds(server_.limits.idle_timeout_s));
    stream_->async_read_some(buffer_.prepare(2048), [self = self()](beast::error_code ec, size_t n) {
      if (ec) {
        if (ec == beast::error::timeout) self->server_.counters.idle_closed++;
        return self->closeNow();
      }
      self->buffer_.commit(n);
      self->startHeaders();
    });
  }

  void startHeaders() {
    // A first request's headers still count as never completed; a later one's are a request.
    server_.moveTo(*this, served_ == 0 ? List::Fresh : List::None);
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(server_.limits.max_header_bytes));
    // The route's limit applies once the route is known. (Not boost::none: Boost 1.74's
    // parser compares a declared length against an empty limit as "too large".)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    lowest().expires_after(Seconds(server_.limits.header_timeout_s));
    http::async_read_header(*stream_, buffer_, *parser_,
                            [self = self()](beast::error_code ec, size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    server_.moveTo(*this, List::None);
    if (ec) {
      if (ec == beast::error::timeout) {
        server_.counters.header_timeouts++;
        return closeNow();
      }
      // The peer went away, or the transport failed, before a whole header arrived.
      if (!IsHttpError(ec) || ec == http::error::end_of_stream || ec == http::error::partial_message)
        return closeNow();
      if (ec == http::error::header_limit) return refuse(431, "request headers too large\n");
      if (ec == http::error::body_limit) return refuse(413, "request body too large\n");
      return refuse(400, "bad request: " + ec.message() + "\n");
    }
    auto& req = parser_->get();
    version_ = req.version();
    keep_alive_ = req.keep_alive();
    std::string_view target(req.target().data(), req.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view method(req.method_string().data(), req.method_string().size());
    origin_.clear();
    if (auto o = req.find(http::field::origin); o != req.end()) {
      const auto& allowed = server_.limits.allowed_origins;
      std::string origin(o->value());
      if (std::find(allowed.begin(), allowed.end(), origin) != allowed.end()) origin_ = std::move(origin);
    }
    if (method == "OPTIONS" && req.find(http::field::access_control_request_method) != req.end())
      return preflight(path);
    bool path_known = false;
    route_ = server_.findRoute(path, method, path_known);
    if (!route_) {
      if (!path_known) return refuse(404, "not found\n");
      std::string allow;
      for (const HttpServer::Route& r : server_.routes)
        if (r.path == path) allow += (allow.empty() ? "" : ", ") + r.method;
      return refuse(405, "method not allowed\n", {{"Allow", allow}});
    }
    if (auto te = req.find(http::field::transfer_encoding); te != req.end()) {
      if (Lower(Trim(std::string_view(te->value().data(), te->value().size()))) != "chunked")
        return refuse(501, "transfer encoding not supported\n");
    }
    if (auto ce = req.find(http::field::content_encoding); ce != req.end()) {
      if (Lower(Trim(std::string_view(ce->value().data(), ce->value().size()))) != "identity")
        return refuse(415, "content encoding not supported\n");
    }
    if (route_->form_body) {
      if (auto ct = req.find(http::field::content_type); ct != req.end()) {
        std::string_view v(ct->value().data(), ct->value().size());
        if (Lower(Trim(v.substr(0, v.find(';')))) != "application/x-www-form-urlencoded")
          return refuse(415, "expected an application/x-www-form-urlencoded body\n");
      }
    }
    if (parser_->content_length() && *parser_->content_length() > route_->max_body)
      return refuse(413, "request body too large\n");
    parser_->body_limit(route_->max_body);
    body_start_ = Clock::now();
    body_bytes_ = 0;
    if (auto ex = req.find(http::field::expect); ex != req.end()) {
      if (Lower(Trim(std::string_view(ex->value().data(), ex->value().size()))) != "100-continue")
        return refuse(417, "expectation not supported\n");
      if (!parser_->is_done()) {
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        lowest().expires_after(Seconds(server_.limits.header_timeout_s));
        return net::async_write(*stream_, net::buffer(kContinue), [self = self()](beast::error_code ec, size_t) {
          if (ec) return self->closeNow();
          self->readBody();
        });
      }
    }
    readBody();
  }

  // The body must keep up with the minimum rate after the grace period.
  void readBody() {
    if (parser_->is_done()) return dispatch();
    const double allowed_s =
        server_.limits.body_grace_s + static_cast<double>(body_bytes_) / server_.limits.min_body_bytes_per_s;
    lowest().expires_at(body_start_ + Seconds(allowed_s));
    http::async_read_some(*stream_, buffer_, *parser_, [self = self()](beast::error_code ec, size_t n) {
      self->body_bytes_ += n;
      if (!ec) return self->readBody();
      if (ec == beast::error::timeout) {
        self->server_.counters.body_too_slow++;
        return self->closeNow();
      }
      if (ec == http::error::body_limit) return self->refuse(413, "request body too large\n");
      if (ec == http::error::end_of_stream || ec == http::error::partial_message)
        return self->refuse(400, "request body incomplete\n");
      if (IsHttpError(ec)) return self->refuse(400, "bad request: " + ec.message() + "\n");
      self->closeNow();
    });
  }

  void dispatch() {
    auto& req = parser_->get();
    auto request = std::make_shared<HttpRequest>();
    request->method = std::string(req.method_string());
    request->target = std::string(req.target());
    request->body = std::move(req.body());
    request->peer = peer_;
    for (auto [it, end] = req.equal_range("X-Forwarded-For"); it != end; ++it)
      request->forwarded_for.emplace_back(it->value());
    if (auto id = req.find("X-Request-Id"); id != req.end()) request->request_id = std::string(id->value());
    const HttpServer::Handler* handler = &route_->handler;
    if (route_->on_io_thread) {
      HttpResponse res;
      try {
        res = (*handler)(*request);
      } catch (const std::exception& e) {
        res = HttpResponse{500, "text/plain", "internal error\n", {}};
      }
      return write(std::move(res), false);
    }
    bool queued = server_.pool.trySubmit([self = self(), request, handler] {
      HttpResponse res;
      try {
        res = (*handler)(*request);
      } catch (const std::exception& e) {
        KLOG_ERROR("request path=%s failed: %s", request->target.c_str(), e.what());
        res = HttpResponse{500, "text/plain", "internal error\n", {}};
      }
      net::post(self->executor_,
                [self, res = std::move(res)]() mutable { self->write(std::move(res), false); });
    });
    if (!queued) {
      server_.counters.queue_full++;
      write(HttpResponse{503, "text/plain", "busy, try again\n", {{"Retry-After", "1"}}}, true);
    }
  }

  // A browser asking whether a page on another origin may post: only the configured origins may.
  void preflight(std::string_view path) {
    std::string allow;
    for (const HttpServer::Route& r : server_.routes)
      if (r.path == path) allow += (allow.empty() ? "" : ", ") + r.method;
    if (origin_.empty()) return refuse(403, "origin not allowed\n");
    if (allow.empty()) return refuse(404, "not found\n");
    if (!parser_->is_done()) return refuse(400, "a preflight has no body\n");
    write(HttpResponse{204, "text/plain", "",
                       {{"Access-Control-Allow-Methods", allow},
                        {"Access-Control-Allow-Headers", "Content-Type"},
                        {"Access-Control-Max-Age", "600"}}},
          false);
  }

  void refuse(int status, std::string text, std::vector<std::pair<std::string, std::string>> headers = {}) {
    // Counts every reply sent through here, 404 and 405 included.
    server_.counters.bad_framing++;
    // Closes after the reply, because the unread rest of the body would otherwise be taken for the
    // next request.
    write(HttpResponse{status, "text/plain", std::move(text), std::move(headers)}, true);
  }

  void write(HttpResponse r, bool close) {
    if (closed_) return;
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status),
                                                                    version_ ? version_ : 11);
    res->set(http::field::content_type, r.content_type);
    for (auto& [k, v] : r.headers) res->set(k, v);
    if (!server_.limits.allowed_origins.empty()) res->set(http::field::vary, "Origin");
    if (!origin_.empty()) res->set(http::field::access_control_allow_origin, origin_);
    res->body() = std::move(r.body);
    const bool again = !close && keep_alive_ && !server_.stopping &&
                       served_ + 1 < static_cast<uint64_t>(server_.limits.keep_alive_max_requests);
    res->keep_alive(again);
    res->prepare_payload();
    lowest().expires_after(Seconds(server_.limits.body_grace_s +
                                   static_cast<double>(res->body().size()) / server_.limits.min_body_bytes_per_s));
    http::async_write(*stream_, *res, [self = self(), res](beast::error_code ec, size_t) {
      if (ec) return self->closeNow();
      self->served_++;
      if (!res->keep_alive()) return self->lingeringClose();
      self->parser_.reset();
      self->waitForRequest();
    });
  }

  // After a final reply: on TLS say goodbye first (close_notify), so the peer can tell the end
  // of the reply from a cut connection; a peer that never answers it is cut at the deadline.
  void lingeringClose() {
    if constexpr (kTls) {
      lowest().expires_after(std::chrono::seconds(2));
      stream_->async_shutdown([self = self()](beast::error_code) { self->lingerTcp(); });
    } else {
      lingerTcp();
    }
  }
  // Stop sending, then read and drop what the peer still sends for a moment, so that closing
  // does not reset the connection before the peer read the reply.
  void lingerTcp() {
    if (closed_) return;
    beast::error_code ec;
    lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
    lowest().expires_after(std::chrono::seconds(2));
    drain();
  }
  void drain() {
    if (closed_) return;
    if (!drain_buf_) drain_buf_ = std::make_unique<std::array<char, 16384>>();
    lowest().async_read_some(net::buffer(*drain_buf_), [self = self()](beast::error_code ec, size_t) {
      if (ec) return self->closeNow();
      self->drain();
    });
  }

  void closeNow() {
    if (closed_) return;
    closed_ = true;
    server_.moveTo(*this, List::None);
    first_timer_.cancel();
    beast::error_code ec;
    if (!stream_) {
      raw_->shutdown(tcp::socket::shutdown_both, ec);
      raw_->close(ec);
      return;
    }
    lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
    lowest().close();
  }

  HttpServer::Impl& server_;
  net::any_io_executor executor_;  // the connection's strand
  std::optional<tcp::socket> raw_;  // until the first bytes arrive
  net::steady_timer first_timer_;   // the deadline of those
  std::optional<Stream> stream_;    // made when they have
  std::string early_;               // bytes read before the stream (after a PROXY header)
  std::string address_;             // the client's address for the per-address cap
  bool claimed_ = false;
  beast::flat_buffer buffer_{64 * 1024};
  std::optional<http::request_parser<http::string_body>> parser_;
  const HttpServer::Route* route_ = nullptr;
  std::unique_ptr<std::array<char, 16384>> drain_buf_;
  net::ip::address peer_ip_;
  std::string peer_;  // the client's address: the peer's, or the one its balancer names
  unsigned version_ = 11;
  bool keep_alive_ = true;
  std::string origin_;  // the request's Origin when it is an allowed one
  bool closed_ = false;
  uint64_t served_ = 0;
  Clock::time_point body_start_;
  size_t body_bytes_ = 0;
};

}  // namespace

// [SECTION] Server ------------------------------------------------------------------------

void HttpServer::Impl::doAccept() {
  // Each accepted socket gets its own strand, so handlers of one connection do not overlap even
  // with several io threads. One accept is pending at a time, and each path that goes on starts
  // the next.
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (!acceptor.is_open() || stopping) return;
      if (ec == net::error::no_descriptors) {
        // Out of file descriptors: make room, and try again shortly.
        KLOG_WARN("http: out of file descriptors at %lld open connections",
                  static_cast<long long>(counters.open.load()));
        evictOne();
        // The evicted connection gives up its descriptor only when its strand runs the close, so
        // an immediate retry could fail again.
        accept_retry.expires_after(std::chrono::milliseconds(20));
        // The error is ignored: when stop() cancels the timer, doAccept fails on the closed
        // acceptor and ends there.
        accept_retry.async_wait([this](beast::error_code) { doAccept(); });
        return;
      }
      return doAccept();
    }
    onAccepted(std::move(socket));
    doAccept();
  });
}

void HttpServer::Impl::onAccepted(tcp::socket socket) {
  counters.accepted++;
  if (counters.open.load() >= max_connections && !evictOne()) {
    counters.refused++;
    beast::error_code ec;
    socket.close(ec);
    return;
  }
  if (counters.open.load() + 1 > open_peak.load()) open_peak = counters.open.load() + 1;
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);  // a reply goes out in one or two writes; no waiting on ACKs
  if (tls) {
    auto s = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(socket));
    s->start();
  } else {
    auto s = std::make_shared<Session<beast::tcp_stream>>(*this, std::move(socket));
    s->start();
  }
}

// Once stopping: finish when no connection is left, or at the deadline.
void HttpServer::Impl::watchStop() {
  if (counters.open.load() == 0 || Clock::now() >= stop_deadline) {
    if (counters.open.load() != 0)
      KLOG_WARN("http: %lld connections still open at the stop deadline", static_cast<long long>(counters.open.load()));
    guard.reset();
    // Makes run() return in all io threads even if operations are still pending.
    ioc.stop();
    return;
  }
  stop_timer.expires_after(std::chrono::milliseconds(20));
  stop_timer.async_wait([this](beast::error_code) { watchStop(); });
}

HttpServer::HttpServer(const HttpLimits& limits, bool tls, const std::string& cert_file, const std::string& key_file)
    : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->tls = tls;
  impl_->max_connections = limits.max_connections;
  for (const std::string& a : limits.proxy_from) {
    beast::error_code ec;
    net::ip::address addr = net::ip::make_address(a, ec);
    if (ec) throw std::runtime_error("proxy_protocol_from: '" + a + "' is not an IP address");
    impl_->proxy_from.push_back(addr);
  }
  if (tls) {
    auto& ctx = impl_->ssl_ctx;
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    // Idle connections keep no read and write buffers.
    SSL_CTX_set_mode(ctx.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    beast::error_code ec;
    ctx.use_certificate_chain_file(cert_file, ec);
    if (!ec) ctx.use_private_key_file(key_file, ssl::context::pem, ec);
    if (ec || SSL_CTX_check_private_key(ctx.native_handle()) != 1)
      throw std::runtime_error("cannot load the TLS certificate '" + cert_file + "' or key '" + key_file + "'");
  }
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::addRoute(Route route) { impl_->routes.push_back(std::move(route)); }

int HttpServer::bind(const std::string& host, int port) {
  Impl& s = *impl_;
  const std::string where = host + ":" + std::to_string(port);
  beast::error_code ec;
  tcp::resolver resolver(s.ioc);
  auto results = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
  if (ec || results.empty()) throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
  tcp::endpoint ep = results.begin()->endpoint();
  s.acceptor.open(ep.protocol(), ec);
  // SO_REUSEADDR lets a restart bind while old connections linger in TIME_WAIT; it does not
  // let two servers share a port (no SO_REUSEPORT), so a second one fails here.
  if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(ep, ec);
  if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (!ec && s.limits.defer_accept_s > 0) {
    const int seconds = s.limits.defer_accept_s;
    if (::setsockopt(s.acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) != 0)
      KLOG_WARN("http: TCP_DEFER_ACCEPT not set: %s", std::strerror(errno));
  }
  if (ec) {
    beast::error_code ignored;
    s.acceptor.close(ignored);
    throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
  }
  // Each connection takes a descriptor; keep some for the database and files.
  const long files = RaiseFileLimit();
  const long room = files - 256;
  if (room < s.max_connections) {
    s.max_connections = static_cast<int>(std::max(16L, room));
    KLOG_WARN("http: the open-file limit is %ld: at most %d connections (max_connections is %d)", files,
              s.max_connections, s.limits.max_connections);
  }
  return s.acceptor.local_endpoint().port();
}

void HttpServer::run() {
  Impl& s = *impl_;
  if (!s.acceptor.is_open()) throw std::runtime_error("http: bind() first");
  s.guard.emplace(net::make_work_guard(s.ioc));
  s.pool.start(s.limits.workers, static_cast<size_t>(s.limits.max_queued));
  net::post(s.ioc, [&s] {
    if (s.stopping) return;
    s.doAccept();
    s.trimLoop();
  });
  std::vector<std::thread> threads;
  for (int i = 1; i < s.limits.io_threads; ++i) threads.emplace_back([&s] { s.ioc.run(); });
  s.ioc.run();
  for (std::thread& t : threads) t.join();
  s.pool.stop();
}

void HttpServer::stop() {
  Impl& s = *impl_;
  if (s.stopping.exchange(true)) return;
  net::post(s.ioc, [&s] {
    beast::error_code ec;
    s.acceptor.close(ec);
    s.accept_retry.cancel();
    s.trim_timer.cancel();
    s.killAllWaiting();
    // Requests in flight finish; a body still arriving gets its own deadline.
    s.stop_deadline = Clock::now() + std::chrono::seconds(30);
    s.watchStop();
  });
}

const HttpCounters& HttpServer::counters() const { return impl_->counters; }
int HttpServer::maxConnections() const { return impl_->max_connections; }

void HttpServer::setMaxConnectionsPerAddress(int n) {
  std::lock_guard<std::mutex> lock(impl_->reg_mutex);
  impl_->limits.max_connections_per_address = n;
}

// Raises the soft limit on open files to the hard one, which needs no privilege, and returns the
// limit in force.
long RaiseFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    // lim changes only if the call worked, so a failure reports the old limit.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  // "Unlimited" is a special value that would make no sense as a count, so it is returned as
  // 1048576.
  return lim.rlim_cur == RLIM_INFINITY ? 1L << 20 : static_cast<long>(lim.rlim_cur);
}

}  // namespace kelvo::service
