// The read-only data layer: the data root's search order, logical paths, and reading
// through the mounted root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/data_root.h"
#include "engine/core/settings.h"
#include "engine/platform/data_files.h"

using namespace kelvo;
namespace fs = std::filesystem;

namespace {

// A scratch tree with the places a game's data can be: a build tree with its source tree,
// an installed prefix, and folders to relocate executables into.
class DataRootTree : public ::testing::Test {
 protected:
  // Process id and test name together keep concurrent runs apart, and a leftover tree of the same
  // name is removed before use.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kelvo-dataroot-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // The error_code overload keeps a failed cleanup from throwing. The mounted root and the
  // settings outlive the fixture object, so both are cleared here or they would leak into the next
  // test.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    DataFiles::Unmount();
    Settings::Clear();
  }
  std::string P(const std::string& rel) const { return (dir_ / rel).string(); }
  // Creates missing parent folders first. The temporary stream closes at the end of its statement,
  // so the text is on disk when this returns, and binary mode keeps the bytes unchanged.
  void Write(const std::string& rel, const std::string& text) const {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << text;
  }
  // A whole installed data folder.
  void MakeData(const std::string& rel, const std::string& tag) const {
    // The tag is the content of each file, so reading one back tells which place served it.
    Write(rel + "/levels/Level1.track", tag);
    Write(rel + "/fonts/a.ttf", tag);
    Write(rel + "/audio/a.ogg", tag);
  }
  // A checkout: levels in content/levels, the rest in assets/.
  void MakeSource(const std::string& tag) const {
    Write("src/content/levels/Level1.track", tag);
    Write("src/assets/fonts/a.ttf", tag);
    Write("src/assets/audio/a.ogg", tag);
  }
  // Describes a search whose places all lie in the scratch tree. The tests never create the
  // executable itself; its path alone decides which places are tried and in what order.
  DataRootSearch Search(const std::string& exe) const {
    DataRootSearch s;
    s.executable = P(exe);
    // Taken relative to the executable's folder: for opt/prefix/bin/kelvo-rally the second entry
    // leads to opt/prefix/share/kelvo-rally.
    s.besideExecutable = {"data", "../share/kelvo-rally"};
    s.installDir = P("usr/share/kelvo-rally");
    // Each pair maps a logical prefix to a folder. levels/Level1.track loses its prefix and
    // becomes src/content/levels/Level1.track, while fonts/a.ttf falls to the empty prefix and
    // becomes src/assets/fonts/a.ttf.
    s.sourceTree = {{"levels/", P("src/content/levels")}, {"", P("src/assets")}};
    s.buildTree = P("src/build");
    s.required = {"levels", "fonts", "audio"};
    return s;
  }
  // A file that cannot be opened yields an empty string, which then fails the comparison with a
  // non-empty tag.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(DataRootTree, SearchOrderPicksTheFirstUsablePlace) {
  struct Case {
    const char* name;
    std::vector<const char*> present;  // "beside", "relocated", "install", "source"
    const char* exe;
    const char* expectOrigin;
    const char* expectTag;
  };
  // The first and last cases both end at the source tree but by different routes. An executable
  // under src/build takes it ahead of the install prefix and gets the origin "source tree of this
  // build"; one outside reaches it last, as plain "source tree".
  const Case cases[] = {
      {"a build-tree executable reads its own source tree first",
       {"install", "source"}, "src/build/app/kelvo-rally", "source tree of this build", "source"},
      {"an unpacked copy reads the data folder beside it",
       {"beside", "install", "source"}, "opt/game/kelvo-rally", "beside the executable", "beside"},
      {"a relocated prefix reads its own share folder",
       {"relocated", "install", "source"}, "opt/prefix/bin/kelvo-rally", "beside the executable", "relocated"},
      {"an executable copied away from its prefix reads the install prefix",
       {"install", "source"}, "opt/bin/kelvo-rally", "install prefix", "install"},
      {"with nothing installed, the source tree serves",
       {"source"}, "opt/bin/kelvo-rally", "source tree", "source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Places made for the previous case would otherwise still be found and could win the search.
    fs::remove_all(dir_);
    for (const char* where : c.present) {
      std::string w = where;
      if (w == "beside") MakeData("opt/game/data", w);
      if (w == "relocated") MakeData("opt/prefix/share/kelvo-rally", w);
      if (w == "install") MakeData("usr/share/kelvo-rally", w);
      if (w == "source") MakeSource(w);
    }
    std::string error;
    auto root = FindDataRoot(Search(c.exe), error);
    ASSERT_TRUE(root) << error;
    EXPECT_EQ(root->origin, c.expectOrigin);
    // One file of each required folder is read, since in a checkout the levels come from a
    // different folder than the fonts and audio.
    for (const char* file : {"levels/Level1.track", "fonts/a.ttf", "audio/a.ogg"})
      EXPECT_EQ(Slurp(root->Locate(file)), c.expectTag) << file;
  }
}

TEST_F(DataRootTree, IncompleteCandidatesAreSkippedAndNamedWhenNothingServes) {
  // An empty share folder left behind, and a data folder without audio/, must not be taken.
  fs::create_directories(P("usr/share/kelvo-rally"));
  Write("opt/game/data/levels/Level1.track", "x");
  Write("opt/game/data/fonts/a.ttf", "x");
  std::string error;
  // Four places are tried and refused: one lacks a folder, one is empty and two do not exist.
  EXPECT_FALSE(FindDataRoot(Search("opt/game/kelvo-rally"), error));
  EXPECT_NE(error.find("no game data found"), std::string::npos) << error;
  // Every place looked at, with the reason it was not used.
  for (const std::string& expect :
       {"beside the executable: " + P("opt/game/data") + " (no audio/ in it)",
        "beside the executable: " + P("opt/share/kelvo-rally") + " (no such folder)",
        "install prefix: " + P("usr/share/kelvo-rally") + " (no levels/, fonts/, audio/ in it)",
        "source tree: " + P("src/content/levels") + " (levels/) + " + P("src/assets") + " (no such folder)"})
    EXPECT_NE(error.find(expect), std::string::npos) << "missing \"" << expect << "\" in:\n" << error;

  // Completing the folder beside the executable makes it the one used.
  Write("opt/game/data/audio/a.ogg", "x");
  EXPECT_TRUE(FindDataRoot(Search("opt/game/kelvo-rally"), error)) << error;
}

TEST_F(DataRootTree, AnExplicitRootIsTheOnlyCandidate) {
  // Complete installed and source copies are present on purpose, so a fallback from a bad explicit
  // root would succeed and be noticed.
  MakeData("usr/share/kelvo-rally", "install");
  MakeSource("source");
  struct Case {
    const char* name;
    const char* root;
    const char* expectError;  // "" = usable
  };
  const Case cases[] = {
      {"usable", "mine", ""},
      {"mistyped", "mnie", "game data: --data-root " },
      {"not a data root", "half", "no fonts/, audio/ in it"},
  };
  MakeData("mine", "mine");
  Write("half/levels/Level1.track", "half");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataRootSearch s = Search("usr/bin/kelvo-rally");
    s.explicitRoot = P(c.root);
    // This label replaces a place name in the message, which is why the mistyped case expects
    // "game data: --data-root " before the path.
    s.explicitOrigin = "--data-root";
    std::string error;
    auto root = FindDataRoot(s, error);
    // An empty expectation selects the success branch; the other cases go on to the error checks
    // below.
    if (!*c.expectError) {
      ASSERT_TRUE(root) << error;
      EXPECT_EQ(Slurp(root->Locate("fonts/a.ttf")), "mine");
      continue;
    }
    // Never replaced by the installed or source copy.
    EXPECT_FALSE(root);
    EXPECT_NE(error.find(c.expectError), std::string::npos) << error;
    EXPECT_NE(error.find(P(c.root)), std::string::npos) << "the error names the folder: " << error;
  }
}

