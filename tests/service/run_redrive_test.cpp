// [Service][Redrive] Posted runs proven by driving them again from their touches: the game's
// own runs stand, on every circuit, through the real client to a real service; runs forged
// from a real one (replayed faster, another run's touches, one touch moved, samples moved,
// another car) are refused for what they are. The worker is the real kelvo-redrive.
#include <gtest/gtest.h>

#include <algorithm>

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

RunVerifier Verifier() { return RunVerifier({KELVO_REDRIVE_PROGRAM, 2, 8, 60}); }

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
// drives every post again: accepted; the same run without its touches is refused with the
// update message. (Every circuit is driven again in content_circuits_tests.)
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
}

INSTANTIATE_TEST_SUITE_P(Backends, RedriveBackends,
                         ::testing::Values(testing::Backend::Sqlite, testing::Backend::Postgres), testing::BackendName);

}  // namespace
}  // namespace kelvo::service
