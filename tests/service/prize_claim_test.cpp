// [Service][PrizeClaim] getprize with a client's claim id: the prizes owed at the claim's
// first sight are bound to it, every repeat gets the same ones, an acknowledged claim is
// forgotten, and a node dying mid-request leaves the prizes owed.
#include <stdexcept>
#include <thread>

#include "tests/service/service_fixture.h"

namespace kelvo::service::testing {
namespace {

// Sends getprize requests that carry a claim id and, where given, an acknowledgement, and checks
// which coins each reply names. The tests post times with FillBoard and move past the end of the
// race period, because ranks turn into owed prizes only then. After that they repeat claims in
// sequence, at the same moment or across a restart. Claim reads the player's token from tokens_,
// so the player has to be registered before it is called.
class PrizeClaimTest : public ServiceTest {
 protected:
  KelvoResponseVXUser Claim(const std::string& name, const std::string& claim, const std::string& ack = "") {
    Fields f{{"name", name}, {"token", tokens_[name]}, {"claim", claim}};
    // An empty ack leaves the field out, while an empty claim is still sent; the refusal test
    // relies on that difference.
    if (!ack.empty()) f.emplace_back("ack", ack);
    return User("getprize", f);
  }
};

TEST_P(PrizeClaimTest, ARepeatedClaimGetsTheSamePrizesAndANewClaimOnlyWhatIsOwedSince) {
  Start();
  FillBoard(2);
  NextRacePeriod();
  struct Step {
    const char* what;
    const char* name;
    const char* claim;
    const char* ack;
    int32_t coin1, rank;
  };
  // The rows build on each other, so their order matters. Row four acknowledges c-1, which makes
  // row five's c-1 a new claim that finds nothing owed instead of paying 500 twice.
  const Step steps[] = {
      {"first sight binds the owed prize", "P1", "c-1", "", 500, 1},
      {"the same claim again (a lost reply): the same prize", "P1", "c-1", "", 500, 1},
      {"and again, acknowledging nothing", "P1", "c-1", "", 500, 1},
      {"a new claim acknowledging the first: nothing owed", "P1", "c-2", "c-1", 0, 0},
      {"the first claim, forgotten after its acknowledgement, binds nothing new", "P1", "c-1", "c-2", 0, 0},
      {"another player's claim of the same id is its own", "P2", "c-1", "", 300, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    KelvoResponseVXUser u = Claim(s.name, s.claim, s.ack);
    ASSERT_EQ(u.c, 1) << u.m;
    EXPECT_EQ(u.d.coindprize, s.coin1);
    EXPECT_EQ(u.d.lastdrank, s.rank);
    EXPECT_GT(u.d.racetime, 0) << "the standing is current in every reply";
  }
  // A prize owed after a claim's first sight is not added to its repeats: it goes to the
  // next claim.
  ASSERT_EQ(PostScore("P1", 39000).c, 1);
  // P1 has posted only in the running period, so c-3 is bound to nothing, and its repeat after the
  // period's end must still say 0.
  KelvoResponseVXUser open = Claim("P1", "c-3", "c-1");
  EXPECT_EQ(open.d.coindprize, 0);
  NextRacePeriod();
  EXPECT_EQ(Claim("P1", "c-3").d.coindprize, 0) << "bound before the period ended";
  EXPECT_EQ(Claim("P1", "c-4", "c-3").d.coindprize, 500);
  // Without a claim, today's report-once: nothing is left to report.
  EXPECT_EQ(User("getprize", {{"name", "P1"}, {"token", tokens_["P1"]}}).d.coindprize, 0);
}

TEST_P(PrizeClaimTest, ClaimIdsThatAreNotShortPlainTextAreRefused) {
  Start();
  FillBoard(1);
  for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("a'b"), std::string("x y"),
                                 std::string("\xc3\xa9")}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(Claim("P1", bad).c, 1);
    // Claim would drop an empty ack and the request would pass, so that round sends a=b instead.
    EXPECT_NE(Claim("P1", "good", bad.empty() ? "a=b" : bad).c, 1) << "the acknowledgement too";
  }
  // Exactly 64 characters is the longest id accepted; the loop refused 65.
  EXPECT_EQ(Claim("P1", std::string(64, 'f')).c, 1);
}

TEST_P(PrizeClaimTest, SimultaneousRepeatsOfOneClaimAllGetThePrizeWhichIsPaidOnce) {
  Start();
  FillBoard(1);
  NextRacePeriod();
  // Closing the period first leaves the six requests competing over the claim alone, not over the
  // rollover.
  service_->leaderboard().rollover();
  const std::vector<int32_t> got = GetPrizeAtOnce(
      6, FormEncode({{"version", "34"}, {"name", "P1"}, {"token", tokens_["P1"]}, {"claim", "same"}}));
  for (int32_t p : got) EXPECT_EQ(p, 500) << "every repeat of the claim names the same prize";
  EXPECT_EQ(Claim("P1", "next", "same").d.coindprize, 0) << "paid once";
  auto pool = OpenDatabase(settings_.db, 1);
  auto conn = pool->acquire();
  // Every repeat reports 500, so the replies cannot show a double payment; the single ledger row
  // does.
  EXPECT_EQ(conn->run("SELECT COUNT(*) FROM prize_ledger").rows.at(0).at(0).asInt(), 1);
}

TEST_P(PrizeClaimTest, ANodeDyingMidRequestLeavesThePrizeOwedForTheSameClaim) {
  Start();
  FillBoard(1);
  NextRacePeriod();
  service_->leaderboard().rollover();
  int faults = 0;
  service_->leaderboard().getprize_fault = [&] {
    ++faults;
    throw std::runtime_error("simulated crash");
  };
  KelvoResponseVXUser dead = Claim("P1", "k1");
  EXPECT_EQ(faults, 1);
  EXPECT_NE(dead.c, 1) << "no reply that a client could credit";
  EXPECT_EQ(dead.d.coindprize, 0);
  service_->leaderboard().getprize_fault = nullptr;
  Restart();
  // The full 500 under the same id shows that the failed request left neither a payment nor an
  // empty binding for k1.
  EXPECT_EQ(Claim("P1", "k1").d.coindprize, 500) << "nothing of the dead request stayed";
  EXPECT_EQ(Claim("P1", "k1").d.coindprize, 500);
  EXPECT_EQ(Claim("P1", "k2", "k1").d.coindprize, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, PrizeClaimTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace kelvo::service::testing
