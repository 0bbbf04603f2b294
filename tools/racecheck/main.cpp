// kelvo-racecheck SCENE: drives SCENE with the autopilot on the headless clock (fixed 1/60 s
// frames, no devices) and prints one JSON line: the autopilot's report plus, for a circuit,
// what the game would post: the time in milliseconds, the samples up to the finish (count and
// SHA-256 of their stream) and the touch timeline (Base64, stamped like a post). The same
// build inputs must give the same line on every processor the game ships for, and the
// service's worker (kelvo-redrive) fed those touches on any of them must drive those samples.
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "content/scenes.h"
#include "data/data_manager.h"
#include "data/run_codec.h"
#include "data/touch_timeline.h"
#include "engine/core/core.h"
#include "engine/platform/data_files.h"
#include "engine/standard_systems.h"
#include "hud/ui_manager_circuit.h"
#include "race/race.h"
#include "tools/autopilot/autopilot.h"

using namespace kelvo;

namespace {

std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]).rfind("--", 0) == 0) {
    std::fprintf(stderr, "usage: kelvo-racecheck SCENE   (e.g. Levels/Circuit1)\n");
    return 2;
  }
  const std::string scene = argv[1];
  SetLogLevel(LogLevel::Error);
  std::string error;
  if (!DataFiles::MountDefault("", error)) {
    std::fprintf(stderr, "kelvo-racecheck: %s\n", error.c_str());
    return 1;
  }
  // Saves go to a scratch folder: a check never touches a player's data.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvo-racecheck-" + std::to_string(::getpid()));
  EngineConfig config;
  config.headless = true;
  config.headlessDt = 1.0f / 60.0f;
  config.dataDir = dir.string();

  content::RegisterScenes();
  std::string line;
  {
    Engine engine(config, nullptr);
    AddStandardSystems(engine);
    autopilot::AutopilotSystem::Options options;
    options.quitWhenDone = false;  // the race records on a moment past the finish (below)
    auto* pilot = static_cast<autopilot::AutopilotSystem*>(
        &engine.AddSystem(std::make_unique<autopilot::AutopilotSystem>(options)));
    pilot->onReport = [&](const autopilot::RaceReport& r) { line = r.ToJson(); };
    if (!engine.Boot(scene)) {
      std::fprintf(stderr, "kelvo-racecheck: no scene named \"%s\"\n", scene.c_str());
      return 2;
    }
    while (!pilot->reported() && !engine.quitRequested()) engine.RunFrames(1, config.headlessDt);
    // A sample between the last step before the line and the finish is written a step later.
    engine.RunFrames(30, config.headlessDt);
    GameManager* gm = GameManager::instance.get();
    const size_t circuitAt = scene.find("Circuit");
    if (!line.empty() && gm && gm->recordList && circuitAt != std::string::npos) {
      Run run;
      for (const CircuitRecordData& sample : *gm->recordList)
        if (sample.time <= gm->time) run.push_back(sample);
      TouchTimeline touches = gm->touchTimeline;
      touches.simulationVersion = kSimulationVersion;
      touches.circuit = std::stoi(scene.substr(circuitAt + 7));
      if (DataManager* data = DataManager::instance.get()) {
        touches.car = data->playerData.selectedCar;
        touches.color = data->playerData.selectedColor;
      }
      line.pop_back();  // the closing brace
      line += ",\"timeMs\":" + std::to_string(UiManagerCircuit::Milliseconds(gm->time)) +
              ",\"runSamples\":" + std::to_string(run.size()) + ",\"runSha256\":\"" +
              Sha256Hex(WriteRunStream(run)) + "\",\"touches\":\"" + EncodeTouchTimeline(touches) + "\"}";
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (line.empty()) {
    std::fprintf(stderr, "kelvo-racecheck: the autopilot gave no report\n");
    return 1;
  }
  std::printf("%s\n", line.c_str());
  return 0;
}
