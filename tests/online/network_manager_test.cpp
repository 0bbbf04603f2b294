// [Online][KelvoNetworkManager] against a small HTTPS server standing in for the service: the
// URLs, every operation's form, the token, the request steps (spinner, toast, callback) and
// their failures, overlap and scene changes; runs through SerializeToByteArray/Deserialize.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <future>
#include <iterator>

#include "content/cars/cars.h"
#include "data/base64.h"
#include "data/run_codec.h"
#include "data/data_manager.h"
#include "data/save_files.h"
#include "data/vx_protocol.h"
#include "engine/ui/ui.h"
#include "menus/menu_manager.h"
#include "tests/online/online_fixture.h"

namespace kelvo {
namespace {

using testing::ClosedPort;
using testing::DecodeForm;
using testing::HttpsTestServer;
using testing::OnlineTest;
using testing::SilentServer;
using testing::TestCertificates;
using Fields = std::vector<std::pair<std::string, std::string>>;

using testing::kPath;
using testing::StandInService;

class NetworkManagerTest : public OnlineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(certs.ok) << "openssl could not make the test certificates";
    // The service has to be listening before the game starts, because its URL and the certificate
    // authority that signed its certificate are handed to StartGame.
    service = std::make_unique<StandInService>(certs);
    StartGame(service->url(), certs.ca);
  }
  void TearDown() override {
    // The game goes down before the service it talks to.
    OnlineTest::TearDown();
    service.reset();
  }
  void AnswerWith(std::string body, int status = 200) {
    // Body and status are captured by value because the answer runs later, on a server thread,
    // after this call has returned. It stays in force until the next one is set.
    service->SetAnswer([body, status](const StandInService::Seen&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  // Sends one request and runs frames until the spinner is gone again.
  void RunOne(const std::function<void(Replies&)>& send, Replies& replies) {
    send(replies);
    // No frame has run since the send, so the spinner must come up within the call itself.
    EXPECT_TRUE(spinnerShown()) << "the spinner shows while the request runs";
    // A failed ASSERT leaves only this helper, not the test that called it, so callers still check
    // their replies themselves.
    ASSERT_TRUE(Until([&] { return !spinnerShown(); }));
  }

  TestCertificates certs;
  std::unique_ptr<StandInService> service;
};

TEST_F(NetworkManagerTest, BuildsTheFourteenUrlsAndSetsTheTimeResolutionOnItsFirstFrame) {
  const std::string base = service->url();
  const std::vector<std::pair<std::string, std::string>> urls = {
      {net->usergetUrl, "?req=getuserinfo"},
      {net->userpostUrl, "?req=postuser"},
      {net->userupdateUrl, "?req=updateuser"},
      {net->scorepostUrl, "?req=postscore"},
      {net->localtablegetUrl, "?req=getlocaltable"},
      {net->localseasontablegetUrl, "?req=getlocalseasontable"},
      {net->getrecordUrl, "?req=getrecord"},
      {net->getcircuitUrl, "?req=getcircuit"},
      {net->delPrizeUrl, "?req=delprize"},
      {net->getPrizeUrl, "?req=getprize"},
      {net->putFriendUrl, "?req=addfriend"},
      {net->delFriendUrl, "?req=delfriend"},
      {net->getlocalfriendtableUrl, "?req=getlocalfriendtable"},
      {net->getlocalseasonfriendtableUrl, "?req=getlocalseasonfriendtable"},
  };
  // Comparing the whole string catches a wrong base as well as a wrong selector.
  for (const auto& [url, selector] : urls) EXPECT_EQ(url, base + selector);
  EXPECT_EQ(net->NETWORK_VERSION, 34);
  EXPECT_FLOAT_EQ(net->timeResolution, 1000.0f);
}

TEST_F(NetworkManagerTest, ASecondClientDestroysItselfAndTheFirstSurvivesSceneLoads) {
  GameObject* second = GameObject::Create("second");
  second->AddComponent<KelvoNetworkManager>();
  // One frame covers both the duplicate's removal and the scene change. The handle shows that the
  // duplicate is gone, while the fixture's client must still be the instance.
  Ref<GameObject> handle(second);
  SceneManager::LoadScene("Race");
  Frame();
  EXPECT_FALSE(handle);
  EXPECT_EQ(KelvoNetworkManager::instance.get(), net);
}

TEST_F(NetworkManagerTest, EveryOperationSendsItsFieldsInOrder) {
  ASSERT_TRUE(KelvoNetworkManager::SaveToken("tok-42"));
  kelvo::Run run = {CircuitRecordData(0.0f, Vector3(1, 2, 3), Quaternion::identity()),
             CircuitRecordData(0.05f, Vector3(1.5f, 2, 3.25f), Quaternion(0, 0.6f, 0, 0.8f))};
  const std::string record = EncodeRunBase64(run);
  struct Case {
    std::string selector;
    std::function<void(KelvoNetworkManager&, KelvoNetworkManager::StringCallback)> send;
    Fields fields;
  };
  const std::vector<Case> cases = {
      {"postuser", [](auto& n, auto cb) { n.postUser("Ann Lee", cb); }, {{"version", "34"}, {"name", "Ann Lee"}}},
      {"updateuser", [](auto& n, auto cb) { n.updateUser("Ann Lee", "Zoë&Co", cb); },
       {{"version", "34"}, {"name", "Ann Lee"}, {"newname", "Zoë&Co"}, {"token", "tok-42"}}},
      {"getuserinfo", [](auto& n, auto cb) { n.getUser("Bo", cb); }, {{"version", "34"}, {"name", "Bo"}}},
      {"delprize", [](auto& n, auto cb) { n.delPrize("Bo", cb); },
       {{"version", "34"}, {"name", "Bo"}, {"token", "tok-42"}}},
      {"getprize", [](auto& n, auto cb) { n.getPrize("Bo", cb); },
       {{"version", "34"}, {"name", "Bo"}, {"token", "tok-42"}}},
      {"postscore", [&run](auto& n, auto cb) { n.postScore("Bo", 7, 61234, 3, 2, run, cb); },
       {{"version", "34"}, {"name", "Bo"}, {"circuit", "7"}, {"score", "61234"}, {"car", "3"}, {"colors", "2"},
        {"record", record}, {"token", "tok-42"}}},
      {"getlocaltable", [](auto& n, auto cb) { n.getLocalTable("Bo", cb); }, {{"version", "34"}, {"name", "Bo"}}},
      {"getlocalseasontable", [](auto& n, auto cb) { n.getLocalSeasonTable("Bo", cb); },
       {{"version", "34"}, {"name", "Bo"}}},
      {"getrecord", [](auto& n, auto cb) { n.getRecord("Cy", cb); }, {{"version", "34"}, {"name", "Cy"}}},
      {"getcircuit", [](auto& n, auto cb) { n.getCircuit("Bo", cb); }, {{"version", "34"}, {"name", "Bo"}}},
      {"getprize", [](auto& n, auto cb) { n.getPrize("Bo", "c2", "c1", cb, nullptr); },
       {{"version", "34"}, {"name", "Bo"}, {"token", "tok-42"}, {"claim", "c2"}, {"ack", "c1"}}},
  };
  for (const Case& c : cases) {
    Replies replies;
    RunOne([&](Replies& r) { c.send(*net, r.callback()); }, replies);
    ASSERT_EQ(replies.bodies.size(), 1u) << c.selector;
    auto seen = service->seen().back();
    EXPECT_EQ(seen.selector, c.selector);
    EXPECT_EQ(DecodeForm(seen.body), c.fields) << c.selector;
    // The token goes exactly with the selectors the protocol table marks.
    const bool token = std::any_of(c.fields.begin(), c.fields.end(), [](const auto& f) { return f.first == "token"; });
    auto selector = vx::FindSelector(c.selector);
    ASSERT_TRUE(selector) << c.selector;
    EXPECT_EQ(token, vx::Info(*selector).needsToken) << c.selector;
  }
}

// The circuit's result posts through SubmitRun: the saved name, car and colour with the run;
// an accepted post becomes the player's time on the circuit, a refusal leaves it and shows
// the service's words.
TEST_F(NetworkManagerTest, ASubmittedRunGoesAsTheSavedPlayerAndItsTimeIsKeptOnlyWhenAccepted) {
  ASSERT_TRUE(KelvoNetworkManager::SaveToken("tok-42"));
  auto* data = GameObject::Create("DataManager")->AddComponent<DataManager>();
  content::FillCarTable(*data);
  data->reset();
  data->safeData.userName = "Bo";
  data->playerData.selectedCar = 3;
  data->playerData.selectedColor = 2;
  data->currentCircuit.playerTime = 70.5f;
  kelvo::Run run = {CircuitRecordData(0.0f, Vector3(1, 2, 3), Quaternion::identity())};
  // The race's timeline goes last, stamped with the simulation, circuit, car and colour.
  kelvo::TouchTimeline touches;
  touches.steps = 900;
  touches.AddTouch(30);
  touches.AddTouch(120);
  kelvo::TouchTimeline stamped = touches;
  stamped.simulationVersion = kelvo::kSimulationVersion;
  stamped.circuit = 7;
  stamped.car = 3;
  stamped.color = 2;
  struct Case {
    const char* reply;
    bool accepted;
    float playerTime;
    const char* toast;
  } const cases[] = {
      {R"({"c":0,"m":"Not your best.","d":""})", false, 70.5f, "Not your best."},
      {R"({"c":1,"m":"","d":""})", true, 61.234f, "score submitted"},
  };
  for (const Case& c : cases) {
    AnswerWith(c.reply);
    std::optional<bool> accepted;
    net->SubmitRun(7, 61234, 61.234f, run, touches, [&](bool ok) { accepted = ok; });
    ASSERT_TRUE(Until([&] { return accepted.has_value(); }));
    EXPECT_EQ(*accepted, c.accepted);
    EXPECT_EQ(data->currentCircuit.playerTime, c.playerTime);
    EXPECT_EQ(toastText(), c.toast);
    EXPECT_EQ(DecodeForm(service->seen().back().body),
              (Fields{{"version", "34"}, {"name", "Bo"}, {"circuit", "7"}, {"score", "61234"}, {"car", "3"},
                      {"colors", "2"}, {"record", EncodeRunBase64(run)}, {"token", "tok-42"},
                      {"touches", EncodeTouchTimeline(stamped)}}));
  }
}

// A run the service could not check just then (busy) is posted again, the same bytes, and
// the answer is the later reply's; a plain refusal is not retried.
TEST_F(NetworkManagerTest, ARunTheServiceCouldNotCheckIsPostedAgainLater) {
  auto* data = GameObject::Create("DataManager")->AddComponent<DataManager>();
  content::FillCarTable(*data);
  data->reset();
  data->safeData.userName = "Bo";
  net->postRetrySeconds = 0;
  kelvo::Run run = {CircuitRecordData(0.0f, Vector3(1, 2, 3), Quaternion::identity())};
  kelvo::TouchTimeline touches;
  touches.steps = 100;
  touches.AddTouch(10);
  int replies = 0;
  service->SetAnswer([&replies](const StandInService::Seen&, httplib::Response& res) {
    res.status = 200;
    res.set_content(++replies < 3 ? R"({"c":0,"m":"Busy checking runs.","d":"retry"})" : R"({"c":1,"m":"","d":""})",
                    "application/json");
  });
  const size_t before = service->seen().size();
  std::vector<bool> answers;
  net->SubmitRun(7, 61234, 61.234f, run, touches, [&](bool ok) { answers.push_back(ok); });
  ASSERT_TRUE(Until([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<bool>{true});
  ASSERT_EQ(service->seen().size(), before + 3);
  EXPECT_EQ(service->seen()[before].body, service->seen().back().body) << "the same post again";

  AnswerWith(R"({"c":0,"m":"Not your best.","d":""})");
  answers.clear();
  net->SubmitRun(7, 61234, 61.234f, run, touches, [&](bool ok) { answers.push_back(ok); });
  ASSERT_TRUE(Until([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_EQ(service->seen().size(), before + 4);
}

// A post the service has not answered for good is kept in the data folder and posted again,
// the same bytes, when the client next starts: after its retries ran out unchecked, after a
// failed exchange (the service down), after the game was closed with it on the way. An
// answer for good (accepted, pending its check, or refused) forgets it.
TEST_F(NetworkManagerTest, ARunNotAnsweredForGoodIsPostedAgainWhenTheClientNextStarts) {
  auto* data = GameObject::Create("DataManager")->AddComponent<DataManager>();
  content::FillCarTable(*data);
  data->reset();
  data->safeData.userName = "Bo";
  kelvo::Run run = {CircuitRecordData(0.0f, Vector3(1, 2, 3), Quaternion::identity())};
  kelvo::TouchTimeline touches;
  touches.steps = 100;
  touches.AddTouch(10);
  auto restart = [&] {
    Destroy(&net->gameObject());
    Frame();
    net = GameObject::Create("Network")->AddComponent<KelvoNetworkManager>();
  };
  auto posts = [&] { return service->seen().size(); };

  // Retries run out while the service is busy: the run stays and goes again at the start.
  net->postRetries = 0;
  AnswerWith(R"({"c":0,"m":"Busy checking runs.","d":"retry"})");
  std::optional<bool> answer;
  net->SubmitRun(7, 61234, 61.234f, run, touches, [&](bool ok) { answer = ok; });
  ASSERT_TRUE(Until([&] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
  const std::string sent = service->seen().back().body;
  ASSERT_TRUE(KelvoNetworkManager::LoadUnansweredPost().has_value());
  EXPECT_EQ(KelvoNetworkManager::LoadUnansweredPost()->score, 61234);
  AnswerWith(R"({"c":1,"m":"Received, being checked.","d":"pending"})");
  size_t before = posts();
  restart();
  ASSERT_TRUE(Until([&] { return posts() == before + 1 && !spinnerShown(); }));
  EXPECT_EQ(service->seen().back().body, sent) << "the same post again";
  EXPECT_FALSE(KelvoNetworkManager::LoadUnansweredPost().has_value()) << "answered: forgotten";
  EXPECT_EQ(toastText(), "score submitted");
  before = posts();
  restart();
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(posts(), before) << "nothing left to post";

  // The service cannot be reached: kept (it was written before the post went out, as when
  // the game is closed before the answer); the next start posts it.
  const std::string url = KelvoNetworkManager::VXServiceURL;
  const ClosedPort closed;
  KelvoNetworkManager::VXServiceURL = "https://127.0.0.1:" + std::to_string(closed.port()) + kPath;
  restart();
  Frame();
  net->SubmitRun(7, 60000, 60.0f, run, touches, nullptr);
  ASSERT_TRUE(Until([&] { return !spinnerShown(); }));
  ASSERT_TRUE(KelvoNetworkManager::LoadUnansweredPost().has_value());
  EXPECT_EQ(KelvoNetworkManager::LoadUnansweredPost()->score, 60000);
  KelvoNetworkManager::VXServiceURL = url;
  AnswerWith(R"({"c":0,"m":"Your best time in this race is 59.000 s.","d":""})");
  before = posts();
  restart();
  ASSERT_TRUE(Until([&] { return posts() > before && !spinnerShown(); }));
  EXPECT_FALSE(KelvoNetworkManager::LoadUnansweredPost().has_value()) << "refused for good: forgotten";
}

TEST_F(NetworkManagerTest, APostScoreOfAnEmptyRunStillSendsARecord) {
  Replies replies;
  RunOne([&](Replies& r) { net->postScore("Bo", 1, 1000, 0, 0, kelvo::Run{}, r.callback()); }, replies);
  Fields fields = DecodeForm(service->seen().back().body);
  // The same eight fields as for a full run, with the record at index 6.
  ASSERT_EQ(fields.size(), 8u);
  ASSERT_EQ(fields[6].first, "record");
  // An empty run is not an empty text: it encodes to a record that decodes to a run without
  // samples.
  EXPECT_FALSE(fields[6].second.empty());
  auto decoded = DecodeRunBase64(fields[6].second);
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(decoded->empty());
}

TEST_F(NetworkManagerTest, ARegisteredPlayersTokenIsKeptEncryptedAndSentLater) {
  // When a registration succeeds, d carries the player's token.
  AnswerWith(R"({"c":1,"m":"","d":"s3cret-token-value"})");
  Replies replies;
  std::string tokenSeenByCallback;
  net->postUser("Ann", [&](const std::string& body) {
    replies.bodies.push_back(body);
    // Read inside the callback, since a check after the request could not tell whether the token
    // was stored before or after the callback ran.
    tokenSeenByCallback = KelvoNetworkManager::LoadToken();
  });
  ASSERT_TRUE(Until([&] { return !spinnerShown(); }));
  ASSERT_EQ(replies.bodies.size(), 1u);
  EXPECT_EQ(tokenSeenByCallback, "s3cret-token-value") << "kept before the caller acts on the reply";

  std::ifstream in(dataDir.file("tok.dat"), std::ios::binary);
  // Reads the whole file byte by byte. The extra parentheses around the first iterator keep this
  // from being parsed as a function declaration.
  std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("s3cret"), std::string::npos) << "the token must not be stored in the clear";

  // A refused registration leaves the token alone.
  AnswerWith(R"({"c":0,"m":"That name is taken.","d":"other"})");
  RunOne([&](Replies& r) { net->postUser("Ann", r.callback()); }, replies);
  // The refused reply had its own d, "other", which must not replace the stored token.
  EXPECT_EQ(KelvoNetworkManager::LoadToken(), "s3cret-token-value");

  // A prize reply with an object in d must leave the token alone; the request's last field shows
  // which token was sent.
  AnswerWith(R"({"c":1,"m":"","d":{}})");
  RunOne([&](Replies& r) { net->getPrize("Ann", r.callback()); }, replies);
  Fields fields = DecodeForm(service->seen().back().body);
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(fields.back(), (std::pair<std::string, std::string>{"token", "s3cret-token-value"}));
}

TEST_F(NetworkManagerTest, AnUnreadableTokenFileSendsAnEmptyToken) {
  // These bytes do not decrypt. Loading gives an empty string instead of an error, and the request
  // still goes out with its token field present but empty.
  std::ofstream(dataDir.file("tok.dat"), std::ios::binary) << "not a cipher text";
  EXPECT_EQ(KelvoNetworkManager::LoadToken(), "");
  Replies replies;
  RunOne([&](Replies& r) { net->getPrize("Ann", r.callback()); }, replies);
  EXPECT_EQ(DecodeForm(service->seen().back().body).back(), (std::pair<std::string, std::string>{"token", ""}));
}

TEST_F(NetworkManagerTest, ATokenOfTheBuiltInCipherIsReadAndMovedToTheConfiguredOne) {
  // Default settings describe the built-in cipher, so the file below is written in the form that
  // the configured settings cannot read.
  SaveSettings builtIn;  // what earlier games wrote, whatever the settings said
  const std::string token = "older-token";
  ASSERT_TRUE(WriteSecretFile(dataDir.file("tok.dat"), std::vector<uint8_t>(token.begin(), token.end()), builtIn));
  Settings::Set("save.password", "a configured password");
  Settings::Set("save.salt", "a configured salt");
  // Loading does two things: it falls back to the built-in cipher when the configured one fails,
  // and it writes the token back under the configured one. The check below finds the file already
  // moved.
  EXPECT_EQ(KelvoNetworkManager::LoadToken(), token) << "no token is lost";
  // Must hold the same password and salt as the Settings entries above, or reading the file with
  // it proves nothing.
  SaveSettings configured = builtIn;
  configured.password = "a configured password";
  configured.cipher.salt = "a configured salt";
  std::vector<uint8_t> plain;
  EXPECT_EQ(ReadSecretFile(dataDir.file("tok.dat"), configured, plain), SecretRead::Configured) << "rewritten";
  ASSERT_TRUE(KelvoNetworkManager::SaveToken("newer-token"));
  EXPECT_EQ(ReadSecretFile(dataDir.file("tok.dat"), configured, plain), SecretRead::Configured);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "newer-token");
  // The settings are global; left in place, they would change the cipher used by later tests.
  Settings::Clear();
}

TEST_F(NetworkManagerTest, TheCallbackGetsTheWholeBodyOnceAndTheSpinnerGoesAfterIt) {
  // The unknown key "extra" must reach the caller unchanged, since the client hands over the body
  // as it came, and decoding must ignore it.
  const std::string body = R"({"c":1,"m":"","d":[{"name":"Ann","score":61234,"rank":1}],"extra":true})";
  AnswerWith(body);
  std::vector<std::string> bodies;
  bool spinnerDuringCallback = false;
  net->getLocalTable("Ann", [&](const std::string& b) {
    bodies.push_back(b);
    spinnerDuringCallback = spinnerShown();
  });
  ASSERT_TRUE(Until([&] { return !spinnerShown(); }));
  // More frames after the end, so that a second call of the callback would show up in the count.
  for (int i = 0; i < 5; ++i) Frame();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], body);
  EXPECT_TRUE(spinnerDuringCallback) << "the spinner is hidden only after the callback returns";
  EXPECT_EQ(toastText(), "");
  KelvoResponseVXScore reply;
  ASSERT_TRUE(DecodeResponse(bodies[0], reply));
  EXPECT_EQ(reply.c, 1);
  ASSERT_EQ(reply.d.size(), 1u);
  EXPECT_EQ(reply.d[0], (VXScore{"Ann", 61234, 1}));
}

TEST_F(NetworkManagerTest, FailedExchangesToastAndNeverCallBack) {
  SilentServer silent;
  const ClosedPort closed;
  const std::string refused = "https://127.0.0.1:" + std::to_string(closed.port()) + kPath;
  const std::string hanging = "https://127.0.0.1:" + std::to_string(silent.port()) + kPath;
  struct Case {
    const char* what;
    std::string url;      // empty: the stand-in service
    std::string caFile;   // empty: the test CA
    std::string body;     // the stand-in's answer
    int status;
    std::string toast;
  };
  const Case cases[] = {
      {"HTTP 404", "", "", "<html>gone</html>", 404, KelvoNetworkManager::kServiceTroubleText},
      {"HTTP 500 with a JSON body", "", "", R"({"c":1})", 500, KelvoNetworkManager::kServiceTroubleText},
      {"connection refused", refused, "", "", 200, KelvoNetworkManager::kNoConnectionText},
      {"certificate that does not verify", "", certs.otherCa, "", 200,
       KelvoNetworkManager::kNoConnectionText},
      {"server that never answers", hanging, "", "", 200, KelvoNetworkManager::kTimeoutText},
      {"body that is not JSON", "", "", "<html>maintenance</html>", 200, KelvoNetworkManager::kBadReplyText},
      {"JSON that is not an object", "", "", "[1,2,3]", 200, KelvoNetworkManager::kBadReplyText},
      {"empty body", "", "", "", 200, KelvoNetworkManager::kBadReplyText},
  };
  KelvoNetworkManager::requestTimeoutSeconds = 0.5f;
  for (const Case& c : cases) {
    KelvoNetworkManager::VXServiceURL = c.url.empty() ? service->url() : c.url;
    KelvoNetworkManager::serviceCAFile = c.caFile.empty() ? certs.ca : c.caFile;
    AnswerWith(c.body, c.status);
    // A fresh client takes the URL; the old one goes at the end of the frame.
    Destroy(&net->gameObject());
    Frame();
    net = GameObject::Create("Network")->AddComponent<KelvoNetworkManager>();
    Replies replies;
    RunOne([&](Replies& r) { net->getUser("Ann", r.callback()); }, replies);
    EXPECT_TRUE(replies.bodies.empty()) << c.what;
    EXPECT_EQ(toastText(), c.toast) << c.what;
  }
}

TEST_F(NetworkManagerTest, ABodyWithoutAResultCodeReachesTheCallerAsAFailure) {
  // Valid JSON without c. The client passes it on, so judging the result code is left to the
  // caller.
  AnswerWith(R"({"m":"Service closed for maintenance"})");
  Replies replies;
  RunOne([&](Replies& r) { net->getRecord("Cy", r.callback()); }, replies);
  ASSERT_EQ(replies.bodies.size(), 1u);
  EXPECT_EQ(toastText(), "") << "the client toasts nothing for a well-formed reply";
  KelvoResponseVXRecord reply;
  ASSERT_TRUE(DecodeResponse(replies.bodies[0], reply));
  // A missing code decodes to something other than 1, so a caller that tests for 1 treats the
  // reply as a failure. The missing d leaves an empty record.
  EXPECT_NE(reply.c, 1);
  EXPECT_EQ(reply.m, "Service closed for maintenance");
  EXPECT_EQ(reply.d, VXRecord{});
}

TEST_F(NetworkManagerTest, WithOverlappingRequestsTheSpinnerGoesWhenTheFirstFinishes) {
  // The getprize reply is held until the test lets it go: the order is the test's, not a
  // sleep's.
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  struct Release {
    std::shared_ptr<std::promise<void>> gate;
    bool done = false;
    void operator()() {
      if (!done) gate->set_value();
      done = true;
    }
    ~Release() { (*this)(); }
  } release{gate};
  service->SetAnswer([open](const StandInService::Seen& seen, httplib::Response& res) {
    if (seen.selector == "getprize") open.wait();
    res.set_content(R"({"c":1,"m":"","d":"" })", "application/json");
  });
  std::vector<std::string> order;
  net->getPrize("Ann", [&](const std::string&) { order.push_back("getprize"); });
  net->getLocalTable("Ann", [&](const std::string&) { order.push_back("getlocaltable"); });
  EXPECT_TRUE(spinnerShown());
  ASSERT_TRUE(Until([&] { return order.size() == 1; }));
  Frame();
  EXPECT_EQ(order[0], "getlocaltable");
  EXPECT_FALSE(spinnerShown()) << "the first to finish hides the shared spinner";
  release();
  ASSERT_TRUE(Until([&] { return order.size() == 2; }));
  EXPECT_EQ(order[1], "getprize");
}

TEST_F(NetworkManagerTest, ACallbackStillRunsAfterASceneChange) {
  service->SetAnswer([](const StandInService::Seen&, httplib::Response& res) {
    // The delay keeps the reply back until the scene has changed; an immediate answer could arrive
    // while the old scene is still active.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    res.set_content(R"({"c":1,"m":"","d":"7"})", "application/json");
  });
  std::string sceneAtCallback;
  std::string body;
  net->getCircuit("Ann", [&](const std::string& b) {
    // The locals are captured by reference and must outlive the request, which the wait for a
    // non-empty body below ensures.
    body = b;
    sceneAtCallback = SceneManager::GetActiveScene().name();
  });
  SceneManager::LoadScene("Race");
  Frame();
  ASSERT_EQ(SceneManager::GetActiveScene().name(), "Race");
  ASSERT_TRUE(Until([&] { return !body.empty(); }));
  EXPECT_EQ(sceneAtCallback, "Race");
  KelvoResponse reply;
  ASSERT_TRUE(DecodeResponse(body, reply));
  EXPECT_EQ(reply.d, "7");
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(spinnerShown());
}

TEST_F(NetworkManagerTest, ACallbackThatThrowsStillHidesTheSpinner) {
  SetLogLevel(LogLevel::Off);
  // The exception must also stay inside the client: the callback runs within the frames that Until
  // steps, and one that got out would fail the test there.
  net->getUser("Ann", [](const std::string&) { throw std::runtime_error("caller bug"); });
  ASSERT_TRUE(Until([&] { return !spinnerShown(); }, 5));
}

TEST(KelvoNetworkManagerRunsTest, SerializeAndDeserializeARun) {
  // No run and no bytes both give an empty optional, not an exception.
  EXPECT_FALSE(KelvoNetworkManager::SerializeToByteArray(nullptr).has_value());
  EXPECT_FALSE(KelvoNetworkManager::Deserialize<kelvo::Run>(std::nullopt).has_value());

  kelvo::Run run;
  for (int i = 0; i < 5; ++i)
    run.push_back(CircuitRecordData(0.05f * i, Vector3(i, 0.5f, -2.0f * i), Quaternion::Euler(0, 10.0f * i, 0)));
  auto bytes = KelvoNetworkManager::SerializeToByteArray(&run);
  ASSERT_TRUE(bytes.has_value());
  // The bytes are the plain run stream, so either side can be exchanged for the stream functions.
  EXPECT_EQ(*bytes, WriteRunStream(run));
  auto back = KelvoNetworkManager::Deserialize<kelvo::Run>(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, run);

  kelvo::Run empty;
  auto emptyBytes = KelvoNetworkManager::SerializeToByteArray(&empty);
  ASSERT_TRUE(emptyBytes.has_value());
  // An empty run differs from no run: it has bytes of its own and comes back as a run without
  // samples.
  EXPECT_FALSE(emptyBytes->empty());
  EXPECT_TRUE(KelvoNetworkManager::Deserialize<kelvo::Run>(emptyBytes)->empty());

  // Bytes that are present but malformed throw, unlike missing ones. This holds for a wrong
  // beginning as well as for a valid stream cut in half.
  std::vector<uint8_t> garbage = {0, 1, 2, 3, 4, 5};
  EXPECT_THROW(KelvoNetworkManager::Deserialize<kelvo::Run>(garbage), std::runtime_error);
  std::vector<uint8_t> cut(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(bytes->size() / 2));
  EXPECT_THROW(KelvoNetworkManager::Deserialize<kelvo::Run>(cut), std::runtime_error);
}

TEST(LeaderboardClientSettingsTest, TheEnvironmentOverridesTheDefaults) {
  // The environment belongs to the whole process, so the variables are removed before the defaults
  // are read and again at the end.
  SetLogLevel(LogLevel::Off);
  ::unsetenv("KELVO_SERVICE_HOST");
  ::unsetenv("KELVO_SERVICE_CA");
  ::unsetenv("KELVO_SERVICE_TIMEOUT");
  LeaderboardClientSettings defaults = LeaderboardClientSettings::FromSettings();
  EXPECT_EQ(defaults.serviceUrl(), "https://" + defaults.host + "/service/vx/leaderboard.php");
  EXPECT_EQ(defaults.caFile, "");
  EXPECT_FLOAT_EQ(defaults.requestTimeoutSeconds, 30.0f);

  ::setenv("KELVO_SERVICE_HOST", "127.0.0.1:8443", 1);
  ::setenv("KELVO_SERVICE_CA", "/tmp/ca.pem", 1);
  ::setenv("KELVO_SERVICE_TIMEOUT", "5", 1);
  LeaderboardClientSettings local = LeaderboardClientSettings::FromSettings();
  // The host value goes into the URL as it stands, so it may carry a port.
  EXPECT_EQ(local.serviceUrl(), "https://127.0.0.1:8443/service/vx/leaderboard.php");
  EXPECT_EQ(local.caFile, "/tmp/ca.pem");
  EXPECT_FLOAT_EQ(local.requestTimeoutSeconds, 5.0f);

  ::setenv("KELVO_SERVICE_TIMEOUT", "soon", 1);
  // A timeout that is not a number falls back to the default of 30 seconds.
  EXPECT_FLOAT_EQ(LeaderboardClientSettings::FromSettings().requestTimeoutSeconds, 30.0f);
  ::unsetenv("KELVO_SERVICE_HOST");
  ::unsetenv("KELVO_SERVICE_CA");
  ::unsetenv("KELVO_SERVICE_TIMEOUT");
}

// The options screen's name change: the new name is stored and saved only when the service
// accepts it; a refusal is shown as the service worded it and leaves the dialog open; a
// refused token forgets the name, so that the leaderboard screen asks to register again.
TEST_F(NetworkManagerTest, ANameChangeIsKeptOnlyWhenTheServiceAcceptsIt) {
  auto* data = GameObject::Create("DataManager")->AddComponent<DataManager>();
  content::FillCarTable(*data);
  data->reset();
  auto* menu = GameObject::Create("Menu")->AddComponent<MenuManager>();
  GameObject* dialog = GameObject::Create("ChangeName");
  // No scene builds this menu, so the dialog and the input field that requestChangeName works with
  // are connected by hand.
  menu->changeName = Ref<GameObject>(dialog);
  auto* field = GameObject::Create("NameField", &dialog->transform())->AddComponent<InputField>();
  menu->inputName = Ref<InputField>(field);
  // Loads the save files into a second DataManager, so the name comes from the disk and not from
  // the memory of the first. The name is copied before the probe is destroyed.
  auto savedName = [&] {
    GameObject* probe = GameObject::Create("Probe");
    auto* d = probe->AddComponent<DataManager>();
    content::FillCarTable(*d);
    d->loadData();
    std::string name = d->safeData.userName;
    Destroy(probe);
    return name;
  };

  struct Case {
    const char* reply;
    std::string toast, name;
    bool dialogOpen;
  };
  // The result code decides: 0 keeps the old name, 2 clears it, and 1 stores the new one and
  // closes the dialog.
  const Case cases[] = {
      {R"({"c":0,"m":"Name already in use","d":""})", "Name already in use", "Ann", true},
      {R"({"c":2,"m":"Token refused","d":""})", "Token refused", "", true},
      {R"({"c":1,"m":"","d":""})", "", "Bo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // The case before leaves another name in memory and in the save file, so both are set back to
    // Ann first.
    data->safeData.userName = "Ann";
    ASSERT_TRUE(data->saveSafe());
    dialog->SetActive(true);
    field->SetText("Bo");
    AnswerWith(c.reply);
    // The spinner is hidden before a request as well as after it, so waiting for it alone could
    // end too early. A grown request count shows that this case's request has arrived.
    const size_t before = service->seen().size();
    menu->requestChangeName();
    ASSERT_TRUE(Until([&] { return service->seen().size() > before && !spinnerShown(); }));
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(service->seen().back().selector, "updateuser");
    // Not checked for the accepted change, because the toast of the refusal before it may still
    // hold its text.
    if (!c.toast.empty()) EXPECT_EQ(toastText(), c.toast);
    EXPECT_EQ(data->safeData.userName, c.name);
    // Checked apart from the name in memory, since a change that was not saved would be lost at
    // the next start.
    EXPECT_EQ(savedName(), c.name) << "the save file";
    EXPECT_EQ(dialog->activeSelf(), c.dialogOpen);
  }
}

}  // namespace
}  // namespace kelvo
