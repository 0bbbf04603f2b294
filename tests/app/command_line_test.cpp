// [app] kelvo-rally's flags as a user types them: refusals name the problem and exit
// non-zero, a screenshot after the finish is taken, --record-audio writes the race's sound.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/touch_timeline.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  // Stays -1 when the game could not be started or did not exit normally.
  int rc = -1;
  std::string output;  // stdout and stderr
};

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvo-cli-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Runs the game headless on this test's data directory (or on `dataDir`).
  Outcome Game(const std::string& args, const fs::path& dataDir = {}) { return Run("", args, dataDir); }
  // The same with the dynamic loader naming every library it opens (on stderr, with the rest).
  Outcome GameWithLoaderTrace(const std::string& args) { return Run("LD_DEBUG=files ", args, {}); }
  Outcome Run(const std::string& env, const std::string& args, const fs::path& dataDir) {
    std::string cmd = env + "SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null " + test_support::ChildCommand(KELVO_RALLY_BIN) +
                      " --headless --data-dir '" + (dataDir.empty() ? dir_ / "data" : dataDir).string() + "' " + args +
                      " 2>&1";
    Outcome r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int status = ::pclose(p);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  fs::path dir_;
};

TEST_F(CommandLineTest, BadFlagsAreRefusedWithTheReason) {
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"--scene --frames 10", "--scene needs a value"},
      {"--screenshot --at 5", "--screenshot needs a value"},
      {"--data-root", "--data-root needs a value"},
      {"--frames ten", "--frames wants a whole number of frames >= 0, not \"ten\""},
      {"--log-level loud", "--log-level wants debug, info, warning, error or off, not \"loud\""},
      {"--headless-ish", "unknown option \"--headless-ish\""},
      {"--scene Levels/NoSuchLevel --frames 1", "no scene named \"Levels/NoSuchLevel\""},
      {"--autoplay --touches not-base64", "--touches: not a touch timeline (not_base64)"},
      // A timeline that restarts the race at step 5 (the hand plays touches only), and one
      // that touches there, without --autoplay.
      {"--autoplay --touches S1QBAAAAAAoBCw==", "restarts the race at step 5; only touches are played"},
      {"--touches S1QBAAAAAAoBCg== --frames 1", "--touches and --report-run go with --autoplay"},
      {"--report-run --frames 1", "--touches and --report-run go with --autoplay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = Game(c.args);
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

TEST_F(CommandLineTest, AnUnknownSceneListsTheScenesThereAre) {
  Outcome r = Game("--scene Levels/Level99 --frames 1");
  EXPECT_EQ(r.rc, 2);
  // Matching the line breaks and indent around each name keeps "Levels/Level1" from being found
  // inside a longer name such as "Levels/Level10".
  for (const char* name : {"Boot", "Levels/MainMenu", "Levels/Level1", "Levels/Circuit1"})
    EXPECT_NE(r.output.find(std::string("\n  ") + name + "\n"), std::string::npos) << name << "\n" << r.output;
}

TEST_F(CommandLineTest, AScreenshotThatIsNotWrittenFailsTheRun) {
  struct Case {
    std::string args;
    const char* says;
  } cases[] = {
      {"--frames 3 --screenshot '" + (dir_ / "no-such-folder" / "x.png").string() + "'", "cannot write"},
      {"--frames 3 --screenshot '" + (dir_ / "late.png").string() + "' --at 50", "before the --screenshot frame 50"},
  };
  // The first case has no folder to write into; the second stops after 3 frames and never reaches
  // frame 50.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = Game(c.args);
    EXPECT_NE(r.rc, 0) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

TEST_F(CommandLineTest, TheAutopilotRunsOnToAScreenshotAfterTheFinish) {
  // Level 1 is won near frame 450 of 1/60 s; the capture comes well after.
  const fs::path shot = dir_ / "after.png";
  // Without --frames, the capture at 700 has to keep the run alive: about 250 frames, or 4 s,
  // beyond the win.
  Outcome r = Game("--autoplay --scene Levels/Level1 --screenshot '" + shot.string() + "' --at 700");
  EXPECT_EQ(r.rc, 0) << r.output;
  EXPECT_NE(r.output.find("\"finished\":true"), std::string::npos) << r.output;
  ASSERT_TRUE(fs::exists(shot)) << r.output;
  // A floor on the size rules out an empty or stub file; the picture itself is not examined.
  EXPECT_GT(fs::file_size(shot), 1000u);
}

TEST_F(CommandLineTest, AHeadlessRaceMapsNeitherSdlNorOpenAl) {
  // Both are opened at their first call: a run that never opens a window or a sound device
  // (most of the test suite, the service's re-drives) must not pay for their forty libraries.
  Outcome traced = GameWithLoaderTrace("--autoplay --scene Levels/Level1 --frames 120");
  ASSERT_EQ(traced.rc, 0) << traced.output;
  ASSERT_NE(traced.output.find("libstdc++"), std::string::npos) << "the loader's trace is missing";
  EXPECT_EQ(traced.output.find("libSDL2"), std::string::npos);
  EXPECT_EQ(traced.output.find("libopenal"), std::string::npos);
}

TEST_F(CommandLineTest, RecordAudioWritesTheRacesSoundAsWav) {
  const fs::path wav = dir_ / "race.wav";
  Outcome r = Game("--autoplay --scene Levels/Level1 --record-audio '" + wav.string() + "'");
  ASSERT_EQ(r.rc, 0) << r.output;
  std::ifstream f(wav, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The header read below fills the first 44 bytes, so this check keeps each fixed offset in range
  // and proves that sound data follows.
  ASSERT_GT(b.size(), 44u);
  // WAV numbers are little-endian; putting them together byte by byte gives the same result on any
  // host.
  auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
  auto u16 = [&](size_t at) { return uint16_t(b[at] | b[at + 1] << 8); };
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own tag and size field, 8 bytes; the data size at offset 40
  // leaves out the whole 44-byte header.
  EXPECT_EQ(u32(4), b.size() - 8);
  EXPECT_EQ(u16(22), 2);  // stereo
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u32(40), b.size() - 44);
  // Two channels of 2 bytes make 4 bytes per sample frame, or 176400 bytes a second.
  const double seconds = double(u32(40)) / (44100.0 * 4);
  EXPECT_GT(seconds, 6.0) << "the whole race, start to finish";
  EXPECT_LT(seconds, 30.0);
  double sum = 0;
  // Sums the squares of the samples of both channels, scaled to -1..1, for a root mean square;
  // pure silence would give 0.
  for (size_t i = 44; i + 1 < b.size(); i += 2) sum += std::pow(double(int16_t(u16(i))) / 32768.0, 2);
  EXPECT_GT(std::sqrt(sum / double((b.size() - 44) / 2)), 0.01) << "music and the engine are heard";

  Outcome bad = Game("--frames 2 --record-audio '" + (dir_ / "no-such-folder" / "x.wav").string() + "'");
  EXPECT_EQ(bad.rc, 1);
  EXPECT_NE(bad.output.find("--record-audio: cannot create"), std::string::npos) << bad.output;
}

TEST_F(CommandLineTest, ADataDirectoryThatCannotBeWrittenIsSaidPlainly) {
  // A plain file in the directory's place fails for every user, whereas removing write permission
  // would not stop root.
  std::ofstream(dir_ / "afile") << "x";
  Outcome r = Game("--frames 5", dir_ / "afile");
  EXPECT_EQ(r.rc, 0) << "the game still plays";
  EXPECT_NE(r.output.find("cannot be written (it is a file, not a directory): progress and settings will not be kept"),
            std::string::npos)
      << r.output;
}

// A number field of the autopilot's JSON line, or NAN.
double JsonField(const std::string& out, const std::string& key) {
  const std::string k = "\"" + key + "\":";
  const size_t at = out.rfind(k);
  return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + k.size(), nullptr);
}
bool JsonFlag(const std::string& out, const std::string& key, bool value) {
  return out.find("\"" + key + "\":" + (value ? "true" : "false")) != std::string::npos;
}
std::string FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CommandLineTest, AFasterRunRacesTheOwnBestGhostAndASlowerOneLeavesItAsItWas) {
  const fs::path ghost = dir_ / "data" / ("ghost-Level3.v" + std::to_string(kelvo::kSimulationVersion) + ".run");
  Outcome first = Game("--autoplay --autoplay-policy react --scene Levels/Level3");
  ASSERT_TRUE(JsonFlag(first.output, "finished", true)) << first.output;
  EXPECT_TRUE(JsonFlag(first.output, "ownBestGhost", false)) << first.output;
  EXPECT_TRUE(JsonFlag(first.output, "ownBestKept", true)) << first.output;
  ASSERT_TRUE(fs::exists(ghost));

  Outcome second = Game("--autoplay --scene Levels/Level3");
  ASSERT_TRUE(JsonFlag(second.output, "finished", true)) << second.output;
  EXPECT_TRUE(JsonFlag(second.output, "ownBestGhost", true)) << second.output;
  const double t1 = JsonField(first.output, "time"), t2 = JsonField(second.output, "time");
  ASSERT_LT(t2, t1) << "the autopilot beats the reacting hand";
  EXPECT_EQ(JsonField(second.output, "ownBestTime"), t1) << second.output;
  EXPECT_EQ(std::lround(JsonField(second.output, "ownBestGap") * 1000), std::lround((t2 - t1) * 1000)) << second.output;
  EXPECT_TRUE(JsonFlag(second.output, "ownBestKept", true)) << second.output;
  const std::string best = FileBytes(ghost);

  Outcome third = Game("--autoplay --autoplay-skill 0.4 --scene Levels/Level3");
  ASSERT_TRUE(JsonFlag(third.output, "finished", true)) << third.output;
  const double t3 = JsonField(third.output, "time");
  ASSERT_GT(t3, t2) << third.output;
  EXPECT_EQ(JsonField(third.output, "ownBestTime"), t2) << third.output;
  EXPECT_GT(JsonField(third.output, "ownBestGap"), 0) << "behind the ghost: " << third.output;
  EXPECT_TRUE(JsonFlag(third.output, "ownBestKept", false)) << third.output;
  EXPECT_EQ(FileBytes(ghost), best) << "a slower run leaves the stored ghost as it was";
}

