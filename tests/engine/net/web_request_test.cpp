// [WebRequest] form posts against loopback HTTPS servers: bodies, statuses, transport
// failures, time-outs, overlap, connection reuse and life on the frame loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include "engine/core/core.h"
#include "engine/net/web_request.h"
#include "tests/engine/net/test_servers.h"

namespace kelvo {
namespace {

using testing::ClosedPort;
using testing::FramesUntil;
using testing::HttpsTestServer;
using testing::PollUntil;
using testing::SilentServer;
using testing::TestCertificates;

// An empty form encodes to empty text, and an empty value keeps its "name=" so that the field is
// not lost. The separators "&" and "=" inside a value turn into %26 and %3D, otherwise the
// receiver would split the value into further fields. A space becomes "+", so a real "+" has to
// become %2B. Escapes are per UTF-8 byte, which is why the one letter "ë" gives %C3%AB.
TEST(WWWFormTest, EncodesFieldsInOrderAsFormText) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string encoded;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"version", "34"}, {"name", "Ann"}}, "version=34&name=Ann"},
      {{{"name", "a b"}}, "name=a+b"},
      {{{"name", "x&y=z+1%"}}, "name=x%26y%3Dz%2B1%25"},
      {{{"name", "Zoë"}}, "name=Zo%C3%AB"},
      {{{"record", "AAEA/w=="}}, "record=AAEA%2Fw%3D%3D"},
      {{{"empty", ""}, {"k", "-._~"}}, "empty=&k=-._~"},
  };
  for (const Case& c : cases) {
    WWWForm form;
    for (const auto& [k, v] : c.fields) form.AddField(k, v);
    EXPECT_EQ(form.Encode(), c.encoded);
  }
  // Integer values go in as plain decimal text. The minus sign stays as it is, like the "-" in the
  // "-._~" row.
  WWWForm ints;
  ints.AddField("score", -12);
  ints.AddField("car", 3);
  EXPECT_EQ(ints.Encode(), "score=-12&car=3");
}

// gtest builds a new fixture for each test, so certificates, server and settings are not shared
// between tests and a changed setting stays local.
class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(LogLevel::Error);
    ASSERT_TRUE(certs.ok) << "openssl could not make the test certificates";
    auto& s = server->server();
    // The reply joins the content type and the raw body with "|", so one string comparison checks
    // both the header and the encoding.
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    // The number in the path is the status to send: "/status/404" answers 404. The body is the
    // same for every status.
    s.Post("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("status body", "text/plain");
    });
    // The handler sleeps before it answers, so "/delay/600" replies after at least 600 ms. The
    // body repeats the number and so shows which request a reply belongs to.
    s.Post("/delay/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(req.matches[1])));
      res.set_content(req.matches[1], "text/plain");
    });
    // remote_port is the client's end of the TCP connection, so requests sent over one connection
    // report the same number.
    s.Post("/port", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    server->Start();
    // The server's certificate comes from the test CA, so a client needs this CA file to accept
    // it.
    settings.caFile = certs.ca;
    settings.timeoutSeconds = 10.0f;
  }

  // Returns right after Send, with the reply still to come; the caller has to poll the same client
  // to finish the request. Tests that set onComplete on the returned request rely on this.
  std::shared_ptr<WebRequest> PostTo(WebClient& client, const std::string& url, WWWForm form = {}) {
    auto r = WebRequest::Post(url, form);
    r->Send(client);
    return r;
  }
  // Uses EXPECT because ASSERT does not compile in a function that returns a value. If polling
  // gives up, the unfinished request is returned and the failure names the URL.
  std::shared_ptr<WebRequest> Run(WebClient& client, const std::string& url, WWWForm form = {}) {
    auto r = PostTo(client, url, std::move(form));
    EXPECT_TRUE(PollUntil(client, [&] { return r->isDone(); })) << url;
    return r;
  }

  // Must stay declared before the server: members are initialised in declaration order and the
  // server's initialiser reads the certificates.
  TestCertificates certs;
  std::unique_ptr<HttpsTestServer> server = std::make_unique<HttpsTestServer>(certs);
  WebClientSettings settings;
};

TEST_F(WebRequestTest, PostsTheEncodedFormAndReturnsTheBody) {
  WebClient client(settings);
  WWWForm form;
  form.AddField("version", "34");
  form.AddField("name", "Ann Lee");
  auto r = PostTo(client, server->url("/echo"), form);
  EXPECT_FALSE(r->isDone()) << "completion belongs to Poll, not to Send";
  ASSERT_TRUE(PollUntil(client, [&] { return r->isDone(); }));
  EXPECT_EQ(r->result(), WebResult::Success);
  EXPECT_EQ(r->responseCode(), 200);
  EXPECT_EQ(r->error(), "");
  EXPECT_EQ(r->text(), "application/x-www-form-urlencoded|version=34&name=Ann+Lee");
  EXPECT_EQ(client.running(), 0u);
}

