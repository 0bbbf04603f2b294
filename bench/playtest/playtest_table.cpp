// playtest_table [--cars] [--checkpoints] [--car-times] [--tries N] [--phases N] [LevelN ...]
//   Per level: the autopilot, the three hands without timing and the reacting hand (N seeded
//   tries, default 20) in the starter car, judged by the result screen's time star; with
//   --cars every car on the autopilot's line; with --checkpoints every car from rest at
//   every checkpoint; with --phases N ground-hold's first touch comes at N frames after the
//   car settles, i.e. at every physics step phase for N >= 6 (a player cannot choose it), and
//   its cell shows the best time and how many phases earn the time star (hold and air-release
//   touch from the first frame, so the game alone sets their phase); --car-times only the race
//   time of every car on the autopilot's line (and each car's gain on the starter car in %);
//   --jumps [LevelN ...] every jump with the flip hand (which jumps give a flip and a boost);
//   --flip-window LevelN the flip hand's release late by 0-400 ms on the level's big jump.
//   Markdown on stdout.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "content/cars/cars.h"
#include "tests/support/race_runs.h"

using namespace test_support;

namespace {

std::string Cell(const RaceRun& r) {
  char buf[96];
  if (!r.report.finished)
    std::snprintf(buf, sizeof buf, "DNF (%.1f s, %d resp)", double(r.report.time), r.respawns);
  else
    std::snprintf(buf, sizeof buf, "%.1f%s%s", double(r.lastTime), r.timeStar() ? " *" : "",
                  r.respawns ? (" r" + std::to_string(r.respawns)).c_str() : "");
  return buf;
}

// A table's header: the leading columns, then one column per car.
void CarHeader(const char* leading, int leadingColumns) {
  std::printf("%s", leading);
  for (const auto& d : content::CarDesigns()) std::printf(" %s |", d.name.c_str());
  std::printf("\n|");
  for (size_t i = 0; i < size_t(leadingColumns) + content::CarDesigns().size(); ++i) std::printf("---|");
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  bool cars = false, checkpoints = false, carTimes = false;
  int tries = 20, phases = 1;
  std::vector<std::string> levels;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--cars") cars = true;
    else if (a == "--checkpoints") checkpoints = true;
    else if (a == "--car-times") carTimes = true;
    else if (a == "--tries" && i + 1 < argc) tries = std::atoi(argv[++i]);
    else if (a == "--phases" && i + 1 < argc) phases = std::max(1, std::atoi(argv[++i]));
    else if (a == "--runup") {
      // The run-up of every car: metres from rest to each speed.
      std::vector<float> speeds = {50, 75, 100, 110, 120, 130, 140, 145, 149};
      std::printf("| car | mass kg |");
      for (float v : speeds) std::printf(" %.0f km/h |", double(v));
      std::printf(" top |\n");
      for (int car = 0; car < content::kCarCount; ++car) {
        RunUpProfile p = MeasureRunUp(car, speeds);
        std::printf("| %s | %.0f |", content::CarDesigns()[size_t(car)].name.c_str(), double(p.mass));
        for (float d : p.distances) std::printf(" %.1f |", double(d));
        std::printf(" %.1f |\n", double(p.topSpeedKmh));
      }
      return 0;
    } else if (a == "--jumps") {
      // Every jump of every level (or of the levels named after it) with the flip hand at
      // reaction times 80, 140 and 200 ms: flight time, boost earned, landed on the wheels.
      std::vector<std::string> named;
      for (int j = i + 1; j < argc; ++j) named.push_back(argv[j]);
      if (named.empty()) named = LevelFileNames();
      std::printf("| level | jump | flight s | flip 80 ms | flip 140 ms | flip 200 ms |\n|---|---|---|---|---|---|\n");
      for (const std::string& level : named) {
        std::vector<RaceRun> runs;
        for (float ms : {80.0f, 140.0f, 200.0f})
          runs.push_back(RunRace({.scene = "Levels/" + level,
                                  .player = {.policy = autopilot::Policy::Flip, .reactionMin = ms / 1000, .reactionMax = ms / 1000}}));
        for (size_t f = 0; f < runs[0].flights.size(); ++f) {
          std::printf("| %s | %zu | %.2f |", level.c_str(), f + 1, double(runs[0].flights[f]));
          for (const RaceRun& r : runs) {
            if (f >= r.flights.size()) {
              std::printf(" - |");
              continue;
            }
            std::printf(" %s%s |", r.flightBoosts[f] > 0 ? "boost " : "", r.flightLanded[f] ? "landed" : "RESPAWN");
          }
          std::printf("\n");
        }
        std::fflush(stdout);
      }
      return 0;
    } else if (a == "--flip-window" && i + 1 < argc) {
      // --flip-window LEVEL: the flip hand's release late by 0 to 400 ms on the level's
      // longest flight: boost earned and whether it landed on its wheels.
      std::printf("| reaction ms | flight s | boost s | landed | pitch at touch-down | race s |\n|---|---|---|---|---|---|\n");
      for (int ms = 0; ms <= 400; ms += 20) {
        RaceRun r = RunRace({.scene = std::string("Levels/") + argv[i + 1],
                             .player = {.policy = autopilot::Policy::Flip, .reactionMin = ms / 1000.0f, .reactionMax = ms / 1000.0f}});
        size_t f = 0;
        for (size_t k = 0; k < r.flights.size(); ++k)
          if (r.flights[k] > r.flights[f]) f = k;
        if (r.flights.empty()) continue;
        std::printf("| %d | %.2f | %.1f | %s | %+.0f | %s |\n", ms, double(r.flights[f]), double(r.flightBoosts[f]),
                    r.flightLanded[f] ? "yes" : "no", double(r.flightMissDeg[f]), Cell(r).c_str());
      }
      return 0;
    } else if (a == "--one" && i + 5 < argc) {
      // --one LEVEL CAR CHECKPOINT POLICY SEED [SETTLE_FRAMES]: one run, its result line (for tracing).
      auto policy = autopilot::ParsePolicy(argv[i + 4]);
      RaceRun r = RunRace({.scene = std::string("Levels/") + argv[i + 1], .car = std::atoi(argv[i + 2]),
                           .player = {.policy = policy.value_or(autopilot::Policy::Autopilot),
                                      .seed = uint64_t(std::atoll(argv[i + 5]))},
                           .fromCheckpoint = std::atoi(argv[i + 3]),
                           .settleFrames = i + 6 < argc ? std::atoi(argv[i + 6]) : 10});
      std::printf("%s respawns=%d lastTime=%.1f star=%d flights=%zu longest=%.2f boost=%.1f rest=%d onroad=%d dist=%.1f\n",
                  r.report.ToJson().c_str(), r.respawns, double(r.lastTime), int(r.timeStar()), r.flights.size(),
                  double(r.longestFlight()), double(r.boostEarned), int(r.cameToRest), int(r.restOnRoad),
                  double(r.restDistance));
      for (size_t f = 0; f < r.flights.size(); ++f)
        std::printf("  flight %zu: %.2f s boost %.1f %s, pitch %+.0f\n", f + 1, double(r.flights[f]), double(r.flightBoosts[f]),
                    r.flightLanded[f] ? "landed" : "not clean", double(r.flightMissDeg[f]));
      return 0;
    }
    else levels.push_back(a);
  }
  if (levels.empty()) levels = LevelFileNames();
  if (carTimes) {
    CarHeader("| level | objective |", 2);
    for (const std::string& level : levels) {
      std::vector<RaceRun> runs;
      for (int car = 0; car < content::kCarCount; ++car)
        runs.push_back(RunRace({.scene = "Levels/" + level, .car = car, .player = {}}));
      std::printf("| %s | %.0f |", level.c_str(), double(runs[0].objective));
      const float starter = runs[0].report.time;
      for (const RaceRun& r : runs) {
        if (!r.report.finished || r.respawns) {
          std::printf(" %s |", Cell(r).c_str());
          continue;
        }
        std::printf(" %.3f (%+.1f %%)%s |", double(r.report.time), double(100 * (starter - r.report.time) / starter),
                    r.timeStar() ? "" : " no star");
      }
      std::printf("\n");
      std::fflush(stdout);
    }
    return 0;
  }
  using autopilot::Policy;
  std::printf("| level | objective | autopilot | flights (s) | hold | air-release | ground-hold | react median | react finished | react stars | flip median | flip boosts |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const std::string& level : levels) {
    const std::string scene = "Levels/" + level;
    RaceRun ap = RunRace({.scene = scene, .player = {.policy = Policy::Autopilot}});
    std::string flights;
    for (float f : ap.flights) {
      char b[16];
      std::snprintf(b, sizeof b, "%s%.2f", flights.empty() ? "" : " ", double(f));
      flights += b;
    }
    std::string cells[3];
    Policy blind[3] = {Policy::Hold, Policy::AirRelease, Policy::GroundHold};
    for (int k = 0; k < 3; ++k) {
      RaceRun best;
      int starred = 0;
      const int sweep = blind[k] == Policy::GroundHold ? phases : 1;
      for (int phase = 0; phase < sweep; ++phase) {
        RaceRun r = RunRace({.scene = scene, .player = {.policy = blind[k]}, .settleFrames = 10 + phase});
        if (r.timeStar()) ++starred;
        if (phase == 0 || (r.report.finished && (!best.report.finished || r.lastTime < best.lastTime))) best = r;
      }
      cells[k] = Cell(best);
      if (sweep > 1) cells[k] += " (" + std::to_string(starred) + "/" + std::to_string(sweep) + " phases *)";
    }
    std::vector<float> times;
    int finished = 0, stars = 0;
    for (int seed = 1; seed <= tries; ++seed) {
      RaceRun r = RunRace({.scene = scene, .player = {.policy = Policy::React, .seed = uint64_t(seed)}});
      if (r.report.finished) ++finished;
      if (r.timeStar()) ++stars;
      times.push_back(r.report.finished ? r.lastTime : 999.0f);
    }
    // The flip hand: its median time and the tries that landed a boost-earning flip.
    std::vector<float> flipTimes;
    int flipBoosts = 0;
    for (int seed = 1; seed <= tries; ++seed) {
      RaceRun r = RunRace({.scene = scene, .player = {.policy = Policy::Flip, .seed = uint64_t(seed)}});
      flipTimes.push_back(r.report.finished ? r.lastTime : 999.0f);
      bool landedBoost = false;
      for (size_t f = 0; f < r.flights.size(); ++f) landedBoost = landedBoost || (r.flightBoosts[f] > 0 && r.flightLanded[f]);
      if (landedBoost) ++flipBoosts;
    }
    std::printf("| %s | %.0f | %s (%.0f %%, boost %.0f s) | %s | %s | %s | %s | %.1f | %d/%d | %d/%d | %.1f | %d/%d |\n", level.c_str(),
                double(ap.objective), Cell(ap).c_str(), double(100 * ap.report.time / ap.objective),
                double(ap.boostEarned), flights.c_str(), cells[0].c_str(), cells[1].c_str(), cells[2].c_str(),
                double(Median(times)), finished, tries, stars, tries, double(Median(flipTimes)), flipBoosts, tries);
    std::fflush(stdout);
  }
  if (cars || checkpoints) {
    std::printf("\n");
    CarHeader("| level |", 1);
    for (const std::string& level : levels) {
      std::printf("| %s |", level.c_str());
      for (int car = 0; car < content::kCarCount; ++car) {
        RaceRun r = RunRace({.scene = "Levels/" + level, .car = car, .player = {}});
        std::string cell = Cell(r);
        char extra[64];
        std::snprintf(extra, sizeof extra, " (%.0f %%%s)", double(100 * r.report.time / r.objective),
                      r.restOnRoad ? "" : ", off road after finish");
        cell += extra;
        if (checkpoints) {
          for (int cp = 0; cp < r.report.checkpointsTotal; ++cp) {
            RaceRun c = RunRace({.scene = "Levels/" + level, .car = car, .player = {}, .fromCheckpoint = cp});
            cell += " cp" + std::to_string(cp + 1) + ":" + (c.report.finished && c.respawns == 0 ? "ok" : Cell(c));
          }
        }
        std::printf(" %s |", cell.c_str());
        std::fflush(stdout);
      }
      std::printf("\n");
    }
  }
  return 0;
}
