// kelvo-savetool run in-process: every command, and one-line errors for bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "data/base64.h"
#include "data/run_codec.h"
#include "data/save_files.h"
#include "engine/core/log.h"
#include "test_util.h"
#include "tools/savetool/savetool.h"

namespace kelvo {
namespace {

using nlohmann::json;
using testing::FixturePath;
using testing::TempDir;

struct Output {
  int code;
  std::string out, err;
};
Output Tool(std::vector<std::string> args) {
  std::ostringstream out, err;
  int code = savetool::Run(args, out, err);
  return {code, out.str(), err.str()};
}
int Lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

TEST(SaveTool, ShowsEveryKindOfFileAsJson) {
  TempDir dir;
  const std::string b64 = EncodeRunBase64(testing::PeerRun(3)) + "\n";
  testing::WriteBytes(dir.file("run.b64"), std::vector<uint8_t>(b64.begin(), b64.end()));
  struct Case {
    std::string file, kind;
  };
  for (const Case& c : {Case{FixturePath("saves/sav.dat"), "player"}, Case{FixturePath("saves/ver.dat"), "version"},
                        Case{FixturePath("saves/saf.dat"), "safe"}, Case{FixturePath("run5.bin"), "run"},
                        Case{dir.file("run.b64"), "run"}}) {
    SCOPED_TRACE(c.file);
    Output o = Tool({"show", c.file});
    ASSERT_EQ(o.code, 0) << o.err;
    json j = json::parse(o.out);
    EXPECT_EQ(j["kind"], c.kind);
    if (c.kind == "safe") {
      EXPECT_EQ(j["record"]["userName"], testing::kPeerName);
      EXPECT_EQ(j["record"]["ownedColors"].size(), 8u);
    }
    if (c.kind == "player") {
      EXPECT_EQ(j["record"]["times"][1], 1.75);
      EXPECT_EQ(j["record"]["lastAdTime"]["time"], "2025-03-14T15:09:26.5358979");
    }
    if (c.kind == "version") {
      EXPECT_EQ(j["version"], 63);
    }
    if (c.file.find("run5") != std::string::npos) {
      EXPECT_EQ(j["samples"][1]["time"], 0.05);
    }
  }
}

TEST(SaveTool, BadInputGetsOneLineNamingTheFile) {
  TempDir dir;
  testing::WriteBytes(dir.file("junk"), {0, 1, 2, 3});
  testing::WriteBytes(dir.file("b64junk"), {'Z', 'm', '9', 'v'});
  testing::WriteBytes(dir.file("bad.json"), {'{', 'x'});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", dir.file("junk")}, {"show", dir.file("b64junk")}, {"show", dir.file("missing")},
        {"export", dir.path()}, {"export", dir.file("nodir")}, {"import", dir.file("bad.json"), dir.path()},
        {"import", dir.file("missing.json"), dir.path()}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Output o = Tool(args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(Lines(o.err), 1) << o.err;
    EXPECT_NE(o.err.find(dir.path()), std::string::npos) << o.err;
    EXPECT_TRUE(o.out.empty());
  }
  EXPECT_EQ(Tool({}).code, 2);
  EXPECT_EQ(Tool({"frobnicate"}).code, 2);
  EXPECT_EQ(Tool({"show"}).code, 2);
  Output help = Tool({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("import JSON DIR"), std::string::npos);
}

TEST(SaveTool, ExportThenImportWritesTheSameFilesAsTheGame) {
  TempDir a, b;
  SetLogLevel(LogLevel::Off);
  for (const char* f : {"sav.dat", "ver.dat", "saf.dat"})
    std::filesystem::copy_file(FixturePath(std::string("saves/") + f), a.file(f));
  Output exported = Tool({"export", a.path()});
  ASSERT_EQ(exported.code, 0) << exported.err;
  testing::WriteBytes(b.file("doc.json"), std::vector<uint8_t>(exported.out.begin(), exported.out.end()));
  Output imported = Tool({"import", b.file("doc.json"), b.path()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  for (const char* f : {"sav.dat", "ver.dat", "saf.dat"})
    EXPECT_EQ(testing::ReadBytes(b.file(f)), testing::ReadBytes(a.file(f))) << f;
  SetLogLevel(LogLevel::Info);
}

TEST(SaveTool, ImportRejectsDocumentsThatAreNotRecords) {
  TempDir dir;
  SaveSettings settings;
  settings.dataDir = dir.path();
  json good = {{"version", 63},
               {"player", savetool::PlayerToJson(PlayerData(30))},
               {"safe", savetool::SafeToJson(SafeData(8))}};
  struct Case {
    const char* what;
    std::function<void(json&)> damage;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"no safe record", [](json& j) { j.erase("safe"); }, "missing field \"safe\""},
           {"stars out of range", [](json& j) { j["player"]["stars"][0] = 4; }, "0 to 3"},
           {"arrays of unequal length", [](json& j) { j["player"]["times"].erase(0); }, "equally long"},
           {"car index not a number", [](json& j) { j["player"]["selectedCar"] = "2"; }, "selectedCar"},
           {"colour row too short", [](json& j) { j["safe"]["ownedColors"][3].erase(0); }, "5 booleans"},
           {"colour rows and cars differ", [](json& j) { j["safe"]["ownedCars"].push_back(true); }, "one row per"},
           {"coins out of float range", [](json& j) { j["safe"]["coin1"] = 1e300; }, "float range"},
           {"bad date", [](json& j) { j["player"]["lastAdTime"]["time"] = "yesterday"; }, "lastAdTime"},
           {"version out of range", [](json& j) { j["version"] = 1LL << 40; }, "32-bit"},
       }) {
    SCOPED_TRACE(c.what);
    json doc = good;
    c.damage(doc);
    std::string text = doc.dump();
    testing::WriteBytes(dir.file("doc.json"), std::vector<uint8_t>(text.begin(), text.end()));
    Output o = Tool({"import", dir.file("doc.json"), dir.path()});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(Lines(o.err), 1);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_FALSE(FileExists(dir.file("sav.dat"))) << "nothing written for a bad document";
  }
}

TEST(SaveTool, CheckReportsPresenceReadabilityAndVersion) {
  TempDir dir;
  SaveSettings settings;
  settings.dataDir = dir.path();
  SaveFiles files(settings);
  ASSERT_TRUE(files.savePlayer(PlayerData(20)));
  ASSERT_TRUE(files.saveVersion(62));
  testing::WriteBytes(files.safePath(), {1, 2, 3});
  Output o = Tool({"check", dir.path()});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.out.find("ver.dat: readable, version 62 (the game migrates it)"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("sav.dat: readable, player record for 20 levels"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("saf.dat: UNREADABLE"), std::string::npos) << o.out;
  std::filesystem::remove(files.safePath());
  EXPECT_NE(Tool({"check", dir.path()}).out.find("saf.dat: missing"), std::string::npos);
  ASSERT_TRUE(files.saveSafe(SafeData(8)));
  ASSERT_TRUE(files.saveVersion());
  Output ok = Tool({"check", dir.path()});
  EXPECT_EQ(ok.code, 0) << ok.out;
}

}  // namespace
}  // namespace kelvo
