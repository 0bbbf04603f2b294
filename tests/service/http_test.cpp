// [Service][Http] The HTTP layer as a hostile or slow client meets it: framing refusals,
// deadlines for handshakes, headers, bodies and idle keep-alive, and the connection cap.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/service/service_fixture.h"

namespace kelvo::service::testing {
namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

// A raw loopback TCP connection to the service.
class RawConn {
 public:
  explicit RawConn(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Success means the system completed the connection. The service may not have accepted it yet.
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConn() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  bool send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program. A partial write counts as failure too.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The peer sees the end of the input, while its reply can still be read.
  void halfClose() { shutdown(fd_, SHUT_WR); }
  // Reads until the peer closes or `wait` passes; true when the peer closed.
  bool readUntilClosed(std::string& out, milliseconds wait) {
    const auto end = Steady::now() + wait;
    char buf[4096];
    while (Steady::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      int left = static_cast<int>(std::chrono::duration_cast<milliseconds>(end - Steady::now()).count());
      // The remaining time is cut to whole milliseconds and may come out as 0 or less. The minimum
      // of 1 keeps poll from spinning, or from waiting without limit on a negative value.
      if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      // 0 is an orderly close and a negative result an error such as a reset. Both count as
      // closed.
      if (n <= 0) return true;
      out.append(buf, static_cast<size_t>(n));
    }
    return false;
  }
  // True when the peer has closed (or reset) the connection.
  bool closedByPeer(milliseconds wait) {
    // Bytes that arrive during the check are thrown away, so a reply that matters has to be read
    // first.
    std::string ignored;
    return readUntilClosed(ignored, wait);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The final status of a raw reply (an interim 100 Continue skipped); 0 when there is none.
int FinalStatus(const std::string& reply) {
  size_t at = 0;
  while (reply.compare(at, 9, "HTTP/1.1 ") == 0 || reply.compare(at, 9, "HTTP/1.0 ") == 0) {
    // The version and its space are 9 characters, so the status digits start there.
    int status = std::atoi(reply.c_str() + at + 9);
    if (status != 100) return status;
    size_t end = reply.find("\r\n\r\n", at);
    if (end == std::string::npos) return 0;
    // An interim reply has no body, so the next one starts right after its blank line. "HTTP/1.1
    // 100 Continue" is 21 characters, which with the 4 of the blank line puts the final reply at
    // 25.
    at = end + 4;
  }
  return 0;
}

// Reads one whole reply (headers and a Content-Length body) from a connection that stays
// open; what arrived when `wait` passes otherwise.
std::string ReadReply(RawConn& c, milliseconds wait) {
  std::string out;
  const auto end = Steady::now() + wait;
  while (Steady::now() < end) {
    const size_t head = out.find("\r\n\r\n");
    if (head != std::string::npos) {
      const size_t at = out.find("Content-Length: ");
      if (at != std::string::npos && at < head &&
          out.size() >= head + 4 + std::stoul(out.substr(at + 16)))
        return out;
    }
    pollfd p{c.fd(), POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = recv(c.fd(), buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

const std::string kPath = std::string(kServicePath);
// 19 bytes long, which is 13 in hexadecimal. The framing cases spell out both numbers, so a change
// here must be carried over to them.
const std::string kForm = "version=34&name=Ann";

// Each header passed in must bring its own line end. The extra one added here closes the header
// section.
std::string Post(const std::string& headers, const std::string& body) {
  return "POST " + kPath + "?req=getcircuit HTTP/1.1\r\nHost: localhost\r\n" + headers + "\r\n" + body;
}
std::string WithLength(const std::string& body, const std::string& more = "") {
  return Post("Content-Length: " + std::to_string(body.size()) + "\r\n" + more, body);
}

uint64_t MetricValue(const std::string& metrics, const std::string& series) {
  // The space after the name keeps a series from matching a longer name that begins with it. A
  // series that is absent counts as 0.
  size_t at = metrics.find(series + " ");
  return at == std::string::npos ? 0 : std::stoull(metrics.substr(at + series.size() + 1));
}

class HttpTest : public ServiceTest {
 protected:
  void StartPlain() {
    settings_.plain_http = true;
    settings_.tls_cert.clear();
    settings_.tls_key.clear();
    service_ = std::make_unique<Service>(settings_, clock_);
    port_ = service_->bind();
    thread_ = std::thread([this] { service_->run(); });
  }
  void TearDown() override {
    if (thread_.joinable()) {
      service_->stop();
      thread_.join();
      service_.reset();
    }
    ServiceTest::TearDown();
  }
  // A legitimate request on a fresh connection.
  int FreshGetCircuit() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(5, 0);
    auto res = c.Post((kPath + "?req=getcircuit").c_str(), kForm, "application/x-www-form-urlencoded");
    return res ? res->status : -1;
  }
  std::string Metrics() { return MetricsText(); }
  std::thread thread_;
};

TEST_P(HttpTest, FramingIsStrictAndEachRefusalHasItsStatus) {
  StartPlain();
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
    // Ends the sending side after the request, for a body that stops short of its declared length.
    // Otherwise the server would go on waiting for the rest.
    bool half_close = false;
  };
  // Chunk sizes are hexadecimal: 13 is the 19 bytes of the form, and 400000 is 4,194,304 bytes,
  // the same as the 0x400000 characters sent. The header with the NUL byte is built with an
  // explicit length of 13, since the string would otherwise end at the NUL.
  const std::vector<Case> cases = {
      {"a plain form", WithLength(kForm), 200},
      {"a chunked form", Post(chunked, "13\r\n" + kForm + "\r\n0\r\n\r\n"), 200},
      {"the same Content-Length twice", WithLength(kForm, "Content-Length: 19\r\n"), 200},
      {"Expect: 100-continue", WithLength(kForm, "Expect: 100-continue\r\n"), 200},
      {"two different Content-Length", WithLength(kForm, "Content-Length: 20\r\n"), 400},
      {"Transfer-Encoding and Content-Length", Post(chunked + "Content-Length: 19\r\n", "13\r\n" + kForm + "\r\n0\r\n\r\n"),
       400},
      {"a NUL byte in a header", WithLength(kForm, std::string("X-Note: a\0b\r\n", 13)), 400},
      {"a bad chunk size", Post(chunked, "zz\r\n" + kForm + "\r\n0\r\n\r\n"), 400},
      {"a truncated body", Post("Content-Length: 500\r\n", kForm), 400, true},
      {"a multipart body", WithLength(kForm, "Content-Type: multipart/form-data; boundary=xyz\r\n"), 415},
      {"a gzip Content-Encoding", WithLength(kForm, "Content-Encoding: gzip\r\n"), 415},
      {"a gzip transfer coding", Post("Transfer-Encoding: gzip, chunked\r\n", "13\r\n" + kForm + "\r\n0\r\n\r\n"), 501},
      {"a declared body over the limit", Post("Content-Length: 99999999\r\n", ""), 413},
      {"a chunked body over the limit",
       Post(chunked, "400000\r\n" + std::string(0x400000, 'a') + "\r\n0\r\n\r\n"), 413},
      {"headers over the limit", WithLength(kForm, "X-Big: " + std::string(20000, 'a') + "\r\n"), 431},
      {"an Expect the server does not know", WithLength(kForm, "Expect: something\r\n"), 417},
      {"GET on the service path", "GET " + kPath + "?req=getcircuit HTTP/1.1\r\nHost: x\r\n\r\n", 405},
      {"another path", "POST /other HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 404},
  };
  for (const Case& c : cases) {
    RawConn conn(port_);
    ASSERT_TRUE(conn.connected());
    // The result is not checked, because the server may refuse and close before a large request is
    // fully written.
    conn.send(c.request);
    if (c.half_close) conn.halfClose();
    std::string reply;
    // After a 200 the connection stays open, so the read lasts its whole 500 ms. A refusal closes
    // the connection and ends the read sooner, within 3 s.
    conn.readUntilClosed(reply, milliseconds(c.status == 200 ? 500 : 3000));
    EXPECT_EQ(FinalStatus(reply), c.status) << c.what << "\n" << reply.substr(0, 200);
    if (c.status == 200) {
      EXPECT_NE(reply.find("\"c\":1"), std::string::npos) << c.what;
    }
  }
  // After the refusals above, an ordinary request must still be answered.
  EXPECT_EQ(FreshGetCircuit(), 200);
}

TEST_P(HttpTest, OnlyConfiguredOriginsMayCallFromABrowser) {
  settings_.allowed_origins = {"https://play.example.com", "http://127.0.0.1:8444"};
  StartPlain();
  const std::string preflight = "OPTIONS " + kPath + " HTTP/1.1\r\nHost: x\r\nAccess-Control-Request-Method: POST\r\n"
                                "Access-Control-Request-Headers: content-type\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
    const char* allowOrigin;  // the Access-Control-Allow-Origin expected; null: none
  };
  const std::vector<Case> cases = {
      {"a preflight from a configured origin", preflight + "Origin: https://play.example.com\r\n\r\n", 204,
       "https://play.example.com"},
      {"a preflight from the other configured one", preflight + "Origin: http://127.0.0.1:8444\r\n\r\n", 204,
       "http://127.0.0.1:8444"},
      {"a preflight from another origin", preflight + "Origin: https://evil.example\r\n\r\n", 403, nullptr},
      {"a preflight from a configured origin's other port", preflight + "Origin: https://play.example.com:444\r\n\r\n",
       403, nullptr},
      {"a preflight without an origin", preflight + "\r\n", 403, nullptr},
      {"a preflight for an unknown path",
       "OPTIONS /other HTTP/1.1\r\nHost: x\r\nAccess-Control-Request-Method: POST\r\nOrigin: https://play.example.com\r\n\r\n",
       404, "https://play.example.com"},
      {"a post from a configured origin", WithLength(kForm, "Origin: https://play.example.com\r\n"), 200,
       "https://play.example.com"},
      {"a post from another origin", WithLength(kForm, "Origin: https://evil.example\r\n"), 200, nullptr},
      {"a post from no browser", WithLength(kForm), 200, nullptr},
  };
  for (const Case& c : cases) {
    RawConn conn(port_);
    ASSERT_TRUE(conn.connected());
    conn.send(c.request);
    std::string reply;
    conn.readUntilClosed(reply, milliseconds(500));
    const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
    EXPECT_EQ(FinalStatus(reply), c.status) << c.what << "\n" << head;
    const size_t at = head.find("Access-Control-Allow-Origin: ");
    if (c.allowOrigin) {
      EXPECT_NE(head.find(std::string("Access-Control-Allow-Origin: ") + c.allowOrigin + "\r\n"), std::string::npos)
          << c.what << "\n" << head;
    } else {
      EXPECT_EQ(at, std::string::npos) << c.what << "\n" << head;
    }
    if (c.status == 204) {
      EXPECT_NE(head.find("Access-Control-Allow-Methods: POST"), std::string::npos) << c.what << "\n" << head;
      EXPECT_NE(head.find("Access-Control-Allow-Headers: Content-Type"), std::string::npos) << c.what << "\n" << head;
    }
    EXPECT_NE(head.find("Vary: Origin"), std::string::npos) << c.what << "\n" << head;
  }
}

TEST_P(HttpTest, WithNoOriginConfiguredEveryPreflightIsRefused) {
  StartPlain();
  RawConn conn(port_);
  ASSERT_TRUE(conn.connected());
  conn.send("OPTIONS " + kPath + " HTTP/1.1\r\nHost: x\r\nAccess-Control-Request-Method: POST\r\n"
            "Origin: https://play.example.com\r\n\r\n");
  std::string reply;
  conn.readUntilClosed(reply, milliseconds(3000));
  EXPECT_EQ(FinalStatus(reply), 403) << reply;
  EXPECT_EQ(reply.find("Access-Control-"), std::string::npos) << reply;
}

TEST_P(HttpTest, SlowAndIdleClientsAreCutAtTheirDeadlinesWhileOthersAreServed) {
  settings_.read_timeout_s = 0.6;
  settings_.idle_timeout_s = 0.6;
  settings_.body_grace_s = 1.0;
  settings_.min_body_bytes_per_s = 2000;
  StartPlain();
  const auto started = Steady::now();
  auto elapsed_s = [&] { return std::chrono::duration<double>(Steady::now() - started).count(); };
  // Each paced client sends what its rate owes by the clock: a late wake-up of this thread
  // sends a larger piece instead of lowering the rate, so a loaded machine cannot turn the
  // phone into a trickle (or the trickle into a phone).
  auto owed = [&](double bytesPerSecond, size_t total) {
    return std::min(total, static_cast<size_t>(elapsed_s() * bytesPerSecond));
  };

  // Idle after a request on a keep-alive connection.
  RawConn idle(port_);
  idle.send(WithLength(kForm));
  // Connected, never sends a byte.
  RawConn silent(port_);
  // Headers at 10 bytes a second (slow-loris): never done within the 0.6 s for them.
  RawConn loris(port_);
  const std::string loris_bytes = "POST " + kPath + "?req=getcircuit HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(64, 'a');
  // A body at 500 B/s where 2000 B/s are needed after the grace second: cut once its bytes
  // fall behind (about 670 bytes, 1.3 s in).
  RawConn trickle(port_);
  const size_t trickle_total = 20000;
  trickle.send(Post("Content-Length: " + std::to_string(trickle_total) + "\r\n", ""));
  // A slow phone: 12,000 bytes at 8,000 B/s, longer than every fixed deadline here; its
  // bytes stay a whole grace second or more ahead of the minimum rate's deadline.
  RawConn phone(port_);
  const std::string big_form = kForm + "&pad=" + std::string(12000 - kForm.size() - 5, 'x');
  phone.send(Post("Content-Length: " + std::to_string(big_form.size()) + "\r\n", ""));

  bool loris_cut = false, trickle_cut = false, silent_cut = false, idle_cut = false;
  double loris_cut_at = 0;
  size_t loris_sent = 0, trickle_sent = 0, phone_sent = 0;
  int served = 0;
  std::string phone_reply;
  // Until every client has met its deadline and the phone is through (bounded: a server
  // that never cuts fails the checks below instead of hanging here).
  while (elapsed_s() < 30 &&
         !(loris_cut && trickle_cut && silent_cut && idle_cut && phone_sent == big_form.size() && served >= 3)) {
    for (size_t due = owed(10, loris_bytes.size()); !loris_cut && loris_sent < due; ++loris_sent)
      if (!loris.send(loris_bytes.substr(loris_sent, 1))) loris_cut = true;
    if (!trickle_cut) {
      const size_t due = owed(500, trickle_total);
      if (due > trickle_sent && !trickle.send(std::string(due - trickle_sent, 'a'))) trickle_cut = true;
      trickle_sent = due;
    }
    if (const size_t due = owed(8000, big_form.size()); due > phone_sent) {
      phone.send(big_form.substr(phone_sent, due - phone_sent));
      phone_sent = due;
    }
    // A legitimate client is served while all of this goes on.
    if (served < 3 && elapsed_s() > 0.5 * served) {
      EXPECT_EQ(FreshGetCircuit(), 200) << "request " << served;
      ++served;
    }
    if (!loris_cut && loris.closedByPeer(milliseconds(20))) {
      loris_cut = true;
      loris_cut_at = elapsed_s();
    }
    if (!trickle_cut) trickle_cut = trickle.closedByPeer(milliseconds(1));
    if (!silent_cut) silent_cut = silent.closedByPeer(milliseconds(1));
    if (!idle_cut) {
      std::string r;
      idle_cut = idle.readUntilClosed(r, milliseconds(1));
    }
  }
  EXPECT_TRUE(loris_cut) << "headers deadline";
  EXPECT_GT(loris_cut_at, 0.5) << "not before the headers' 0.6 s";
  EXPECT_TRUE(trickle_cut) << "minimum body rate";
  EXPECT_TRUE(silent_cut) << "first request deadline";
  EXPECT_TRUE(idle_cut) << "keep-alive limit";
  phone.readUntilClosed(phone_reply, milliseconds(5000));
  EXPECT_EQ(FinalStatus(phone_reply), 200) << "a slow upload above the minimum rate is served";

  const std::string m = Metrics();
  EXPECT_GE(MetricValue(m, "kelvo_connections_closed_total{reason=\"header_timeout\"}"), 1u) << m;
  EXPECT_GE(MetricValue(m, "kelvo_connections_closed_total{reason=\"body_too_slow\"}"), 1u) << m;
  EXPECT_GE(MetricValue(m, "kelvo_connections_closed_total{reason=\"idle\"}"), 2u) << m;
}

TEST_P(HttpTest, TlsHandshakeHasADeadline) {
  settings_.read_timeout_s = 0.5;
  Start();
  RawConn never_hello(port_);  // TCP only, no ClientHello
  RawConn half_hello(port_);
  half_hello.send(std::string("\x16\x03\x01\x02\x00\x01", 6));  // the first bytes of a ClientHello, no more
  EXPECT_TRUE(never_hello.closedByPeer(milliseconds(3000)));
  EXPECT_TRUE(half_hello.closedByPeer(milliseconds(3000)));
  EXPECT_EQ(Simple("getcircuit", {{"name", "x"}}).c, 1);
  std::string metrics = MetricsText();
  EXPECT_EQ(MetricValue(metrics, "kelvo_connections_closed_total{reason=\"handshake_timeout\"}"), 2u)
      << metrics;
}

// A reply that ends the connection ends its TLS session cleanly (close_notify), so a client
// can tell the end of the reply from a connection cut in the middle.
TEST_P(HttpTest, AClosingReplyEndsTheTlsSessionWithCloseNotify) {
  Start();
  RawConn tcp(port_);
  ASSERT_TRUE(tcp.connected());
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_TRUE(ctx);
  ASSERT_EQ(SSL_CTX_load_verify_locations(ctx, (CertDir() / "ca.pem").string().c_str(), nullptr), 1);
  // The handshake below fails unless the service's certificate leads back to the test CA loaded
  // above.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL* ssl = SSL_new(ctx);
  // The SSL object borrows the socket. SSL_free leaves it open and RawConn closes it.
  SSL_set_fd(ssl, tcp.fd());
  SSL_set_tlsext_host_name(ssl, "localhost");
  ASSERT_EQ(SSL_connect(ssl), 1);
  const std::string req = "GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(SSL_write(ssl, req.data(), static_cast<int>(req.size())), static_cast<int>(req.size()));
  std::string reply;
  char buf[4096];
  int n = 0, error = SSL_ERROR_NONE;
  while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
  // This has to follow the failed SSL_read directly, with its result: it also looks at the
  // thread's OpenSSL error queue, which other calls could change.
  error = SSL_get_error(ssl, n);
  EXPECT_EQ(FinalStatus(reply), 200) << reply;
  // OpenSSL reports this value when the peer sent close_notify. A bare TCP close shows up as a
  // different error.
  EXPECT_EQ(error, SSL_ERROR_ZERO_RETURN) << "the session ended without close_notify (SSL error " << error << ", "
                                          << ERR_reason_error_string(ERR_peek_error()) << ")";
  SSL_free(ssl);
  SSL_CTX_free(ctx);
}

// A PROXY protocol v2 header for a TCP over IPv4 connection from `client`.
std::string ProxyV2(const std::string& client) {
  std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
  h += '\x21';  // version 2, PROXY
  h += '\x11';  // TCP over IPv4
  h += '\0';
  h += '\x0c';
  in_addr src{}, dst{};
  inet_pton(AF_INET, client.c_str(), &src);
  inet_pton(AF_INET, "192.0.2.1", &dst);
  h.append(reinterpret_cast<const char*>(&src), 4);
  h.append(reinterpret_cast<const char*>(&dst), 4);
  h += "\x30\x39\x01\xbb";  // ports 12345 and 443
  return h;
}

TEST_P(HttpTest, BehindABalancerTheTlsHandshakeFollowsThePROXYHeader) {
  settings_.proxy_protocol_from = {"127.0.0.1"};
  Start();
  for (const std::string& header : {std::string("PROXY TCP4 203.0.113.9 192.0.2.1 5555 443\r\n"), ProxyV2("203.0.113.9")}) {
    RawConn tcp(port_);
    ASSERT_TRUE(tcp.send(header));
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_EQ(SSL_CTX_load_verify_locations(ctx, (CertDir() / "ca.pem").string().c_str(), nullptr), 1);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, tcp.fd());
    SSL_set_tlsext_host_name(ssl, "localhost");
    EXPECT_EQ(SSL_connect(ssl), 1);
    const std::string req = "GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(SSL_write(ssl, req.data(), static_cast<int>(req.size())), static_cast<int>(req.size()));
    std::string reply;
    char buf[4096];
    for (int n = 0; (n = SSL_read(ssl, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(FinalStatus(reply), 200) << reply;
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
}

TEST_P(HttpTest, ConnectionsThatNeverSpeakWaitInTheKernelAndCostNoAccept) {
  settings_.defer_accept_s = 5;
  StartPlain();
  std::vector<std::unique_ptr<RawConn>> silent;
  for (int i = 0; i < 20; ++i) silent.push_back(std::make_unique<RawConn>(port_));
  RawConn speaker(port_);
  speaker.send("GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string reply;
  speaker.readUntilClosed(reply, milliseconds(5000));
  EXPECT_NE(reply.find("200"), std::string::npos) << reply;
  // Accepted in the order they came, the silent ones would have been taken first.
  EXPECT_EQ(service_->http().counters().accepted.load(), 1u);
  for (auto& c : silent) EXPECT_TRUE(c->connected());
}

TEST_P(HttpTest, AtTheCapTheOldestIdleConnectionMakesRoom) {
  settings_.max_connections = 16;
  StartPlain();
  std::vector<std::unique_ptr<RawConn>> idle;
  // Each connection gets its reply before the next one opens, which fixes their order of age. The
  // 16 waits of 200 ms leave the first one idle for about 3 s, so the idle limit in the settings
  // has to be longer than that.
  for (int i = 0; i < 16; ++i) {
    idle.push_back(std::make_unique<RawConn>(port_));
    idle.back()->send(WithLength(kForm));
    std::string reply;
    idle.back()->readUntilClosed(reply, milliseconds(200));  // the reply; the connection stays
    ASSERT_EQ(FinalStatus(reply), 200) << i;
  }
  // Newcomers are served, and each closes the oldest idle connection, never a newer one.
  std::vector<std::unique_ptr<RawConn>> newcomers;
  for (int i = 0; i < 2; ++i) {
    newcomers.push_back(std::make_unique<RawConn>(port_));
    newcomers.back()->send(WithLength(kForm));
    std::string reply;
    newcomers.back()->readUntilClosed(reply, milliseconds(300));
    EXPECT_EQ(FinalStatus(reply), 200) << "newcomer " << i;
  }
  // Two newcomers at a full cap of 16 push out the two oldest. The third oldest and the first
  // newcomer must still be open.
  EXPECT_TRUE(idle[0]->closedByPeer(milliseconds(1000)));
  EXPECT_TRUE(idle[1]->closedByPeer(milliseconds(1000)));
  EXPECT_FALSE(idle[2]->closedByPeer(milliseconds(50)));
  EXPECT_FALSE(newcomers[0]->closedByPeer(milliseconds(50)));
  // The service is at its cap again, so this request and the one for the metrics may push out more
  // connections. The open checks therefore come first, and the count below is a minimum.
  EXPECT_EQ(FreshGetCircuit(), 200);
  EXPECT_GE(MetricValue(Metrics(), "kelvo_connections_closed_total{reason=\"evicted\"}"), 2u);
}

TEST_P(HttpTest, AtTheCapSilentConnectionsGoFirstAndNoRequestIsCutMidway) {
  settings_.max_connections = 16;
  StartPlain();
  // A player's keep-alive connection, served once and now idle.
  RawConn player(port_);
  ASSERT_TRUE(player.send(WithLength(kForm)));
  ASSERT_EQ(FinalStatus(ReadReply(player, milliseconds(5000))), 200);
  // An upload under way: the server has its headers (it said to go on), the body is still
  // to come.
  RawConn uploading(port_);
  const std::string body = kForm + std::string(40, 'x');
  const std::string request = WithLength(body, "Expect: 100-continue\r\n");
  ASSERT_TRUE(uploading.send(request.substr(0, request.size() - body.size())));
  std::string interim;
  for (int i = 0; i < 100 && interim.find("100 Continue") == std::string::npos; ++i) {
    pollfd p{uploading.fd(), POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[256];
      const ssize_t n = recv(uploading.fd(), buf, sizeof buf, 0);
      if (n <= 0) break;
      interim.append(buf, static_cast<size_t>(n));
    }
  }
  ASSERT_NE(interim.find("100 Continue"), std::string::npos) << interim;
  // A flood of connections that never say anything fills the rest, and more keep coming.
  std::vector<std::unique_ptr<RawConn>> silent;
  for (int i = 0; i < 14; ++i) silent.push_back(std::make_unique<RawConn>(port_));
  for (int i = 0; i < 6; ++i) {
    silent.push_back(std::make_unique<RawConn>(port_));
    EXPECT_EQ(FreshGetCircuit(), 200) << "newcomer " << i;
  }
  // Only silent ones made room, the oldest first.
  EXPECT_TRUE(silent[0]->closedByPeer(milliseconds(1000)));
  EXPECT_FALSE(silent.back()->closedByPeer(milliseconds(20)));
  ASSERT_TRUE(uploading.send(body));
  EXPECT_EQ(FinalStatus(ReadReply(uploading, milliseconds(5000))), 200) << "the upload finished";
  ASSERT_TRUE(player.send(WithLength(kForm)));
  EXPECT_EQ(FinalStatus(ReadReply(player, milliseconds(5000))), 200) << "the player's connection stayed";
}

TEST_P(HttpTest, BehindABalancerThePlayersAddressFromThePROXYHeaderIsTheOneLimited) {
  settings_.proxy_protocol_from = {"127.0.0.1"};
  settings_.max_connections_per_address = 3;
  settings_.postuser_limit = {1, 3600};
  StartPlain();
  auto registered = [&](const std::string& header, const std::string& name) {
    RawConn c(port_);
    const std::string body = "version=34&name=" + name;
    c.send(header + "POST " + kPath + "?req=postuser HTTP/1.1\r\nHost: x\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    std::string reply;
    c.readUntilClosed(reply, milliseconds(1000));
    return reply;
  };
  // The limit of one registration an hour is the player's address's, in either header form.
  EXPECT_NE(registered("PROXY TCP4 203.0.113.9 192.0.2.1 5555 443\r\n", "Ann").find("\"c\":1"), std::string::npos);
  EXPECT_NE(registered(ProxyV2("203.0.113.9"), "Bea").find("Too many requests"), std::string::npos);
  EXPECT_NE(registered(ProxyV2("198.51.100.4"), "Cid").find("\"c\":1"), std::string::npos);
  // Without the header a balancer's connection is not served.
  EXPECT_EQ(registered("", "Dee"), "");
  EXPECT_EQ(registered("PROXY TCP4 not-an-address 192.0.2.1 1 2\r\n", "Dee"), "");
  // Connections per address: a fourth from one address is closed at once, others are served.
  std::vector<std::unique_ptr<RawConn>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawConn>(port_));
    held.back()->send("PROXY TCP4 203.0.113.50 192.0.2.1 5555 443\r\n");
  }
  held.push_back(std::make_unique<RawConn>(port_));
  held.back()->send("PROXY TCP4 203.0.113.50 192.0.2.1 5555 443\r\n");
  // The headers are read in whatever order the I/O threads get to them: one of the four,
  // the one counted last, is closed.
  int closed = 0;
  for (auto& c : held) closed += c->closedByPeer(milliseconds(closed == 0 ? 1000 : 20)) ? 1 : 0;
  EXPECT_EQ(closed, 1);
  // A reload raises the cap: the next connection from the address is served.
  ServiceSettings next = settings_;
  next.max_connections_per_address = 5;
  EXPECT_EQ(service_->reload(next), "reload: applied max_connections_per_address");
  RawConn fifth(port_);
  fifth.send("PROXY TCP4 203.0.113.50 192.0.2.1 5555 443\r\n");
  EXPECT_FALSE(fifth.closedByPeer(milliseconds(200)));
  EXPECT_NE(registered("PROXY TCP4 198.51.100.5 192.0.2.1 5555 443\r\n", "Eve").find("\"c\":1"), std::string::npos);
  EXPECT_GE(service_->http().counters().address_capped.load(), 1u);
}

TEST(ClientAddress, TheLastHopOfAllForwardedLinesIsTheClient) {
  struct Case {
    std::vector<std::string> lines;
    bool trusted;
    std::string client;
  };
  const std::vector<Case> cases = {
      {{}, true, "10.0.0.1"},
      {{"203.0.113.7"}, true, "203.0.113.7"},
      {{"6.6.6.6, 203.0.113.7"}, true, "203.0.113.7"},
      // The proxy added a line of its own after the client's.
      {{"6.6.6.6", "203.0.113.7"}, true, "203.0.113.7"},
      {{"6.6.6.6", " 198.51.100.2 "}, true, "198.51.100.2"},
      {{"203.0.113.7", ""}, true, "10.0.0.1"},
      {{"6.6.6.6", "203.0.113.7"}, false, "10.0.0.1"},
      // A last hop that is not an address is not a key: the connection's peer is.
      {{"203.0.113.7, garbage"}, true, "10.0.0.1"},
      {{"unknown"}, true, "10.0.0.1"},
      {{"203.0.113.7:443"}, true, "10.0.0.1"},
      {{"6.6.6.6, 2001:db8::7"}, true, "2001:db8::7"},
  };
  for (const Case& c : cases) EXPECT_EQ(ClientAddress("10.0.0.1", c.lines, c.trusted), c.client) << c.lines.size();
}

// The tests take the storage backend as a parameter. Adding a value here runs each HttpTest case
// against that backend as well.
INSTANTIATE_TEST_SUITE_P(Backends, HttpTest, ::testing::Values(Backend::Sqlite), BackendName);

}  // namespace
}  // namespace kelvo::service::testing