// The border lies between 399 and 400. A 302 without a Location header counts as a success with
// its own code, and an error's text is the HTTP status line.
TEST_F(WebRequestTest, StatusesOf400AndAboveAreErrorsNamingTheStatus) {
  WebClient client(settings);
  const std::map<int, std::pair<WebResult, std::string>> cases = {
      {200, {WebResult::Success, ""}},
      {302, {WebResult::Success, ""}},
      {399, {WebResult::Success, ""}},
      {400, {WebResult::ProtocolError, "HTTP/1.1 400 Bad Request"}},
      {404, {WebResult::ProtocolError, "HTTP/1.1 404 Not Found"}},
      {500, {WebResult::ProtocolError, "HTTP/1.1 500 Internal Server Error"}},
      {503, {WebResult::ProtocolError, "HTTP/1.1 503 Service Unavailable"}},
  };
  // One client serves all the rows in turn, so an error status must not spoil the requests after
  // it.
  for (const auto& [status, expected] : cases) {
    auto r = Run(client, server->url("/status/" + std::to_string(status)));
    EXPECT_EQ(r->responseCode(), status);
    EXPECT_EQ(r->result(), expected.first) << status;
    EXPECT_EQ(r->error(), expected.second) << status;
    EXPECT_EQ(r->text(), "status body") << "the body is kept for whoever wants to log it";
  }
}

TEST_F(WebRequestTest, TransportFailuresCarryTheTransportsDescription) {
  SilentServer silent;
  const ClosedPort closed;
  struct Case {
    const char* what;
    std::string url;
    std::string caFile;
    float timeout;
    std::string error;
  };
  const Case cases[] = {
      {"connection refused", "https://127.0.0.1:" + std::to_string(closed.port()) + "/x", certs.ca, 5,
       "Cannot connect to destination host"},
      // The resolver may be slow here (no network): a long time-out, so the answer is its own.
      {"unknown host", "https://no-such-host.invalid/x", certs.ca, 60, "Cannot resolve destination host"},
      {"certificate of an untrusted CA", server->url("/echo"), certs.otherCa, 5,
       "Destination host has an erroneous SSL certificate"},
      {"system store does not know the test CA", server->url("/echo"), "", 5,
       "Destination host has an erroneous SSL certificate"},
      {"server that never answers", "https://127.0.0.1:" + std::to_string(silent.port()) + "/x", certs.ca, 0.5f,
       "Request timeout"},
      {"scheme other than http(s)", "ftp://127.0.0.1/x", certs.ca, 5, "Unsupported protocol"},
  };
  WebClientSettings systemStore = settings;
  systemStore.caFile.clear();
  WebClient client(systemStore);
  // Each failure is told by its own words, so a case that ran into its time-out instead reads
  // "Request timeout" and fails; no wall-clock bound is needed.
  for (const Case& c : cases) {
    auto r = WebRequest::Post(c.url, WWWForm{});
    r->caFile = c.caFile;
    r->timeoutSeconds = c.timeout;
    r->Send(client);
    ASSERT_TRUE(PollUntil(client, [&] { return r->isDone(); }, c.timeout + 10.0)) << c.what;
    EXPECT_EQ(r->result(), WebResult::ConnectionError) << c.what;
    EXPECT_EQ(r->error(), c.error) << c.what;
    EXPECT_EQ(r->responseCode(), 0) << c.what;
  }
}

TEST_F(WebRequestTest, OverlappingRequestsCompleteInCompletionOrder) {
  WebClient client(settings);
  std::vector<std::string> order;
  // The slow request is sent first, so finishing in sending order would give the opposite list.
  // The gap of 580 ms leaves time to see the fast one done while the slow one is pending.
  auto slow = WebRequest::Post(server->url("/delay/600"), WWWForm{});
  auto fast = WebRequest::Post(server->url("/delay/20"), WWWForm{});
  slow->onComplete = [&](WebRequest& r) { order.push_back("slow:" + r.text()); };
  fast->onComplete = [&](WebRequest& r) { order.push_back("fast:" + r.text()); };
  slow->Send(client);
  fast->Send(client);
  EXPECT_EQ(client.running(), 2u);
  ASSERT_TRUE(PollUntil(client, [&] { return fast->isDone(); }));
  EXPECT_FALSE(slow->isDone()) << "the slow one must not hold up the fast one";
  ASSERT_TRUE(PollUntil(client, [&] { return slow->isDone(); }));
  EXPECT_EQ(order, (std::vector<std::string>{"fast:20", "slow:600"}));
}

TEST_F(WebRequestTest, SequentialRequestsReuseTheConnection) {
  WebClient client(settings);
  std::set<std::string> ports;
  // Run waits for each reply before the next post, so the connection is free again each time.
  // Three posts over one connection leave a single port in the set.
  for (int i = 0; i < 3; ++i) ports.insert(Run(client, server->url("/port"))->text());
  EXPECT_EQ(ports.size(), 1u) << "each request opened a new connection";
}

