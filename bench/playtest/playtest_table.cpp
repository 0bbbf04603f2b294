// playtest_table [--dt S|1/N] [--tries N] [--seeds FIRST] [--no-flip] [--cars] [--checkpoints]
//                [--car-times] [--phases N] [LevelN|CircuitN ...]
//   Per level: the autopilot, the three hands without timing, the reacting hand and the
//   careless hand (N seeded tries from seed FIRST, default 20 from 1) and the flip hand in the
//   starter car at frames of S seconds (default 1/60), judged by the result screen's time
//   star, then the curve: each level's time-star rate for the reacting and the careless hand.
//   A circuit's cells are its two laps' time (no star; a board ranks the time). With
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

// The same mistake met again straight after a respawn, N times in a row.
std::string Loop(const RaceRun& r) { return r.respawnsInARow >= 2 ? " loop" + std::to_string(r.respawnsInARow) : ""; }

std::string Cell(const RaceRun& r) {
  char buf[96];
  if (!r.report.finished)
    std::snprintf(buf, sizeof buf, "DNF (%.1f s, %d resp)", double(r.report.time), r.respawns);
  else
    std::snprintf(buf, sizeof buf, "%.1f%s%s", double(r.lastTime), r.timeStar() ? " *" : "",
                  r.respawns ? (" r" + std::to_string(r.respawns)).c_str() : "");
  return buf + Loop(r);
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
  bool cars = false, checkpoints = false, carTimes = false, flip = true, seedTimes = false, untimed = false, reactOnly = false;
  int tries = 20, phases = 1, seedFrom = 1, tuneCar = -1;
  float dt = 1.0f / 60.0f, maxRace = 60.0f;
  std::vector<std::string> levels;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--cars") cars = true;
    else if (a == "--checkpoints") checkpoints = true;
    else if (a == "--car-times") carTimes = true;
    else if (a == "--tries" && i + 1 < argc) tries = std::atoi(argv[++i]);
    else if (a == "--phases" && i + 1 < argc) phases = std::max(1, std::atoi(argv[++i]));
    else if (a == "--seeds" && i + 1 < argc) seedFrom = std::max(1, std::atoi(argv[++i]));
    else if (a == "--no-flip") flip = false;
    else if (a == "--dt" && i + 1 < argc) {
      // Seconds, or a fraction: "1/30".
      const std::string v = argv[++i];
      const size_t slash = v.find('/');
      dt = slash == std::string::npos ? float(std::atof(v.c_str()))
                                      : float(std::atof(v.substr(0, slash).c_str()) / std::atof(v.substr(slash + 1).c_str()));
      if (!(dt > 0 && dt < 1)) {
        std::fprintf(stderr, "playtest_table: --dt wants seconds between 0 and 1, not \"%s\"\n", v.c_str());
        return 2;
      }
    }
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
      // POLICY "careless": the careless hand.
      auto policy = autopilot::ParsePolicy(argv[i + 4]);
      const uint64_t seed = uint64_t(std::atoll(argv[i + 5]));
      RaceRun r = RunRace({.scene = std::string("Levels/") + argv[i + 1], .car = std::atoi(argv[i + 2]),
                           .player = std::string(argv[i + 4]) == "careless"
                                         ? CarelessHand(seed)
                                         : autopilot::PlayerOptions{.policy = policy.value_or(autopilot::Policy::Autopilot), .seed = seed},
                           .fromCheckpoint = std::atoi(argv[i + 3]),
                           .maxRaceSeconds = std::string(argv[i + 4]) == "careless" ? 120.0f : 60.0f,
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
    else if (a == "--seed-times") seedTimes = true;
    else if (a == "--tune" && i + 1 < argc) tuneCar = std::atoi(argv[++i]);
    else if (a == "--untimed") untimed = true;
    else if (a == "--react-only") reactOnly = true;
    else if (a == "--car-count") return std::printf("%d\n", content::kCarCount) < 0;
    else levels.push_back(a);
  }
  if (levels.empty()) levels = LevelFileNames();
  // Two laps of a circuit take longer than one level: the hands get room to finish.
  for (const std::string& level : levels)
    if (level.rfind("Circuit", 0) == 0) maxRace = 150.0f;
  if (tuneCar >= 0 || untimed) {
    // One line per level for a tuning loop (bench/playtest/tune.sh runs one process per car):
    // with --tune CAR the car's autopilot time (median of three start phases, as the car
    // ranking judges it), and its reacting and careless hands' star counts and medians over
    // the seeded tries; with --untimed the starter car's time stars of the hands without
    // timing at 30, 60 and 120 fps (ground-hold at six start phases), which must be 0;
    // --react-only leaves the careless hand out (a bisection's quick step).
    using autopilot::Policy;
    for (const std::string& level : levels) {
      const std::string scene = "Levels/" + level;
      if (untimed) {
        int stars = 0, runs = 0, unfinished = 0;
        float best = 999;
        for (float fps : {30.0f, 60.0f, 120.0f})
          for (Policy p : {Policy::Hold, Policy::AirRelease, Policy::GroundHold})
            for (int phase = 0; phase < (p == Policy::GroundHold ? 6 : 1); ++phase) {
              RaceRun r = RunRace({.scene = scene, .player = {.policy = p}, .settleFrames = 10 + phase, .frame = 1 / fps});
              ++runs;
              if (r.timeStar()) ++stars;
              if (!r.report.finished) ++unfinished;
              else best = std::min(best, r.lastTime);
            }
        std::printf("%s untimed stars %d/%d best %.1f unfinished %d\n", level.c_str(), stars, runs, double(best), unfinished);
        std::fflush(stdout);
        continue;
      }
      std::vector<float> starts;
      float objective = 0;
      int lineStars = 0, lineRespawns = 0;
      for (int settle : {10, 11, 12}) {
        RaceRun r = RunRace({.scene = scene, .car = tuneCar, .player = {}, .settleFrames = settle, .frame = dt});
        objective = r.objective;
        if (settle == 10) lineStars = r.timeStar(), lineRespawns = r.respawns;
        starts.push_back(r.report.finished && r.respawns == 0 ? r.report.time : 999.0f);
      }
      std::string name = content::CarDesigns()[size_t(tuneCar)].name;
      std::replace(name.begin(), name.end(), ' ', '_');
      std::printf("%s car %d %s obj %.0f auto %.3f %s%s", level.c_str(), tuneCar, name.c_str(), double(objective), double(Median(starts)),
                  lineStars ? "*" : "nostar", lineRespawns ? " RESPAWN" : "");
      for (int careless = 0; careless < (reactOnly ? 1 : 2); ++careless) {
        std::vector<float> times;
        int stars = 0, finished = 0;
        for (int seed = seedFrom; seed < seedFrom + tries; ++seed) {
          const auto player = careless ? CarelessHand(uint64_t(seed)) : autopilot::PlayerOptions{.policy = Policy::React, .seed = uint64_t(seed)};
          RaceRun r = RunRace({.scene = scene, .car = tuneCar, .player = player, .maxRaceSeconds = (careless ? 2 : 1) * maxRace, .frame = dt});
          if (r.report.finished) ++finished;
          if (r.timeStar()) ++stars;
          times.push_back(r.report.finished ? r.lastTime : 999.0f);
        }
        std::printf(" | %s %d/%d med %.2f %.1f%% fin %d", careless ? "careless" : "react", stars, tries,
                    double(Median(times)), double(100 * Median(times) / objective), finished);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
    return 0;
  }
  if (seedTimes) {
    // Every seeded try of the reacting and the careless hand: time (as the result card shows
    // it; "-" not finished), "r" after a respawn and "*" for the time star. For tuning a track's length to a curve.
    for (const std::string& level : levels) {
      for (int careless = 0; careless < 2; ++careless) {
        std::string line;
        float objective = 0;
        for (int seed = seedFrom; seed < seedFrom + tries; ++seed) {
          const auto player = careless ? CarelessHand(uint64_t(seed))
                                       : autopilot::PlayerOptions{.policy = autopilot::Policy::React, .seed = uint64_t(seed)};
          // A careless player does not give up: it gets twice the time to finish.
          RaceRun r = RunRace({.scene = "Levels/" + level, .player = player, .maxRaceSeconds = (careless ? 2 : 1) * maxRace, .frame = dt});
          objective = r.objective;
          char b[32];
          if (r.report.finished) std::snprintf(b, sizeof b, " %.1f%s%s", double(r.lastTime), r.respawns ? "r" : "", r.timeStar() ? "*" : "");
          else std::snprintf(b, sizeof b, " -");
          line += b;
        }
        std::printf("%s %s %.0f%s\n", level.c_str(), careless ? "careless" : "react", double(objective), line.c_str());
        std::fflush(stdout);
      }
    }
    return 0;
  }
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
  // Per track: the hands' rows. A level's cells are judged by its time star; a circuit has
  // none, so its cells give the two laps' time, and the spread between the hands is what
  // ranks a board.
  std::printf("Frame time %.4f s (%.0f fps), %d seeded tries per reacting hand\n\n", double(dt), double(1 / dt), tries);
  std::printf("| track | objective | autopilot | flights (s) | hold | air-release | ground-hold | react median | react finished | react stars | careless median | careless finished | careless stars |%s\n",
              flip ? " flip median | flip boosts |" : "");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|%s\n", flip ? "---|---|" : "");
  struct Curve {
    std::string level;
    int react = 0, careless = 0;
  };
  std::vector<Curve> curve;
  for (const std::string& level : levels) {
    const std::string scene = "Levels/" + level;
    const bool circuit = level.rfind("Circuit", 0) == 0;
    auto cell = [&](const RaceRun& r) {
      if (!circuit || !r.report.finished) return Cell(r);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f%s", double(r.report.time), r.respawns ? (" r" + std::to_string(r.respawns)).c_str() : "");
      return buf + Loop(r);
    };
    RaceRun ap = RunRace({.scene = scene, .player = {.policy = Policy::Autopilot}, .maxRaceSeconds = maxRace, .frame = dt});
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
        RaceRun r = RunRace({.scene = scene, .player = {.policy = blind[k]}, .maxRaceSeconds = maxRace, .settleFrames = 10 + phase, .frame = dt});
        if (r.timeStar()) ++starred;
        if (phase == 0 || (r.report.finished && (!best.report.finished || r.lastTime < best.lastTime))) best = r;
      }
      cells[k] = cell(best);
      if (sweep > 1) cells[k] += " (" + std::to_string(starred) + "/" + std::to_string(sweep) + " phases *)";
    }
    // A seeded hand's tries: median (s, and % of the objective on a level), finished, stars,
    // the most respawns of one try.
    struct Seeded {
      float median = 0;
      int finished = 0, stars = 0, worstRespawns = 0, loops = 0;
    };
    auto seeded = [&](auto options, float cap) {
      Seeded out;
      std::vector<float> times;
      for (int seed = seedFrom; seed < seedFrom + tries; ++seed) {
        RaceRun r = RunRace({.scene = scene, .player = options(uint64_t(seed)), .maxRaceSeconds = cap, .frame = dt});
        if (r.report.finished) ++out.finished;
        if (r.timeStar()) ++out.stars;
        out.worstRespawns = std::max(out.worstRespawns, r.respawns);
        if (r.respawnsInARow >= 2) ++out.loops;
        times.push_back(r.report.finished ? (circuit ? r.report.time : r.lastTime) : 999.0f);
      }
      out.median = Median(times);
      return out;
    };
    auto medianCell = [&](const Seeded& s) {
      char buf[64];
      if (circuit)
        std::snprintf(buf, sizeof buf, "%.2f%s%s", double(s.median), s.worstRespawns ? (" (r" + std::to_string(s.worstRespawns) + ")").c_str() : "",
                      s.loops ? (" loops " + std::to_string(s.loops)).c_str() : "");
      else
        std::snprintf(buf, sizeof buf, "%.1f (%.0f %%)", double(s.median), double(100 * s.median / ap.objective));
      return std::string(buf);
    };
    const Seeded react = seeded([](uint64_t seed) { return autopilot::PlayerOptions{.policy = Policy::React, .seed = seed}; }, maxRace);
    // A careless player does not give up: it gets twice the time to finish.
    const Seeded careless = seeded([](uint64_t seed) { return CarelessHand(seed); }, 2 * maxRace);
    curve.push_back({level, react.stars, careless.stars});
    char apShare[48] = "";
    if (!circuit) std::snprintf(apShare, sizeof apShare, "%.0f %%, ", double(100 * ap.report.time / ap.objective));
    std::printf("| %s | %s | %s (%sboost %.0f s) | %s | %s | %s | %s | %s | %d/%d | %s | %s | %d/%d | %s |", level.c_str(),
                circuit ? "-" : std::to_string(int(ap.objective)).c_str(), cell(ap).c_str(), apShare,
                double(ap.boostEarned), flights.c_str(),
                cells[0].c_str(), cells[1].c_str(), cells[2].c_str(), medianCell(react).c_str(), react.finished, tries,
                circuit ? "-" : (std::to_string(react.stars) + "/" + std::to_string(tries)).c_str(),
                medianCell(careless).c_str(), careless.finished, tries,
                circuit ? "-" : (std::to_string(careless.stars) + "/" + std::to_string(tries)).c_str());
    if (flip) {
      // The flip hand: its median time and the tries that landed a boost-earning flip.
      std::vector<float> flipTimes;
      int flipBoosts = 0;
      for (int seed = seedFrom; seed < seedFrom + tries; ++seed) {
        RaceRun r = RunRace({.scene = scene, .player = {.policy = Policy::Flip, .seed = uint64_t(seed)}, .maxRaceSeconds = maxRace, .frame = dt});
        flipTimes.push_back(r.report.finished ? r.lastTime : 999.0f);
        bool landedBoost = false;
        for (size_t f = 0; f < r.flights.size(); ++f) landedBoost = landedBoost || (r.flightBoosts[f] > 0 && r.flightLanded[f]);
        if (landedBoost) ++flipBoosts;
      }
      std::printf(" %.1f | %d/%d |", double(Median(flipTimes)), flipBoosts, tries);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  // The curve: the time-star rate of the reacting and the careless hand, level by level.
  bool anyLevel = false;
  for (const Curve& c : curve) anyLevel = anyLevel || c.level.rfind("Level", 0) == 0;
  if (anyLevel) {
    std::printf("\n| curve | react %% | careless %% |\n|---|---|---|\n");
    for (const Curve& c : curve)
      if (c.level.rfind("Level", 0) == 0)
        std::printf("| %s | %.0f | %.0f |\n", c.level.c_str(), 100.0 * c.react / tries, 100.0 * c.careless / tries);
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
