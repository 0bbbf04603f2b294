// kelvo-soundgen OUTDIR [CLIP...]: writes the game's synthesized clips as 16-bit WAV files
// (OUTDIR/<clip>.wav). tools/soundgen/regenerate.sh turns them into the Ogg Vorbis files
// under assets/audio/ and adds the two voice lines.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "tools/soundgen/sounds.h"

namespace {

// Renders the requested clips and writes each one as a WAV file. One static table ties every clip
// name to the function that builds its samples, and main() uses it for the help text, for checking
// arguments and for the rendering loop. All names are checked before any rendering starts, then
// clips are rendered and written one at a time. The first failure ends the run with status 1 and
// leaves the files already written in place.
struct Clip {
  const char* name;
  std::function<soundgen::Buffer()> make;
};

const std::vector<Clip>& Clips() {
  using namespace soundgen;
  static const std::vector<Clip> clips = {
      {"engine_run", EngineRun},
      {"engine_start", EngineStart},
      {"engine_stop", EngineStop},
      {"engine_boost_start", EngineBoostStart},
      {"engine_boost_run", EngineBoostRun},
      {"car_skid", CarSkid},
      {"button_click", ButtonClick},
      {"car_hit", CarHit},
      {"car_damage", CarDamage},
      {"car_explosion", CarExplosion},
      {"victory", Victory},
      {"music_menu", [] { return Music(0); }},
      {"music_race1", [] { return Music(1); }},
      {"music_race2", [] { return Music(2); }},
      {"music_race3", [] { return Music(3); }},
  };
  return clips;
}

}  // namespace

int main(int argc, char** argv) {
  // Both cases print the same usage text, but a missing OUTDIR returns 2 while --help returns 0.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr, "usage: kelvo-soundgen OUTDIR [CLIP...]\nclips:");
    for (const Clip& c : Clips()) std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return argc < 2 ? 2 : 0;
  }
  std::filesystem::path out = argv[1];
  std::error_code ec;
  // With the error_code overload a failure lands in `ec` instead of throwing, and an existing
  // directory is no error.
  std::filesystem::create_directories(out, ec);
  if (ec) {
    KLOG_ERROR("cannot create %s: %s", out.c_str(), ec.message().c_str());
    return 1;
  }
  std::vector<std::string> wanted(argv + 2, argv + argc);
  for (const std::string& w : wanted) {
    bool known = false;
    for (const Clip& c : Clips()) known = known || w == c.name;
    if (!known) {
      KLOG_ERROR("unknown clip '%s' (run with --help for the list)", w.c_str());
      return 2;
    }
  }
  int written = 0;
  for (const Clip& c : Clips()) {
    // Clips come out in table order whatever the argument order, and a name given twice is
    // rendered once.
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end()) continue;
    soundgen::Buffer b;
    // Music() throws on a malformed chord, note or melody token, which ends here as a logged
    // error.
    try {
      b = c.make();
    } catch (const std::exception& e) {
      KLOG_ERROR("%s: %s", c.name, e.what());
      return 1;
    }
    std::string error;
    std::string path = (out / (std::string(c.name) + ".wav")).string();
    if (!soundgen::WriteWav(path, b, error)) {
      KLOG_ERROR("%s", error.c_str());
      return 1;
    }
    ++written;
    KLOG_INFO("[%d/%zu] %s: %.2f s, %d channel(s)", written, wanted.empty() ? Clips().size() : wanted.size(), path.c_str(),
              double(b.seconds()), b.channels);
  }
  return 0;
}