TEST_F(WebRequestTest, AbortEndsTheRequestAndRunsItsCompletion) {
  WebClient client(settings);
  auto r = PostTo(client, server->url("/delay/2000"));
  int calls = 0;
  r->onComplete = [&](WebRequest&) { ++calls; };
  // Abort completes the request inside the call: state, error text and callback are all checked
  // before any Poll. The 2 s delay keeps the real answer from arriving first.
  r->Abort();
  EXPECT_TRUE(r->isDone());
  EXPECT_EQ(r->result(), WebResult::ConnectionError);
  EXPECT_EQ(r->error(), "Request aborted");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(client.running(), 0u);
  // A later poll must not deliver the completion a second time.
  client.Poll();
  EXPECT_EQ(calls, 1);
}

TEST_F(WebRequestTest, ADestroyedClientEndsItsRequestsWithoutCallingBack) {
  auto client = std::make_unique<WebClient>(settings);
  auto r = PostTo(*client, server->url("/delay/2000"));
  bool called = false;
  r->onComplete = [&](WebRequest&) { called = true; };
  // The request is still in flight here. The test's own shared_ptr keeps it alive, so its final
  // state can be read after the client is gone. Unlike Abort, this path does not run onComplete.
  client.reset();
  EXPECT_TRUE(r->isDone());
  EXPECT_EQ(r->error(), "Request aborted");
  EXPECT_FALSE(called);
}

TEST_F(WebRequestTest, SendingTwiceIsRefused) {
  WebClient client(settings);
  auto r = Run(client, server->url("/echo"));
  std::string body = r->text();
  // A finished request cannot be restarted: nothing is added to the client and the first reply's
  // body stays.
  r->Send(client);
  EXPECT_EQ(client.running(), 0u);
  EXPECT_EQ(r->text(), body);
}

// On the frame loop: the system polls, coroutines await, scenes come and go.
class Waiter : public Behaviour {
 public:
  std::shared_ptr<WebRequest> request;
  std::vector<std::string> log;
  // The URL is taken by value so that it lives in the coroutine frame; a reference to the caller's
  // temporary string could dangle if the body ran after the call returned.
  Coroutine Wait(std::string url) {
    request = WebRequest::Post(std::move(url), WWWForm{});
    request->Send();
    log.push_back("sent");
    co_await request;
    log.push_back("resumed:" + request->text());
  }
};

class WebRequestFrameTest : public WebRequestTest {
 protected:
  void SetUp() override {
    // The base SetUp has to run first, since it fills in the CA file that the request system
    // receives with the settings below.
    WebRequestTest::SetUp();
    engine = std::make_unique<Engine>();
    engine->AddSystem(std::make_unique<WebRequestSystem>(settings));
    SceneManager::RegisterScene("A", [](SceneBuildContext&) { GameObject::Create("in A"); });
    SceneManager::RegisterScene("B", [](SceneBuildContext&) { GameObject::Create("in B"); });
    ASSERT_TRUE(engine->Boot("A"));
  }
  // Ends the engine and its request system while the base fixture's server still exists.
  void TearDown() override { engine.reset(); }
  std::unique_ptr<Engine> engine;
};

TEST_F(WebRequestFrameTest, ACoroutineResumesOnTheFrameLoopOnceTheRequestIsDone) {
  auto* waiter = GameObject::Create("waiter")->AddComponent<Waiter>();
  waiter->StartCoroutine(waiter->Wait(server->url("/delay/50")));
  // StartCoroutine runs the body up to its co_await at once, so "sent" is logged before any frame.
  EXPECT_EQ(waiter->log, (std::vector<std::string>{"sent"}));
  ASSERT_TRUE(FramesUntil(*engine, [&] { return waiter->log.size() == 2; }));
  EXPECT_EQ(waiter->log[1], "resumed:50");
}

TEST_F(WebRequestFrameTest, ARequestOutlivesTheSceneThatStartedIt) {
  auto r = WebRequest::Post(server->url("/delay/200"), WWWForm{});
  std::string sceneAtCompletion;
  r->onComplete = [&](WebRequest&) { sceneAtCompletion = SceneManager::GetActiveScene().name(); };
  r->Send();
  SceneManager::LoadScene("B");
  // The scene change takes effect during this frame. The 200 ms delay keeps the request open
  // across it, so the callback sees B as the active scene.
  engine->Frame(1.0f / 60.0f);
  ASSERT_EQ(SceneManager::GetActiveScene().name(), "B");
  ASSERT_TRUE(FramesUntil(*engine, [&] { return r->isDone(); }));
  EXPECT_EQ(r->result(), WebResult::Success);
  EXPECT_EQ(sceneAtCompletion, "B");
}

TEST(WebRequestNoSystemTest, WithoutTheNetSystemARequestFailsAtOnce) {
  SetLogLevel(LogLevel::Off);
  // Guards the premise: with a current client left over from elsewhere, Send would not take the
  // failing path.
  ASSERT_EQ(WebClient::current(), nullptr);
  auto r = WebRequest::Post("https://127.0.0.1:1/x", WWWForm{});
  int calls = 0;
  r->onComplete = [&](WebRequest&) { ++calls; };
  // The failure completes inside Send, so onComplete has to be set beforehand and no Poll is
  // needed.
  r->Send();
  EXPECT_TRUE(r->isDone());
  EXPECT_EQ(r->result(), WebResult::ConnectionError);
  EXPECT_EQ(r->error(), "Network unavailable");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kelvo
