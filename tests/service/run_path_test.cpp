// [Service][RunCheck] Posted runs checked against the circuit's geometry: real runs the
// game records are accepted through the real client, and runs with one fault each, made
// from a real recorded run, are refused for that fault.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "data/run_codec.h"
#include "engine/core/input.h"
#include "online/kelvo_network_manager.h"
#include "race/race.h"
#include "service/leaderboard.h"
#include "service/run_check.h"
#include "service/run_geometry.h"
#include "service/service.h"
#include "service/track_files.h"
#include "tests/service/game_service.h"
#include "tests/service/service_fixture.h"
#include "tests/support/headless_game.h"

namespace kelvo::service {
namespace {

constexpr int32_t kCircuit = 1;

struct Recorded {
  kelvo::Run run;
  int32_t score_ms = 0;
  bool finished = false;
};

// Drives a circuit headless with the autopilot; `noise` flips the pilot's touch on that share
// of frames (a clumsy finger), seeded; `skill` is the pilot's driving skill.
// `post`, when set, runs in the game once the run is recorded (the real client posts it).
using Post = std::function<void(test_support::HeadlessGame&, const Recorded&)>;
Recorded Drive(double noise = 0, uint32_t seed = 1, const Post& post = nullptr, int32_t circuit = kCircuit,
               float skill = 1.0f) {
  Recorded out;
  test_support::HeadlessGame game("runcheck", {.autopilot = true, .pilotSkill = skill, .pilotSeed = seed});
  if (!game.Boot("Levels/Circuit" + std::to_string(circuit))) return out;
  std::mt19937 rng(seed);
  std::bernoulli_distribution flip(noise);
  for (int frame = 0; frame < 60 * 150 && !game.pilot->reported(); ++frame) {
    // Against the pilot's wish for this frame: the key it holds is let go, or pressed.
    if (noise > 0 && flip(rng)) Input::InjectKey(KeyCode::Space, !game.pilot->lastDecision().hold);
    game.Frames(1);
  }
  // The game records on for about two seconds past the finish before its result panel
  // posts the run.
  game.Frames(150);
  GameManager* gm = test_support::HeadlessGame::race();
  if (!gm || !gm->recordList) return out;
  out.finished = game.pilot->report().finished;
  out.run = *gm->recordList;
  out.score_ms = static_cast<int32_t>(gm->time * 1000.0f);
  if (post) post(game, out);
  return out;
}

const Recorded& RealRun() {
  static const Recorded run = Drive();
  return run;
}

const CircuitGeometry& Geometry() {
  static const CircuitGeometry g = [] {
    std::vector<std::string> missing;
    std::string where;
    auto all = LoadCircuits("", {kCircuit}, missing, where);
    EXPECT_TRUE(missing.empty()) << missing.front();
    return all.count(kCircuit) ? all.at(kCircuit) : CircuitGeometry{};
  }();
  return g;
}

// The index of the first sample after `fraction` of the run's time.
size_t At(const kelvo::Run& run, double fraction) {
  const float t = run.back().time * static_cast<float>(fraction);
  size_t i = 0;
  while (i + 1 < run.size() && run[i].time < t) ++i;
  return i;
}

TEST(RunCheck, RealRunsOfTheAutopilotAndOfAClumsyFingerPass) {
  const Recorded& real = RealRun();
  ASSERT_TRUE(real.finished);
  ASSERT_GT(real.run.size(), 100u);
  EXPECT_EQ(CheckRunPath(real.run, real.score_ms, Geometry()), RunProblem::None);
  int finished = 0;
  for (uint32_t seed : {2u, 3u, 4u, 5u}) {
    Recorded clumsy = Drive(0.08, seed);
    if (!clumsy.finished) continue;
    ++finished;
    EXPECT_EQ(CheckRunPath(clumsy.run, clumsy.score_ms, Geometry()), RunProblem::None)
        << "seed " << seed << ", " << clumsy.score_ms << " ms";
  }
  EXPECT_GE(finished, 1) << "no clumsy run finished";
}

// Every circuit of the rotation, driven by the autopilot at several skills: each recorded run
// that finishes passes the check against that circuit's own geometry.
struct CircuitSkill {
  int32_t circuit;
  float skill;
};
class RunCheckCircuits : public ::testing::TestWithParam<CircuitSkill> {};

TEST_P(RunCheckCircuits, TheGamesRunsPassOnEveryCircuitAtEverySkill) {
  const CircuitSkill& c = GetParam();
  std::vector<std::string> missing;
  std::string where;
  auto geometry = LoadCircuits("", {c.circuit}, missing, where);
  ASSERT_EQ(geometry.count(c.circuit), 1u) << (missing.empty() ? "" : missing.front());
  Recorded run = Drive(0, 7, nullptr, c.circuit, c.skill);
  ASSERT_TRUE(run.finished) << "Circuit" << c.circuit << " at skill " << c.skill;
  EXPECT_EQ(CheckRunPath(run.run, run.score_ms, geometry.at(c.circuit)), RunProblem::None)
      << "Circuit" << c.circuit << " at skill " << c.skill << ": " << run.score_ms << " ms";
}

std::vector<CircuitSkill> CircuitSkills() {
  std::vector<CircuitSkill> out;
  for (int32_t id = 0; id < 10; ++id)
    for (float skill : {1.0f, 0.6f, 0.2f}) out.push_back({id, skill});
  return out;
}
INSTANTIATE_TEST_SUITE_P(Rotation, RunCheckCircuits, ::testing::ValuesIn(CircuitSkills()),
                         [](const ::testing::TestParamInfo<CircuitSkill>& info) {
                           return "Circuit" + std::to_string(info.param.circuit) + "_skill" +
                                  std::to_string(static_cast<int>(info.param.skill * 100));
                         });

TEST(RunCheck, EachFaultOfARealRunIsRefusedForThatFault) {
  const Recorded& real = RealRun();
  ASSERT_TRUE(real.finished);
  const kelvo::Run& base = real.run;
  const size_t mid = At(base, 0.4);
  struct Case {
    const char* what;
    std::function<void(kelvo::Run&, int32_t&)> fault;
    RunProblem problem;
  };
  const std::vector<Case> cases = {
      {"a sample 10 km away", [&](kelvo::Run& r, int32_t&) { r[mid].positionX += 10000; }, RunProblem::OffCourse},
      {"positions of 3e38", [&](kelvo::Run& r, int32_t&) { r[mid].positionY = 3e38f; }, RunProblem::OffCourse},
      {"a jump ahead along the road between two samples",
       [&](kelvo::Run& r, int32_t&) {
         for (size_t i = mid; i < mid + 3; ++i) {
           r[i].positionX = base[i + 40].positionX;
           r[i].positionY = base[i + 40].positionY;
           r[i].positionZ = base[i + 40].positionZ;
         }
       },
       RunProblem::TooFast},
      {"a straight line at 10,000 km/h",
       [&](kelvo::Run& r, int32_t&) {
         // Square across the start's heading, away from the lap (which turns right): off
         // the road from the first sample on, whatever the circuit's shape.
         for (size_t i = 1; i < r.size(); ++i) {
           r[i].positionX = r[0].positionX - 2778.0f * r[i].time;
           r[i].positionZ = r[0].positionZ;
         }
       },
       RunProblem::OffCourse},
      {"negative times", [&](kelvo::Run& r, int32_t&) { for (auto& s : r) s.time -= 5.0f; }, RunProblem::SampleSpacing},
      {"two samples, 0 s and 52 s",
       [&](kelvo::Run& r, int32_t& score) {
         r = {base.front(), base.back()};
         r[0].time = 0;
         r[1].time = 52;
         score = 50000;
       },
       RunProblem::SampleSpacing},
      {"samples closer than the recording interval",
       [&](kelvo::Run& r, int32_t&) {
         CircuitRecordData extra = r[mid];
         extra.time += 0.01f;
         r.insert(r.begin() + static_cast<long>(mid) + 1, extra);
       },
       RunProblem::SampleSpacing},
      {"a gap longer than the longest frame",
       [&](kelvo::Run& r, int32_t&) { r.erase(r.begin() + static_cast<long>(mid), r.begin() + static_cast<long>(mid) + 8); },
       RunProblem::SampleSpacing},
      {"a rotation twice unit length",
       [&](kelvo::Run& r, int32_t&) {
         r[mid].rotationX *= 2;
         r[mid].rotationY *= 2;
         r[mid].rotationZ *= 2;
         r[mid].rotationW *= 2;
       },
       RunProblem::NotUnitRotation},
      {"an all-zero rotation",
       [&](kelvo::Run& r, int32_t&) { r[mid].rotationX = r[mid].rotationY = r[mid].rotationZ = r[mid].rotationW = 0; },
       RunProblem::NotUnitRotation},
      {"one lap only",
       [&](kelvo::Run& r, int32_t& score) {
         r.resize(At(base, 0.6));
         score = static_cast<int32_t>(r.back().time * 1000) - 100;
       },
       RunProblem::LapsIncomplete},
      {"a score of 1 ms", [&](kelvo::Run&, int32_t& score) { score = 1; }, RunProblem::ScoreMismatch},
      {"a score a second early", [&](kelvo::Run&, int32_t& score) { score -= 1000; }, RunProblem::ScoreMismatch},
  };
  for (const Case& c : cases) {
    kelvo::Run run = base;
    int32_t score = real.score_ms;
    c.fault(run, score);
    EXPECT_EQ(CheckRunPath(run, score, Geometry()), c.problem) << c.what;
  }
}

TEST(RunCheck, ARespawnIsAJumpBackToACheckpoint) {
  const Recorded& real = RealRun();
  ASSERT_TRUE(real.finished);
  const CircuitGeometry& g = Geometry();
  ASSERT_GE(g.respawns.size(), 2u);
  // Put the car back at the start a few samples into the race, then let the real run go
  // on from there as if it had driven from the start again: a respawn, not a teleport.
  kelvo::Run run = real.run;
  const size_t at = At(run, 0.3);
  kelvo::Run respawned(run.begin(), run.begin() + static_cast<long>(at));
  const float shift = run[at].time;
  for (size_t i = 0; i < run.size(); ++i) {
    CircuitRecordData s = run[i];
    s.time += shift;
    respawned.push_back(s);
  }
  EXPECT_EQ(CheckRunPath(respawned, real.score_ms + static_cast<int32_t>(shift * 1000), g), RunProblem::None);
}

// The game posts its own runs through its real client to a service with the path check on.
TEST(RunCheck, TheGamesOwnPostsAreAcceptedThroughItsClient) {
  ServiceSettings settings;
  settings.circuits = {kCircuit};
  testing::ServiceForTheGame live(settings, "runcheck-service");
  Service& service = live.service();
  ASSERT_EQ(service.leaderboard().circuitGeometry().count(kCircuit), 1u);
  auto exchange = [](test_support::HeadlessGame& game, const testing::Send& send) {
    return testing::ExchangeThroughGame(game, send, 600);
  };
  int posted = 0;
  for (uint32_t seed : {1u, 7u}) {
    const std::string name = "Runner" + std::to_string(seed);
    Drive(seed == 1 ? 0.0 : 0.08, seed, [&](test_support::HeadlessGame& game, const Recorded& run) {
      ASSERT_TRUE(run.finished) << name;
      KelvoResponse reg = exchange(game, [&](KelvoNetworkManager& net, auto cb) { net.postUser(name, cb); });
      ASSERT_EQ(reg.c, 1) << reg.m;
      KelvoResponse post = exchange(game, [&](KelvoNetworkManager& net, auto cb) {
        net.postScore(name, kCircuit, run.score_ms, 0, 0, run.run, cb);
      });
      EXPECT_EQ(post.c, 1) << name << ": " << post.m;
      if (post.c == 1) ++posted;
    });
  }
  EXPECT_EQ(posted, 2);
  EXPECT_EQ(service.leaderboard().runsRefused(RunProblem::LapsIncomplete), 0u);
}

}  // namespace
}  // namespace kelvo::service
