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

// Runs the save tool's commands in-process and compares exit code, standard output and standard
// error with what each command promises. The tests put save files or JSON documents in temporary
// directories, run show, check, export or import on them, then examine the printed JSON or the
// bytes written. Export prints its document instead of writing a file, so the round-trip tests
// save that text as doc.json and import it into a second directory. Exit code 0 means success, 1 a
// problem with the files or document given, and 2 a command line the tool cannot act on.
struct Output {
  int code;
  std::string out, err;
};
// The arguments start at the command, with no program name before it, so an empty list stands for
// running the tool bare. The streams are local to the call, so output from one run never shows up
// in the next.
Output Tool(std::vector<std::string> args) {
  std::ostringstream out, err;
  int code = savetool::Run(args, out, err);
  return {code, out.str(), err.str()};
}
// Counts newline characters, not visible lines: a message without its final newline counts as 0,
// so expecting 1 also requires the message to be terminated.
int Lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }
// Imports `doc` into `dir` (written there as doc.json first).
Output ImportDoc(const json& doc, TempDir& dir) {
  // The document goes through real JSON text, so the import parses it as it would a user's file; a
  // NUL inside a string, for example, travels as an escape.
  std::string text = doc.dump();
  testing::WriteBytes(dir.file("doc.json"), std::vector<uint8_t>(text.begin(), text.end()));
  // The document and the imported saves share one directory, which is why callers look for a stray
  // sav.dat in the directory they passed in.
  return Tool({"import", dir.file("doc.json"), dir.path()});
}

TEST(SaveTool, ShowsEveryKindOfFileAsJson) {
  TempDir dir;
  // The trailing newline makes this look like an ordinary text file; show has to accept it around
  // the base64.
  const std::string b64 = EncodeRunBase64(testing::PeerRun(3)) + "\n";
  testing::WriteBytes(dir.file("run.b64"), std::vector<uint8_t>(b64.begin(), b64.end()));
  struct Case {
    std::string file, kind;
  };
  // The first four cases are binary fixtures and the last is base64 text. The tool is given no
  // hint of the kind, so it must work it out from the content.
  for (const Case& c : {Case{FixturePath("saves/sav.dat"), "player"}, Case{FixturePath("saves/ver.dat"), "version"},
                        Case{FixturePath("saves/saf.dat"), "safe"}, Case{FixturePath("run5.bin"), "run"},
                        Case{dir.file("run.b64"), "run"}}) {
    SCOPED_TRACE(c.file);
    Output o = Tool({"show", c.file});
    // Stops here on failure, because parsing the output of a failed run would throw and hide the
    // tool's own message.
    ASSERT_EQ(o.code, 0) << o.err;
    json j = json::parse(o.out);
    EXPECT_EQ(j["kind"], c.kind);
    if (c.kind == "safe") {
      EXPECT_EQ(j["record"]["userName"], testing::kPeerName);
      // One entry for each of the 8 cars; every entry is itself a row of colours.
      EXPECT_EQ(j["record"]["ownedColors"].size(), 8u);
    }
    if (c.kind == "player") {
      // The fixture follows the formula in PeerPlayer: level 1 has 1 * 1.5 + 0.25 = 1.75, which a
      // float holds exactly.
      EXPECT_EQ(j["record"]["times"][1], 1.75);
      // Seven decimals are needed to keep the time to its full resolution of 100 nanoseconds.
      EXPECT_EQ(j["record"]["lastAdTime"]["time"], "2025-03-14T15:09:26.5358979");
    }
    if (c.kind == "version") {
      EXPECT_EQ(j["version"], 63);
    }
    if (c.file.find("run5") != std::string::npos) {
      // Compares with the double 0.05, so the tool must print the short decimal form of the float.
      // Widening 0.05f to a double first would give about 0.0500000007 and fail.
      EXPECT_EQ(j["samples"][1]["time"], 0.05);
    }
  }
}

