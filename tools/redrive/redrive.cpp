#include "tools/redrive/redrive.h"

#include <ctime>
#include <memory>

#include "content/scenes.h"
#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/standard_systems.h"
#include "hud/ui_manager_circuit.h"
#include "race/race.h"
#include "tools/autopilot/ui_tap.h"

using namespace kelvo;

namespace redrive {

Result Drive(const TouchTimeline& timeline, const std::string& dataDir) {
  Result out;
  EngineConfig config;
  config.headless = true;
  config.headlessDt = 1.0f / 60.0f;  // the game's frame on these builds
  config.dataDir = dataDir;
  content::RegisterScenes();
  Engine engine(config, nullptr);
  AddStandardSystems(engine);
  const std::string scene = "Levels/Circuit" + std::to_string(timeline.circuit);
  if (!engine.Boot(scene)) {
    out.error = "no circuit " + std::to_string(timeline.circuit);
    return out;
  }
  DataManager* data = DataManager::instance.get();
  GameManager* gm = GameManager::instance.get();
  if (!data || !gm) {
    out.error = "the circuit's scene has no race";
    return out;
  }
  if (timeline.car < 0 || timeline.car >= data->carCount()) {
    out.error = "no car " + std::to_string(timeline.car);
    return out;
  }
  // The car and colour the run was raced in, before the race makes its car.
  data->st = false;
  data->playerData.selectedCar = timeline.car;
  data->playerData.selectedColor = timeline.color;
  gm->replay = timeline;
  autopilot::UiTapper tap;
  // The timeline covers every step of the run; a few seconds more let a finish on its last
  // step land.
  const long maxFrames = static_cast<long>(timeline.steps) * 60 / 50 + 60 * 5;
  auto cpuNow = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  double startedAt = -1;
  for (long frame = 0; frame < maxFrames; ++frame) {
    gm = GameManager::instance.get();
    // Past the end the recording runs on a few steps: a sample that falls between the last
    // step before the line and the finish is written a step later.
    if (!gm || ((gm->finished || gm->gameOver) && gm->recordtime > gm->time + 0.1f)) break;
    if (startedAt < 0 && Time::timeScale() > 0) startedAt = cpuNow();
    if (Time::timeScale() == 0 && !gm->started && !tap.busy()) tap.Tap("Play");
    engine.Frame(config.headlessDt);
    tap.Step();
  }
  if (startedAt >= 0) out.driveCpuSeconds = cpuNow() - startedAt;
  gm = GameManager::instance.get();
  if (!gm) {
    out.error = "the race's scene went away";
    return out;
  }
  out.started = gm->started;
  out.finished = gm->finished && !gm->gameOver;
  out.time = gm->time;
  out.timeMs = UiManagerCircuit::Milliseconds(gm->time);
  if (gm->recordList)
    for (const CircuitRecordData& s : *gm->recordList)
      if (s.time <= gm->time) out.samples.push_back(s);
  return out;
}

}  // namespace redrive