TEST_F(DataRootTree, OverlaysServeTheirFolderInFrontOfTheRoot) {
  MakeData("usr/share/kelvo-rally", "install");
  Write("mylevels/Level1.track", "overlay");
  DataRootSearch s = Search("usr/bin/kelvo-rally");
  // The overlay covers only logical paths under levels/, so levels/Level1.track is looked up as
  // mylevels/Level1.track first and fonts are unaffected.
  s.overlays = {{"levels/", P("mylevels")}};
  std::string error;
  auto root = FindDataRoot(s, error);
  ASSERT_TRUE(root) << error;
  EXPECT_EQ(Slurp(root->Locate("levels/Level1.track")), "overlay");
  EXPECT_EQ(Slurp(root->Locate("fonts/a.ttf")), "install");
  // A file the overlay lacks still comes from the root behind it.
  Write("usr/share/kelvo-rally/levels/Level2.track", "install");
  EXPECT_EQ(Slurp(root->Locate("levels/Level2.track")), "install");
  // Level1.track exists in both the overlay and the root but is listed once.
  EXPECT_EQ(root->List("levels", ".track"), (std::vector<std::string>{"Level1.track", "Level2.track"}));
}

TEST_F(DataRootTree, LogicalPathsStayInsideTheRoot) {
  MakeData("root", "r");
  // This file really exists one level above the root, so the cases that climb to it are refused
  // because of the path and not because nothing is there.
  Write("secret.txt", "secret");
  DataRoot root{"test", {{"", P("root")}}};
  struct Case {
    const char* path;
    bool ok;
  };
  // Only plain relative paths with forward slashes pass. Parent and current-folder steps, a
  // leading or trailing slash, an empty segment, a backslash and the empty path are all refused,
  // even where the file system would accept them.
  const Case cases[] = {
      {"fonts/a.ttf", true},      {"../secret.txt", false}, {"fonts/../../secret.txt", false},
      {"/etc/passwd", false},     {"", false},              {"fonts//a.ttf", false},
      {"./fonts/a.ttf", false},   {"fonts\\a.ttf", false},  {"fonts/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsDataPath(c.path), c.ok);
    EXPECT_EQ(root.Holds(c.path), c.ok);
    if (!c.ok) {
      // A refused path gives an empty result from Locate, so callers can test for that.
      EXPECT_EQ(root.Locate(c.path), "");
    }
  }
}

TEST_F(DataRootTree, ListingUnitesTheMountsOnceEachSorted) {
  Write("a/levels/Level2.track", "");
  Write("a/levels/notes.txt", "");
  Write("b/Level1.track", "");
  Write("b/Level2.track", "");
  fs::create_directories(P("b/old.track"));  // a folder, not a level file
  // The logical folder levels is a/levels and b together, because the second mount serves b under
  // the levels/ prefix.
  DataRoot root{"test", {{"", P("a")}, {"levels/", P("b")}}};
  EXPECT_EQ(root.List("levels", ".track"), (std::vector<std::string>{"Level1.track", "Level2.track"}));
  // An empty extension lets notes.txt in as well, but the folder old.track is still left out.
  EXPECT_EQ(root.List("levels", ""), (std::vector<std::string>{"Level1.track", "Level2.track", "notes.txt"}));
  // A folder that no mount has gives an empty list.
  EXPECT_TRUE(root.List("nothing", ".track").empty());
}

TEST_F(DataRootTree, DataFilesReadThroughTheMountedRoot) {
  MakeData("root", "");
  std::string bytes(70000, '\0');
  // The low eight bits of i * 7 are zero whenever i is a multiple of 256, beginning with the first
  // byte, so a reader that stopped at a zero would return too little.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);  // over one read chunk, with zeros
  Write("root/audio/big.bin", bytes);
  DataFiles::Mount(DataRoot{"test", {{"", P("root")}}});
  std::vector<uint8_t> got;
  std::string error;
  ASSERT_TRUE(DataFiles::Read("audio/big.bin", got, error)) << error;
  EXPECT_EQ(std::string(got.begin(), got.end()), bytes);
  EXPECT_TRUE(DataFiles::Exists("levels/Level1.track"));
  EXPECT_FALSE(DataFiles::Exists("levels/Level9.track"));
  EXPECT_EQ(DataFiles::List("levels", ".track"), std::vector<std::string>{"Level1.track"});

  struct Case {
    const char* path;
    const char* expectError;
  };
  // The last path would lead back to a file that exists inside the root, yet it is refused for its
  // form.
  const Case failures[] = {
      {"levels/Level9.track", "levels/Level9.track"},  // names the file it tried
      {"levels", "it is a folder"},
      {"../root/fonts/a.ttf", "not a data path"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.path);
    // Cleared so that a message left from the previous case cannot satisfy the check.
    error.clear();
    EXPECT_FALSE(DataFiles::Read(c.path, got, error));
    EXPECT_NE(error.find(c.expectError), std::string::npos) << error;
  }
}

TEST_F(DataRootTree, AMissingGivenRootIsAClearErrorAndKeepsTheMountedOne) {
  MakeData("root", "kept");
  // Mounted before the failing calls, so the reads in the loop show whether a failed MountDefault
  // left it in place.
  DataFiles::Mount(DataRoot{"test", {{"", P("root")}}});
  struct Case {
    const char* name;
    std::string flag;
    std::string setting;
    std::string expect;
  };
  // In the last case the setting names a usable root. Falling back to it would make MountDefault
  // succeed, so the expected failure proves that the flag is not passed over.
  const Case cases[] = {
      {"flag", P("gone"), "", "game data: --data-root " + P("gone") + ": no such folder"},
      {"setting", "", P("gone2"), "game data: setting data.root " + P("gone2") + ": no such folder"},
      {"the flag wins over the setting", P("gone"), P("root"), "--data-root " + P("gone")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings::Clear();
    // An empty string in the table means the setting is not made at all, leaving the flag as the
    // sole source.
    if (!c.setting.empty()) Settings::Set("data.root", c.setting);
    std::string error;
    EXPECT_FALSE(DataFiles::MountDefault(c.flag, error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    EXPECT_NE(error.find("levels/, fonts/, audio/"), std::string::npos) << "says what a root holds: " << error;
    std::string text;
    ASSERT_TRUE(DataFiles::ReadText("fonts/a.ttf", text, error)) << error;
    EXPECT_EQ(text, "kept");
  }
}

TEST_F(DataRootTree, TheDefaultSearchFindsThisCheckout) {
  // Test programs sit in the build tree, so they read the source tree they were built from.
  DataFiles::Unmount();
  // No mount is made here, so root() has to run the default search itself and must not return
  // null.
  const DataRoot* root = DataFiles::root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->origin, "source tree of this build");
  // Compares the files themselves and not the spelling of their paths, which may differ between
  // the two sides.
  EXPECT_TRUE(fs::equivalent(root->Locate("levels/Level1.track"), std::string(KELVO_SOURCE_DIR) + "/content/levels/Level1.track"));
  EXPECT_TRUE(fs::equivalent(root->Locate("fonts/Roboto-Bold.ttf"), std::string(KELVO_SOURCE_DIR) + "/assets/fonts/Roboto-Bold.ttf"));
}

}  // namespace
