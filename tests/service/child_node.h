// A kelvo-service process of the test's own (a node that can be killed, or run under
// another clock): started from a settings object, its log in a file, its ports read from
// the log's start-up lines.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

namespace kelvo::service::testing {

class ChildNode {
 public:
  // `config`: the node's settings file; `env`: NAME=VALUE pairs added to its environment.
  ChildNode(std::filesystem::path dir, std::string name, const nlohmann::json& config,
            std::vector<std::pair<std::string, std::string>> env = {})
      : dir_(std::move(dir)), name_(std::move(name)), env_(std::move(env)) {
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / (name_ + ".json")) << config.dump();
  }
  ~ChildNode() { stop(SIGTERM); }

  // Starts the process (again, after a kill: its log goes on in the same file) and waits for
  // its ports; false when it did not come up.
  bool start() {
    const std::string log = logPath();
    logged_before_ = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
    std::vector<std::string> args =
        test_support::ChildArgv({KELVO_SERVICE_BIN, "--config", (dir_ / (name_ + ".json")).string()});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      for (const auto& [k, v] : env_) setenv(k.c_str(), v.c_str(), 1);
      if (!freopen(log.c_str(), "a", stderr) || dup2(fileno(stderr), STDOUT_FILENO) < 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    port_ = admin_port_ = 0;
    for (int i = 0; i < 400 && (port_ == 0 || admin_port_ == 0); ++i) {
      const std::string text = log_().substr(logged_before_);
      port_ = PortAfter(text, "/service/vx/leaderboard.php on ");
      admin_port_ = PortAfter(text, "metrics for operators on ");
      if (port_ == 0 || admin_port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return port_ > 0;
  }
  // Sends `sig` and waits for the process to end.
  void stop(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  int adminPort() const { return admin_port_; }
  std::string logPath() const { return (dir_ / (name_ + ".log")).string(); }
  std::string log() const { return log_(); }

 private:
  std::string log_() const {
    std::ifstream in(logPath());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static int PortAfter(const std::string& text, const std::string& marker) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) return 0;
    const size_t colon = text.find(':', at + marker.size());
    return colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
  }

  std::filesystem::path dir_;
  std::string name_;
  std::vector<std::pair<std::string, std::string>> env_;
  pid_t pid_ = -1;
  int port_ = 0, admin_port_ = 0;
  size_t logged_before_ = 0;
};

}  // namespace kelvo::service::testing
