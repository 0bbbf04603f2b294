#include "tools/savetool/savetool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include "data/base64.h"
#include "data/run_codec.h"
#include "data/streams.h"
#include "engine/core/log.h"
#include "service/names.h"

namespace kelvo::savetool {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

const char* kUsage =
    "usage: kelvo-savetool COMMAND ...\n"
    "  show FILE          print sav.dat, ver.dat, saf.dat or a recorded run (raw or Base64) as JSON\n"
    "  export DIR         print the three save files of DIR as one JSON document\n"
    "  import JSON DIR    write the three save files of DIR from such a document (encrypted, atomic)\n"
    "  check DIR          report which save files are present, readable and of which version,\n"
    "                     and whether the game can keep progress in DIR\n"
    "  --help             this text\n"
    "The cipher's password and salt default to the game's; KELVO_SAVE_PASSWORD and\n"
    "KELVO_SAVE_SALT override them.\n"
    "WARNING: an export holds the player's online identity: the service token (tok.dat) and\n"
    "the prize-claim journal (clm.dat), still encrypted as on the device. Whoever imports it\n"
    "plays online under the player's name; keep exports as private as the device itself.\n";

// The encrypted files an export carries as they are on disk (Base64 of their bytes).
struct Secret {
  // The key in the export document. The filename beside it starts with a slash because it is
  // appended directly to the directory path.
  const char* field;
  const char* filename;
};
// Export and Import both loop over this table, so one new entry is carried in both directions.
// Check looks at tok.dat by its own code and does not use the table.
constexpr Secret kSecrets[] = {{"token", "/tok.dat"}, {"prizeClaims", "/clm.dat"}};

// Coins are floats that count whole coins: above 2^24 adding one coin changes nothing.
constexpr double kMaxCoins = 16777216.0;
// PlayerData.language is carried, never read: the platform's language numbers go to 42.
constexpr int32_t kMaxLanguage = 42;

// A float as the shortest decimal that reads back to the same float (0.05, not 0.0500000007).
double Shortest(float f) {
  // Infinities and NaN have no decimal form to shorten, so they pass through unchanged; the JSON
  // library then writes them as null.
  if (!std::isfinite(f)) return double(f);
  char buf[32];
  // Without a precision argument, to_chars writes the fewest digits that identify the float.
  // Parsing those digits as a double gives the value the JSON library prints equally short,
  // whereas widening the float directly would expose its binary rounding error.
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  return std::strtod(std::string(buf, r.ptr).c_str(), nullptr);
}

// Builds the settings that each command shares. A variable that is set but empty counts as unset,
// so the default password or salt stays in force; the two are overridden independently of each
// other.
SaveSettings Settings(const std::string& dir) {
  SaveSettings s;
  s.dataDir = dir;
  if (const char* pw = std::getenv("KELVO_SAVE_PASSWORD"); pw && *pw) s.password = pw;
  if (const char* salt = std::getenv("KELVO_SAVE_SALT"); salt && *salt) s.cipher.salt = salt;
  return s;
}

// PlayerFromJson accepts exactly these three spellings, so a change here must be made there too,
// or an export can no longer be imported.
const char* KindName(DateTime::Kind k) {
  return k == DateTime::Kind::Local ? "local" : k == DateTime::Kind::Utc ? "utc" : "unspecified";
}

// ---- strict JSON reading -------------------------------------------------------------------

struct Reader {
  // Holds the first failure only. Later ones are often consequences of it, and callers may go on
  // reading fields after an error and test this string once at the end.
  std::string error;
  // Returns false whatever happens, so that a caller can record the message and leave in one
  // return statement.
  bool fail(const std::string& what) {
    if (error.empty()) error = what;
    return false;
  }
  // The pointer refers into `j` itself and is valid only as long as that document lives and is not
  // changed. Null means that the error has been recorded.
  const json* field(const json& j, const char* name) {
    if (!j.is_object()) return fail("expected an object"), nullptr;
    auto it = j.find(name);
    if (it == j.end()) return fail(std::string("missing field \"") + name + "\""), nullptr;
    return &*it;
  }
  bool i32(const json& j, const char* name, int32_t& out) {
    const json* v = field(j, name);
    if (!v) return false;
    // Refuses 3.0 as well as 3.5: the JSON library stores a number written with a decimal point as
    // a float, not as an integer.
    if (!v->is_number_integer()) return fail(std::string("\"") + name + "\" must be a whole number");
    int64_t n = v->get<int64_t>();
    // Values above the signed 64-bit range wrap in the conversion to `n`: 18446744073709551615
    // would arrive as -1 and pass the range test below. Testing the unsigned value first refuses
    // it.
    if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max()))
      return fail(std::string("\"") + name + "\" is out of the 32-bit range");
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
      return fail(std::string("\"") + name + "\" is out of the 32-bit range");
    // `out` is assigned only after every test has passed, so a failed read leaves the caller's
    // default in place.
    out = int32_t(n);
    return true;
  }
  // Takes the value itself rather than an object and a key, so that PlayerFromJson can use it on
  // array elements; `name` serves only the message.
  bool number(const json& v, const std::string& name, float& out) {
    if (!v.is_number()) return fail("\"" + name + "\" must be a number");
    double d = v.get<double>();
    // The shortest text of the largest float (3.4028235e+38) reads as a double a little
    // above it; it still rounds to that float. Only from half a step above does a float
    // overflow (the largest float's last bit is odd, so the halfway point rounds up).
    constexpr double kMax = double(std::numeric_limits<float>::max());
    constexpr double kOverflow = kMax + 0x1p103;  // half the spacing of floats at the top
    if (!std::isfinite(d) || std::fabs(d) >= kOverflow) return fail("\"" + name + "\" is out of the float range");
    // A value between the largest float and the overflow limit is clamped to the largest float
    // with its sign kept, so 3.4028235e+38, as Shortest writes it, comes back as the same float.
    out = std::fabs(d) > kMax ? std::copysign(std::numeric_limits<float>::max(), float(d > 0 ? 1 : -1)) : float(d);
    return true;
  }
  bool f32(const json& j, const char* name, float& out) {
    const json* v = field(j, name);
    return v && number(*v, name, out);
  }
  bool boolean(const json& j, const char* name, bool& out) {
    const json* v = field(j, name);
    if (!v) return false;
    if (!v->is_boolean()) return fail(std::string("\"") + name + "\" must be true or false");
    out = v->get<bool>();
    return true;
  }
  // Yields null both for a missing field and for one of another type, with the error recorded in
  // either case; an empty array is accepted.
  const json* array(const json& j, const char* name) {
    const json* v = field(j, name);
    if (v && !v->is_array()) return fail(std::string("\"") + name + "\" must be an array"), nullptr;
    return v;
  }
};

