// The service's circuit files: found by the data search, read whole, parsed by the game's
// own track library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "service/track_files.h"
#include "track/track_layout.h"

namespace fs = std::filesystem;
using namespace kelvo;
using namespace kelvo::service;

namespace {

// Each test gets its own dir_ holding one empty tracks folder. The process id in the name keeps
// test processes that run side by side apart, and clearing the folder first stops files left under
// a reused id from showing up as extra circuits.
class TrackFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvo-tracks-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tracks");
  }
  void TearDown() override {
    // The error_code form reports a failed removal without throwing, so cleanup cannot fail a
    // test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(TrackFilesTest, ThisBuildFindsTheCheckoutsCircuitsAndParsesThem) {
  std::string error;
  auto root = FindTrackFiles("", error);
  ASSERT_TRUE(root) << error;
  EXPECT_EQ(root->origin, "source tree of this build");
  std::vector<int> ids = CircuitFileIds(*root);
  // An empty list would let the loop below pass without checking one circuit.
  ASSERT_FALSE(ids.empty());
  for (int id : ids) {
    SCOPED_TRACE(id);
    std::string text;
    ASSERT_TRUE(ReadCircuitFile(*root, id, text, error)) << error;
    auto spec = track::ParseTrack(text, error);
    ASSERT_TRUE(spec) << error;
    EXPECT_TRUE(spec->closed) << "a circuit closes";
    EXPECT_TRUE(track::LayOutTrack(*spec, error)) << error;
  }
}

TEST_F(TrackFilesTest, TheTracksDirSettingIsTheOnlyPlaceLookedAt) {
  const std::string source = std::string(KELVO_SOURCE_DIR) + "/content/levels/Circuit1.track";
  // Circuit1's content is stored under number 7, so the id found below can only come from the file
  // name. The stray files lack a number, or have another prefix or extension.
  fs::copy_file(source, dir_ / "tracks" / "Circuit7.track");
  for (const char* stray : {"Circuit.track", "CircuitX.track", "Level1.track", "Circuit3.trk"})
    std::ofstream(dir_ / "tracks" / stray) << "straight 10\n";
  std::string error;
  auto root = FindTrackFiles((dir_ / "tracks").string(), error);
  ASSERT_TRUE(root) << error;
  EXPECT_EQ(CircuitFileIds(*root), std::vector<int>{7});
  std::string text;
  EXPECT_TRUE(ReadCircuitFile(*root, 7, text, error)) << error;
  // Number 1 exists in the source tree but not in this folder, so reading it must fail and name
  // the path that was tried.
  EXPECT_FALSE(ReadCircuitFile(*root, 1, text, error)) << "the checkout's Circuit1 is not looked at";
  EXPECT_NE(error.find((dir_ / "tracks" / "Circuit1.track").string()), std::string::npos) << error;

  EXPECT_FALSE(FindTrackFiles((dir_ / "missing").string(), error));
  EXPECT_NE(error.find("track files: tracks_dir " + (dir_ / "missing").string() + ": no such folder"), std::string::npos)
      << error;
}

}  // namespace
