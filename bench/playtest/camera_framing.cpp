// camera_framing [--every N] [--trace] [SCENE ...]
//   How the race camera frames each race on the autopilot's line: the car's size on the
//   screen (its chassis box projected, px on a 1280x720 view), where it sits, how often any
//   of it leaves the view, the share of the view showing road and how near the nearest
//   road in view comes to the camera. Default: every level file and every circuit.
//   --every: frames between road-share measurements; --trace: every frame the car is not
//   wholly in view. Markdown on stdout.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "content/tracks/track.h"
#include "engine/render/render.h"
#include "tests/support/framing.h"
#include "tests/support/race_runs.h"
#include "vehicle/driver.h"

using namespace test_support;

namespace {
constexpr int kRespawnGlideFrames = 90;  // 1.5 s: the camera's glide back to a respawned car
constexpr float kEdgeMargin = 8, kHudBand = 100;  // px: the car counts as in view inside these
}

int main(int argc, char** argv) {
  int every = 15;  // frames between road-share measurements
  bool trace = false;
  std::vector<std::string> scenes;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--every" && i + 1 < argc) every = std::atoi(argv[++i]);
    else if (a == "--trace") trace = true;
    else scenes.push_back(a.rfind("Levels/", 0) == 0 ? a : "Levels/" + a);
  }
  if (scenes.empty()) {
    for (const std::string& level : LevelFileNames()) scenes.push_back("Levels/" + level);
    for (const std::string& name : content::TrackFileNames())
      if (name.rfind("Circuit", 0) == 0) scenes.push_back("Levels/" + name);
  }
  std::printf("| scene | frames | car length px min / median / max | car box width / height px median | smallest car box px | car centre x, y | frames not wholly in view | road share median / min | nearest road m |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const std::string& scene : scenes) {
    std::vector<FramingSample> samples;
    int respawns = 0, sinceRespawn = 1000;
    RaceRunSpec spec;
    spec.scene = scene;
    spec.maxRaceSeconds = 120;  // two laps of a circuit
    spec.everyFrame = [&](int frame) {
      kelvo::Camera* cam = kelvo::Camera::main();
      Driver* car = Driver::current();
      if (!cam || !car) return;
      samples.push_back(MeasureFraming(*cam, *car, frame % every == 0 ? 64 : 0, 36));
      if (car->respawns != respawns) respawns = car->respawns, sinceRespawn = 0;
      samples.back().afterRespawn = sinceRespawn++ < kRespawnGlideFrames;
      if (trace && !samples.back().afterRespawn && !samples.back().carInView(kEdgeMargin, kHudBand))
        std::printf("  frame %d, %.0f km/h: %s\n", frame, double(car->currentSpeed), Describe(samples.back()).c_str());
    };
    RaceRun run = RunRace(spec);
    FramingSummary f = Summarise(samples, kEdgeMargin, kHudBand);
    std::printf("| %s%s | %d | %.0f / %.0f / %.0f | %.0f / %.0f | %.0f | %.2f, %.2f | %d | %.2f / %.2f | %.1f |\n",
                scene.c_str() + 7, run.report.finished ? "" : " (DNF)", f.samples, double(f.minLength),
                double(f.medianLength), double(f.maxLength), double(f.medianWidth), double(f.medianHeight),
                double(f.minExtent), double(f.medianCarX), double(f.medianCarY), f.outOfView,
                double(f.medianRoadShare), double(f.minRoadShare), double(f.minNearestRoad));
    if (!f.worst.empty()) std::printf("|   worst: %s |\n", f.worst.c_str());
    std::fflush(stdout);
  }
  return 0;
}
