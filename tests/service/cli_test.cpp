// [Service][Cli] The executable: flags, refusals at start-up, and a clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace {

struct Outcome {
  // Stays -1 when the process could not be started or was ended by a signal, so it cannot match an
  // expected exit code.
  int exit_code = -1;
  std::string output;  // stdout and stderr
};

// Runs kelvo-service with `args` to completion.
Outcome RunService(const std::string& args) {
  Outcome r;
  // popen captures standard output alone, so the shell merges stderr into it. The arguments pass
  // through that shell too, which splits them at spaces.
  std::string cmd = test_support::ChildCommand(KELVO_SERVICE_BIN) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  // The output is read to its end before pclose waits for the process. Waiting first could hang on
  // a child blocked by a full pipe.
  int status = pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(ServiceCli, HelpAndRefusedStarts) {
  Outcome help = RunService("--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("--db URL"), std::string::npos) << help.output;

  struct Case {
    std::string args;
    int exit_code;
    std::string says;
  };
  const std::string tmp = std::filesystem::temp_directory_path().string();
  const std::vector<Case> cases = {
      {"--bogus", 2, "unknown option '--bogus'"},
      {"--listen", 2, "--listen needs a value"},
      {"--plain-http --listen 0.0.0.0:0", 2, "only allowed on a loopback address"},
      {"--listen 127.0.0.1:0", 2, "give --tls-cert and --tls-key"},
      {"--db mysql://x --plain-http", 2, "db: expected sqlite:PATH"},
      {"--config /nonexistent/kelvo.json", 2, "cannot read settings file"},
      {"--tls-cert /nonexistent.pem --tls-key /nonexistent.key --listen 127.0.0.1:0 --db sqlite:" + tmp +
           "/kelvo-cli-" + std::to_string(getpid()) + ".db",
       1, "cannot load the TLS certificate"},
      {"--plain-http --listen 127.0.0.1:0 --db postgresql://nobody@127.0.0.1:1/none", 1,
       "cannot connect to PostgreSQL"},
      {"admin", 2, "a command is needed"},
      {"admin frobnicate", 2, "unknown command 'frobnicate'"},
      {"admin reset-token Ann", 2, "needs --reason TEXT"},
      {"admin close-period", 2, "needs --reason TEXT"},
      {"admin --db sqlite:" + tmp + "/kelvo-cli-" + std::to_string(getpid()) + ".db ledger Nobody", 1,
       "no player named 'Nobody'"},
  };
  for (const Case& c : cases) {
    Outcome r = RunService(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
  }
  for (const char* suffix : {"", "-wal", "-shm"})
    std::filesystem::remove(tmp + "/kelvo-cli-" + std::to_string(getpid()) + ".db" + suffix);
}

TEST(ServiceCli, ASecondServiceOnTheAddressIsRefusedAndSigtermStopsCleanly) {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvo-cli-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string db = "sqlite:" + (dir / "s.db").string();
  const std::string log = (dir / "log.txt").string();
  std::vector<std::string> args = test_support::ChildArgv(
      {KELVO_SERVICE_BIN, "--plain-http", "--listen", "127.0.0.1:0", "--db", db});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!freopen(log.c_str(), "w", stderr) || dup2(fileno(stderr), STDOUT_FILENO) < 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Whatever happens below, the child does not outlive the test.
  struct Reaper {
    pid_t pid;
    bool reaped = false;
    ~Reaper() {
      if (!reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{pid};
  // The service picks its port and names it (no port is chosen here and reused later).
  auto logText = [&log] {
    std::string text;
    if (FILE* f = fopen(log.c_str(), "r")) {
      char buf[512];
      while (size_t n = fread(buf, 1, sizeof buf, f)) text.append(buf, n);
      fclose(f);
    }
    return text;
  };
  int port = 0;
  const std::string said = " on 127.0.0.1:";  // "kelvo-service: serving PATH on HOST:PORT (...)"
  for (int i = 0; i < 400 && port == 0; ++i) {
    const std::string text = logText();
    const size_t serving = text.find("kelvo-service: serving ");
    if (size_t at = text.find(said, serving); serving != std::string::npos && at != std::string::npos)
      port = std::atoi(text.c_str() + at + said.size());
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_GT(port, 0) << logText();
  httplib::Client client("127.0.0.1", port);
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    auto res = client.Get("/healthz");
    up = res && res->status == 200;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(up);
  auto res = client.Post("/service/vx/leaderboard.php?req=getcircuit", "version=34&name=a",
                         "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // A leftover or second service must not share the port.
  const std::string address = "127.0.0.1:" + std::to_string(port);
  Outcome second = RunService("--plain-http --listen " + address + " --db sqlite:" + (dir / "second.db").string());
  EXPECT_EQ(second.exit_code, 1) << second.output;
  EXPECT_NE(second.output.find("cannot listen on " + address + ": Address already in use"), std::string::npos)
      << second.output;
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  reaper.reaped = true;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = logText();
  EXPECT_NE(text.find("kelvo-service: stopped"), std::string::npos) << text;
  std::filesystem::remove_all(dir);
}

}  // namespace
