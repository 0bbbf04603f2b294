// [Online][Acceptance] Two game instances (separate data directories) against one local
// kelvo-service, each a headless online race through the menus: A races and posts, B races
// A's ghost. Once an operator ends the race period (kelvo-service admin close-period), A's
// next visit pays the race prize into its saved coins exactly once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/service/game_service.h"
#include "tests/support/child_process.h"
#include "tests/support/headless_game.h"

extern char** environ;

namespace {

// A temporary directory with a helper for the files in it.
struct TempDir : test_support::TempDataDir {
  explicit TempDir(const char* tag) : TempDataDir(tag) {}
  std::string file(const std::string& name) const { return (path() / name).string(); }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `args` to the end; returns its exit code, stdout in `out`, stderr in `err`.
int RunProcess(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& dir,
        std::string& out, std::string& err) {
  std::vector<char*> argv;
  std::vector<std::string> a = test_support::ChildArgv(args);
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> e;
  for (char** p = environ; *p; ++p) e.emplace_back(*p);
  for (const auto& kv : env) e.push_back(kv);
  std::vector<char*> envp;
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string outFile = dir + "/run.out", errFile = dir + "/run.err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  out = ReadFile(outFile);
  err = ReadFile(errFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OnlineAcceptanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string script = std::string(KELVO_SOURCE_DIR) + "/service/scripts/make-local-cert.sh";
    ASSERT_EQ(std::system(("bash '" + script + "' '" + service.path().string() + "' >/dev/null 2>&1").c_str()), 0);
    // An hour's race period with half an hour or more to run (the test ends it itself, so a
    // slow machine cannot see it end early), the same circuit every period (so a second
    // race of a bot is the same race), registrations from loopback unlimited.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    periodOrigin = (now + 1800) % 3600;
    Launch(nlohmann::json::object());
  }
  // Starts the service on the test's settings plus `extra`, on the same database every time.
  void Launch(const nlohmann::json& extra) {
    nlohmann::json config = {{"race_period_s", 3600},
                             {"race_origin_s", periodOrigin},
                             {"circuits", {1}},
                             {"postuser_limit", {{"max_requests", 0}, {"window_s", 3600}}},
                             {"rollover_check_s", 1}};
    config.update(extra);
    std::ofstream(service.file("service.json")) << config.dump();
    std::vector<std::string> args = test_support::ChildArgv(
        {KELVO_SERVICE_BIN, "--config", service.file("service.json"), "--listen", "127.0.0.1:0", "--db",
         db, "--tls-cert", service.file("server.pem"), "--tls-key",
         service.file("server.key")});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = service.file("service.log");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    const std::regex serving(R"(serving \S+ on 127\.0\.0\.1:(\d+))");
    port = 0;
    for (int i = 0; i < 500 && port == 0; ++i) {
      std::smatch m;
      std::string text = ReadFile(log);
      if (std::regex_search(text, m, serving)) port = std::stoi(m[1]);
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(port, 0) << ReadFile(log);
  }
  // The service as a power cut stops it.
  void Kill9() {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
  }
  // An operator ends the running period now (its runs still being checked first).
  void ClosePeriod() {
    std::string out, err;
    const int rc = RunProcess({KELVO_SERVICE_BIN, "admin", "--config", service.file("service.json"), "--db", db,
                               "close-period", "--reason", "the test ends it"},
                              {}, service.path().string(), out, err);
    ASSERT_EQ(rc, 0) << out << err;
    EXPECT_NE(out.find("closed now"), std::string::npos) << out;
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  }

  // One headless online race of `name` in its own data directory; returns its JSON line.
  nlohmann::json Race(const std::string& name, const TempDir& dir, float skill, std::string* failure = nullptr) {
    std::string out, err;
    int rc = RunProcess({KELVO_GAME_BIN, "--headless", "--autoplay", "--online", "--name", name, "--autoplay-skill",
                  std::to_string(skill), "--data-dir", dir.path().string(), "--log-level", "warning"},
                 {"KELVO_SERVICE_HOST=127.0.0.1:" + std::to_string(port), "KELVO_SERVICE_CA=" + service.file("ca.pem"),
                  "SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null"},
                 dir.path().string(), out, err);
    if (failure) *failure = err;
    EXPECT_EQ(rc, 0) << name << ": " << err;
    nlohmann::json j = nlohmann::json::parse(out.substr(0, out.find('\n')), nullptr, false);
    EXPECT_TRUE(j.is_object()) << name << " printed: " << out << err;
    return j.is_object() ? j : nlohmann::json::object();
  }

  TempDir service{"accept-service"}, a{"accept-a"}, b{"accept-b"};
  std::string db = "sqlite:" + service.file("lb.db");
  pid_t pid = 0;
  int port = 0;
  int64_t periodOrigin = 0;
};

TEST_F(OnlineAcceptanceTest, TwoPlayersRaceEachOtherAndTheWinnerIsPaidOnceThePeriodEnds) {
  nlohmann::json ra = Race("Ace", a, 1.0f);
  ASSERT_FALSE(ra.empty());
  EXPECT_EQ(ra["online"], true);
  EXPECT_EQ(ra["circuit"], 1);
  EXPECT_EQ(ra["opponent"], "") << "an empty board: pressed again, a race without an opponent";
  EXPECT_EQ(ra["won"], true);
  EXPECT_EQ(ra["posted"], true);
  EXPECT_GT(ra["time"].get<double>(), 10.0);
  EXPECT_EQ(ra["coin2"], 1);

  nlohmann::json rb = Race("Bee", b, 0.4f);
  ASSERT_FALSE(rb.empty());
  EXPECT_EQ(rb["opponent"], "Ace") << "the row above: the only one";
  EXPECT_DOUBLE_EQ(rb["opponentTime"].get<double>(), ra["time"].get<double>());
  EXPECT_EQ(rb["won"], rb["time"].get<double>() < ra["time"].get<double>());
  EXPECT_EQ(rb["posted"], true);

  // A name already taken is refused with the service's message and a failing exit.
  std::string failure;
  {
    TempDir c{"accept-c"};
    std::string out, err;
    int rc = RunProcess({KELVO_GAME_BIN, "--headless", "--autoplay", "--online", "--name", "ace", "--data-dir",
                  c.path().string(), "--log-level", "error"},
                 {"KELVO_SERVICE_HOST=127.0.0.1:" + std::to_string(port), "KELVO_SERVICE_CA=" + service.file("ca.pem"),
                  "SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null"},
                 c.path().string(), out, err);
    EXPECT_NE(rc, 0);
    EXPECT_NE(err.find("taken"), std::string::npos) << err;
  }

  // An operator ends the period; Ace's next visit is paid the race prize for rank 1 (500),
  // once, and then races the same race again (same circuit, same skill, so the same reward).
  ClosePeriod();
  nlohmann::json again = Race("Ace", a, 1.0f);
  ASSERT_FALSE(again.empty());
  const double reward = ra["coin1"].get<double>();
  EXPECT_DOUBLE_EQ(again["coin1"].get<double>(), reward + 500 + reward) << "the prize once, plus the race's reward";
  EXPECT_EQ(again["coin2"], 1 + 5 + 1) << "a diamond a race and the prize's five";
}

// Under the re-driving check, on either backend: the service that took Ace's post (answered
// at once, while being checked) is killed (-9) before any check; the one started after it
// on the same database drives the run again, and the period's prize waits for that and goes
// to Ace once.
class RedriveAcceptanceTest : public OnlineAcceptanceTest,
                              public ::testing::WithParamInterface<kelvo::service::testing::Backend> {};

TEST_P(RedriveAcceptanceTest, APostTakenBeforeAKillIsCheckedAfterItAndPaidOnce) {
  kelvo::service::testing::ScratchPostgres pg;
  if (GetParam() == kelvo::service::testing::Backend::Postgres) {
    if (pg.url().empty()) GTEST_SKIP() << "PostgreSQL NOT TESTED: " << pg.why;
    db = pg.url();
  }
  Kill9();
  const nlohmann::json redrive = {{"run_check", "redrive"}, {"redrive_program", KELVO_REDRIVE_PROGRAM}};
  nlohmann::json takesOnly = redrive;
  takesOnly["redrive_workers"] = 0;  // takes posts, checks none
  Launch(takesOnly);
  nlohmann::json ra = Race("Ace", a, 1.0f);
  ASSERT_FALSE(ra.empty());
  EXPECT_EQ(ra["posted"], true) << "answered at once";
  Kill9();
  Launch(redrive);
  ClosePeriod();
  nlohmann::json again = Race("Ace", a, 1.0f);
  ASSERT_FALSE(again.empty());
  const double reward = ra["coin1"].get<double>();
  EXPECT_DOUBLE_EQ(again["coin1"].get<double>(), reward + 500 + reward)
      << "the prize once, plus the race's reward\n" << ReadFile(service.file("service.log"));
}

INSTANTIATE_TEST_SUITE_P(Backends, RedriveAcceptanceTest,
                         ::testing::Values(kelvo::service::testing::Backend::Sqlite,
                                           kelvo::service::testing::Backend::Postgres),
                         kelvo::service::testing::BackendName);

}  // namespace
