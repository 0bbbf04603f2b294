// [Service] The pieces without a server: names, forms, settings, calendar, wire records.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "data/vx_records.h"
#include "service/calendar.h"
#include "service/form.h"
#include "service/names.h"
#include "service/refusals.h"
#include "engine/core/log.h"
#include "service/run_check.h"
#include "data/run_codec.h"
#include "service/settings.h"

namespace kelvo::service {
namespace {

TEST(RefusalLog, ThousandsOfRefusalsMakeOneSummaryLinePerReason) {
  RefusalLog log;
  for (int i = 0; i < 33061; ++i) log.record("wrong_token", "203.0.113.7");
  for (int i = 0; i < 5; ++i) log.record("wrong_token", "198.51.100." + std::to_string(i));
  log.record("rate_limited", "203.0.113.7");
  std::vector<std::string> lines;
  kelvo::SetLogSink([&](kelvo::LogLevel, std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(log.flush(), 2);
  EXPECT_EQ(log.flush(), 0) << "each window is logged once";
  kelvo::SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "refused: rate_limited 1 times from 1 addresses (203.0.113.7 1)");
  EXPECT_EQ(lines[1].rfind("refused: wrong_token 33066 times from 6 addresses (203.0.113.7 33061, 198.51.100.0 1,", 0),
            0u)
      << lines[1];
  EXPECT_EQ(log.totals().at("wrong_token"), 33066u);
}

TEST(ServiceNames, AcceptAndRefuse) {
  struct Case {
    std::string name;
    NameProblem problem;
  };
  const std::vector<Case> cases = {
      {"Max", NameProblem::None},
      {"a", NameProblem::None},
      {"two words", NameProblem::None},
      {"Jürgen Ødegård", NameProblem::None},
      {std::string(20, 'x'), NameProblem::None},
      {std::string(21, 'x'), NameProblem::TooLong},
      {"", NameProblem::Empty},
      {" x", NameProblem::EdgeBlank},
      {"x ", NameProblem::EdgeBlank},
      {"\xC2\xA0x", NameProblem::EdgeBlank},  // no-break space
      {"a\nb", NameProblem::ControlCharacter},
      {"a\x7f", NameProblem::ControlCharacter},
      {"a\xE2\x80\xAE" "b", NameProblem::ControlCharacter},  // right-to-left override
      {"\xEF\xBB\xBFx", NameProblem::ControlCharacter},      // byte order mark
      {"\xC0\xAF", NameProblem::NotText},                    // overlong '/'
      {"\xED\xA0\x80", NameProblem::NotText},                // surrogate
      {"\xFF", NameProblem::NotText},
      // Scripts mixed so that the name reads as one script: refused outright.
      {"v\xD1\x96" "ctim", NameProblem::MixedScripts},      // Cyrillic і in "victim"
      {"p\xD0\xB0ypal", NameProblem::MixedScripts},          // Cyrillic а
      {"\xCE\xA4OKYO", NameProblem::MixedScripts},           // Greek capital tau
      {"Tom \xD0\xA5\xD0\xB0\xD0\xBE\xD1\x81", NameProblem::MixedScripts},  // "Хаос": all look Latin
      // One script, or mixes that do not read as one: fine.
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", NameProblem::None},                // Иван
      {"\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7", NameProblem::None},      // Ελένη
      {"\xE5\xB1\xB1\xE5\x8F\xA3\xE3\x82\xA8", NameProblem::None},           // 山口エ: Han with katakana
      {"\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80", NameProblem::None},           // 김민준
      {"Pavel \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2", NameProblem::None},  // Петров
      {"xX_Sniper_99", NameProblem::None},
      // Blank-looking characters anywhere; joiners and variation selectors only inside emoji.
      {"a\xE2\xA0\x80" "b", NameProblem::ControlCharacter},  // Braille blank
      {"a\xE3\x85\xA4" "b", NameProblem::ControlCharacter},  // Hangul filler
      {"a\xE2\x80\x8D" "b", NameProblem::ControlCharacter},  // a joiner between letters
      {"x\xEF\xB8\x8F", NameProblem::ControlCharacter},     // a selector after a letter
      {"\xEF\xB8\x8F\xE2\x9D\xA4", NameProblem::ControlCharacter},  // before its emoji
      {"Ann \xE2\x9D\xA4\xEF\xB8\x8F", NameProblem::None},           // ❤️
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", NameProblem::None},  // family
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x94\xA5", NameProblem::None},  // toned, joined
      {"1\xEF\xB8\x8F\xE2\x83\xA3 up", NameProblem::None},          // keycap 1
  };
  for (const Case& c : cases) EXPECT_EQ(CheckName(c.name), c.problem) << c.name;
}

TEST(ServiceNames, LookAlikeCasesShareOneKey) {
  // NameKey has to ignore case beyond ASCII and treat fullwidth letters as their ordinary forms.
  const std::vector<std::pair<std::string, std::string>> same = {
      {"Max", "mAX"},
      {"ÉLAN", "élan"},
      {"ŁUKASZ", "łukasz"},
      {"ΣΟΦΙΑ", "σοφια"},
      {"ИВАН", "иван"},
      {"\xEF\xBC\xAD\xEF\xBD\x81\xEF\xBD\x98", "max"},  // fullwidth letters
  };
  for (const auto& [a, b] : same) EXPECT_EQ(NameKey(a), NameKey(b)) << a << " / " << b;
  EXPECT_NE(NameKey("Max"), NameKey("Maxi"));
  // The key does not merge names across scripts. Likeness between scripts is judged by
  // NameSkeleton, tested below.
  EXPECT_NE(NameKey("Ivan"), NameKey("Иван"));
}

// Two names look alike when they share either skeleton key.
bool LookAlike(const std::string& a, const std::string& b) {
  // Any one of four equalities is enough. The two crossed ones match one name's folded form with
  // the other's cased form, and having both makes the answer the same whichever name comes first.
  const NameSkeletons x = NameSkeleton(a), y = NameSkeleton(b);
  return x.folded == y.folded || x.cased == y.cased || x.folded == y.cased || x.cased == y.folded;
}

TEST(ServiceNames, LookAlikeNamesShareASkeletonAndDistinctNamesDoNot) {
  const std::vector<std::pair<std::string, std::string>> alike = {
      {"victim", "v\xD1\x96" "ctim"},                          // Cyrillic і
      {"victim", "VICT\xD0\x86M"},                            // Cyrillic capital І
      {"cop", "\xD1\x81\xD0\xBE\xD1\x80"},                  // сор, all Cyrillic
      {"BOB", "\xD0\x92\xD0\x9E\xD0\x92"},                  // ВОВ, Cyrillic capitals
      {"TOKYO", "\xCE\xA4\xCE\x9F\xCE\x9A\xCE\xA5\xCE\x9F"},  // ΤΟΚΥΟ, Greek capitals
      {"bob", "b0b"},                                           // digit zero
      {"Sam", "Sarn"},                                          // r n
      {"lan", "Ian"},                                           // capital I
      {"Max", "\xEF\xBC\xAD\xEF\xBD\x81\xEF\xBD\x98"},      // fullwidth
      {"paypal", "\xF0\x9D\x90\xA9" "aypal"},                     // mathematical bold p
      {"Jos\xC3\xA9", "Jose\xCC\x81"},                          // é precomposed and combined
      {"victim", "vi\xCC\x87" "ctim"},                            // i + dot above
      {"Max", "\xE1\xB4\x8D" "ax"},                              // small capital M
      {"victim", "\xE1\xB5\x9B" "ictim"},                        // modifier letter v
      {"Max", "\xCE\xBC" "ax"},                                   // Greek mu
      {"Max", "\xC2\xB5" "ax"},                                   // micro sign
      {"Ann \xE2\x9D\xA4", "Ann \xE2\x9D\xA4\xEF\xB8\x8F"},  // the emoji with or without its selector
  };
  for (const auto& [a, b] : alike) EXPECT_TRUE(LookAlike(a, b)) << a << " / " << b;
  const std::vector<std::pair<std::string, std::string>> distinct = {
      {"Max", "Maxi"},
      {"Paul", "Paula"},
      {"Jose", "Jos\xC3\xA9"},                                   // an accent is seen
      {"Ivan", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},           // Иван is its own name
      {"Eleni", "\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7"},  // Ελένη
      {"\xD0\x9F\xD0\xB5\xD1\x82\xD1\x8F", "\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80"},  // Петя / Петр
      {"\xE5\xB1\xB1\xE7\x94\xB0", "\xE5\xB1\xB1\xE5\x8F\xA3"},  // 山田 / 山口
      {"\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80", "\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA7\x80"},  // 김민준 / 김민지
      {"player1", "player2"},
  };
  for (const auto& [a, b] : distinct) EXPECT_FALSE(LookAlike(a, b)) << a << " / " << b;
  // A name is one key whatever its case, as the uniqueness key is.
  EXPECT_EQ(NameSkeleton("Victim").folded, NameSkeleton("vICTIM").folded);
}

// A client that forgot to escape '+' in the form had each read as a space: the run is the
// same one, stored as the same bytes.
TEST(ServiceRunCheck, PlusSignsSentAsSpacesGiveTheSameRun) {
  // Sixty samples, the last at 59 * 0.05 = 2.95 s. Fractional and negative positions give the
  // encoded bytes enough variety for a '+' to turn up in the Base64 text.
  kelvo::Run run;
  for (int i = 0; i < 60; ++i) {
    kelvo::CircuitRecordData s;
    s.time = 0.05f * float(i);
    s.positionX = 3.7f * float(i);
    s.positionY = 0.25f;
    s.positionZ = -9.1f * float(i);
    run.push_back(s);
  }
  const std::string text = kelvo::EncodeRunBase64(run);
  // Without a '+' the replacement below would change nothing, and the test would pass while
  // comparing a text with itself.
  ASSERT_NE(text.find('+'), std::string::npos) << "the fixture's Base64 should hold a '+'";
  std::string spaced = text;
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  std::string plain_stream, spaced_stream;
  EXPECT_EQ(CheckRun(text, 2900, 1 << 20, plain_stream, nullptr), RunProblem::None);
  EXPECT_EQ(CheckRun(spaced, 2900, 1 << 20, spaced_stream, nullptr), RunProblem::None);
  EXPECT_EQ(spaced_stream, plain_stream);
  // Comparing with the encoder's own bytes shows that CheckRun hands back the binary stream and
  // not the Base64 text. Equality of the two results alone would not show that.
  const std::vector<uint8_t> bytes = kelvo::WriteRunStream(run);
  EXPECT_EQ(plain_stream, std::string(bytes.begin(), bytes.end()));
}

TEST(ServiceForm, ParsesBoundsAndRefuses) {
  FieldLimits limits;
  // Fields named here are kept and bounded, and others are dropped, which is why extra is not
  // found below. The bound applies to the text as sent: A+b%21 takes 6 of the 10 bytes although it
  // decodes to 4 characters.
  limits.max_encoded_bytes = {{"name", 10}, {"version", 4}};
  Form form;
  ASSERT_EQ(ParseForm("version=34&name=A+b%21&extra=ignored&name=second", limits, form, nullptr), FormError::None);
  // The first name wins and the later duplicate is ignored. '+' decodes to a space and %21 to an
  // exclamation mark.
  EXPECT_EQ(*form.find("name"), "A b!");
  EXPECT_EQ(*form.find("version"), "34");
  EXPECT_EQ(form.find("extra"), nullptr);

  std::string field;
  // The value has 11 bytes against a limit of 10. The last argument receives the name of the
  // offending field, and callers that do not need it pass null.
  EXPECT_EQ(ParseForm("version=34&name=ABCDEFGHIJK", limits, form, &field), FormError::FieldTooLarge);
  EXPECT_EQ(field, "name");
  // A percent sign must be followed by two hex digits. The last text breaks this in a key that is
  // not in the limits, so unknown fields are checked for form as well.
  for (const char* bad : {"name=%", "name=%4", "name=%G1", "na%zzme=1"})
    EXPECT_EQ(ParseForm(bad, limits, form, nullptr), FormError::Malformed) << bad;
  // An empty body is a valid form without fields.
  EXPECT_EQ(ParseForm("", limits, form, nullptr), FormError::None);
  // A key without '=' counts as present with an empty value, which differs from a missing field,
  // where find returns null.
  EXPECT_EQ(ParseForm("name", limits, form, nullptr), FormError::None);
  EXPECT_EQ(*form.find("name"), "");
}

// The whole text must be a number in range: no blanks, plus sign, exponent, hex prefix or trailing
// letters. 2147483648 is one above the maximum and must be refused, not wrapped to a negative. A
// refused text gives an empty optional, which never equals a number.
TEST(ServiceForm, Int32IsStrict) {
  EXPECT_EQ(ParseInt32("0"), 0);
  EXPECT_EQ(ParseInt32("-7"), -7);
  EXPECT_EQ(ParseInt32("2147483647"), 2147483647);
  EXPECT_EQ(ParseInt32("-2147483648"), INT32_MIN);
  for (const char* bad : {"", "-", "+1", " 1", "1 ", "2147483648", "1e3", "0x10", "12a"})
    EXPECT_FALSE(ParseInt32(bad).has_value()) << bad;
}

// Write uses one path per process, so a second call in the same test replaces the first file, and
// TearDown has a single file to remove.
class ServiceSettingsFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& text) {
    path_ = std::filesystem::temp_directory_path() / ("kelvo-settings-" + std::to_string(getpid()) + ".json");
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the path is handed to a loader.
    std::ofstream(path_) << text;
    return path_.string();
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::filesystem::path path_;
};

TEST_F(ServiceSettingsFile, FileThenFlagsOverride) {
  std::string file = Write(R"({"listen": "127.0.0.1:9000", "race_period_s": 3600, "circuits": [3, 1],
      "race_prizes": [{"ranks": [1, 1], "coin1": 9, "coin2": 1}], "postscore_limit": {"max_requests": 5}})");
  // --listen stands before --config on purpose: the flag must win over the file whatever their
  // order. The array borrows the characters of file, which has to outlive the parse.
  const char* argv[] = {"kelvo-service", "--listen", "127.0.0.1:9100", "--config", file.c_str(), "--plain-http"};
  CommandLine cl = ParseCommandLine(6, argv);
  EXPECT_EQ(cl.settings.listen, "127.0.0.1:9100");
  EXPECT_EQ(cl.settings.race_period_s, 3600);
  EXPECT_EQ(cl.settings.circuits, (std::vector<int32_t>{3, 1}));
  ASSERT_EQ(cl.settings.race_prizes.size(), 1u);
  EXPECT_EQ(cl.settings.race_prizes[0].coin1, 9);
  EXPECT_EQ(cl.settings.postscore_limit.max_requests, 5);
  // The file sets only max_requests in this group, so window_s must keep its default: a nested
  // object is merged into the settings and does not replace the whole group.
  EXPECT_EQ(cl.settings.postscore_limit.window_s, 3600);
  // No certificate is given, which passes because --plain-http is set and the address is loopback.
  EXPECT_NO_THROW(ValidateSettings(cl.settings));
}

TEST(ServiceSettingsExample, TheShippedExampleIsValidAndMatchesTheDefaults) {
  ServiceSettings s;
  // Loading writes over the defaults already in s, so a key the example leaves out keeps its
  // default. The test catches values that differ, not keys that are absent.
  LoadSettingsFile(std::string(KELVO_SOURCE_DIR) + "/service/kelvo-service.example.json", s);
  EXPECT_NO_THROW(ValidateSettings(s));
  const ServiceSettings d;
  EXPECT_EQ(s.race_period_s, d.race_period_s);
  EXPECT_EQ(s.season_origin_s, d.season_origin_s);
  EXPECT_EQ(s.circuits, d.circuits);
  // The loop reads s.race_prizes by the default's count, so a list of another size must stop the
  // test here.
  ASSERT_EQ(s.race_prizes.size(), d.race_prizes.size());
  for (size_t i = 0; i < d.race_prizes.size(); ++i) {
    EXPECT_EQ(s.race_prizes[i].coin1, d.race_prizes[i].coin1);
    EXPECT_EQ(s.race_prizes[i].coin2, d.race_prizes[i].coin2);
    EXPECT_EQ(s.season_prizes[i].coin1, d.season_prizes[i].coin1);
    EXPECT_EQ(s.season_prizes[i].last_rank, d.season_prizes[i].last_rank);
  }
  EXPECT_EQ(s.postscore_limit.max_requests, d.postscore_limit.max_requests);
  EXPECT_EQ(s.run_check, d.run_check);
  EXPECT_EQ(s.car_colors, d.car_colors);
  EXPECT_EQ(s.idle_timeout_s, d.idle_timeout_s);
}

TEST_F(ServiceSettingsFile, FaultsNameTheirKey) {
  struct Case {
    std::string text;
    std::string says;
  };
  const std::vector<Case> cases = {
      {R"({"listn": "x"})", "unknown setting 'listn'"},
      {R"({"threads": "8"})", "threads: expected a whole number"},
      {R"({"plain_http": 1})", "plain_http: expected true or false"},
      {R"([1])", "expected one JSON object"},
      {R"({)", "not valid JSON"},
      {R"({"race_prizes": [{"ranks": [1], "coin1": 1}]})", "race_prizes[0]"},
      {R"({"car_colors": 5})", "car_colors: expected a list"},
      {R"({"idle_timeout_s": "long"})", "idle_timeout_s: expected a number"},
      {R"({"allowed_origins": "https://a.example"})", "allowed_origins: expected a list"},
  };
  for (const Case& c : cases) {
    ServiceSettings s;
    try {
      LoadSettingsFile(Write(c.text), s);
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(ServiceSettingsCheck, RefusesUnsafeOrInconsistentSets) {
  auto base = [] {
    ServiceSettings s;
    s.tls_cert = "c.pem";
    s.tls_key = "k.pem";
    return s;
  };
  struct Case {
    const char* what;
    std::function<void(ServiceSettings&)> change;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"plain HTTP off loopback",
       [](ServiceSettings& s) {
         s.tls_cert.clear();
         s.tls_key.clear();
         s.plain_http = true;
         s.listen = "0.0.0.0:80";
       },
       "only allowed on a loopback"},
      {"no TLS files", [](ServiceSettings& s) { s.tls_key.clear(); }, "give both"},
      {"coin2 without coin1", [](ServiceSettings& s) { s.race_prizes = {{1, 1, 0, 5}}; }, "at least 1 coin1"},
      {"overlapping brackets", [](ServiceSettings& s) { s.season_prizes = {{1, 3, 5, 0}, {3, 4, 1, 0}}; },
       "rank order"},
      {"season shorter than a race", [](ServiceSettings& s) { s.season_s = 3600; }, "season_s"},
      {"a car the game does not have", [](ServiceSettings& s) { s.car_colors.push_back(1); }, "car_colors"},
      {"more colours than a car comes in", [](ServiceSettings& s) { s.car_colors[1] = vx::kCars[1].colors + 1; },
       "car_colors: car 1"},
      {"no circuits", [](ServiceSettings& s) { s.circuits.clear(); }, "circuits"},
      {"bad database", [](ServiceSettings& s) { s.db = "mysql://x"; }, "db:"},
      {"bad listen", [](ServiceSettings& s) { s.listen = "localhost"; }, "listen"},
      {"unknown run check", [](ServiceSettings& s) { s.run_check = "strict"; }, "run_check"},
      {"a car without colours", [](ServiceSettings& s) { s.car_colors = {5, 0}; }, "car_colors"},
      {"no cars", [](ServiceSettings& s) { s.car_colors.clear(); }, "car_colors"},
      {"no idle limit", [](ServiceSettings& s) { s.idle_timeout_s = 0; }, "idle_timeout_s"},
      {"a body rate of nothing", [](ServiceSettings& s) { s.min_body_bytes_per_s = 0; }, "min_body_bytes_per_s"},
      {"a negative rate limit", [](ServiceSettings& s) { s.getprize_player_limit.max_requests = -1; }, "rate limits"},
      {"an origin with a path", [](ServiceSettings& s) { s.allowed_origins = {"https://play.example.com/"}; },
       "allowed_origins"},
      {"an origin without a scheme", [](ServiceSettings& s) { s.allowed_origins = {"play.example.com"}; },
       "allowed_origins"},
      {"a wildcard origin", [](ServiceSettings& s) { s.allowed_origins = {"https://*"}; }, "allowed_origins"},
  };
  EXPECT_NO_THROW(ValidateSettings(base()));
  for (const Case& c : cases) {
    ServiceSettings s = base();
    c.change(s);
    try {
      ValidateSettings(s);
      ADD_FAILURE() << c.what;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
    }
  }
  ServiceSettings loopback = base();
  loopback.tls_cert.clear();
  loopback.tls_key.clear();
  loopback.plain_http = true;
  loopback.listen = "127.0.0.1:8080";
  EXPECT_NO_THROW(ValidateSettings(loopback));
}

TEST(ServiceCalendar, DefaultsAlignToMidnightAndMonday) {
  ServiceSettings s;
  Calendar cal(s);
  // 1766966400 / 86400 is exactly 20451 days, and 20451 leaves 4 when divided by 7. Day 0 of Unix
  // time was a Thursday, so four days on is a Monday.
  const int64_t monday = 1766966400;  // 2025-12-29 00:00:00 UTC, a Monday
  EXPECT_EQ(cal.raceStart(cal.raceIndex(monday + 5)), monday);
  // One second before midnight still belongs to the previous day's race, so a race includes its
  // start and excludes the next one's.
  EXPECT_EQ(cal.raceStart(cal.raceIndex(monday - 1)), monday - 86400);
  EXPECT_EQ(cal.seasonStart(cal.seasonIndex(monday + 3 * 86400)), monday);
  EXPECT_EQ(cal.seasonEnd(cal.seasonIndex(monday)), monday + 7 * 86400);
  // Sunday's race belongs to the season that ends with it.
  EXPECT_EQ(cal.seasonOfRace(cal.raceIndex(monday - 3600)), cal.seasonIndex(monday - 1));
  // Default rotation: circuits 0..9, one per day.
  EXPECT_EQ((cal.circuitOf(cal.raceIndex(monday)) + 1) % 10, cal.circuitOf(cal.raceIndex(monday + 86400)));
}

TEST(ServiceWireRecords, DecodeLikeTheGame) {
  KelvoResponse r;
  // A reply without c still decodes, so callers have to look at c as well as at the return value.
  // Decoding fails only where the text is not a JSON object, as in the two checks further down.
  EXPECT_TRUE(DecodeResponse(R"({"m":"no code","d":"7"})", r));
  EXPECT_EQ(r.c, 0);  // a missing c is a failure
  EXPECT_EQ(r.d, "7");
  EXPECT_FALSE(DecodeResponse("not json", r));
  EXPECT_FALSE(DecodeResponse("[1,2]", r));

  KelvoResponseVXUser u;
  // A field of the wrong type or an unknown field does not spoil the rest of the record.
  ASSERT_TRUE(DecodeResponse(R"({"c":1,"d":{"name":"A","topd1":2,"racerank":"x","extra":5}})", u));
  EXPECT_EQ(u.c, 1);
  EXPECT_EQ(u.d.name, "A");
  EXPECT_EQ(u.d.topd1, 2);
  EXPECT_EQ(u.d.racerank, 0);  // wrong type keeps zero

  KelvoResponseVXScore b;
  ASSERT_TRUE(DecodeResponse(R"({"c":1,"d":[{"name":"A","score":41000,"rank":1},{"name":"B"}]})", b));
  ASSERT_EQ(b.d.size(), 2u);
  // The second row has neither score nor rank, and both must read as 0 without the row being
  // dropped.
  EXPECT_EQ(b.d[1], (VXScore{"B", 0, 0}));

  // Round trip of every field.
  VXUser full;
  full.name = "Z";
  // The fields get 1 to 24, all different and none 0. Two swapped fields would show, and so would
  // a lost one, since that reads back as 0. A number added to VXUser has to join this list, or its
  // loss would go unnoticed.
  int32_t v = 1;
  for (int32_t* f : {&full.topd1, &full.topd2, &full.topd3, &full.topd10, &full.topd50, &full.topd100,
                     &full.lastdrank, &full.coindprize, &full.diamonddprize, &full.topw1, &full.topw2, &full.topw3,
                     &full.topw10, &full.topw50, &full.topw100, &full.lastwrank, &full.coinwprize,
                     &full.diamondwprize, &full.racetime, &full.seasontime, &full.racerank, &full.racescore,
                     &full.seasonrank, &full.seasonscore})
    *f = v++;
  KelvoResponseVXUser back;
  ASSERT_TRUE(DecodeResponse(EncodeResponse(KelvoResponseVXUser{1, "", full}), back));
  EXPECT_EQ(back.d, full);
  KelvoResponseVXRecord rec;
  ASSERT_TRUE(DecodeResponse(EncodeResponse(KelvoResponseVXRecord{1, "", {3, "AAEC", 4, 5}}), rec));
  EXPECT_EQ(rec.d, (VXRecord{3, "AAEC", 4, 5}));
}

}  // namespace
}  // namespace kelvo::service
