// kelvo-racecheck SCENE: drives SCENE with the autopilot on the headless clock (fixed 1/60 s
// frames, no devices) and prints one JSON line: the autopilot's report plus, for a circuit,
// the recorded run's sample count and the SHA-256 of its stream. The same build inputs must
// give the same line on every processor the game ships for.
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "content/scenes.h"
#include "data/run_codec.h"
#include "engine/core/core.h"
#include "engine/platform/data_files.h"
#include "engine/standard_systems.h"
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
    auto* pilot = static_cast<autopilot::AutopilotSystem*>(
        &engine.AddSystem(std::make_unique<autopilot::AutopilotSystem>(options)));
    pilot->onReport = [&](const autopilot::RaceReport& r) {
      line = r.ToJson();
      GameManager* gm = GameManager::instance.get();
      if (gm && gm->recordList) {
        const std::vector<uint8_t> stream = WriteRunStream(*gm->recordList);
        line.pop_back();  // the closing brace
        line += ",\"runSamples\":" + std::to_string(gm->recordList->size()) + ",\"runSha256\":\"" +
                Sha256Hex(stream) + "\"}";
      }
    };
    if (!engine.Boot(scene)) {
      std::fprintf(stderr, "kelvo-racecheck: no scene named \"%s\"\n", scene.c_str());
      return 2;
    }
    engine.Run(-1);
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
