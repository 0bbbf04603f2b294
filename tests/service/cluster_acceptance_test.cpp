// [Service][Cluster][soak] The cluster as an operator runs it: a PostgreSQL primary with a
// streaming standby, three nodes and a fourth whose clock runs 5 s fast, on a seeded board;
// posts, reads and prize claims on every node across two real period ends, one node killed
// (kill -9) and started again, PostgreSQL restarted. Then the ledger: every acknowledged
// post stored, each period closed once and ranked whole, every prize paid once and as
// ranked, no deadlock, and /healthz answered throughout (503 only while PostgreSQL was down).
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/service/seed.h"
#include "data/run_codec.h"
#include "data/vx_records.h"
#include "service/calendar.h"
#include "service/db.h"
#include "tests/service/child_node.h"
#include "tests/service/own_cluster.h"

namespace kelvo::service::testing {
namespace {

using std::chrono::milliseconds;

int64_t WallMillis() {
  return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void SleepUntil(int64_t wall_ms) {
  while (WallMillis() < wall_ms) std::this_thread::sleep_for(milliseconds(50));
}

std::string Form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out = "version=34";
  for (const auto& [k, v] : fields)
    out += "&" + httplib::detail::encode_query_param(k) + "=" + httplib::detail::encode_query_param(v);
  return out;
}

// A run as the game records it: samples every 0.05 s up to `last_s`.
std::string RecordOf(float last_s) {
  Run run;
  for (int i = 0; i * 0.05f <= last_s + 1e-4f; ++i) {
    CircuitRecordData s;
    s.time = i * 0.05f;
    s.positionX = static_cast<float>(i);
    run.push_back(s);
  }
  return EncodeRunBase64(run);
}

struct Ack {
  int64_t at_ms;
  int64_t before, after;  // race periods (by the shared clock) around the post
  int32_t score;
};

struct HealthPoll {
  int64_t at_ms;
  int status;  // -1: no answer
};

TEST(ClusterAcceptance, PostsClaimsAndReadsAcrossPeriodEndsANodeKilledAndAPostgresRestartLoseNothing) {
  const char* faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
  if (!std::filesystem::exists(faketime)) GTEST_SKIP() << "libfaketime is not installed";
  OwnCluster pg;
  if (!pg.init()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
  ASSERT_TRUE(pg.addStandby()) << "pg_basebackup or the standby's start failed";

  // Race periods of a minute, the first ending 15 s from now; the nodes and this test share
  // the machine's clock, which is also the database's.
  ServiceSettings cal;
  const int64_t start_s = WallMillis() / 1000;
  cal.race_period_s = 60;
  cal.race_origin_s = (start_s + 15) % 60;
  cal.circuits = {3};
  cal.keep_closed_periods = 5;
  const Calendar calendar(cal);
  const int64_t p0 = calendar.raceIndex(start_s);
  const int64_t b1_ms = calendar.raceEnd(p0) * 1000, b2_ms = b1_ms + 60000;
  constexpr int kSeeded = 3000, kPosters = 12;
  bench::SeedBoard(pg.url(), kSeeded, start_s, nullptr, cal);

  nlohmann::json config = {
      {"listen", "127.0.0.1:0"}, {"admin_listen", "127.0.0.1:0"}, {"plain_http", true}, {"db", pg.url()},
      {"read_replicas", {pg.standbyUrl()}}, {"race_period_s", 60}, {"race_origin_s", cal.race_origin_s},
      {"circuits", {3}}, {"keep_closed_periods", 5}, {"run_check", "basic"}, {"rollover_check_s", 1},
      {"period_lease_s", 5}, {"healthz_timeout_s", 2}, {"log_level", "info"}, {"db_connections", 8},
      {"threads", 16}, {"io_threads", 2}};
  for (const char* limit : {"postuser_limit", "postscore_limit", "wrong_token_limit", "postuser_name_limit",
                            "postscore_player_limit", "updateuser_player_limit", "getprize_player_limit"})
    config[limit] = {{"max_requests", 0}};
  const auto dir = pg.dir() / "nodes";
  std::vector<std::unique_ptr<ChildNode>> nodes;
  for (int k = 0; k < 3; ++k) nodes.push_back(std::make_unique<ChildNode>(dir, "node" + std::to_string(k), config));
  nodes.push_back(std::make_unique<ChildNode>(
      dir, "fast", config,
      std::vector<std::pair<std::string, std::string>>{
          {"LD_PRELOAD", faketime}, {"FAKETIME", "+5s"}, {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}}));
  for (auto& n : nodes) ASSERT_TRUE(n->start()) << n->log();
  // Which nodes take requests now; a node's generation changes when it is killed or started.
  std::vector<std::atomic<int>> port(nodes.size());
  std::vector<std::atomic<int>> generation(nodes.size());
  for (size_t k = 0; k < nodes.size(); ++k) port[k] = nodes[k]->port();

  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  // Posters: seeded players p0..p11 post ever better times, each through one node.
  std::vector<std::vector<Ack>> acks(kPosters);
  std::vector<std::set<int32_t>> attempted(kPosters);
  const std::string record = RecordOf(62.0f);
  for (int i = 0; i < kPosters; ++i) {
    threads.emplace_back([&, i] {
      const size_t k = size_t(i) % nodes.size();
      for (int32_t score = 59999; !done; --score) {
        const int p = port[k].load();
        if (p == 0) {
          std::this_thread::sleep_for(milliseconds(20));
          ++score;
          continue;
        }
        httplib::Client cli("127.0.0.1", p);
        cli.set_connection_timeout(1, 0);
        cli.set_read_timeout(5, 0);
        attempted[size_t(i)].insert(score);
        const int64_t before = WallMillis();
        auto res = cli.Post("/service/vx/leaderboard.php?req=postscore",
                            Form({{"name", "p" + std::to_string(i)}, {"circuit", "3"}, {"score", std::to_string(score)},
                                  {"car", "2"}, {"colors", "1"}, {"record", record}, {"token", "t" + std::to_string(i)}}),
                            "application/x-www-form-urlencoded");
        const int64_t after = WallMillis();
        if (res && res->body.find("\"c\":1") != std::string::npos)
          acks[size_t(i)].push_back({after, calendar.raceIndex(before / 1000), calendar.raceIndex(after / 1000), score});
      }
    });
  }
  // Readers of boards and profiles (the standby's share) on every node.
  std::atomic<uint64_t> reads{0};
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&, r] {
      for (uint64_t n = 0; !done; ++n) {
        const int p = port[n % nodes.size()].load();
        if (p == 0) continue;
        httplib::Client cli("127.0.0.1", p);
        cli.set_read_timeout(5, 0);
        const std::string who = "p" + std::to_string(100 + (n * 7 + r) % 2000);
        if (cli.Post(n % 2 ? "/service/vx/leaderboard.php?req=getlocaltable" : "/service/vx/leaderboard.php?req=getuserinfo",
                     Form({{"name", who}}), "application/x-www-form-urlencoded"))
          ++reads;
      }
    });
  }
  // The balancer's view: /healthz of every node every 100 ms, each answer timed.
  std::vector<std::vector<HealthPoll>> polls(nodes.size());
  for (size_t k = 0; k < nodes.size(); ++k) {
    threads.emplace_back([&, k] {
      while (!done) {
        const int gen = generation[k].load();
        const int p = port[k].load();
        if (p != 0) {
          httplib::Client cli("127.0.0.1", p);
          cli.set_connection_timeout(2, 0);
          cli.set_read_timeout(2, 0);
          const int64_t at = WallMillis();
          auto res = cli.Get("/healthz");
          // A poll that met the node's kill or restart says nothing about /healthz.
          if (generation[k].load() == gen && port[k].load() == p) polls[k].push_back({at, res ? res->status : -1});
        }
        std::this_thread::sleep_for(milliseconds(100));
      }
    });
  }

