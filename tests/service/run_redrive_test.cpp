// [Service][Redrive] Posted runs proven by driving them again from their touches: the game's
// own runs stand, on every circuit, through the real client to a real service; runs forged
// from a real one (replayed faster, another run's touches, one touch moved, samples moved,
// another car) are refused for what they are. The worker is the real kelvo-redrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "data/data_manager.h"
#include "data/run_codec.h"
#include "data/touch_timeline.h"
#include "hud/ui_manager_circuit.h"
#include "online/kelvo_network_manager.h"
#include "race/race.h"
#include "service/leaderboard.h"
#include "service/run_verify.h"
#include "service/service.h"
#include "tests/service/game_service.h"
#include "tests/service/service_fixture.h"
#include "tests/service/child_node.h"
#include "tests/support/headless_game.h"

namespace kelvo::service {
namespace {

constexpr int32_t kCircuit = 2;

struct Raced {
  bool finished = false;
  kelvo::Run run;       // as the game posts it (recorded on past the finish)
  int32_t scoreMs = 0;  // as the circuit interface posts it
  kelvo::TouchTimeline touches;
};

using Post = std::function<void(test_support::HeadlessGame&, const Raced&)>;

// The autopilot races `circuit` in car `car`; the result as the game would post it.
Raced Race(int32_t circuit, float skill, uint32_t seed, int32_t car = 0, const Post& post = nullptr) {
  Raced out;
  test_support::HeadlessGame game("redrive-service", {.autopilot = true, .pilotSkill = skill, .pilotSeed = seed});
  if (!game.Boot("Levels/Circuit" + std::to_string(circuit))) return out;
  test_support::HeadlessGame::data()->playerData.selectedCar = car;
  for (int frame = 0; frame < 60 * 150 && !game.pilot->reported(); ++frame) game.Frames(1);
  game.Frames(150);  // the game records on past the finish until its result panel posts
  GameManager* gm = test_support::HeadlessGame::race();
  if (!gm || !gm->recordList) return out;
  out.finished = game.pilot->report().finished;
  out.run = *gm->recordList;
  out.scoreMs = UiManagerCircuit::Milliseconds(gm->time);
  out.touches = gm->touchTimeline;
  out.touches.simulationVersion = kelvo::kSimulationVersion;
  out.touches.circuit = circuit;
  out.touches.car = car;
  out.touches.color = 0;
  if (post) post(game, out);
  return out;
}

RunVerifier Verifier() { return RunVerifier({KELVO_REDRIVE_PROGRAM, 60}); }

TEST(Redrive, ForgedRunsAreRefusedForWhatTheyAre) {
  const Raced real = Race(2, 1.0f, 0);
  ASSERT_TRUE(real.finished);
  const Raced other = Race(2, 0.4f, 7);
  ASSERT_TRUE(other.finished);
  ASSERT_NE(other.scoreMs, real.scoreMs);
  RunVerifier verifier = Verifier();
  EXPECT_EQ(verifier.Verify(2, 0, 0, real.scoreMs, real.run, real.touches), RunProblem::None) << "the real run";

  struct Forged {
    std::string what;
    std::function<void(Raced&, int32_t& car)> forge;
    std::vector<RunProblem> refusals;  // any of these
  };
  const std::vector<RunProblem> driven = {RunProblem::NotDriven, RunProblem::TimeNotDriven,
                                          RunProblem::SamplesNotDriven};
  std::vector<Forged> table;
  for (double k : {1.05, 1.5, 2.0}) {
    // The run's clock and its touches' steps both scaled: a consistent forgery.
    table.push_back({"replayed " + std::to_string(k) + "x faster", [k](Raced& r, int32_t&) {
                       for (auto& s : r.run) s.time = static_cast<float>(s.time / k);
                       r.scoreMs = static_cast<int32_t>(r.scoreMs / k);
                       for (auto& e : r.touches.events) e.step = static_cast<uint32_t>(e.step / k);
                       r.touches.steps = static_cast<uint32_t>(r.touches.steps / k) + 1;
                     }, driven});
  }
  table.push_back({"the time of another run's touches", [&](Raced& r, int32_t&) { r.touches = other.touches; }, driven});
  table.push_back({"one touch moved by a step", [](Raced& r, int32_t&) {
                     r.touches.events[r.touches.events.size() / 2].step += 1;
                   }, driven});
  table.push_back({"a sample moved 2 m off the driven line", [](Raced& r, int32_t&) {
                     r.run[r.run.size() / 2].positionX += 2.0f;
                   }, {RunProblem::SamplesNotDriven}});
  table.push_back({"posted in another car than the touches'", [](Raced&, int32_t& car) { car = 3; },
                   {RunProblem::TimelineMismatch}});
  table.push_back({"touches claiming another car than the race's", [](Raced& r, int32_t& car) {
                     r.touches.car = car = 3;
                   }, driven});
  table.push_back({"a simulation the service does not run", [](Raced& r, int32_t&) { r.touches.simulationVersion += 1; },
                   {RunProblem::OtherSimulation}});
  for (const Forged& f : table) {
    SCOPED_TRACE(f.what);
    Raced forged = real;
    int32_t car = 0;
    f.forge(forged, car);
    const RunProblem got = verifier.Verify(2, car, 0, forged.scoreMs, forged.run, forged.touches);
    EXPECT_NE(std::find(f.refusals.begin(), f.refusals.end(), got), f.refusals.end())
        << "refused as " << RunProblemLabel(got);
  }
  EXPECT_GT(verifier.verified(), 0);
}

// The autopilot at two skills, posted through the game's own client to a service that
// drives every post again: accepted for checking, then on the board once its verifiers
// drove them; the same run without its touches is refused with the update message. (Every
// circuit is driven again in content_circuits_tests.)
class RedriveBackends : public ::testing::TestWithParam<testing::Backend> {};

TEST_P(RedriveBackends, TheGamesOwnRunsAreAcceptedThroughTheClient) {
  ServiceSettings settings;
  testing::ScratchPostgres pg;
  std::string db;  // SQLite in a scratch folder
  if (GetParam() == testing::Backend::Postgres) {
    if (pg.url().empty()) GTEST_SKIP() << "PostgreSQL NOT TESTED: " << pg.why;
    db = pg.url();
  }
  settings.run_check = "redrive";
  settings.redrive_program = KELVO_REDRIVE_PROGRAM;
  settings.circuits = {kCircuit};
  testing::ServiceForTheGame live(settings, "redrive-service", db);
  Service& service = live.service();
  ASSERT_NE(service.leaderboard().verifier(), nullptr);
  auto exchange = [](test_support::HeadlessGame& game, const testing::Send& send) {
    return testing::ExchangeThroughGame(game, send);
  };
  const int32_t circuit = kCircuit;
  int accepted = 0;
  for (float skill : {1.0f, 0.4f}) {
    const std::string name = "Redriver" + std::to_string(static_cast<int>(skill * 10));
    Race(circuit, skill, 7, 0, [&](test_support::HeadlessGame& game, const Raced& run) {
      ASSERT_TRUE(run.finished) << name;
      KelvoResponse reg = exchange(game, [&](KelvoNetworkManager& net, auto cb) { net.postUser(name, cb); });
      ASSERT_EQ(reg.c, 1) << reg.m;
      KelvoResponse bare = exchange(game, [&](KelvoNetworkManager& net, auto cb) {
        net.postScore(name, circuit, run.scoreMs, 0, 0, run.run, cb);
      });
      EXPECT_EQ(bare.c, 0);
      EXPECT_EQ(bare.m, RunProblemMessage(RunProblem::NoTimeline));
      KelvoResponse post = exchange(game, [&](KelvoNetworkManager& net, auto cb) {
        net.postScore(name, circuit, run.scoreMs, 0, 0, run.run, cb, EncodeTouchTimeline(run.touches));
      });
      EXPECT_EQ(post.c, 1) << name << ": " << post.m;
      if (post.c == 1) ++accepted;
    });
  }
  EXPECT_EQ(accepted, 2);
  EXPECT_EQ(service.leaderboard().runsRefused(RunProblem::NoTimeline), 2u);
  // Accepted for checking; the service's own verifiers drive them and they reach the board.
  size_t rows = 0;
  for (int i = 0; i < 200 && rows < 2; ++i) {
    KelvoResponseVXScore board;
    DecodeResponse(service.leaderboard().handle("getlocaltable", "version=34&name=x", "127.0.0.1", "t").body, board);
    rows = board.d.size();
    if (rows < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(rows, 2u) << "both runs checked and on the board";
}

INSTANTIATE_TEST_SUITE_P(Backends, RedriveBackends,
                         ::testing::Values(testing::Backend::Sqlite, testing::Backend::Postgres), testing::BackendName);

// Runs checked off the request path: a post is stored as pending and answered at once, a
// verifier (called here by the test, as a node's verifier loop would) moves it onto the board
// or refuses it; a period's prizes wait for its checks. The runs are the game's own, raced
// once per test process.
struct RealRuns {
  Raced fast, slow;
};
const RealRuns& Runs() {
  static const RealRuns runs{Race(kCircuit, 1.0f, 0), Race(kCircuit, 0.4f, 7)};
  return runs;
}
// `real` replayed 1.5x faster (clock, score and touches scaled alike), every other sample
// kept so that the spacing stays a race's: a forgery the path checks let pass.
Raced Faster(Raced r) {
  kelvo::Run kept;
  for (size_t i = 0; i < r.run.size(); i += 2) kept.push_back(r.run[i]);
  r.run = std::move(kept);
  for (auto& s : r.run) s.time = static_cast<float>(s.time / 1.5);
  r.scoreMs = static_cast<int32_t>(r.scoreMs / 1.5);
  for (auto& e : r.touches.events) e.step = static_cast<uint32_t>(e.step / 1.5);
  r.touches.steps = static_cast<uint32_t>(r.touches.steps / 1.5) + 1;
  return r;
}

class PendingRuns : public testing::ServiceTest {
 protected:
  void SetUp() override {
    testing::ServiceTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(Runs().fast.finished && Runs().slow.finished);
    settings_.run_check = "redrive";
    settings_.redrive_program = KELVO_REDRIVE_PROGRAM;
    settings_.redrive_workers = 0;  // the test is the verifier
    settings_.circuits = {kCircuit};
  }
  static testing::Fields PostFields(const Raced& r) {
    return {{"circuit", std::to_string(kCircuit)}, {"score", std::to_string(r.scoreMs)}, {"car", "0"},
            {"colors", "0"}, {"record", EncodeRunBase64(r.run)}};
  }
  KelvoResponse Post(const std::string& name, const Raced& r) {
    testing::Fields f = PostFields(r);
    f.insert(f.begin(), {"name", name});
    f.push_back({"token", tokens_[name]});
    f.push_back({"touches", EncodeTouchTimeline(r.touches)});
    return Simple("postscore", f);
  }
  void ExpectPending(const KelvoResponse& r, const std::string& who) {
    EXPECT_EQ(r.c, 1) << who << ": " << r.m;
    EXPECT_EQ(r.d, vx::kReplyPending) << who;
    EXPECT_EQ(r.m, "Received, being checked.") << who;
  }
  bool Check() { return service_->leaderboard().checkPendingRun(); }
  std::vector<std::pair<std::string, int32_t>> Board() {
    std::vector<std::pair<std::string, int32_t>> out;
    for (const VXScore& s : testing::ServiceTest::Board("getlocaltable", {{"name", "nobody"}}).d)
      out.emplace_back(s.name, s.score);
    return out;
  }
  int64_t Metric(const std::string& line) {
    const std::string text = MetricsText();
    const size_t at = text.find("\n" + line + " ");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + line.size() + 2);
  }
};

TEST_P(PendingRuns, APostIsAnsweredAtOnceAndEntersTheBoardOnlyOnceItsRunIsDriven) {
  Start();
  Register("Bob");
  const Raced& slow = Runs().slow;
  const Raced& fast = Runs().fast;
  ExpectPending(Post("Bob", slow), "a real run");
  EXPECT_TRUE(Board().empty()) << "not on the board before its check";
  EXPECT_EQ(Simple("getrecord", {{"name", "Bob"}}).c, 0) << "never an opponent's ghost before its check";
  EXPECT_EQ(User("getuserinfo", {{"name", "Bob"}}).d.racescore, 0);
  ExpectPending(Post("Bob", fast), "a better one while the first waits");

  using Rows = std::vector<std::pair<std::string, int32_t>>;
  ASSERT_TRUE(Check());
  EXPECT_EQ(Board(), (Rows{{"Bob", slow.scoreMs}}));
  EXPECT_EQ(Simple("getrecord", {{"name", "Bob"}}).c, 1);
  EXPECT_EQ(Metric("kelvo_run_checks_waiting"), 2) << "as the verifier counted before its check";
  ASSERT_TRUE(Check());
  EXPECT_FALSE(Check()) << "nothing else waits";
  EXPECT_EQ(Board(), (Rows{{"Bob", fast.scoreMs}}));
  EXPECT_EQ(Metric("kelvo_run_checks_total"), 2);

  // A forged run (the real fast one replayed faster) is accepted for checking, then refused
  // off the request path: the earlier best stays, the reason is counted and listed.
  const Raced forged = Faster(fast);
  ExpectPending(Post("Bob", forged), "a forged run");
  ASSERT_TRUE(Check());
  EXPECT_EQ(Board(), (Rows{{"Bob", fast.scoreMs}}));
  const int64_t refused = Metric("kelvo_runs_refused_total{reason=\"time_not_driven\"}") +
                          Metric("kelvo_runs_refused_total{reason=\"samples_not_driven\"}") +
                          Metric("kelvo_runs_refused_total{reason=\"not_driven\"}");
  EXPECT_EQ(refused, 1);
  EXPECT_NE(service_->leaderboard().adminRefusedRuns(3600).find(" Bob "), std::string::npos)
      << service_->leaderboard().adminRefusedRuns(3600);

  // What the post itself shows is refused at once, as before.
  EXPECT_EQ(PostScore("Bob", fast.scoreMs - 1, EncodeRunBase64(fast.run), kCircuit, 0, 0).m,
            RunProblemMessage(RunProblem::NoTimeline));
  Raced other_version = forged;
  other_version.touches.simulationVersion += 1;
  EXPECT_EQ(Post("Bob", other_version).m, RunProblemMessage(RunProblem::OtherSimulation));
  EXPECT_FALSE(Check());
}

// Verifiers of several nodes (here two threads of one) take different runs: each run is
// checked once, and every one reaches the board.
TEST_P(PendingRuns, VerifiersAtOnceTakeDifferentRuns) {
  Start();
  const std::vector<std::string> names = {"Ann", "Bob", "Cat", "Dan", "Eve", "Fay"};
  for (const std::string& name : names) {
    Register(name);
    ExpectPending(Post(name, name.size() % 2 ? Runs().fast : Runs().slow), name);
  }
  std::atomic<int> checked{0};
  std::vector<std::thread> verifiers;
  for (int i = 0; i < 2; ++i)
    verifiers.emplace_back([&] {
      while (Check()) ++checked;
    });
  for (std::thread& t : verifiers) t.join();
  EXPECT_EQ(checked.load(), static_cast<int>(names.size()));
  EXPECT_EQ(Metric("kelvo_run_checks_total"), static_cast<int64_t>(names.size())) << "no run driven twice";
  EXPECT_EQ(Board().size(), names.size());
}

// A run accepted by a node that was killed (-9) before any verifier drove it is in the
// database: the verifier loop of the node started after the kill drives it, and it reaches
// the board.
TEST_P(PendingRuns, ARunAcceptedByANodeKilledBeforeItsCheckIsCheckedByTheNextNode) {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  clock_.set(now);  // the killed node runs on the real clock
  Start();
  Register("Kim");
  const test_support::TempDataDir scratch("kelvo-kill");
  nlohmann::json config = {{"listen", "127.0.0.1:0"}, {"admin_listen", "127.0.0.1:0"}, {"plain_http", true},
                           {"db", settings_.db},      {"run_check", "redrive"},           {"redrive_workers", 0},
                           {"redrive_program", KELVO_REDRIVE_PROGRAM},                     {"circuits", {kCircuit}},
                           {"rollover_check_s", 0},   {"log_level", "info"}};
  testing::ChildNode killed(scratch.path(), "node", config);
  ASSERT_TRUE(killed.start()) << killed.log();
  const int port = killed.port();
  testing::Fields f = PostFields(Runs().fast);
  f.insert(f.begin(), {{"version", "34"}, {"name", "Kim"}});
  f.push_back({"token", tokens_["Kim"]});
  f.push_back({"touches", EncodeTouchTimeline(Runs().fast.touches)});
  httplib::Client node("127.0.0.1", port);
  auto res = node.Post((std::string(kServicePath) + "?req=postscore").c_str(), testing::FormEncode(f),
                       "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  KelvoResponse accepted;
  ASSERT_TRUE(DecodeResponse(res->body, accepted)) << res->body;
  ExpectPending(accepted, "the killed node's reply");
  killed.stop(SIGKILL);

  EXPECT_TRUE(Board().empty());
  // The next node's own verifier (its background loop) finds the run in the database.
  settings_.redrive_workers = 1;
  Restart();
  using Rows = std::vector<std::pair<std::string, int32_t>>;
  Rows board;
  for (int i = 0; i < 200 && board.empty(); ++i) {
    board = Board();
    if (board.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(board, (Rows{{"Kim", Runs().fast.scoreMs}})) << "the acknowledged run was checked after the kill";
}

// A period's prizes wait for its runs' checks and go to checked runs only, once; a run
// still unchecked at the deadline is refused as late and paid nothing.
TEST_P(PendingRuns, APeriodsPrizesWaitForItsChecksAndGoOnlyToCheckedRunsOnce) {
  settings_.redrive_deadline_s = 600;
  Start();
  for (const char* name : {"Ann", "Bob", "Cat"}) Register(name);
  ExpectPending(Post("Bob", Runs().slow), "Bob");
  ASSERT_TRUE(Check());
  ExpectPending(Post("Ann", Runs().fast), "Ann");
  ExpectPending(Post("Cat", Faster(Runs().fast)), "Cat's forged run");
  NextRacePeriod();  // the period ends with two runs unchecked: it is held
  auto prize = [&](const std::string& name) { return User("getprize", {{"name", name}, {"token", tokens_[name]}}).d; };
  EXPECT_EQ(prize("Bob").coindprize, 0) << "nothing is settled while runs wait";
  ASSERT_TRUE(Check());
  ASSERT_TRUE(Check());
  EndPeriods();
  const VXUser ann = prize("Ann");
  EXPECT_EQ(ann.coindprize, settings_.race_prizes[0].coin1) << "Ann's checked run is first";
  EXPECT_EQ(ann.lastdrank, 1);
  EXPECT_EQ(prize("Bob").coindprize, settings_.race_prizes[1].coin1) << "Bob second";
  EXPECT_EQ(prize("Cat").coindprize, 0) << "the forged run is paid nothing";
  EndPeriods();
  EXPECT_EQ(prize("Ann").coindprize, 0) << "paid once";

  // The next period: a run that no verifier checks before the deadline comes too late.
  ExpectPending(Post("Cat", Runs().slow), "Cat's real run");
  Calendar cal(settings_);
  clock_.set(cal.raceEnd(cal.raceIndex(clock_.nowSeconds())) + settings_.redrive_deadline_s - 10);
  EndPeriods();
  EXPECT_EQ(prize("Cat").coindprize, 0) << "held within the deadline";
  clock_.set(clock_.nowSeconds() + 20);
  EndPeriods();
  EXPECT_FALSE(Check()) << "the late run left the queue";
  EXPECT_EQ(prize("Cat").coindprize, 0) << "never paid";
  EXPECT_EQ(Metric("kelvo_runs_refused_total{reason=\"check_late\"}"), 1);
}

// An operator's close of the running period waits for the runs being checked (here: none
// checks them, so the deadline), then settles it without them.
TEST_P(PendingRuns, AnOperatorsCloseSettlesOnlyCheckedRuns) {
  settings_.redrive_deadline_s = 0;
  Start();
  for (const char* name : {"Ann", "Bob"}) Register(name);
  ExpectPending(Post("Bob", Runs().slow), "Bob");
  ASSERT_TRUE(Check());
  ExpectPending(Post("Ann", Runs().fast), "Ann");
  std::string out;
  ASSERT_TRUE(service_->leaderboard().adminClosePeriod(false, "test", out));
  EXPECT_NE(out.find("1 unchecked runs"), std::string::npos) << out;
  EXPECT_EQ(User("getprize", {{"name", "Bob"}, {"token", tokens_["Bob"]}}).d.coindprize,
            settings_.race_prizes[0].coin1);
  EXPECT_EQ(User("getprize", {{"name", "Ann"}, {"token", tokens_["Ann"]}}).d.coindprize, 0);
  EXPECT_FALSE(Check());
}

INSTANTIATE_TEST_SUITE_P(Backends, PendingRuns,
                         ::testing::Values(testing::Backend::Sqlite, testing::Backend::Postgres), testing::BackendName);

}  // namespace
}  // namespace kelvo::service