TEST(SaveTool, BadInputGetsOneLineNamingTheFile) {
  TempDir dir;
  testing::WriteBytes(dir.file("junk"), {0, 1, 2, 3});
  // A complete group of four base64 characters: the text itself decodes, so the refusal has to
  // come from what it decodes to.
  testing::WriteBytes(dir.file("b64junk"), {'Z', 'm', '9', 'v'});
  testing::WriteBytes(dir.file("bad.json"), {'{', 'x'});
  // Covers unreadable content, absent files, a directory with no saves in it and a directory that
  // does not exist. Each case has at least two arguments, which the trace line below relies on.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", dir.file("junk")}, {"show", dir.file("b64junk")}, {"show", dir.file("missing")},
        {"export", dir.path()}, {"export", dir.file("nodir")}, {"import", dir.file("bad.json"), dir.path()},
        {"import", dir.file("missing.json"), dir.path()}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Output o = Tool(args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(Lines(o.err), 1) << o.err;
    // All the paths used lie under the temporary directory, so finding its name shows that the
    // message says which path failed.
    EXPECT_NE(o.err.find(dir.path()), std::string::npos) << o.err;
    // Standard output stays empty on failure, so a redirected export cannot leave half a document
    // behind.
    EXPECT_TRUE(o.out.empty());
  }
  // Usage errors have their own code, 2, so a script can tell a mistyped command from a bad file.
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
  // Starts from the peer's fixtures and not from files this code wrote, so the comparison at the
  // end also checks the writer's layout against theirs.
  for (const char* f : {"sav.dat", "ver.dat", "saf.dat"})
    std::filesystem::copy_file(FixturePath(std::string("saves/") + f), a.file(f));
  Output exported = Tool({"export", a.path()});
  ASSERT_EQ(exported.code, 0) << exported.err;
  testing::WriteBytes(b.file("doc.json"), std::vector<uint8_t>(exported.out.begin(), exported.out.end()));
  Output imported = Tool({"import", b.file("doc.json"), b.path()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  // Compares raw bytes, not parsed records: a changed order, length or encoding fails even if the
  // values still read back the same.
  for (const char* f : {"sav.dat", "ver.dat", "saf.dat"})
    EXPECT_EQ(testing::ReadBytes(b.file(f)), testing::ReadBytes(a.file(f))) << f;
  SetLogLevel(LogLevel::Info);
}

TEST(SaveTool, ImportRejectsDocumentsThatAreNotRecords) {
  TempDir dir;
  SaveSettings settings;
  settings.dataDir = dir.path();
  // A complete document that import accepts. Each case damages its own copy in one place, so the
  // message can only be about that damage.
  json good = {{"version", 63},
               {"player", savetool::PlayerToJson(PlayerData(30))},
               {"safe", savetool::SafeToJson(SafeData(8))}};
  struct Case {
    const char* what;
    std::function<void(json&)> damage;
    const char* message;
  };
  // Each value sits just outside a rule or clearly breaks it. Removing one of 30 times leaves 29
  // against 30 stars, a shortened colour row has 4 entries where 5 are needed, and a ninth car has
  // no colour row. 1e300 fits a JSON double but not a float, whose maximum is about 3.4e38, and
  // 1LL << 40 does not fit 32 bits.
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
    Output o = ImportDoc(doc, dir);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(Lines(o.err), 1);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // The whole document must be checked before the first file is written. The directory is shared
    // by all the cases, so a file left by one would also fail those after it.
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
  // Three bytes are too few for a record, so this file exists but cannot be read, which check must
  // report differently from a missing one.
  testing::WriteBytes(files.safePath(), {1, 2, 3});
  Output o = Tool({"check", dir.path()});
  // The report still covers all three files; the bad one does not cut it short.
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.out.find("ver.dat: readable, version 62 (the game migrates it)"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("sav.dat: readable, player record for 20 levels"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("saf.dat: UNREADABLE"), std::string::npos) << o.out;
  std::filesystem::remove(files.safePath());
  EXPECT_NE(Tool({"check", dir.path()}).out.find("saf.dat: missing"), std::string::npos);
  ASSERT_TRUE(files.saveSafe(SafeData(8)));
  // Without an argument the current version is written, so nothing is left to migrate and check
  // can return 0.
  ASSERT_TRUE(files.saveVersion());
  Output ok = Tool({"check", dir.path()});
  EXPECT_EQ(ok.code, 0) << ok.out;
}

TEST(SaveTool, EveryFloatExportPrintsImportsToTheSameBits) {
  TempDir a, b;
  SetLogLevel(LogLevel::Off);
  // Race times the game can hold (larger and negative ones are refused, see below).
  const std::vector<float> extremes = {
      std::numeric_limits<float>::min(),         std::numeric_limits<float>::denorm_min(),
      std::nextafter(std::numeric_limits<float>::min(), 0.0f),  // the largest subnormal
      -0.0f,                                     0.05f,
      999.999f,                                  kMaxRaceTime,
      std::nextafter(kMaxRaceTime, 0.0f),
  };
  SaveSettings settings;
  settings.dataDir = a.path();
  SaveFiles files(settings);
  PlayerData p(30);
  for (size_t i = 0; i < extremes.size(); ++i) p.times[i] = extremes[i];
  ASSERT_TRUE(files.savePlayer(p));
  ASSERT_TRUE(files.saveSafe(SafeData(8)));
  ASSERT_TRUE(files.saveVersion());
  Output exported = Tool({"export", a.path()});
  ASSERT_EQ(exported.code, 0) << exported.err;
  testing::WriteBytes(b.file("doc.json"), std::vector<uint8_t>(exported.out.begin(), exported.out.end()));
  Output imported = Tool({"import", b.file("doc.json"), b.path()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  settings.dataDir = b.path();
  auto back = SaveFiles(settings).readPlayer();
  ASSERT_TRUE(back);
  for (size_t i = 0; i < extremes.size(); ++i) {
    SCOPED_TRACE(i);
    uint32_t want, got;
    std::memcpy(&want, &extremes[i], 4);
    std::memcpy(&got, &back->times[i], 4);
    EXPECT_EQ(got, want) << extremes[i];
  }
  EXPECT_EQ(testing::ReadBytes(b.file("sav.dat")), testing::ReadBytes(a.file("sav.dat")));
  SetLogLevel(LogLevel::Info);
}

TEST(SaveTool, ImportRefusesWhatTheGameCannotHoldNamingTheField) {
  TempDir dir;
  json good = {{"version", 63}, {"player", savetool::PlayerToJson(PlayerData(30))}, {"safe", savetool::SafeToJson(SafeData(8))}};
  std::string huge(1 << 20, 'a');
  struct Case {
    const char* what;
    std::function<void(json&)> damage;
    const char* field;
  };
  for (const Case& c : std::vector<Case>{
           {"negative coins", [](json& j) { j["safe"]["coin1"] = -5; }, "safe.coin1"},
           {"a trillion diamonds", [](json& j) { j["safe"]["coin2"] = 1e12; }, "safe.coin2"},
           {"car past the table", [](json& j) { j["player"]["selectedCar"] = 1000000000; }, "player.selectedCar"},
           {"car -1", [](json& j) { j["player"]["selectedCar"] = -1; }, "player.selectedCar"},
           {"colour 99", [](json& j) { j["player"]["selectedColor"] = 99; }, "player.selectedColor"},
           {"language 999", [](json& j) { j["player"]["language"] = 999; }, "player.language"},
           {"a megabyte of name", [&](json& j) { j["safe"]["userName"] = huge; }, "safe.userName"},
           {"NUL in the name", [](json& j) { j["safe"]["userName"] = std::string("Ann\0e", 5); }, "safe.userName"},
           {"bidi override in the name", [](json& j) { j["safe"]["userName"] = "Ann\u202Eevil"; }, "safe.userName"},
           {"a race time of -1 s", [](json& j) { j["player"]["times"][3] = -1; }, "player.times"},
           {"a race time of 1e30 s", [](json& j) { j["player"]["times"][0] = 1e30; }, "player.times"},
           {"a negative secret", [](json& j) { j["player"]["secret"] = -7; }, "player.secret"},
           {"a negative userId", [](json& j) { j["safe"]["userId"] = -5; }, "safe.userId"},
           {"an ad time in year 1", [](json& j) { j["player"]["lastAdTime"]["time"] = "0001-01-01T00:00:00.0000000"; },
            "player.lastAdTime"},
           {"an ad time in year 9999", [](json& j) { j["player"]["lastAdTime"]["time"] = "9999-12-31T23:59:59.0000000"; },
            "player.lastAdTime"},
       }) {
    SCOPED_TRACE(c.what);
    json doc = good;
    c.damage(doc);
    Output o = ImportDoc(doc, dir);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(Lines(o.err), 1) << o.err;
    EXPECT_NE(o.err.find(std::string("\"") + c.field + "\""), std::string::npos) << o.err;
    EXPECT_LT(o.err.size(), 300u) << "one short line, not the value";
    EXPECT_FALSE(FileExists(dir.file("sav.dat"))) << "nothing written for a bad document";
  }
  // What the game does hold passes: the top of the coins, the last car and colour, a name.
  json edge = good;
  edge["safe"]["coin1"] = 16777216;
  edge["player"]["selectedCar"] = 7;
  edge["player"]["selectedColor"] = 4;
  edge["safe"]["userName"] = "Zoë K";
  edge["player"]["times"][2] = 3600;
  edge["player"]["times"][5] = 0.5;
  edge["safe"]["userId"] = -1;
  edge["player"]["secret"] = kSecretUnlockMarker;
  Output o = ImportDoc(edge, dir);
  EXPECT_EQ(o.code, 0) << o.err;
}

TEST(SaveTool, TheTokenAndTheClaimJournalTravelEncryptedWithTheExport) {
  TempDir a, b;
  SetLogLevel(LogLevel::Off);
  SaveSettings settings;
  settings.dataDir = a.path();
  SaveFiles files(settings);
  ASSERT_TRUE(files.savePlayer(PlayerData(30)));
  ASSERT_TRUE(files.saveSafe(SafeData(8)));
  ASSERT_TRUE(files.saveVersion());
  const std::string token = "0123456789abcdef-the-players-token";
  const std::string journal = R"({"claim":"c0ffee","ack":""})";
  // Both secrets are written with the same settings as the saves, so the tool can read them when
  // it exports the directory.
  ASSERT_TRUE(WriteSecretFile(a.file("tok.dat"), std::vector<uint8_t>(token.begin(), token.end()), settings));
  ASSERT_TRUE(WriteSecretFile(a.file("clm.dat"), std::vector<uint8_t>(journal.begin(), journal.end()), settings));
  Output exported = Tool({"export", a.path()});
  ASSERT_EQ(exported.code, 0) << exported.err;
  // Searches the raw output, not one field, so the plain text may not appear anywhere in the
  // document.
  EXPECT_EQ(exported.out.find(token), std::string::npos) << "never in the clear";
  EXPECT_EQ(exported.out.find("c0ffee"), std::string::npos);
  json doc = json::parse(exported.out);
  ASSERT_TRUE(doc.contains("token") && doc.contains("prizeClaims")) << exported.out;
  testing::WriteBytes(b.file("doc.json"), std::vector<uint8_t>(exported.out.begin(), exported.out.end()));
  Output imported = Tool({"import", b.file("doc.json"), b.path()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  // The imported secret files must match byte for byte, so the import gives back the same cipher
  // text it was handed.
  EXPECT_EQ(testing::ReadBytes(b.file("tok.dat")), testing::ReadBytes(a.file("tok.dat")));
  EXPECT_EQ(testing::ReadBytes(b.file("clm.dat")), testing::ReadBytes(a.file("clm.dat")));
  EXPECT_NE(Tool({"--help"}).out.find("online identity"), std::string::npos) << "the help warns what an export holds";

  // A token that is not the device's cipher text is refused before anything is written.
  TempDir c;
  // This is valid base64, so decoding the text succeeds and the refusal must come from the bytes
  // themselves.
  doc["token"]["encrypted"] = Base64Encode(std::vector<uint8_t>(32, 7));
  // Uses a fresh directory, because b already holds a sav.dat from the import that worked.
  Output bad = ImportDoc(doc, c);
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("\"token\""), std::string::npos) << bad.err;
  EXPECT_FALSE(FileExists(c.file("sav.dat")));
  SetLogLevel(LogLevel::Info);
}

TEST(SaveTool, CheckSaysPlainlyWhenTheGameCannotKeepProgress) {
  TempDir dir;
  // An ordinary file placed where the save directory should be.
  testing::WriteBytes(dir.file("data"), {'x'});
  Output o = Tool({"check", dir.file("data")});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("a file, not a directory: the game cannot keep progress there"), std::string::npos) << o.err;
  // A good directory says whether the online name's token is there.
  SaveSettings settings;
  settings.dataDir = dir.path();
  SaveFiles files(settings);
  ASSERT_TRUE(files.savePlayer(PlayerData(30)) && files.saveSafe(SafeData(8)) && files.saveVersion());
  Output ok = Tool({"check", dir.path()});
  // A missing token is reported but is no failure: check still returns 0.
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_NE(ok.out.find("tok.dat: missing"), std::string::npos) << ok.out;
  // With three meaningless bytes in place, the file must be reported as unreadable and no longer
  // as missing.
  testing::WriteBytes(dir.file("tok.dat"), {1, 2, 3});
  EXPECT_NE(Tool({"check", dir.path()}).out.find("tok.dat: UNREADABLE"), std::string::npos);
}

}  // namespace
}  // namespace kelvo
