// [Online][KelvoNetworkManager] against the real kelvo-service, started on a loopback port with
// a temporary SQLite database and a certificate from service/scripts/make-local-cert.sh: every
// operation the game sends, the reply records it reads, and a run posted and fetched back.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "data/base64.h"
#include "data/data_manager.h"
#include "data/save_files.h"
#include "tests/online/online_fixture.h"
#include "tests/support/child_process.h"

// Each test runs against a service process, certificate directory and database of its own, so no
// player or score carries over from one test to the next. SetUp makes the certificate, spawns the
// service, learns its port from the log and points the game at it. A test then sends through net:
// Call turns the asynchronous callback into a returned body, and Decode parses that into a reply
// record whose c is 1 on success. Steps inside a test depend on their order, since registering
// stores a token that later requests rely on.
extern char** environ;

namespace kelvo {
namespace {

using testing::OnlineTest;
using testing::TempDir;

// The service as its own process; stopped with SIGTERM like an operator would.
class ServiceProcess {
 public:
  // Starts the binary and waits until it says where it serves; port 0 when it did not start.
  ServiceProcess(const std::string& binary, const TempDir& dir) : log_(dir.file("service.log")) {
    // Listening on port 0 lets the system pick a free port, so the real number is known only from
    // the log. The certificate files must already be in dir when this runs.
    std::vector<std::string> args = test_support::ChildArgv({binary, "--listen", "127.0.0.1:0",
                                                             "--db", "sqlite:" + dir.file("leaderboard.db"),
                                                             "--tls-cert", dir.file("server.pem"),
                                                             "--tls-key", dir.file("server.key"),
                                                             "--log-level", "info",
                                                             "--run-check", "basic"});  // the runs here are made up
    // argv points into the strings of args, so args must stay alive and unchanged until
    // posix_spawn returns. The closing null ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order counts: descriptor 1 is opened on the log first, then copied to 2, so both output
    // streams land in the same file.
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn reports failure by its return value. Setting pid_ to 0 then marks that there is
    // no child, which the destructor checks before sending a signal.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ == 0) return;
    const std::regex serving(R"(serving \S+ on 127\.0\.0\.1:(\d+))");
    // Up to 500 rounds with a 10 ms pause give the service about five seconds. When they run out,
    // port_ is still 0 but pid_ stays set, so the destructor still stops the process.
    for (int i = 0; i < 500 && port_ == 0; ++i) {
      std::smatch m;
      std::string text = log();
      if (std::regex_search(text, m, serving)) port_ = std::stoi(m[1]);
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
      int status = 0;
      // A child that exits early ends the wait at once. This waitpid has already reaped it, so
      // pid_ is cleared to keep the destructor from signalling a process id that may since belong
      // to another process.
      if (port_ == 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
    }
  }
  ~ServiceProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // Waiting without WNOHANG holds the destructor until the service is gone, so it no longer
      // uses the database when the directory is removed.
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  int port() const { return port_; }
  // Reads the whole file afresh on each call, because the child keeps appending while the
  // constructor polls. A file that can't be opened gives an empty string.
  std::string log() const {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string log_;
  pid_t pid_ = 0;
  int port_ = 0;
};

class ServiceAcceptanceTest : public OnlineTest {
 protected:
  void SetUp() override {
#ifndef KELVO_SERVICE_BIN
    GTEST_SKIP() << "kelvo-service is not part of this build";
#else
    const std::string script = std::string(KELVO_SOURCE_DIR) + "/service/scripts/make-local-cert.sh";
    // The script has to finish before the service starts, as it supplies the server.pem and
    // server.key named on the command line and the ca.pem handed to the game. The quotes keep
    // paths with spaces in one piece.
    ASSERT_EQ(std::system(("bash '" + script + "' '" + serviceDir.path().string() + "' >/dev/null 2>&1").c_str()), 0)
        << script;
    service = std::make_unique<ServiceProcess>(KELVO_SERVICE_BIN, serviceDir);
    ASSERT_GT(service->port(), 0) << "kelvo-service did not start:\n" << service->log();
    StartGame("https://127.0.0.1:" + std::to_string(service->port()) + "/service/vx/leaderboard.php",
              serviceDir.file("ca.pem"));
#endif
  }
  void TearDown() override {
    // The base fixture is torn down while the service still runs. After a skipped or failed SetUp,
    // service may be null, and reset accepts that.
    OnlineTest::TearDown();
    service.reset();
  }

  // Sends one operation and returns the body its callback got ("" when it was not called).
  std::string Call(const std::function<void(KelvoNetworkManager::StringCallback)>& send) {
    std::string body;
    bool called = false;
    send([&](const std::string& b) {
      body = b;
      called = true;
    });
    // Waiting for the spinner to go as well as for the callback lets the exchange end before the
    // next one starts. A timeout is recorded without stopping the test, and the empty body goes on
    // to Decode.
    EXPECT_TRUE(Until([&] { return called && !spinnerShown(); })) << "no reply; toast: " << toastText();
    return body;
  }
  template <class Reply>
  Reply Decode(const std::string& body) {
    Reply reply;
    EXPECT_TRUE(DecodeResponse(body, reply)) << body;
    return reply;
  }

  // Declared before service so that it is destroyed after it: the directory outlives the process
  // that has files open in it.
  TempDir serviceDir{"service"};
  std::unique_ptr<ServiceProcess> service;
};

// A run sampled every 0.05 s for `seconds`, driving along a curve.
kelvo::Run MakeRun(float seconds) {
  kelvo::Run run;
  // Each time is computed from i, so rounding errors don't add up, and the small tolerance keeps
  // the last sample. For 1.5 s, i runs from 0 to 30, giving 31 samples that end at x = 15, z =
  // 6.75.
  for (int i = 0; 0.05f * i <= seconds + 1e-4f; ++i) {
    float t = 0.05f * i;
    run.push_back(CircuitRecordData(t, Vector3(10 * t, 0.5f, 3 * t * t), Quaternion::Euler(0, 20 * t, 0)));
  }
  return run;
}

TEST_F(ServiceAcceptanceTest, EveryOperationTheGameSendsIsAnsweredAsItExpects) {
  auto registered = Decode<KelvoResponse>(Call([&](auto cb) { net->postUser("Alice", cb); }));
  ASSERT_EQ(registered.c, 1) << registered.m;
  const std::string token = KelvoNetworkManager::LoadToken();
  EXPECT_FALSE(token.empty()) << "the postuser reply's token is kept";

  // The same name in another case is refused, and the refusal must leave the stored token as it
  // was, or Alice would be locked out of the steps below.
  auto again = Decode<KelvoResponse>(Call([&](auto cb) { net->postUser("alice", cb); }));
  EXPECT_NE(again.c, 1);
  EXPECT_FALSE(again.m.empty()) << "a refusal carries a message for the player";
  EXPECT_EQ(KelvoNetworkManager::LoadToken(), token);

  auto user = Decode<KelvoResponseVXUser>(Call([&](auto cb) { net->getUser("Alice", cb); }));
  ASSERT_EQ(user.c, 1) << user.m;
  EXPECT_EQ(user.d.name, "Alice");
  EXPECT_LT(user.d.racerank, 1) << "not ranked before a score";
  EXPECT_GT(user.d.racetime, 0);
  EXPECT_GT(user.d.seasontime, 0);

  auto prize = Decode<KelvoResponseVXUser>(Call([&](auto cb) { net->getPrize("Alice", cb); }));
  ASSERT_EQ(prize.c, 1) << prize.m;
  EXPECT_LT(prize.d.coindprize, 1) << "nothing owed to a new player";

  auto circuitReply = Decode<KelvoResponse>(Call([&](auto cb) { net->getCircuit("Alice", cb); }));
  ASSERT_EQ(circuitReply.c, 1) << circuitReply.m;
  // std::stoi throws on text that doesn't start with a number, so the format is asserted first.
  // The circuit is then used for both posts and compared with the fetched record.
  ASSERT_TRUE(std::regex_match(circuitReply.d, std::regex("-?[0-9]+"))) << circuitReply.d;
  const int circuit = std::stoi(circuitReply.d);

  // An empty run still travels as a run stream: the service reads it and finds it too short.
  auto empty = Decode<KelvoResponse>(Call([&](auto cb) { net->postScore("Alice", circuit, 1500, 2, 1, {}, cb); }));
  EXPECT_NE(empty.c, 1);
  EXPECT_EQ(empty.m, "The recorded run is shorter than the race time.");

  // The last sample is at 1.5 s, which covers the posted time of 1500, so the check that refused
  // the empty run passes.
  const kelvo::Run run = MakeRun(1.5f);
  auto posted = Decode<KelvoResponse>(Call([&](auto cb) { net->postScore("Alice", circuit, 1500, 2, 1, run, cb); }));
  ASSERT_EQ(posted.c, 1) << posted.m;

  auto board = Decode<KelvoResponseVXScore>(Call([&](auto cb) { net->getLocalTable("Alice", cb); }));
  ASSERT_EQ(board.c, 1) << board.m;
  // Exactly one row also shows that the refused empty run left nothing on the board.
  ASSERT_EQ(board.d.size(), 1u);
  EXPECT_EQ(board.d[0], (VXScore{"Alice", 1500, 1}));

  auto season = Decode<KelvoResponseVXScore>(Call([&](auto cb) { net->getLocalSeasonTable("Alice", cb); }));
  EXPECT_EQ(season.c, 1) << season.m;

  auto ranked = Decode<KelvoResponseVXUser>(Call([&](auto cb) { net->getUser("Alice", cb); }));
  EXPECT_EQ(ranked.d.racerank, 1);
  EXPECT_EQ(ranked.d.racescore, 1500);

  // The run comes back sample for sample.
  auto record = Decode<KelvoResponseVXRecord>(Call([&](auto cb) { net->getRecord("Alice", cb); }));
  ASSERT_EQ(record.c, 1) << record.m;
  EXPECT_EQ(record.d.circuit, circuit);
  EXPECT_EQ(record.d.car, 2);
  EXPECT_EQ(record.d.colors, 1);
  // Undoes the transport in two steps: Base64 text to bytes, then bytes to samples. Each is
  // asserted before its result is dereferenced.
  auto bytes = Base64Decode(record.d.record);
  ASSERT_TRUE(bytes.has_value()) << "not Base64: " << record.d.record;
  auto back = KelvoNetworkManager::Deserialize<kelvo::Run>(std::optional<std::vector<uint8_t>>(*bytes));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, run);

  auto renamed = Decode<KelvoResponse>(Call([&](auto cb) { net->updateUser("Alice", "Alicia", cb); }));
  ASSERT_EQ(renamed.c, 1) << renamed.m;
  EXPECT_EQ(Decode<KelvoResponseVXUser>(Call([&](auto cb) { net->getUser("Alicia", cb); })).d.name, "Alicia");

  auto deleted = Decode<KelvoResponse>(Call([&](auto cb) { net->delPrize("Alicia", cb); }));
  EXPECT_EQ(deleted.c, 1) << deleted.m;
  EXPECT_EQ(toastText(), "") << "no exchange failed at the transport";
}

TEST_F(ServiceAcceptanceTest, ChangesNeedThePlayersOwnToken) {
  ASSERT_EQ(Decode<KelvoResponse>(Call([&](auto cb) { net->postUser("Bruno", cb); })).c, 1);
  // Overwrites the token that registering has just stored, so the name is valid but the proof of
  // ownership is not. Both the rename and the prize query must then fail.
  ASSERT_TRUE(KelvoNetworkManager::SaveToken("not-the-token"));
  auto refused = Decode<KelvoResponse>(Call([&](auto cb) { net->updateUser("Bruno", "Bruna", cb); }));
  EXPECT_NE(refused.c, 1);
  EXPECT_FALSE(refused.m.empty());
  auto prize = Decode<KelvoResponseVXUser>(Call([&](auto cb) { net->getPrize("Bruno", cb); }));
  EXPECT_NE(prize.c, 1);
}

TEST_F(ServiceAcceptanceTest, ALostTokenClearsTheNameSoThePlayerCanRegisterAgain) {
  GameObject* dataObject = GameObject::Create("DataManager");
  // The object stays inactive until carDatas has its eight entries, so the component is not
  // activated with an unsized table.
  dataObject->SetActive(false);
  DataManager* data = dataObject->AddComponent<DataManager>();
  data->carDatas.resize(8);
  dataObject->SetActive(true);
  ASSERT_EQ(Decode<KelvoResponse>(Call([&](auto cb) { net->postUser("Dora", cb); })).c, 1);
  data->safeData.userName = "Dora";
  ASSERT_TRUE(data->saveSafe());
  std::filesystem::remove(dataDir.file("tok.dat"));  // a lost or unreadable token file

  // Someone else's name in a request does not touch the player's name.
  ASSERT_EQ(Decode<KelvoResponse>(Call([&](auto cb) { net->postUser("Emil", cb); })).c, 1);
  // Registering Emil stored a new token, so the file has to go again for the next request to be
  // sent without one.
  std::filesystem::remove(dataDir.file("tok.dat"));
  auto other = Decode<KelvoResponseVXUser>(Call([&](auto cb) { net->getPrize("Emil", cb); }));
  EXPECT_EQ(other.c, vx::kTokenRefused);
  EXPECT_EQ(data->safeData.userName, "Dora");

  // The same refusal as for Emil, but the name now matches the saved player, and that match is
  // what clears it.
  auto refused = Decode<KelvoResponseVXUser>(Call([&](auto cb) { net->getPrize("Dora", cb); }));
  EXPECT_EQ(refused.c, vx::kTokenRefused);
  EXPECT_FALSE(refused.m.empty()) << "the service says why";
  EXPECT_EQ(data->safeData.userName, "") << "the leaderboard screen asks for a name again";
  // A separate SaveFiles reads the data back from disk, so this checks the file and not the copy
  // in memory.
  SaveFiles files(data->saveSettings());
  EXPECT_EQ(files.readSafe()->userName, "") << "and it is saved";
  // A new name registers and works with its new token.
  ASSERT_EQ(Decode<KelvoResponse>(Call([&](auto cb) { net->postUser("Dora2", cb); })).c, 1);
  EXPECT_EQ(Decode<KelvoResponseVXUser>(Call([&](auto cb) { net->getPrize("Dora2", cb); })).c, 1);
}

TEST_F(ServiceAcceptanceTest, ARequestOfAnOlderGameVersionIsRefusedWithAMessage) {
  // Set after SetUp has started the game, so the request below is the first to go out with this
  // number.
  net->NETWORK_VERSION = 33;
  auto reply = Decode<KelvoResponse>(Call([&](auto cb) { net->getCircuit("Carla", cb); }));
  EXPECT_NE(reply.c, 1);
  EXPECT_FALSE(reply.m.empty());
}

}  // namespace
}  // namespace kelvo