  // Prize claims: each poster claims on one node, then repeats the same claim on another
  // (a lost reply); both answers must agree. Returns the race coins the first answer paid.
  std::map<int, int64_t> coins_claimed;
  auto claim_round = [&](const std::string& round) {
    for (int i = 0; i < kPosters; ++i) {
      int32_t first = -1;
      for (int attempt = 0; attempt < 2; ++attempt) {
        const size_t k = size_t(i + 1 + attempt) % nodes.size();
        KelvoResponseVXUser u;
        bool ok = false;
        for (int tries = 0; tries < 100 && !ok; ++tries) {
          httplib::Client cli("127.0.0.1", port[k].load());
          cli.set_read_timeout(5, 0);
          auto res = cli.Post("/service/vx/leaderboard.php?req=getprize",
                              Form({{"name", "p" + std::to_string(i)}, {"claim", round + "-p" + std::to_string(i)},
                                    {"token", "t" + std::to_string(i)}}),
                              "application/x-www-form-urlencoded");
          ok = res && DecodeResponse(res->body, u) && u.c == 1;
          if (!ok) std::this_thread::sleep_for(milliseconds(100));
        }
        ASSERT_TRUE(ok) << "p" << i << " could not claim (" << round << ")";
        if (attempt == 0) first = u.d.coindprize;
        else EXPECT_EQ(u.d.coindprize, first) << "p" << i << ": the repeated claim " << round << " paid differently";
      }
      coins_claimed[i] += first;
    }
  };

