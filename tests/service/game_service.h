// A real service on loopback (SQLite in a scratch folder, the test certificate) that the
// game's own client in the same process talks to, and one exchange through that client:
// the request sent by `send`, frames run until its reply came.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "data/vx_records.h"
#include "online/kelvo_network_manager.h"
#include "service/service.h"
#include "tests/service/service_fixture.h"
#include "tests/support/headless_game.h"

namespace kelvo::service::testing {

class ServiceForTheGame {
 public:
  // `settings` as the test wants them; listen, TLS, logging and the database are set here:
  // `db` when given, else SQLite in a scratch folder (never the settings' default file).
  ServiceForTheGame(ServiceSettings settings, const char* tag, const std::string& db = {}) : dir_(tag) {
    settings.listen = "127.0.0.1:0";
    settings.tls_cert = (CertDir() / "server.pem").string();
    settings.tls_key = (CertDir() / "server.key").string();
    settings.rollover_check_s = 0;
    settings.log_level = "warning";
    settings.db = db.empty() ? "sqlite:" + dir_.string() + "/service.db" : db;
    service_ = std::make_unique<Service>(settings, clock_);
    const int port = service_->bind();
    serving_ = std::thread([this] { service_->run(); });
    setenv("KELVO_SERVICE_HOST", ("localhost:" + std::to_string(port)).c_str(), 1);
    setenv("KELVO_SERVICE_CA", (CertDir() / "ca.pem").string().c_str(), 1);
  }
  ~ServiceForTheGame() {
    unsetenv("KELVO_SERVICE_HOST");
    unsetenv("KELVO_SERVICE_CA");
    service_->stop();
    serving_.join();
  }
  Service& service() { return *service_; }

 private:
  test_support::TempDataDir dir_;
  ManualClock clock_{kStart};
  std::unique_ptr<Service> service_;
  std::thread serving_;
};

// A fresh database on the tests' PostgreSQL cluster, dropped at the end; `url()` is empty
// (and `why` says why) when there is no cluster.
class ScratchPostgres {
 public:
  ScratchPostgres() {
    admin_ = TestPostgresUrl(why);
    if (admin_.empty()) return;
    name_ = "kelvo_g" + std::to_string(getpid());
    auto admin = OpenPostgres(admin_);
    admin->runScript("DROP DATABASE IF EXISTS " + name_);
    admin->runScript("CREATE DATABASE " + name_);
  }
  ~ScratchPostgres() {
    if (name_.empty()) return;
    try {
      OpenPostgres(admin_)->runScript("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
    }
  }
  std::string url() const { return name_.empty() ? "" : admin_.substr(0, admin_.rfind('/') + 1) + name_; }
  std::string why;

 private:
  std::string admin_, name_;
};

using Send = std::function<void(KelvoNetworkManager&, KelvoNetworkManager::StringCallback)>;
inline KelvoResponse ExchangeThroughGame(test_support::HeadlessGame& game, const Send& send, int maxFrames = 3000) {
  std::string body;
  bool done = false;
  send(*KelvoNetworkManager::instance, [&](const std::string& b) {
    body = b;
    done = true;
  });
  for (int i = 0; i < maxFrames && !done; ++i) {
    game.Frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  KelvoResponse r;
  DecodeResponse(body, r);
  return r;
}

}  // namespace kelvo::service::testing