// ---- commands --------------------------------------------------------------------------------

bool IsDirectory(const std::string& path) {
  // stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
  // examined gives false, the same as a missing one.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether a file can be made in `dir` (what a save needs: a temporary file beside the save).
bool Writable(const std::string& dir, std::string& reason) {
  // The process id keeps two checks running at once from colliding on the name, and O_EXCL makes
  // open fail rather than touch a file that already exists.
  const std::string probe = dir + "/.kelvo-savetool-probe-" + std::to_string(::getpid());
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    // errno must be turned into text at once, before another library call can overwrite it.
    reason = std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

// What the game can hold, beyond what the records' types allow.
bool FitsTheGame(const PlayerData& p, const SafeData& s, std::string& error) {
  auto say = [&](const std::string& text) {
    error = text;
    return false;
  };
  for (auto [name, coins] : {std::pair{"safe.coin1", s.coin1}, std::pair{"safe.coin2", s.coin2}})
    if (!(coins >= 0.0f) || double(coins) > kMaxCoins)
      return say(std::string("\"") + name + "\" must be from 0 to 16777216 coins, not " + std::to_string(coins));
  const int32_t cars = int32_t(s.ownedCars.size());
  if (p.selectedCar < 0 || p.selectedCar >= cars)
    return say("\"player.selectedCar\" must be a car of the table (0 to " + std::to_string(cars - 1) + "), not " +
               std::to_string(p.selectedCar));
  if (p.selectedColor < 0 || p.selectedColor >= kColorsPerCar)
    return say("\"player.selectedColor\" must be a colour from 0 to " + std::to_string(kColorsPerCar - 1) + ", not " +
               std::to_string(p.selectedColor));
  if (p.language < 0 || p.language > kMaxLanguage)
    return say("\"player.language\" must be from 0 to " + std::to_string(kMaxLanguage) + ", not " + std::to_string(p.language));
  for (size_t i = 0; i < p.times.size(); ++i)
    if (!PlausibleRaceTime(p.times[i]))
      return say("\"player.times\" must hold 0 (no time) or a race time up to " + std::to_string(int(kMaxRaceTime)) +
                 " s, not " + nlohmann::json(Shortest(p.times[i])).dump() + " (level " + std::to_string(i + 1) + ")");
  if (p.secret < 0) return say("\"player.secret\" must not be negative, not " + std::to_string(p.secret));
  if (s.userId < -1)
    return say("\"safe.userId\" must be -1 (none yet) or a service id, not " + std::to_string(s.userId));
  if (!PlausibleAdTime(p.lastAdTime))
    return say("\"player.lastAdTime\" must lie in the years " + std::to_string(kFirstPlausibleYear) + " to " +
               std::to_string(kLastPlausibleYear) + ", not " + p.lastAdTime.ToIsoString());
  if (!s.userName.empty()) {
    service::NameProblem problem = service::CheckName(s.userName);
    if (problem != service::NameProblem::None)
      return say(std::string("\"safe.userName\" is not a name the service takes: ") + service::NameProblemMessage(problem));
  }
  return true;
}

// Strips whitespace at both ends only, such as the newline an editor adds after Base64 text. Input
// that is all whitespace gives an empty string, which Show tests for.
std::string Trimmed(const std::vector<uint8_t>& bytes) {
  std::string s(bytes.begin(), bytes.end());
  size_t a = s.find_first_not_of(" \t\r\n");
  size_t b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The JSON of whatever game stream `bytes` holds; false with `error` otherwise.
bool StreamToJson(const std::vector<uint8_t>& bytes, const SaveSettings& settings, ordered_json& out, std::string& error) {
  // Identification looks at the content, so the file's name plays no part: a renamed save is still
  // shown for what it holds.
  auto kind = IdentifyStream(bytes, settings.names);
  if (!kind) {
    error = kind.error().ToString();
    return false;
  }
  if (*kind == "player") {
    auto p = ReadPlayerStream(bytes, settings.names);
    if (!p) return error = p.error().ToString(), false;
    out = {{"kind", "player"}, {"record", PlayerToJson(*p)}};
  } else if (*kind == "safe") {
    auto s = ReadSafeStream(bytes, settings.names);
    if (!s) return error = s.error().ToString(), false;
    out = {{"kind", "safe"}, {"encrypted", false}, {"record", SafeToJson(*s)}};
  } else if (*kind == "cipher") {
    // A file identified as cipher text is decoded as the safe record, using the password and salt
    // in `settings`. The "encrypted" flag in the output is what tells it apart from a plain safe
    // stream.
    auto s = DecodeSafeFile(bytes, settings);
    if (!s) return error = s.error().ToString(), false;
    out = {{"kind", "safe"}, {"encrypted", true}, {"record", SafeToJson(*s)}};
  } else if (*kind == "version") {
    auto v = ReadVersionStream(bytes, settings.names);
    if (!v) return error = v.error().ToString(), false;
    out = {{"kind", "version"}, {"version", *v}};
  } else {
    // Each kind not named above ends here and is read as a recorded run, so a new kind needs its
    // own branch before this one.
    auto r = ReadRunStream(bytes, settings.names);
    if (!r) return error = r.error().ToString(), false;
    out = {{"kind", "run"}, {"samples", RunToJson(*r)}};
  }
  return true;
}

// Tries the file as a binary stream first and as Base64 text second. The first attempt's error is
// kept, because it is the one reported when the content turns out to be neither.
int Show(const std::string& file, std::ostream& out, std::ostream& err) {
  // Show reads the one file it is given, so the directory is only a placeholder; the names and the
  // cipher are what it needs from the settings.
  SaveSettings settings = Settings(".");
  auto bytes = ReadWholeFile(file, size_t(64) << 20);
  if (!bytes) {
    err << "kelvo-savetool: " << file << ": " << bytes.error().ToString() << "\n";
    return 1;
  }
  ordered_json j;
  std::string error;
  if (StreamToJson(*bytes, settings, j, error)) {
    out << j.dump(2) << "\n";
    return 0;
  }
  // Not a stream: perhaps the Base64 text of a run, as the service carries it.
  std::string text = Trimmed(*bytes);
  // The test for empty text keeps an empty or all-whitespace file out of this branch, so it gets
  // the general message below instead of being called a broken run.
  if (auto decoded = Base64Decode(text); decoded && !text.empty()) {
    auto run = ReadRunStream(*decoded, settings.names);
    // Text that decodes as Base64 is accepted only when it holds a run; save files are recognised
    // in their raw form alone.
    if (!run) {
      err << "kelvo-savetool: " << file << ": Base64 text, but not a recorded run: " << run.error().ToString() << "\n";
      return 1;
    }
    out << ordered_json{{"kind", "run"}, {"base64", true}, {"samples", RunToJson(*run)}}.dump(2) << "\n";
    return 0;
  }
  err << "kelvo-savetool: " << file << ": not a save file or recorded run: " << error << "\n";
  return 1;
}

// Needs all three save files readable: a single failure ends the command before anything reaches
// `out`, so a redirected export is never half a document. The secrets are optional and their
// absence does not change the exit code.
int Export(const std::string& dir, std::ostream& out, std::ostream& err) {
  if (!IsDirectory(dir)) {
    err << "kelvo-savetool: " << dir << ": not a directory\n";
    return 1;
  }
  SaveFiles files(Settings(dir));
  auto version = files.readVersion();
  auto player = files.readPlayer();
  auto safe = files.readSafe();
  // Collects the errors as pointers, null for a file that was read, and reports the first in the
  // order version, player, safe.
  for (const nrbf::Error* e : {version.ok() ? nullptr : &version.error(), player.ok() ? nullptr : &player.error(),
                               safe.ok() ? nullptr : &safe.error()}) {
    if (e) {
      err << "kelvo-savetool: " << dir << ": " << e->ToString() << "\n";
      return 1;
    }
  }
  ordered_json doc = {{"version", *version}, {"player", PlayerToJson(*player)}, {"safe", SafeToJson(*safe)}};
  for (const Secret& secret : kSecrets) {
    const std::string path = dir + secret.filename;
    std::vector<uint8_t> plain;
    // Decryption serves only as a test here: `plain` is not used afterwards, and the export
    // carries the bytes as they are on disk. A secret that decrypts with either the configured or
    // the built-in cipher is exported.
    switch (ReadSecretFile(path, files.settings(), plain)) {
      case SecretRead::Missing:
        continue;
      case SecretRead::Unreadable:
        err << "kelvo-savetool: " << path << " does not decrypt with this cipher; left out of the export\n";
        continue;
      case SecretRead::Configured:
      case SecretRead::BuiltIn:
        break;
    }
    auto bytes = ReadWholeFile(path, size_t(1) << 20);
    if (bytes) doc[secret.field] = {{"encrypted", Base64Encode(*bytes)}};
  }
  out << doc.dump(2) << "\n";
  return 0;
}

// Works in two stages: everything is parsed, checked and decoded in memory first, then written.
// Any new check belongs before the first save call, so that a bad document cannot replace part of
// a good save.
int Import(const std::string& file, const std::string& dir, std::ostream& out, std::ostream& err) {
  if (!IsDirectory(dir)) {
    err << "kelvo-savetool: " << dir << ": not a directory\n";
    return 1;
  }
  std::ifstream in(file);
  if (!in) {
    err << "kelvo-savetool: " << file << ": cannot open\n";
    return 1;
  }
  // The last argument turns exceptions off, so malformed text comes back as a discarded value that
  // the next test catches.
  json doc = json::parse(in, nullptr, false);
  if (doc.is_discarded()) {
    err << "kelvo-savetool: " << file << ": not valid JSON\n";
    return 1;
  }
  PlayerData player;
  SafeData safe;
  std::string error;
  Reader r;
  // This default stands when the document has no "version"; one that is present must be a whole
  // number in the 32-bit range.
  int32_t version = kSaveVersion;
  if (!doc.is_object()) {
    err << "kelvo-savetool: " << file << ": expected an object with \"player\" and \"safe\"\n";
    return 1;
  }
  if (doc.contains("version") && !r.i32(doc, "version", version)) {
    err << "kelvo-savetool: " << file << ": " << r.error << "\n";
    return 1;
  }
  const json* pj = r.field(doc, "player");
  // "safe" is looked up only when "player" was found, so the message names the first field that is
  // missing.
  const json* sj = pj ? r.field(doc, "safe") : nullptr;
  if (!pj || !sj) {
    err << "kelvo-savetool: " << file << ": " << r.error << "\n";
    return 1;
  }
  if (!PlayerFromJson(*pj, player, error)) {
    err << "kelvo-savetool: " << file << ": player: " << error << "\n";
    return 1;
  }
  if (!SafeFromJson(*sj, safe, error)) {
    err << "kelvo-savetool: " << file << ": safe: " << error << "\n";
    return 1;
  }
  // Runs after both records have been parsed because it compares one with the other, for instance
  // the selected car with the number of cars.
  if (!FitsTheGame(player, safe, error)) {
    err << "kelvo-savetool: " << file << ": " << error << "\n";
    return 1;
  }
  SaveFiles files(Settings(dir));
  struct SecretBytes {
    std::string path;
    std::vector<uint8_t> bytes;
  };
  // Decoded secrets wait here until the whole table has been checked; writing each at once could
  // leave the first on disk when the second is refused.
  std::vector<SecretBytes> secrets;
  for (const Secret& secret : kSecrets) {
    // A secret absent from the document is skipped, and the file of that name already in the
    // directory is left alone.
    if (!doc.contains(secret.field)) continue;
    const json& s = doc[secret.field];
    std::optional<std::vector<uint8_t>> bytes;
    if (s.is_object() && s.contains("encrypted") && s["encrypted"].is_string()) bytes = Base64Decode(s["encrypted"].get<std::string>());
    if (!bytes) {
      err << "kelvo-savetool: " << file << ": \"" << secret.field << "\" must be {\"encrypted\": Base64 text}\n";
      return 1;
    }
    // Accepts a secret under the configured cipher or under the built-in defaults, matching the
    // two readable results that Export lets through. The decrypted text is dropped; the encrypted
    // bytes are what gets written.
    if (!Decrypt(*bytes, files.settings().password, files.settings().cipher) && !Decrypt(*bytes, CipherSettings::Defaults().password)) {
      err << "kelvo-savetool: " << file << ": \"" << secret.field << "\" does not decrypt with this cipher\n";
      return 1;
    }
    secrets.push_back({dir + secret.filename, std::move(*bytes)});
  }
  // The game's order: the player save, the account, then the version marker; the token and
  // the claim journal (as exported, still encrypted) go with the account.
  bool ok = files.savePlayer(player) && files.saveSafe(safe);
  // The && stops at the first failure, so no further secret is written once a save or an earlier
  // secret has failed.
  for (const SecretBytes& s : secrets) ok = ok && WriteFileAtomic(s.path, s.bytes);
  // The version marker goes last and only if everything before it succeeded. Files written before
  // a failure are not rolled back.
  if (!ok || !files.saveVersion(version)) {
    err << "kelvo-savetool: " << dir << ": cannot write the save files (see the log above)\n";
    return 1;
  }
  out << "wrote " << files.playerPath() << ", " << files.safePath() << ", " << files.versionPath() << "\n";
  return 0;
}

// Prints one line per file on `out` and a summary of problems on `err`. The exit code is 0 only
// when the three save files are present and readable and the directory can be written; the token's
// state is reported but does not count.
int Check(const std::string& dir, std::ostream& out, std::ostream& err) {
  if (!IsDirectory(dir)) {
    err << "kelvo-savetool: " << dir << (FileExists(dir) ? ": a file, not a directory" : ": not a directory")
        << ": the game cannot keep progress there\n";
    return 1;
  }
  SaveFiles files(Settings(dir));
  bool allGood = true;
  // Ignores `detail` for a missing file, which is why the blocks below may pass an empty string in
  // that case.
  auto line = [&](const std::string& path, bool present, const std::string& detail) {
    out << path << ": " << (present ? detail : "missing") << "\n";
  };
  {
    bool present = FileExists(files.versionPath());
    // A missing file gets a dummy successful result, so no read is attempted and the outcome is
    // "missing" rather than a read error. The same pattern serves the player and safe files below.
    auto v = present ? files.readVersion() : nrbf::Result<int32_t>(0);
    std::string d = !present ? "" : v ? "readable, version " + std::to_string(*v) + (*v == kSaveVersion ? "" : " (the game migrates it)")
                                     : "UNREADABLE: " + v.error().ToString();
    // Presence has to be tested as well, since the dummy result for a missing file counts as ok.
    // An older or newer version that reads correctly does not make the check fail.
    allGood &= present && v.ok();
    line(files.versionPath(), present, d);
  }
  {
    bool present = FileExists(files.playerPath());
    auto p = present ? files.readPlayer() : nrbf::Result<PlayerData>(PlayerData());
    std::string d = !present ? "" : p ? "readable, player record for " + std::to_string(p->stars.size()) + " levels"
                                     : "UNREADABLE: " + p.error().ToString();
    allGood &= present && p.ok();
    line(files.playerPath(), present, d);
  }
  {
    bool present = FileExists(files.safePath());
    auto s = present ? files.readSafe() : nrbf::Result<SafeData>(SafeData());
    std::string d = !present ? "" : s ? "readable, encrypted account record for " + std::to_string(s->ownedCars.size()) + " cars"
                                     : "UNREADABLE: " + s.error().ToString();
    allGood &= present && s.ok();
    line(files.safePath(), present, d);
  }
  {
    const std::string path = dir + "/tok.dat";
    std::vector<uint8_t> plain;
    switch (ReadSecretFile(path, files.settings(), plain)) {
      case SecretRead::Missing: out << path << ": missing (no online name registered from here)\n"; break;
      case SecretRead::Configured: out << path << ": readable, the service token of the online name\n"; break;
      case SecretRead::BuiltIn: out << path << ": readable with the built-in cipher (the game moves it to the configured one)\n"; break;
      case SecretRead::Unreadable:
        out << path << ": UNREADABLE: the online name is locked until the player registers a name again\n";
        break;
    }
  }
  std::string reason;
  // Tested after the listing so that the state of each file is printed even for a directory that
  // cannot be written.
  if (!Writable(dir, reason)) {
    out << dir << ": NOT WRITABLE (" << reason << "): the game will not keep progress here\n";
    err << "kelvo-savetool: " << dir << ": cannot be written: the game will not keep progress here\n";
    return 1;
  }
  if (!allGood) err << "kelvo-savetool: " << dir << ": some save files are missing or unreadable\n";
  return allGood ? 0 : 1;
}

}  // namespace

// Writes the field names that PlayerFromJson requires; that side has no optional fields, so one
// dropped here makes every new export fail to import.
ordered_json PlayerToJson(const PlayerData& p) {
  ordered_json times = ordered_json::array();
  // Each time goes through Shortest, because handing the float array over directly would print the
  // widened values.
  for (float t : p.times) times.push_back(Shortest(t));
  return {{"stars", p.stars},
          {"times", times},
          {"selectedCar", p.selectedCar},
          {"selectedColor", p.selectedColor},
          {"language", p.language},
          {"music", p.music},
          {"sfx", p.sfx},
          {"autosign", p.autosign},
          {"tutorial", p.tutorial},
          {"secret", p.secret},
          {"lastAdTime", {{"time", p.lastAdTime.ToIsoString()}, {"kind", KindName(p.lastAdTime.kind)}}}};
}

ordered_json SafeToJson(const SafeData& s) {
  ordered_json cars = ordered_json::array();
  for (bool b : s.ownedCars) cars.push_back(b);
  ordered_json colors = ordered_json::array();
  // Writes one row per car and one column per colour, so the array keeps the layout of the grid: 3
  // cars with 5 colours become 3 arrays of 5 booleans. SafeFromJson expects that same shape.
  for (int i = 0; i < s.ownedColors.cars; ++i) {
    ordered_json row = ordered_json::array();
    for (int c = 0; c < s.ownedColors.colors; ++c) row.push_back(s.ownedColors.get(i, c));
    colors.push_back(row);
  }
  return {{"userName", s.userName}, {"userId", s.userId},  {"coin1", Shortest(s.coin1)},
          {"coin2", Shortest(s.coin2)}, {"ownedCars", cars}, {"ownedColors", colors}};
}

// Keeps the samples in recorded order, one object each; an empty run gives an empty array. Show
// uses it for raw and for Base64 runs alike.
ordered_json RunToJson(const std::vector<CircuitRecordData>& run) {
  ordered_json out = ordered_json::array();
  for (const auto& s : run)
    out.push_back({{"time", Shortest(s.time)},
                   {"positionX", Shortest(s.positionX)},
                   {"positionY", Shortest(s.positionY)},
                   {"positionZ", Shortest(s.positionZ)},
                   {"rotationX", Shortest(s.rotationX)},
                   {"rotationY", Shortest(s.rotationY)},
                   {"rotationZ", Shortest(s.rotationZ)},
                   {"rotationW", Shortest(s.rotationW)}});
  return out;
}

// Starts from a fresh record and goes on reading after a failure, while Reader holds on to the
// first error. When it returns false, `p` may be partly filled and must not be used.
bool PlayerFromJson(const json& j, PlayerData& p, std::string& error) {
  Reader r;
  p = PlayerData();
  const json* stars = r.array(j, "stars");
  const json* times = stars ? r.array(j, "times") : nullptr;
  if (stars && times) {
    for (const json& v : *stars) {
      // The integer test comes first because get<int64_t> would truncate 2.7 to 2. An unsigned
      // value too large for int64_t wraps to a negative one and is refused by the lower bound.
      if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 3) {
        r.fail("\"stars\" must hold whole numbers from 0 to 3");
        break;
      }
      p.stars.push_back(v.get<int32_t>());
    }
    for (const json& v : *times) {
      float f = 0;
      if (!r.number(v, "times", f)) break;
      p.times.push_back(f);
    }
    // The two arrays run in parallel, one entry per level: 20 stars with 19 times is refused. The
    // test is skipped after an earlier error, since a loop that stopped early leaves the lengths
    // unequal anyway.
    if (r.error.empty() && p.stars.size() != p.times.size()) r.fail("\"stars\" and \"times\" must be equally long");
  }
  r.i32(j, "selectedCar", p.selectedCar);
  r.i32(j, "selectedColor", p.selectedColor);
  r.i32(j, "language", p.language);
  r.boolean(j, "music", p.music);
  r.boolean(j, "sfx", p.sfx);
  r.boolean(j, "autosign", p.autosign);
  r.boolean(j, "tutorial", p.tutorial);
  r.i32(j, "secret", p.secret);
  if (const json* t = r.field(j, "lastAdTime")) {
    const json* text = r.field(*t, "time");
    const json* kind = text ? r.field(*t, "kind") : nullptr;
    if (text && kind) {
      // A kind that is not a string becomes empty text, which matches none of the three spellings
      // and so fails the test below.
      std::string k = kind->is_string() ? kind->get<std::string>() : "";
      // Anything unknown maps to Unspecified for the moment; the next test refuses it before the
      // value is used to parse the time.
      DateTime::Kind dk = k == "local" ? DateTime::Kind::Local : k == "utc" ? DateTime::Kind::Utc : DateTime::Kind::Unspecified;
      if (k != "local" && k != "utc" && k != "unspecified") r.fail("\"lastAdTime.kind\" must be local, utc or unspecified");
      else if (!text->is_string() || !DateTime::FromIsoString(text->get<std::string>(), dk, p.lastAdTime))
        r.fail("\"lastAdTime.time\" must read like 2025-03-14T15:09:26.5358979");
    }
  }
  error = r.error;
  return error.empty();
}

// Like PlayerFromJson, it resets the record, reads on after errors and reports the first one.
// ownedCars has to be read before ownedColors, because its length fixes how many colour rows are
// expected.
bool SafeFromJson(const json& j, SafeData& s, std::string& error) {
  Reader r;
  s = SafeData();
  if (const json* name = r.field(j, "userName")) {
    // Only the type is checked here; whether the name is acceptable to the service is decided
    // later, in FitsTheGame.
    if (name->is_string()) s.userName = name->get<std::string>();
    else r.fail("\"userName\" must be a string");
  }
  r.i32(j, "userId", s.userId);
  r.f32(j, "coin1", s.coin1);
  r.f32(j, "coin2", s.coin2);
  if (const json* cars = r.array(j, "ownedCars")) {
    for (const json& v : *cars) {
      if (!v.is_boolean()) {
        r.fail("\"ownedCars\" must hold true or false");
        break;
      }
      s.ownedCars.push_back(v.get<bool>());
    }
  }
  if (const json* colors = r.array(j, "ownedColors")) {
    // With 2 cars the document must hold 2 rows. After an earlier error the comparison is left
    // out, as ownedCars may have been cut short by its own loop.
    if (r.error.empty() && colors->size() != s.ownedCars.size())
      r.fail("\"ownedColors\" needs one row per element of \"ownedCars\"");
    s.ownedColors = ColorGrid(int32_t(colors->size()), kColorsPerCar);
    // The error test in the loop condition matters: the break in the inner loop leaves only that
    // row, and this condition then stops the remaining rows.
    for (size_t i = 0; r.error.empty() && i < colors->size(); ++i) {
      const json& row = (*colors)[i];
      // The width is checked before any element is indexed, so row[c] below stays inside the
      // array.
      if (!row.is_array() || row.size() != size_t(kColorsPerCar)) {
        r.fail("each row of \"ownedColors\" must be an array of 5 booleans");
        break;
      }
      for (int c = 0; c < kColorsPerCar; ++c) {
        if (!row[size_t(c)].is_boolean()) {
          r.fail("each row of \"ownedColors\" must be an array of 5 booleans");
          break;
        }
        s.ownedColors.set(int(i), c, row[size_t(c)].get<bool>());
      }
    }
  }
  error = r.error;
  return error.empty();
}

// Returns 0 on success, 1 when a command could not do its work or found a problem, and 2 for wrong
// usage. Output goes only to the two streams passed in, so a caller can capture it.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kUsage;
    return 2;
  }
  const std::string& cmd = args[0];
  // Help that was asked for goes to `out` with code 0, whereas the same text after a usage error
  // goes to `err` with code 2.
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    out << kUsage;
    return 0;
  }
  // Counts the arguments after the command, hence n + 1: "import" wants 2, so args must hold 3
  // entries. Each command is tested before it indexes args, and extra arguments are refused rather
  // than ignored.
  auto wants = [&](size_t n) {
    if (args.size() == n + 1) return true;
    err << "kelvo-savetool: " << cmd << " takes " << n << (n == 1 ? " argument" : " arguments") << "\n" << kUsage;
    return false;
  };
  // Library warnings (an unreadable file) go to stderr; the JSON stays clean on stdout.
  if (cmd == "show") return wants(1) ? Show(args[1], out, err) : 2;
  if (cmd == "export") return wants(1) ? Export(args[1], out, err) : 2;
  if (cmd == "import") return wants(2) ? Import(args[1], args[2], out, err) : 2;
  if (cmd == "check") return wants(1) ? Check(args[1], out, err) : 2;
  err << "kelvo-savetool: unknown command \"" << cmd << "\"\n" << kUsage;
  return 2;
}

}  // namespace kelvo::savetool