  SleepUntil(b1_ms + 4000);
  claim_round("a");
  // A node dies without a word (it may hold the period lease).
  SleepUntil(b1_ms + 6000);
  generation[1]++;
  port[1] = 0;
  nodes[1]->stop(SIGKILL);
  // PostgreSQL restarts; the nodes reconnect by themselves.
  SleepUntil(b1_ms + 12000);
  const int64_t down_from = WallMillis();
  ASSERT_TRUE(pg.stop());
  std::this_thread::sleep_for(milliseconds(2000));
  ASSERT_TRUE(pg.start());
  const int64_t down_until = WallMillis();
  SleepUntil(b1_ms + 20000);
  ASSERT_TRUE(nodes[1]->start()) << nodes[1]->log();
  generation[1]++;
  port[1] = nodes[1]->port();
  SleepUntil(b2_ms + 5000);
  claim_round("b");
  std::string metrics;
  for (auto& n : nodes) {
    httplib::Client ops("127.0.0.1", n->adminPort());
    if (auto m = ops.Get("/metrics")) metrics += m->body;
  }
  done = true;
  for (std::thread& t : threads) t.join();
  std::string logs;
  for (auto& n : nodes) {
    n->stop(SIGTERM);
    logs += n->log();
  }

  auto conn = OpenPostgres(pg.url());
  // Every acknowledged post is stored on its period's board: the best there is no slower
  // than any post acknowledged wholly inside the period, and is one the player posted.
  for (int i = 0; i < kPosters; ++i) {
    std::map<int64_t, int32_t> best_inside;
    for (const Ack& a : acks[size_t(i)])
      if (a.before == a.after)
        best_inside[a.before] = std::min(best_inside.count(a.before) ? best_inside[a.before] : INT32_MAX, a.score);
    EXPECT_TRUE(best_inside.count(p0) && best_inside.count(p0 + 1)) << "p" << i << " had no post acknowledged";
    for (const auto& [period, best] : best_inside) {
      SqlResult row = conn->run(
          "SELECT s.score FROM race_scores s JOIN players p ON p.id = s.player_id WHERE s.period = ? AND p.name = ?",
          {period, "p" + std::to_string(i)});
      ASSERT_EQ(row.rows.size(), 1u) << "p" << i << " period " << period;
      const int64_t stored = row.rows[0][0].asInt();
      EXPECT_LE(stored, best) << "p" << i << " period " << period << ": an acknowledged post was lost";
      EXPECT_TRUE(attempted[size_t(i)].count(static_cast<int32_t>(stored))) << "p" << i << " period " << period;
    }
  }
  // The fast node's posters were answered up to the end of the period, not 5 s before it.
  bool late_fast_ack = false;
  for (int i = 3; i < kPosters; i += 4)
    for (const Ack& a : acks[size_t(i)])
      late_fast_ack |= a.before == p0 + 1 && a.after == p0 + 1 && a.at_ms > b2_ms - 4000;
  EXPECT_TRUE(late_fast_ack) << "the node 5 s fast refused posts in its period's last seconds";

