// [Service][Cluster] Several nodes on one PostgreSQL: posts on every node across many
// period ends (no deadlock, nothing acknowledged lost, each closed board ranked whole), and
// a node's view of the database going away and coming back.
#include <unistd.h>

#include <atomic>
#include <future>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "tests/service/child_node.h"
#include "tests/service/own_cluster.h"
#include "tests/service/service_fixture.h"

namespace kelvo::service::testing {
namespace {

// A service node of its own on the fixture's settings and clock.
struct Node {
  std::unique_ptr<Service> service;
  std::thread thread;
  int port = 0;
  Node(const ServiceSettings& settings, const Clock& clock) : service(std::make_unique<Service>(settings, clock)) {
    port = service->bind();
    thread = std::thread([this] { service->run(); });
  }
  ~Node() {
    service->stop();
    thread.join();
  }
  std::unique_ptr<httplib::SSLClient> client() const {
    auto c = std::make_unique<httplib::SSLClient>("localhost", port);
    c->set_ca_cert_path((CertDir() / "ca.pem").string().c_str());
    c->enable_server_certificate_verification(true);
    c->set_keep_alive(true);
    return c;
  }
};

class ClusterTest : public ServiceTest {};

TEST_P(ClusterTest, PostsOnThreeNodesAcrossManyPeriodEndsNeverDeadlockOrGetLost) {
  settings_.circuits = {3};          // one circuit: a post that meets a boundary lands in the next period
  settings_.keep_closed_periods = 100;  // every board stays for the checks
  settings_.db_connections = 6;
  Start();
  constexpr int kNodes = 3, kPostersPerNode = 3, kPeriods = 16, kPostsPerPeriod = 4;
  std::vector<std::unique_ptr<Node>> nodes;
  for (int i = 0; i < kNodes; ++i) nodes.push_back(std::make_unique<Node>(settings_, clock_));
  struct Ack {
    int64_t before, after;  // race periods around the post
    int32_t score;
  };
  std::vector<std::string> names;
  for (int i = 0; i < kNodes * kPostersPerNode; ++i) {
    names.push_back("Racer" + std::to_string(i));
    Register(names.back());
  }
  Calendar cal(settings_);
  std::vector<std::vector<Ack>> acks(names.size());
  std::vector<std::atomic<int>> posted(names.size());
  std::atomic<int> busy{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> posters;
  for (size_t i = 0; i < names.size(); ++i) {
    posters.emplace_back([&, i] {
      auto cli = nodes[i % kNodes]->client();
      const std::string record = EncodeRunBase64(MakeRun(62.0f));
      for (int32_t score = 60000; !done; --score) {
        const int64_t before = cal.raceIndex(clock_.nowSeconds());
        auto res = cli->Post((std::string(kServicePath) + "?req=postscore").c_str(),
                             FormEncode({{"version", "34"}, {"name", names[i]}, {"circuit", "3"},
                                         {"score", std::to_string(score)}, {"car", "2"}, {"colors", "1"},
                                         {"record", record}, {"token", tokens_[names[i]]}}),
                             "application/x-www-form-urlencoded");
        const int64_t after = cal.raceIndex(clock_.nowSeconds());
        KelvoResponse r;
        if (res && DecodeResponse(res->body, r) && r.c == 1) acks[i].push_back({before, after, score});
        else if (++busy == 1) ADD_FAILURE() << (res ? res->body : "no answer");
        ++posted[i];
      }
    });
  }
  for (int p = 0; p < kPeriods; ++p) {
    std::vector<int> start(names.size());
    for (size_t i = 0; i < names.size(); ++i) start[i] = posted[i].load();
    for (size_t i = 0; i < names.size(); ++i)
      while (posted[i].load() < start[i] + kPostsPerPeriod) std::this_thread::yield();
    // The period ends while posts are in flight on every node; a different node closes it
    // each time, and the next tick of another node finds nothing left to do.
    NextRacePeriod(1, false);
    nodes[size_t(p) % kNodes]->service->leaderboard().periodEnds().tick();
    nodes[size_t(p + 1) % kNodes]->service->leaderboard().periodEnds().tick();
  }
  done = true;
  for (std::thread& t : posters) t.join();
  NextRacePeriod();
  EXPECT_EQ(busy.load(), 0) << "posts refused or failed";
  uint64_t db_errors = service_->leaderboard().dbErrors();
  for (const auto& n : nodes) db_errors += n->service->leaderboard().dbErrors();
  EXPECT_EQ(db_errors, 0u);
  nodes.clear();
  Stop();

  auto conn = OpenPostgres(settings_.db);
  // Every acknowledged post is on the board of the period it was posted in: the best
  // stored there is one of the player's acknowledged times, no slower than any post
  // acknowledged wholly inside that period.
  for (size_t i = 0; i < names.size(); ++i) {
    std::map<int64_t, int32_t> best_inside;
    std::set<int32_t> acked;
    for (const Ack& a : acks[i]) {
      acked.insert(a.score);
      if (a.before == a.after)
        best_inside[a.before] = std::min(best_inside.count(a.before) ? best_inside[a.before] : INT32_MAX, a.score);
    }
    ASSERT_GE(best_inside.size(), size_t(kPeriods) / 2) << names[i];
    for (const auto& [period, best] : best_inside) {
      SqlResult row = conn->run(
          "SELECT s.score FROM race_scores s JOIN players p ON p.id = s.player_id WHERE s.period = ? AND p.name = ?",
          {period, names[i]});
      ASSERT_EQ(row.rows.size(), 1u) << names[i] << " period " << period;
      const int64_t stored = row.rows[0][0].asInt();
      EXPECT_LE(stored, best) << names[i] << " period " << period;
      EXPECT_TRUE(acked.count(static_cast<int32_t>(stored))) << names[i] << " period " << period;
    }
  }
  // Each closed board was ranked whole: its results are its final order, each player once.
  SqlResult periods = conn->run("SELECT DISTINCT period FROM race_scores ORDER BY period");
  ASSERT_GE(periods.rows.size(), size_t(kPeriods));
  for (const SqlRow& pr : periods.rows) {
    const int64_t period = pr[0].asInt();
    SqlResult order = conn->run("SELECT player_id FROM race_scores WHERE period = ? ORDER BY score, seq", {period});
    SqlResult placed = conn->run("SELECT player_id FROM results WHERE board = 0 AND period = ? ORDER BY place", {period});
    ASSERT_EQ(placed.rows.size(), order.rows.size()) << "period " << period;
    for (size_t k = 0; k < order.rows.size(); ++k)
      EXPECT_EQ(placed.rows[k][0].asInt(), order.rows[k][0].asInt()) << "period " << period << " place " << k + 1;
    SqlResult paid = conn->run("SELECT COUNT(*), COUNT(DISTINCT player_id) FROM prizes WHERE board = 0 AND period = ?",
                               {period});
    EXPECT_EQ(paid.rows[0][0].asInt(), paid.rows[0][1].asInt());
  }
  // No deadlock in the server, counted by the server itself once every node's connections
  // have gone (a backend reports its counts as it ends).
  const std::string db = settings_.db.substr(settings_.db.rfind('/') + 1);
  for (int i = 0; i < 200; ++i) {
    SqlResult left = conn->run(
        "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = ? AND pid <> pg_backend_pid()", {db});
    if (left.rows[0][0].asInt() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  conn->run("SELECT pg_stat_clear_snapshot()");
  SqlResult deadlocks = conn->run("SELECT deadlocks FROM pg_stat_database WHERE datname = ?", {db});
  ASSERT_EQ(deadlocks.rows.size(), 1u);
  EXPECT_EQ(deadlocks.rows[0][0].asInt(), 0) << "deadlocks detected";
}

// A node whose clock runs 5 s fast (libfaketime) beside one whose clock is right: both
// follow the database's clock, and the fast one measures its skew and says so.
TEST_P(ClusterTest, ANodeWithAFastClockFollowsTheDatabasesClockAndReportsItsSkew) {
  const char* faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
  if (!std::filesystem::exists(faketime)) GTEST_SKIP() << "libfaketime is not installed";
  settings_.clock_source = "database";
  Start();
  Register("Ann");
  const auto dir = std::filesystem::temp_directory_path() / ("kelvo-fake-" + std::to_string(getpid()));
  nlohmann::json config = {{"listen", "127.0.0.1:0"}, {"admin_listen", "127.0.0.1:0"}, {"plain_http", true},
                           {"db", settings_.db},      {"run_check", "basic"},           {"rollover_check_s", 0},
                           {"clock_skew_warn_s", 1.0}, {"log_level", "info"}};
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{dir};
  ChildNode node(dir, "node", config,
                 {{"LD_PRELOAD", faketime}, {"FAKETIME", "+5s"}, {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});
  ASSERT_TRUE(node.start() && node.adminPort() > 0) << node.log();
  auto read_log = [&] { return node.log(); };
  const int port = node.port(), admin = node.adminPort();
  httplib::Client fast("127.0.0.1", port);
  auto racetime = [](const std::string& body) {
    KelvoResponseVXUser u;
    return DecodeResponse(body, u) && u.c == 1 ? u.d.racetime : -1;
  };
  auto fast_user = fast.Post((std::string(kServicePath) + "?req=getuserinfo").c_str(), "version=34&name=Ann",
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(fast_user);
  const int32_t right = User("getuserinfo", {{"name", "Ann"}}).d.racetime;
  // Uncorrected, the fast node would count 5 s less to the end of the race.
  EXPECT_LE(std::abs(racetime(fast_user->body) - right), 1) << fast_user->body << "\n" << read_log();
  httplib::Client ops("127.0.0.1", admin);
  auto metrics = ops.Get("/metrics");
  ASSERT_TRUE(metrics);
  const size_t at = metrics->body.find("\nkelvo_clock_skew_seconds ");
  ASSERT_NE(at, std::string::npos) << metrics->body;
  const double skew = std::atof(metrics->body.c_str() + at + 26);
  EXPECT_GT(skew, 4.0);
  EXPECT_LT(skew, 6.0);
  EXPECT_NE(read_log().find("clock: this node's clock is +"), std::string::npos) << read_log();
  // Its posts land on the board of the database's period.
  const std::string form = FormEncode({{"version", "34"}, {"name", "Ann"}, {"circuit", std::to_string(CurrentCircuit())},
                                       {"score", "40000"}, {"car", "2"}, {"colors", "1"},
                                       {"record", EncodeRunBase64(MakeRun(42.0f))}, {"token", tokens_["Ann"]}});
  auto posted = fast.Post((std::string(kServicePath) + "?req=postscore").c_str(), form,
                          "application/x-www-form-urlencoded");
  ASSERT_TRUE(posted);
  EXPECT_NE(posted->body.find("\"c\":1"), std::string::npos) << posted->body;
  EXPECT_EQ(User("getuserinfo", {{"name", "Ann"}}).d.racescore, 40000);
}

class OwnClusterTest : public ::testing::Test {};

TEST_F(OwnClusterTest, AfterAPostgresRestartHealthSaysSoAndNoRequestMeetsADeadConnection) {
  OwnCluster pg;
  if (!pg.init()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
  ServiceSettings settings;
  settings.listen = "127.0.0.1:0";
  settings.admin_listen = "127.0.0.1:0";
  settings.plain_http = true;
  settings.db = pg.url();
  settings.db_connections = 4;
  settings.rollover_check_s = 0;
  settings.run_check = "basic";
  settings.healthz_timeout_s = 1;
  settings.log_level = "error";
  SetLogLevel(LogLevel::Error);
  SystemClock clock;
  Service service(settings, clock);
  const int port = service.bind();
  std::thread runner([&] { service.run(); });
  httplib::Client cli("127.0.0.1", port);
  cli.set_read_timeout(5, 0);
  auto health = [&] {
    auto res = cli.Get("/healthz");
    return res ? res->status : -1;
  };
  auto circuit = [&] {
    auto res = cli.Post((std::string(kServicePath) + "?req=getuserinfo").c_str(), "version=34&name=Nobody",
                        "application/x-www-form-urlencoded");
    KelvoResponse r;
    return res && DecodeResponse(res->body, r) ? r.m : std::string("no answer");
  };
  EXPECT_EQ(health(), 200);
  // Two pooled connections, so that one is still idle and stale after the request that
  // meets the database down: one request holds its connection while another is answered.
  auto registered = cli.Post((std::string(kServicePath) + "?req=postuser").c_str(), "version=34&name=Ann",
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(registered);
  KelvoResponse token;
  ASSERT_TRUE(DecodeResponse(registered->body, token));
  std::promise<void> inside, release;
  std::shared_future<void> released = release.get_future().share();
  service.leaderboard().getprize_fault = [&] {
    inside.set_value();
    released.wait();
  };
  std::thread holder([&] {
    httplib::Client other("127.0.0.1", port);
    other.Post((std::string(kServicePath) + "?req=getprize").c_str(), "version=34&name=Ann&token=" + token.d,
               "application/x-www-form-urlencoded");
  });
  inside.get_future().wait();
  EXPECT_EQ(circuit(), "No player with this name.");
  release.set_value();
  holder.join();
  service.leaderboard().getprize_fault = nullptr;
  ASSERT_TRUE(pg.stop());
  int status = 0;
  for (int i = 0; i < 300 && status != 503; ++i) {
    status = health();
    if (status != 503) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 503) << "healthz while PostgreSQL is down";
  EXPECT_EQ(circuit(), "The leaderboard is busy. Please try again in a moment.");
  EXPECT_GE(service.leaderboard().dbErrors(), 1u) << "counted apart from refusals";
  ASSERT_TRUE(pg.start());
  for (int i = 0; i < 300 && status != 200; ++i) {
    status = health();
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 200) << "healthz once PostgreSQL is back";
  const uint64_t errors = service.leaderboard().dbErrors();
  for (int i = 0; i < 25; ++i) EXPECT_EQ(circuit(), "No player with this name.") << "request " << i;
  EXPECT_EQ(service.leaderboard().dbErrors(), errors) << "a request met a dead pooled connection";
  service.stop();
  runner.join();
}

// A node on an OwnCluster: plain HTTP on loopback, the system's clock.
struct PlainNode {
  SystemClock clock;
  std::unique_ptr<Service> service;
  std::thread thread;
  int port = 0;
  explicit PlainNode(const ServiceSettings& settings) : service(std::make_unique<Service>(settings, clock)) {
    port = service->bind();
    thread = std::thread([this] { service->run(); });
  }
  ~PlainNode() {
    service->stop();
    thread.join();
  }
  std::string call(const std::string& selector, Fields fields) const {
    fields.insert(fields.begin(), {"version", "34"});
    httplib::Client cli("127.0.0.1", port);
    auto res = cli.Post((std::string(kServicePath) + "?req=" + selector).c_str(), FormEncode(fields),
                        "application/x-www-form-urlencoded");
    return res ? res->body : "no answer";
  }
  // `who`'s score on the race board as `reader` sees it, -1 when absent.
  int32_t scoreOn(const std::string& reader, const std::string& who) const {
    KelvoResponseVXScore board;
    if (!DecodeResponse(call("getlocaltable", {{"name", reader}}), board) || board.c != 1) return -2;
    for (const VXScore& row : board.d)
      if (row.name == who) return row.score;
    return -1;
  }
  const ReadReplicas::State standby() { return service->replicas()->states().at(0); }
  // Checks the standby until it is (or is no longer) fit; false when that did not happen.
  bool waitFit(bool fit) {
    for (int i = 0; i < 200; ++i) {
      service->replicas()->checkNow();
      if (standby().fit == fit) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
};

ServiceSettings OwnSettings(const std::string& db) {
  ServiceSettings settings;
  settings.listen = "127.0.0.1:0";
  settings.admin_listen = "127.0.0.1:0";
  settings.plain_http = true;
  settings.db = db;
  settings.db_connections = 4;
  settings.rollover_check_s = 0;
  settings.run_check = "basic";
  settings.circuits = {3};
  settings.healthz_timeout_s = 1;
  settings.log_level = "error";
  for (const RateLimit* l : RateLimits(settings)) const_cast<RateLimit*>(l)->max_requests = 0;
  SetLogLevel(LogLevel::Error);
  return settings;
}

std::string PostForm(const std::string& name, const std::string& token, int32_t score) {
  return FormEncode({{"version", "34"}, {"name", name}, {"circuit", "3"}, {"score", std::to_string(score)},
                     {"car", "2"}, {"colors", "1"}, {"record", EncodeRunBase64(MakeRun(score / 1000.0f + 2))},
                     {"token", token}});
}

TEST_F(OwnClusterTest, BoardsReadFromAStreamingStandbyWithinItsLagAndAPlayersOwnPostFromThePrimary) {
  OwnCluster pg;
  if (!pg.init()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
  ASSERT_TRUE(pg.addStandby()) << "pg_basebackup or the standby's start failed";
  ServiceSettings settings = OwnSettings(pg.url());
  settings.read_replicas = {pg.standbyUrl()};
  settings.replica_max_lag_ms = 300;
  PlainNode writer(settings), reader(settings);
  std::map<std::string, std::string> tokens;
  for (const char* name : {"Ann", "Zed"}) {
    KelvoResponse r;
    ASSERT_TRUE(DecodeResponse(writer.call("postuser", {{"name", name}}), r) && r.c == 1);
    tokens[name] = r.d;
  }
  auto post = [&](int32_t score) {
    httplib::Client cli("127.0.0.1", writer.port);
    auto res = cli.Post((std::string(kServicePath) + "?req=postscore").c_str(), PostForm("Ann", tokens["Ann"], score),
                        "application/x-www-form-urlencoded");
    return res && res->body.find("\"c\":1") != std::string::npos;
  };
  ASSERT_TRUE(post(40000));
  ASSERT_TRUE(reader.waitFit(true)) << "the standby never caught up";
  // Zed never wrote through the reader node: his board comes from the standby once replayed.
  int32_t seen = -1;
  for (int i = 0; i < 200 && seen != 40000; ++i) {
    seen = reader.scoreOn("Zed", "Ann");
    if (seen != 40000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(seen, 40000);
  EXPECT_GT(reader.service->leaderboard().reads().replica.load(), 0u);
  EXPECT_GT(reader.standby().reads, 0u);

  // Replay paused: the standby falls behind. Ann's own board shows her new best at once on
  // the node she posted through (the primary answers it), however fit the standby looks.
  ASSERT_TRUE(writer.waitFit(true));
  {
    auto standby = OpenPostgres(pg.standbyUrl());
    standby->run("SELECT pg_wal_replay_pause()");
    for (int i = 0; i < 200 && standby->run("SELECT pg_get_wal_replay_pause_state()").rows[0][0].asText() != "paused";
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(post(39000));
  EXPECT_EQ(writer.scoreOn("Ann", "Ann"), 39000);
  EXPECT_GT(writer.service->leaderboard().reads().own_write.load(), 0u);
  // Once it is behind by more than the bound, the other node leaves it out by itself.
  ASSERT_TRUE(reader.waitFit(false)) << "a standby behind the bound stayed in use";
  EXPECT_GT(reader.standby().lag_s, 0.3);
  EXPECT_EQ(reader.scoreOn("Zed", "Ann"), 39000);
  EXPECT_GT(reader.service->leaderboard().reads().no_replica.load(), 0u);
  {
    httplib::Client ops("127.0.0.1", reader.service->adminPort());
    auto m = ops.Get("/metrics");
    ASSERT_TRUE(m);
    EXPECT_NE(m->body.find("kelvo_replica_fit{replica=\"0\"} 0"), std::string::npos) << m->body;
    EXPECT_NE(m->body.find("kelvo_replica_lag_seconds{replica=\"0\"}"), std::string::npos);
    EXPECT_NE(m->body.find("kelvo_db_pool_wait_seconds_bucket{le=\"0.001\"}"), std::string::npos);
  }
  // Replay resumed: back in use.
  OpenPostgres(pg.standbyUrl())->run("SELECT pg_wal_replay_resume()");
  ASSERT_TRUE(reader.waitFit(true));
  const uint64_t before = reader.standby().reads;
  EXPECT_EQ(reader.scoreOn("Zed", "Ann"), 39000);
  EXPECT_EQ(reader.standby().reads, before + 1);

  // A node started without standbys takes them on a reload (SIGHUP).
  {
    PlainNode late(OwnSettings(pg.url()));
    EXPECT_EQ(late.service->replicas(), nullptr);
    EXPECT_EQ(late.service->reload(settings), "reload: applied read replicas");
    ASSERT_TRUE(late.waitFit(true));
    EXPECT_EQ(late.scoreOn("Zed", "Ann"), 39000);
    EXPECT_EQ(late.standby().reads, 1u);
  }

  // The standby gone: reads answer from the primary at once, and it is left out.
  ASSERT_TRUE(pg.stopStandby());
  EXPECT_EQ(reader.scoreOn("Zed", "Ann"), 39000);
  EXPECT_EQ(reader.service->leaderboard().dbErrors(), 0u);
  EXPECT_TRUE(reader.waitFit(false));
}

INSTANTIATE_TEST_SUITE_P(Backends, ClusterTest, ::testing::Values(Backend::Postgres), BackendName);

}  // namespace
}  // namespace kelvo::service::testing