// A text field of the autopilot's JSON line ("" when absent).
std::string JsonText(const std::string& out, const std::string& key) {
  const std::string k = "\"" + key + "\":\"";
  const size_t at = out.rfind(k);
  if (at == std::string::npos) return "";
  const size_t from = at + k.size();
  return out.substr(from, out.find('"', from) - from);
}

// A race's touch timeline, played by a finger through the touch input, races the run it came
// from at any frame rate (one step a frame, the game's 60 fps, a browser's 10 fps, frames
// longer than the engine's cap): the same time and the same recorded run, byte for byte.
// (The browser build is held to the same runs by tests/web.)
TEST_F(CommandLineTest, ATouchTimelineRacesTheRunItCameFromAtEveryFrameRate) {
  for (const char* scene : {"Levels/Level3", "Levels/Circuit1"}) {
    SCOPED_TRACE(scene);
    Outcome pilot = Game(std::string("--autoplay --report-run --scene ") + scene);
    ASSERT_TRUE(JsonFlag(pilot.output, "finished", true)) << pilot.output;
    const std::string touches = JsonText(pilot.output, "touches"), run = JsonText(pilot.output, "run");
    ASSERT_FALSE(touches.empty());
    ASSERT_GT(run.size(), 1000u);
    for (const char* dt : {"0.02", "0.0166667", "0.1", "0.5"}) {
      SCOPED_TRACE(dt);
      fs::remove_all(dir_ / "data");
      fs::create_directories(dir_ / "data");
      Outcome replay = Game(std::string("--autoplay --report-run --dt ") + dt + " --scene " + scene + " --touches " + touches);
      EXPECT_TRUE(JsonFlag(replay.output, "finished", true)) << replay.output.substr(0, 400);
      EXPECT_NE(replay.output.find("\"policy\":\"touches\""), std::string::npos);
      EXPECT_EQ(JsonField(replay.output, "time"), JsonField(pilot.output, "time"));
      EXPECT_TRUE(JsonText(replay.output, "run") == run) << "another recorded run";
    }
    fs::remove_all(dir_ / "data");
    fs::create_directories(dir_ / "data");
  }
}

}  // namespace