  // Each period closed once, by one node, and ranked whole: its results are its final
  // order; one prize per placed player, as the brackets say.
  for (int64_t period : {p0, p0 + 1}) {
    const std::string closed = "race period " + std::to_string(period) + " closed";
    size_t times = 0;
    for (size_t at = logs.find(closed); at != std::string::npos; at = logs.find(closed, at + 1)) ++times;
    EXPECT_EQ(times, 1u) << closed;
    SqlResult order =
        conn->run("SELECT player_id FROM race_scores WHERE period = ? ORDER BY score, seq LIMIT 100", {period});
    SqlResult placed =
        conn->run("SELECT player_id, place FROM results WHERE board = 0 AND period = ? ORDER BY place", {period});
    ASSERT_EQ(placed.rows.size(), order.rows.size()) << "period " << period;
    std::map<int64_t, int64_t> place_of;
    for (size_t k = 0; k < order.rows.size(); ++k) {
      EXPECT_EQ(placed.rows[k][0].asInt(), order.rows[k][0].asInt()) << "period " << period << " place " << k + 1;
      EXPECT_EQ(placed.rows[k][1].asInt(), int64_t(k + 1));
      place_of[placed.rows[k][0].asInt()] = int64_t(k + 1);
    }
    SqlResult prizes =
        conn->run("SELECT player_id, place, coin1, coin2 FROM prizes WHERE board = 0 AND period = ?", {period});
    std::set<int64_t> paid_once;
    for (const SqlRow& z : prizes.rows) {
      EXPECT_TRUE(paid_once.insert(z[0].asInt()).second) << "two prizes for one player in period " << period;
      EXPECT_EQ(place_of[z[0].asInt()], z[1].asInt());
      for (const PrizeBracket& b : cal.race_prizes)
        if (z[1].asInt() >= b.first_rank && z[1].asInt() <= b.last_rank) {
          EXPECT_EQ(z[2].asInt(), b.coin1) << "place " << z[1].asInt();
          EXPECT_EQ(z[3].asInt(), b.coin2) << "place " << z[1].asInt();
        }
    }
    EXPECT_EQ(prizes.rows.size(), order.rows.size()) << "period " << period;
  }
  // The ledger: each paid prize once, as it was owed, and what the claims paid out.
  SqlResult ledger = conn->run(
      "SELECT COUNT(*), COUNT(DISTINCT l.prize_id), COALESCE(SUM(CASE WHEN l.player_id <> z.player_id OR "
      "l.coin1 <> z.coin1 OR l.place <> z.place OR z.status <> 1 THEN 1 ELSE 0 END), 0) "
      "FROM prize_ledger l JOIN prizes z ON z.id = l.prize_id");
  EXPECT_EQ(ledger.rows[0][0].asInt(), ledger.rows[0][1].asInt()) << "a prize paid twice";
  EXPECT_EQ(ledger.rows[0][2].asInt(), 0) << "a ledger row unlike its prize";
  EXPECT_EQ(conn->run("SELECT COUNT(*) FROM prizes WHERE status = 1").rows[0][0].asInt(), ledger.rows[0][0].asInt());
  for (int i = 0; i < kPosters; ++i) {
    SqlResult sum = conn->run(
        "SELECT COALESCE(SUM(l.coin1), 0) FROM prize_ledger l JOIN players p ON p.id = l.player_id "
        "WHERE p.name = ? AND l.board = 0",
        {"p" + std::to_string(i)});
    EXPECT_EQ(sum.rows[0][0].asInt(), coins_claimed[i]) << "p" << i << ": the claims' coins and the ledger differ";
    EXPECT_GT(coins_claimed[i], 0) << "p" << i;
  }

  // No deadlock, in the server's log or the nodes'.
  std::ifstream server_log(pg.dir() / "data.log");
  const std::string server_text((std::istreambuf_iterator<char>(server_log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(server_text.find("deadlock detected"), std::string::npos);
  EXPECT_EQ(logs.find("deadlock"), std::string::npos);
  // /healthz answered every poll; 503 only while PostgreSQL was down (and the check's bound
  // after), 200 otherwise.
  for (size_t k = 0; k < nodes.size(); ++k) {
    int down_answers = 0;
    for (const HealthPoll& h : polls[k]) {
      const bool db_down = h.at_ms >= down_from - 200 && h.at_ms <= down_until + 3000;
      EXPECT_NE(h.status, -1) << "node " << k << ": /healthz unanswered at +" << h.at_ms - b1_ms << " ms";
      if (h.status == 503) {
        ++down_answers;
        EXPECT_TRUE(db_down) << "node " << k << ": 503 at +" << h.at_ms - b1_ms << " ms with PostgreSQL up";
      } else if (h.status != -1) {
        EXPECT_EQ(h.status, 200);
      }
    }
    EXPECT_GT(polls[k].size(), 300u) << "node " << k;
    if (k != 1) {
      EXPECT_GT(down_answers, 0) << "node " << k << " never said the database was down";
    }
  }
  // The standby took reads.
  EXPECT_NE(metrics.find("kelvo_stale_reads_total{on=\"replica\"} "), std::string::npos);
  EXPECT_EQ(metrics.find("kelvo_stale_reads_total{on=\"replica\"} 0\n"), std::string::npos) << metrics;
  EXPECT_GT(reads.load(), 100u);
}

}  // namespace
}  // namespace kelvo::service::testing
