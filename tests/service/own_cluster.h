// A PostgreSQL cluster of the test's own, listening on a Unix socket in a folder of its own
// (no port to pick), that the test may stop and start; with a streaming hot standby made
// from it by pg_basebackup when asked (two clusters on one machine).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelvo::service::testing {

class OwnCluster {
 public:
  static constexpr const char* kBin = "/usr/lib/postgresql/15/bin";
  OwnCluster() : dir_(std::filesystem::temp_directory_path() / ("kelvo-own-pg-" + std::to_string(getpid()))) {}
  ~OwnCluster() {
    if (standby_) run("pg_ctl -D '" + (dir_ / "standby").string() + "' -m immediate stop");
    run("pg_ctl -D '" + (dir_ / "data").string() + "' -m immediate stop");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool init() {
    if (!std::filesystem::exists(std::string(kBin) + "/initdb")) return false;
    std::filesystem::create_directories(dir_ / "sb");
    if (getuid() == 0 && std::system(("chown -R postgres '" + dir_.string() + "'").c_str()) != 0) return false;
    return run("initdb -D '" + (dir_ / "data").string() + "' -A trust -U kelvo") && start();
  }
  bool start() { return startAt("data", dir_); }
  bool stop() { return run("pg_ctl -D '" + (dir_ / "data").string() + "' -m fast -w stop"); }
  std::string url() const { return "postgresql:///postgres?host=" + dir_.string() + "&user=kelvo"; }

  // A hot standby streaming from the cluster (which must be running), on its own socket.
  bool addStandby() {
    standby_ = run("pg_basebackup -D '" + (dir_ / "standby").string() + "' -R -X stream -c fast -h '" + dir_.string() +
                   "' -U kelvo") &&
               startStandby();
    return standby_;
  }
  bool startStandby() { return startAt("standby", dir_ / "sb"); }
  bool stopStandby() { return run("pg_ctl -D '" + (dir_ / "standby").string() + "' -m immediate -w stop"); }
  std::string standbyUrl() const { return "postgresql:///postgres?host=" + (dir_ / "sb").string() + "&user=kelvo"; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  bool startAt(const std::string& data, const std::filesystem::path& socket_dir) {
    return run("pg_ctl -D '" + (dir_ / data).string() + "' -l '" + (dir_ / (data + ".log")).string() +
               "' -w -o \"-k " + socket_dir.string() + " -c listen_addresses='' -c fsync=off\" start");
  }
  bool run(const std::string& command) const {
    const std::string as = getuid() == 0 ? "runuser -u postgres -- " : "";
    return std::system((as + kBin + "/" + command + " > /dev/null 2>&1").c_str()) == 0;
  }
  std::filesystem::path dir_;
  bool standby_ = false;
};

}  // namespace kelvo::service::testing
