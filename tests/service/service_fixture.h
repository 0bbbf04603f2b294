// A real kelvo-service on a loopback port for tests: HTTPS with a certificate made by the
// service's own script, a temporary database (SQLite file, or a fresh database in the
// PostgreSQL cluster of TestPostgresUrl below), and a manual clock.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/run_codec.h"
#include "data/vx_records.h"
#include "engine/core/log.h"
#include "service/service.h"

namespace kelvo::service::testing {

enum class Backend { Sqlite, Postgres };

// The PostgreSQL cluster the Postgres cases use: KELVO_TEST_PG_URL when set (scripts/test.sh
// starts one for the whole run), else a throwaway cluster of this test process where the
// server's binaries are installed: initdb and pg_ctl run as the postgres user (the server
// refuses root), listening only on a socket in its own directory (no port to race for), and
// stopped and removed when the process ends. Empty, with `why`, when neither is possible.
inline std::string TestPostgresUrl(std::string& why) {
  if (const char* url = std::getenv("KELVO_TEST_PG_URL"); url && *url) return url;
  struct Cluster {
    std::string url, error, dir, bin;
    Cluster() {
      std::error_code ec;
      for (const auto& v : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
        if (std::filesystem::exists(v.path() / "bin" / "pg_ctl")) bin = (v.path() / "bin").string();
      if (bin.empty()) {
        error = "KELVO_TEST_PG_URL is not set and no PostgreSQL server is installed (/usr/lib/postgresql)";
        return;
      }
      char pattern[] = "/tmp/kelvo-pg-XXXXXX";
      if (!::mkdtemp(pattern)) {
        error = "no directory for a throwaway PostgreSQL cluster";
        return;
      }
      dir = pattern;
      const std::string log = dir + "/setup.log";
      const std::string asPostgres = getuid() == 0 ? "runuser -u postgres -- " : "";
      const std::string commands =
          (getuid() == 0 ? "chown postgres: '" + dir + "' && " : std::string()) + asPostgres + "'" + bin +
          "/initdb' -D '" + dir + "/data' -A trust -U kelvo >'" + log + "' 2>&1 && " + asPostgres + "'" + bin +
          "/pg_ctl' -D '" + dir + "/data' -o \"-k " + dir + " -c listen_addresses=''\" -w -l '" + dir +
          "/server.log' start >>'" + log + "' 2>&1";
      if (std::system(commands.c_str()) != 0) {
        error = "a throwaway PostgreSQL cluster did not start (see " + log + ")";
        return;
      }
      std::string host;  // the socket directory, percent-encoded as the URL's host
      for (char c : dir) host += c == '/' ? std::string("%2F") : std::string(1, c);
      url = "postgresql://kelvo@" + host + "/postgres";
    }
    ~Cluster() {
      if (dir.empty()) return;
      const std::string asPostgres = getuid() == 0 ? "runuser -u postgres -- " : "";
      if (!url.empty())
        std::system((asPostgres + "'" + bin + "/pg_ctl' -D '" + dir + "/data' -m immediate stop >/dev/null 2>&1").c_str());
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  static Cluster cluster;
  why = cluster.error;
  return cluster.url;
}

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// One certificate per test process, made by service/scripts/make-local-cert.sh and removed
// when the process ends.
inline const std::filesystem::path& CertDir() {
  struct Dir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kelvo-svc-cert-" + std::to_string(getpid()));
    Dir() {
      std::string cmd = std::string("bash ") + KELVO_SOURCE_DIR + "/service/scripts/make-local-cert.sh '" +
                        path.string() + "' > /dev/null";
      if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "make-local-cert.sh failed";
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Dir dir;
  return dir.path;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

inline std::string FormEncode(const Fields& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += httplib::detail::encode_query_param(k);
    out += '=';
    out += httplib::detail::encode_query_param(v);
  }
  return out;
}

// A run the game would record: samples every 0.05 s up to `last_s`.
inline kelvo::Run MakeRun(float last_s) {
  kelvo::Run run;
  for (int i = 0; i * 0.05f <= last_s + 1e-4f; ++i) {
    CircuitRecordData s;
    s.time = i * 0.05f;
    s.positionX = static_cast<float>(i);
    s.positionZ = 2.0f * i;
    run.push_back(s);
  }
  return run;
}

// A start time well inside a season: Monday 12:00 UTC.
constexpr int64_t kStart = 345600 + 2900LL * 604800 + 43200;

class ServiceTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    tmp_ = std::filesystem::temp_directory_path() /
           ("kelvo-svc-" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(tmp_);
    settings_.listen = "127.0.0.1:0";
    settings_.admin_listen = "127.0.0.1:0";
    settings_.tls_cert = (CertDir() / "server.pem").string();
    settings_.tls_key = (CertDir() / "server.key").string();
    settings_.threads = 8;
    settings_.defer_accept_s = 0;  // the tests' silent connections reach the server at once
    settings_.db_connections = 4;
    settings_.rollover_check_s = 0;  // the tests end periods themselves (EndPeriods)
    settings_.clock_source = "local";  // the manual clock decides
    // The rate-limit tests set their own.
    for (const RateLimit* l : RateLimits(settings_)) const_cast<RateLimit*>(l)->max_requests = 0;
    settings_.log_level = "warning";
    settings_.run_check = "basic";  // the tests' runs are made up; tests/service/run_path_test.cpp drives real ones
    if (GetParam() == Backend::Sqlite) {
      settings_.db = "sqlite:" + (tmp_ / "service.db").string();
    } else {
      std::string why;
      admin_url_ = TestPostgresUrl(why);
      if (admin_url_.empty()) GTEST_SKIP() << "PostgreSQL NOT TESTED: " << why;
      pg_db_ = "kelvo_t" + std::to_string(getpid());
      auto admin = OpenPostgres(admin_url_);
      admin->runScript("DROP DATABASE IF EXISTS " + pg_db_);
      admin->runScript("CREATE DATABASE " + pg_db_);
      settings_.db = admin_url_.substr(0, admin_url_.rfind('/') + 1) + pg_db_;
    }
    SetLogLevel(LogLevel::Warning);
  }

  void TearDown() override {
    Stop();
    if (!pg_db_.empty()) {
      try {
        OpenPostgres(admin_url_)->runScript("DROP DATABASE IF EXISTS " + pg_db_ + " WITH (FORCE)");
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(tmp_, ec);
  }

  void Start() {
    service_ = std::make_unique<Service>(settings_, clock_);
    port_ = service_->bind();
    thread_ = std::thread([this] { service_->run(); });
    client_ = std::make_unique<httplib::SSLClient>("localhost", port_);
    client_->set_ca_cert_path((CertDir() / "ca.pem").string().c_str());
    client_->enable_server_certificate_verification(true);
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);
    EndPeriods();  // as the node's worker does first
  }

  void Stop() {
    client_.reset();
    if (service_) service_->stop();
    if (thread_.joinable()) thread_.join();
    service_.reset();
  }

  // A restart of the service process on the same database.
  void Restart() {
    Stop();
    Start();
  }

  struct Raw {
    int status = 0;
    std::string body;
  };
  Raw PostRaw(const std::string& selector, const std::string& body) {
    auto res = client_->Post((std::string(kServicePath) + "?req=" + selector).c_str(), body,
                             "application/x-www-form-urlencoded");
    if (!res) return Raw{-1, "transport error " + httplib::to_string(res.error())};
    return Raw{res->status, res->body};
  }

  // The game's request: "version" 34 first, then the fields.
  Raw Call(const std::string& selector, Fields fields) {
    fields.insert(fields.begin(), {"version", "34"});
    return PostRaw(selector, FormEncode(fields));
  }

  KelvoResponse Simple(const std::string& selector, Fields fields) {
    Raw raw = Call(selector, std::move(fields));
    EXPECT_EQ(raw.status, 200) << raw.body;
    KelvoResponse r;
    EXPECT_TRUE(DecodeResponse(raw.body, r)) << raw.body;
    return r;
  }
  KelvoResponseVXUser User(const std::string& selector, Fields fields) {
    Raw raw = Call(selector, std::move(fields));
    KelvoResponseVXUser r;
    EXPECT_TRUE(DecodeResponse(raw.body, r)) << raw.body;
    return r;
  }
  KelvoResponseVXScore Board(const std::string& selector, Fields fields) {
    Raw raw = Call(selector, std::move(fields));
    KelvoResponseVXScore r;
    EXPECT_TRUE(DecodeResponse(raw.body, r)) << raw.body;
    return r;
  }

  // The node's metrics, from the operators' listener.
  std::string MetricsText() {
    httplib::Client c("127.0.0.1", service_->adminPort());
    auto res = c.Get("/metrics");
    return res && res->status == 200 ? res->body : "";
  }

  // Registers `name`; returns its token.
  std::string Register(const std::string& name) {
    KelvoResponse r = Simple("postuser", {{"name", name}});
    EXPECT_EQ(r.c, 1) << name << ": " << r.m;
    tokens_[name] = r.d;
    return r.d;
  }

  int32_t CurrentCircuit() {
    KelvoResponse r = Simple("getcircuit", {{"name", "x"}});
    return std::stoi(r.d);
  }

  KelvoResponse PostScore(const std::string& name, int32_t score_ms, const std::string& record,
                          int32_t circuit = -1, int32_t car = 2, int32_t colors = 1) {
    if (circuit < 0) circuit = CurrentCircuit();
    return Simple("postscore", {{"name", name},
                                {"circuit", std::to_string(circuit)},
                                {"score", std::to_string(score_ms)},
                                {"car", std::to_string(car)},
                                {"colors", std::to_string(colors)},
                                {"record", record},
                                {"token", tokens_[name]}});
  }
  KelvoResponse PostScore(const std::string& name, int32_t score_ms) {
    return PostScore(name, score_ms, EncodeRunBase64(MakeRun(score_ms / 1000.0f + 2.0f)));
  }

  // Registers P1..Pn and posts times so that Pk finishes k-th.
  void FillBoard(int n) {
    for (int k = 1; k <= n; ++k) {
      std::string name = "P" + std::to_string(k);
      if (!tokens_.count(name)) Register(name);
      ASSERT_EQ(PostScore(name, 40000 + 100 * k).c, 1) << name;
    }
  }

  // `callers` threads post the same getprize form at once, each on a connection of its own;
  // each one's paid coins, or -1 where the call failed.
  std::vector<int32_t> GetPrizeAtOnce(int callers, const std::string& body) {
    std::vector<int32_t> paid(size_t(callers), -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
      threads.emplace_back([&, i] {
        httplib::SSLClient cli("localhost", port_);
        cli.set_ca_cert_path((CertDir() / "ca.pem").string().c_str());
        cli.enable_server_certificate_verification(true);
        auto res = cli.Post((std::string(kServicePath) + "?req=getprize").c_str(), body,
                            "application/x-www-form-urlencoded");
        KelvoResponseVXUser u;
        if (res && DecodeResponse(res->body, u) && u.c == 1) paid[size_t(i)] = u.d.coindprize;
      });
    }
    for (std::thread& t : threads) t.join();
    return paid;
  }

  // Moves the clock to just past the end of the current race period, and lets the node do
  // its background work on period ends (as its worker would a moment later).
  void NextRacePeriod(int periods = 1, bool end_periods = true) {
    Calendar cal(settings_);
    int64_t idx = cal.raceIndex(clock_.nowSeconds());
    clock_.set(cal.raceStart(idx + periods) + 60);
    if (end_periods) EndPeriods();
  }
  void EndPeriods() {
    if (service_) service_->leaderboard().periodEnds().tick();
  }

  ServiceSettings settings_;
  ManualClock clock_{kStart};
  std::unique_ptr<Service> service_;
  std::unique_ptr<httplib::SSLClient> client_;
  std::map<std::string, std::string> tokens_;
  int port_ = 0;

 private:
  std::filesystem::path tmp_;
  std::string admin_url_;
  std::string pg_db_;
  std::thread thread_;
};

}  // namespace kelvo::service::testing
