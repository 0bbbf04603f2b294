// [Service][Rollover] Period and season ends: prizes by rank paid exactly once, medal
// counters, season points, catch-up after downtime and a crash in the middle.
#include <atomic>
#include <future>
#include <stdexcept>

#include "tests/service/service_fixture.h"

namespace kelvo::service::testing {
namespace {

class RolloverTest : public ServiceTest {
 protected:
  KelvoResponseVXUser Prize(const std::string& name) {
    return User("getprize", {{"name", name}, {"token", tokens_[name]}});
  }
};

TEST_P(RolloverTest, RacePrizesFollowTheRankBracketsAndArePaidOnce) {
  Start();
  FillBoard(12);
  NextRacePeriod();
  struct Expect {
    const char* name;
    int32_t coin1, coin2, rank, top1, top2, top10, top50;
  };
  for (const Expect& e : {Expect{"P1", 500, 5, 1, 1, 0, 0, 0}, Expect{"P2", 300, 3, 2, 0, 1, 0, 0},
                          Expect{"P4", 100, 1, 4, 0, 0, 1, 0}, Expect{"P12", 50, 0, 12, 0, 0, 0, 1}}) {
    KelvoResponseVXUser u = Prize(e.name);
    ASSERT_EQ(u.c, 1) << u.m;
    EXPECT_EQ(u.d.coindprize, e.coin1) << e.name;
    EXPECT_EQ(u.d.diamonddprize, e.coin2) << e.name;
    EXPECT_EQ(u.d.lastdrank, e.rank) << e.name;
    EXPECT_EQ(u.d.topd1, e.top1) << e.name;
    EXPECT_EQ(u.d.topd2, e.top2) << e.name;
    EXPECT_EQ(u.d.topd10, e.top10) << e.name;
    EXPECT_EQ(u.d.topd50, e.top50) << e.name;
    EXPECT_EQ(u.d.coinwprize, 0) << e.name;  // the season is still running
    EXPECT_EQ(u.d.racetime, 86400 - 60);
    // Reported once: the next reply has nothing to pay, the medals stay.
    KelvoResponseVXUser again = Prize(e.name);
    EXPECT_EQ(again.d.coindprize, 0) << e.name;
    EXPECT_EQ(again.d.diamonddprize, 0) << e.name;
    EXPECT_EQ(again.d.topd1, e.top1) << e.name;
  }
  // The profile shows medals but never pays.
  EXPECT_EQ(User("getuserinfo", {{"name", "P3"}}).d.coindprize, 0);
  EXPECT_EQ(Prize("P3").d.coindprize, 200);
}

TEST_P(RolloverTest, RaceRanksOneToTenEarnSeasonPoints) {
  Start();
  FillBoard(12);
  NextRacePeriod();
  KelvoResponseVXScore season = Board("getlocalseasontable", {{"name", "P12"}});
  ASSERT_EQ(season.c, 1);
  const int32_t points[] = {25, 18, 15, 12, 10, 8, 6, 4, 2, 1};
  ASSERT_EQ(season.d.size(), 10u);  // P11 and P12 earned nothing and are not on the board
  for (int i = 0; i < 10; ++i) EXPECT_EQ(season.d[i], (VXScore{"P" + std::to_string(i + 1), points[i], i + 1}));
  KelvoResponseVXUser u = User("getuserinfo", {{"name", "P2"}});
  EXPECT_EQ(u.d.seasonscore, 18);
  EXPECT_EQ(u.d.seasonrank, 2);
  EXPECT_EQ(User("getuserinfo", {{"name", "P11"}}).d.seasonrank, 0);
  // The season friend board: the player and their friends, numbered among themselves.
  ASSERT_EQ(Simple("addfriend", {{"name", "P3"}, {"friend", "P1"}, {"token", tokens_["P3"]}}).c, 1);
  ASSERT_EQ(Simple("addfriend", {{"name", "P3"}, {"friend", "P12"}, {"token", tokens_["P3"]}}).c, 1);
  KelvoResponseVXScore friends = Board("getlocalseasonfriendtable", {{"name", "P3"}, {"friend", ""}});
  ASSERT_EQ(friends.c, 1);
  EXPECT_EQ(friends.d, (std::vector<VXScore>{{"P1", 25, 1}, {"P3", 15, 2}}));  // P12 has no points

  // A second period in reverse order: P10 gets 25 (total 26), P1 gets 1 (total 26) and
  // ties P10; P10 reached 26 last, so P1 stays ahead.
  for (int k = 1; k <= 10; ++k) ASSERT_EQ(PostScore("P" + std::to_string(k), 50000 - 100 * k).c, 1);
  NextRacePeriod();
  season = Board("getlocalseasontable", {{"name", "P1"}});
  ASSERT_GE(season.d.size(), 2u);
  EXPECT_EQ(season.d[0].score, 26);
  EXPECT_EQ(season.d[1].score, 26);
  // Row order and ranks agree with getuserinfo.
  for (const VXScore& row : season.d) EXPECT_EQ(User("getuserinfo", {{"name", row.name}}).d.seasonrank, row.rank);
}

TEST_P(RolloverTest, SeasonEndPaysSeasonPrizesAndMedals) {
  Start();
  Calendar cal(settings_);
  const int64_t season = cal.seasonIndex(clock_.nowSeconds());
  Register("Ace");
  Register("Bee");
  // Ace wins every remaining race period of the season, Bee is second.
  while (cal.seasonIndex(clock_.nowSeconds()) == season) {
    ASSERT_EQ(PostScore("Ace", 40000).c, 1);
    ASSERT_EQ(PostScore("Bee", 41000).c, 1);
    NextRacePeriod();
  }
  KelvoResponseVXUser ace = Prize("Ace");
  ASSERT_EQ(ace.c, 1);
  EXPECT_EQ(ace.d.coinwprize, 2000);
  EXPECT_EQ(ace.d.diamondwprize, 20);
  EXPECT_EQ(ace.d.lastwrank, 1);
  EXPECT_EQ(ace.d.topw1, 1);
  // Seven race prizes owed at once are added up into one report.
  EXPECT_EQ(ace.d.coindprize, 7 * 500);
  EXPECT_EQ(ace.d.topd1, 7);
  KelvoResponseVXUser bee = Prize("Bee");
  EXPECT_EQ(bee.d.coinwprize, 1200);
  EXPECT_EQ(bee.d.lastwrank, 2);
  EXPECT_EQ(bee.d.topw2, 1);
  // The new season starts empty.
  EXPECT_TRUE(Board("getlocalseasontable", {{"name", "Ace"}}).d.empty());
  EXPECT_EQ(ace.d.seasontime, 7 * 86400 - 60);
}

TEST_P(RolloverTest, MedalCountersSpanTheConfiguredWindow) {
  settings_.race_medal_window = 2;
  Start();
  Register("Ace");
  ASSERT_EQ(PostScore("Ace", 40000).c, 1);
  for (int32_t expected : {1, 1, 0}) {
    NextRacePeriod();
    EXPECT_EQ(User("getuserinfo", {{"name", "Ace"}}).d.topd1, expected);
  }
}

TEST_P(RolloverTest, CatchesUpAfterDowntimeAcrossASeasonEnd) {
  Start();
  Calendar cal(settings_);
  Register("Ace");
  ASSERT_EQ(PostScore("Ace", 40000).c, 1);
  const int64_t season = cal.seasonIndex(clock_.nowSeconds());
  Stop();
  clock_.set(cal.seasonEnd(season) + 3 * 86400 + 100);  // down until three days into the next season
  Start();
  KelvoResponseVXUser ace = Prize("Ace");
  ASSERT_EQ(ace.c, 1);
  EXPECT_EQ(ace.d.coindprize, 500);
  EXPECT_EQ(ace.d.lastdrank, 1);
  EXPECT_EQ(ace.d.coinwprize, 2000);  // 25 points from that one race won the season
  EXPECT_EQ(ace.d.lastwrank, 1);
  EXPECT_EQ(ace.d.racetime, 86400 - 100);
  EXPECT_EQ(ace.d.seasontime, 4 * 86400 - 100);
  EXPECT_EQ(Prize("Ace").d.coinwprize, 0);
}

TEST_P(RolloverTest, CrashInTheMiddleOfRolloverPaysEachPrizeOnceAfterRestart) {
  Start();
  FillBoard(3);
  std::atomic<int> faults{0};
  service_->leaderboard().periodEnds().fault = [&](int64_t) {
    ++faults;
    throw std::runtime_error("simulated crash");
  };
  NextRacePeriod(1, false);
  EXPECT_THROW(EndPeriods(), std::runtime_error);
  // Requests are answered all the same; nothing of the rollover stays.
  EXPECT_EQ(Simple("getcircuit", {{"name", "P1"}}).c, 1);
  EXPECT_EQ(faults.load(), 1);
  EXPECT_EQ(Prize("P1").d.coindprize, 0);
  Restart();  // a new process on the same database
  KelvoResponseVXUser p1 = Prize("P1");
  ASSERT_EQ(p1.c, 1) << p1.m;
  EXPECT_EQ(p1.d.coindprize, 500);
  EXPECT_EQ(p1.d.topd1, 1);
  EXPECT_EQ(User("getuserinfo", {{"name", "P1"}}).d.seasonscore, 25);  // not 50
  EXPECT_EQ(Prize("P1").d.coindprize, 0);
  // Running the rollover again (as another node might) pays nothing more.
  EXPECT_FALSE(service_->leaderboard().rollover());
  Restart();
  EXPECT_EQ(Prize("P1").d.coindprize, 0);
  EXPECT_EQ(Prize("P2").d.coindprize, 300);
}

TEST_P(RolloverTest, TwoNodesRollingOverAtOnceCloseThePeriodOnce) {
  Start();
  FillBoard(5);
  NextRacePeriod();
  // A second node on the same database; both find the ended period together.
  Service other(settings_, clock_);
  std::thread a([&] { service_->leaderboard().rollover(); });
  std::thread b([&] { other.leaderboard().rollover(); });
  a.join();
  b.join();
  EXPECT_EQ(Prize("P1").d.coindprize, 500);
  EXPECT_EQ(Prize("P1").d.coindprize, 0);
  EXPECT_EQ(User("getuserinfo", {{"name", "P1"}}).d.seasonscore, 25);
}

TEST_P(RolloverTest, SimultaneousGetPrizePaysOnce) {
  Start();
  FillBoard(1);
  NextRacePeriod();
  service_->leaderboard().rollover();
  const std::vector<int32_t> paid =
      GetPrizeAtOnce(6, FormEncode({{"version", "34"}, {"name", "P1"}, {"token", tokens_["P1"]}}));
  int total = 0;
  for (int32_t p : paid) {
    EXPECT_GE(p, 0);  // every caller got an answer
    total += std::max(p, 0);
  }
  EXPECT_EQ(total, 500);
}

TEST_P(RolloverTest, OldBoardsArePrunedPrizesAndMedalsStay) {
  settings_.keep_closed_periods = 1;
  settings_.db_connections = 1;  // rollover and pruning must not need two at once
  Start();
  FillBoard(3);
  auto rows_of_board = [&] {
    auto pool = OpenDatabase(settings_.db, 1);
    auto conn = pool->acquire();
    return conn->run("SELECT COUNT(*) FROM race_scores").rows.at(0).at(0).asInt() +
           conn->run("SELECT COUNT(*) FROM rank_tree").rows.at(0).at(0).asInt();
  };
  NextRacePeriod();
  EXPECT_EQ(Simple("getcircuit", {{"name", "P1"}}).c, 1);
  EXPECT_GT(rows_of_board(), 0);  // the last closed board is kept
  NextRacePeriod();
  EXPECT_EQ(Simple("getcircuit", {{"name", "P1"}}).c, 1);
  EXPECT_EQ(rows_of_board(), 0);
  KelvoResponseVXUser p1 = Prize("P1");
  EXPECT_EQ(p1.d.coindprize, 500);
  EXPECT_EQ(p1.d.topd1, 1);
}

TEST_P(RolloverTest, DelPrizeDropsOwedPrizes) {
  Start();
  FillBoard(2);
  NextRacePeriod();
  KelvoResponse wrong = Simple("delprize", {{"name", "P1"}, {"token", tokens_["P2"]}});
  EXPECT_EQ(wrong.m, "This name belongs to another player.");
  EXPECT_EQ(Simple("delprize", {{"name", "P1"}, {"token", tokens_["P1"]}}).c, 1);
  EXPECT_EQ(Prize("P1").d.coindprize, 0);
  EXPECT_EQ(Prize("P2").d.coindprize, 300);
}

TEST_P(RolloverTest, StopLetsARequestInFlightFinish) {
  Start();
  FillBoard(1);
  NextRacePeriod();
  std::atomic<bool> inside{false};
  // The request is held in the middle of its transaction so that stop() lands there.
  service_->leaderboard().getprize_fault = [&] {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  std::thread stopper([&] {
    while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    service_->stop();
  });
  KelvoResponseVXUser u = Prize("P1");
  stopper.join();
  EXPECT_EQ(u.c, 1) << u.m;
  EXPECT_EQ(u.d.coindprize, 500);
  Restart();
  EXPECT_EQ(Prize("P1").d.coindprize, 0);
}

TEST_P(RolloverTest, PostsAndHealthAnswerWhileARolloverHoldsItsLocks) {
  Start();
  FillBoard(2);
  NextRacePeriod(1, false);
  std::promise<void> held, release;
  std::shared_future<void> released = release.get_future().share();
  service_->leaderboard().periodEnds().fault = [&](int64_t) {
    held.set_value();
    released.wait();
  };
  std::thread rollover([&] { service_->leaderboard().rollover(); });
  held.get_future().wait();
  // The rollover sits inside its transaction, its locks held.
  auto health = client_->Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(Board("getlocaltable", {{"name", "P1"}}).c, 1);
  if (GetParam() == Backend::Postgres) {
    // Posts to the open period do not wait for the closing of the last one (on SQLite every
    // write waits for the one writer, as it always has).
    EXPECT_EQ(PostScore("P2", 39000).c, 1);
    EXPECT_EQ(PostScore("P1", 38000).c, 1);
  }
  release.set_value();
  rollover.join();
  EXPECT_EQ(Prize("P1").d.coindprize, 500);
  EXPECT_EQ(Prize("P2").d.coindprize, 300);
  KelvoResponseVXScore board = Board("getlocaltable", {{"name", "P1"}});
  if (GetParam() == Backend::Postgres) {
    EXPECT_EQ(board.d.size(), 2u);
  }
}

TEST_P(RolloverTest, AnOperatorEndsTheRunningPeriodNowWithTheSamePrizesOnce) {
  Start();
  FillBoard(3);
  std::string out;
  ASSERT_TRUE(service_->leaderboard().adminClosePeriod(false, "support ticket 12", out)) << out;
  EXPECT_EQ(Prize("P1").d.coindprize, 500);
  EXPECT_EQ(Prize("P2").d.coindprize, 300);
  EXPECT_EQ(PostScore("P2", 30000).m, "This race has ended. Open the leaderboard for the new circuit.");
  EXPECT_FALSE(service_->leaderboard().adminClosePeriod(false, "again", out));
  NextRacePeriod();
  EXPECT_EQ(Prize("P2").d.coindprize, 0) << "paid once";
  EXPECT_EQ(Prize("P3").d.coindprize, 200) << "owed until claimed, once";
  EXPECT_EQ(User("getuserinfo", {{"name", "P1"}}).d.seasonscore, 25);
  EXPECT_EQ(PostScore("P2", 30000).c, 1) << "the next period is open";
  // The season too: its points so far are paid now.
  ASSERT_TRUE(service_->leaderboard().adminClosePeriod(true, "season test", out)) << out;
  KelvoResponseVXUser p2 = Prize("P2");
  EXPECT_EQ(p2.d.coindprize, 500);  // won the second race
  EXPECT_EQ(p2.d.coinwprize, 2000) << "18 + 25 points lead the season";
}

INSTANTIATE_TEST_SUITE_P(Backends, RolloverTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace kelvo::service::testing
