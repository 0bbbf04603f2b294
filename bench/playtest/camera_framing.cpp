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
    FramingRecorder recorder(every, 64, 36);
    RaceRunSpec spec;
    spec.scene = scene;
    spec.maxRaceSeconds = 120;  // two laps of a circuit
    spec.everyFrame = [&](int frame) {
      if (!recorder.Frame(frame) || !trace) return;
      const FramingSample& s = recorder.samples.back();
      if (!s.afterRespawn && !s.carInView(kCarEdgeMargin, kHudBand))
        std::printf("  frame %d, %.0f km/h: %s\n", frame, double(Driver::current()->currentSpeed), Describe(s).c_str());
    };
    RaceRun run = RunRace(spec);
    FramingSummary f = Summarise(recorder.samples, kCarEdgeMargin, kHudBand);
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
