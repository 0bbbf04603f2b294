// The simulation's version pinned to its races. A posted run is proven by driving its touches
// again (tools/redrive), so a player's game and the service must give the same race from the
// same touches, and a change of what a race gives (the physics, the car, a track file's shape)
// must come with a new kSimulationVersion (data/touch_timeline.h): the service then asks the
// older game to update instead of refusing its real runs as forged.
//
// Each track is driven by the autopilot and by the reacting hand (seeded); the digest of its
// races (finish, time, respawns, touches and recorded samples) is compared with the one pinned
// for the current version in simulation_digests.txt. When the races change on purpose,
// scripts/pin-simulation.sh bumps the version if the old one is on main and pins the new
// digests (README, "Where things go").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "content/tracks/track.h"
#include "data/run_codec.h"
#include "data/touch_timeline.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "tests/support/race_runs.h"

using test_support::HeadlessGame;

namespace {

const char* const kDigestFile = KELVO_SOURCE_DIR "/tests/content/simulation_digests.txt";

// FNV-1a, 64 bits: a digest to compare, not a secret.
struct Digest {
  uint64_t h = 1469598103934665603ull;
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  template <typename T>
  void Add(const T& value) {
    Add(&value, sizeof value);
  }
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
  }
};

// The races of one track, as the digest sees them.
std::string TrackDigest(const std::string& track) {
  Digest d;
  for (autopilot::Policy policy : {autopilot::Policy::Autopilot, autopilot::Policy::React}) {
    kelvo::Run samples;
    kelvo::TouchTimeline touches;
    float time = 0;
    bool finished = false;
    test_support::RaceRunSpec spec{.scene = "Levels/" + track, .player = {.policy = policy, .seed = 1},
                                   .maxRaceSeconds = 150};
    spec.everyFrame = [&](int) {
      GameManager* gm = HeadlessGame::race();
      if (!gm) return;
      time = gm->time;
      finished = gm->finished && !gm->gameOver;
      touches = gm->touchTimeline;
      samples.clear();
      if (gm->recordList)
        for (const kelvo::CircuitRecordData& s : *gm->recordList)
          if (s.time <= gm->time) samples.push_back(s);
    };
    test_support::RaceRun run = test_support::RunRace(spec);
    d.Add(finished);
    d.Add(time);
    d.Add(run.respawns);
    const std::vector<uint8_t> timeline = kelvo::WriteTouchTimeline(touches);
    d.Add(timeline.data(), timeline.size());
    const std::vector<uint8_t> stream = kelvo::WriteRunStream(samples);
    d.Add(stream.data(), stream.size());
  }
  return d.Hex();
}

// "VERSION TRACK DIGEST" lines; '#' starts a comment.
std::map<int, std::map<std::string, std::string>> ReadPins() {
  std::map<int, std::map<std::string, std::string>> pins;
  std::ifstream in(kDigestFile);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int version = 0;
    std::string track, digest;
    if (fields >> version >> track >> digest) pins[version][track] = digest;
  }
  return pins;
}

const char* const kHowToUpdate =
    "If the change of the races is meant, run scripts/pin-simulation.sh (it bumps kSimulationVersion in "
    "data/touch_timeline.h when the current one is already on main, and pins the new digests); the "
    "service then asks games of the older version to update. If it is not meant, the change moved races "
    "it should not have.";

class SimulationDigestTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SimulationDigestTest, TheTracksRacesAreThoseOfTheSimulationVersion) {
  const std::string& track = GetParam();
  const auto pins = ReadPins();
  const auto version = pins.find(kelvo::kSimulationVersion);
  ASSERT_NE(version, pins.end()) << "no digests pinned for simulation version " << kelvo::kSimulationVersion
                                 << " in " << kDigestFile << ". " << kHowToUpdate;
  const auto pinned = version->second.find(track);
  const std::string digest = TrackDigest(track);
  ASSERT_NE(pinned, version->second.end()) << track << " has no digest pinned for simulation version "
                                           << kelvo::kSimulationVersion << " (it gives " << digest << "). "
                                           << kHowToUpdate;
  EXPECT_EQ(digest, pinned->second) << track << "'s races changed without a new simulation version (now "
                                    << kelvo::kSimulationVersion << "). " << kHowToUpdate;
}

INSTANTIATE_TEST_SUITE_P(Tracks, SimulationDigestTest, ::testing::ValuesIn(kelvo::TrackFileNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(SimulationDigestFile, PinsNoTrackThatIsGone) {
  const auto pins = ReadPins();
  const auto version = pins.find(kelvo::kSimulationVersion);
  if (version == pins.end()) GTEST_SKIP() << "nothing pinned for this version (the per-track cases say so)";
  const std::vector<std::string> tracks = kelvo::TrackFileNames();
  for (const auto& [track, digest] : version->second)
    EXPECT_NE(std::find(tracks.begin(), tracks.end(), track), tracks.end())
        << track << " is pinned for version " << kelvo::kSimulationVersion << " but has no track file. "
        << kHowToUpdate;
}

// scripts/pin-simulation.sh runs this with KELVO_PIN_SIMULATION=1: it writes the current
// version's digests of every track into the file (other versions' lines stay as they are).
TEST(SimulationDigestFile, Pin) {
  if (!std::getenv("KELVO_PIN_SIMULATION")) GTEST_SKIP() << "only for scripts/pin-simulation.sh";
  std::vector<std::string> kept;
  {
    std::ifstream in(kDigestFile);
    std::string line;
    const std::string mine = std::to_string(kelvo::kSimulationVersion) + " ";
    while (std::getline(in, line))
      if (line.rfind(mine, 0) != 0) kept.push_back(line);
  }
  std::ofstream out(kDigestFile, std::ios::trunc);
  ASSERT_TRUE(out) << "cannot write " << kDigestFile;
  for (const std::string& line : kept) out << line << "\n";
  for (const std::string& track : kelvo::TrackFileNames()) {
    const std::string digest = TrackDigest(track);
    out << kelvo::kSimulationVersion << " " << track << " " << digest << "\n";
    std::printf("pinned %d %s %s\n", kelvo::kSimulationVersion, track.c_str(), digest.c_str());
  }
}

}  // namespace
