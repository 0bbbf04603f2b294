// [Service][Protocol] The selectors and fields the game relies on, against both backends.
#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "data/base64.h"
#include "tests/service/service_fixture.h"

namespace kelvo::service::testing {
namespace {

// Posts the game's form requests to a running service and compares the replies with exact values
// and messages, in places down to the raw body. Call and PostRaw return the undecoded reply, while
// Simple, User and Board decode its d part as text, a player record or score rows. Settings have
// to be changed before Start, and a player must be registered before its entry in tokens_ can be
// used. Time moves on when a test calls NextRacePeriod, which is why remaining times and the
// current circuit can be compared exactly.
class ProtocolTest : public ServiceTest {};

TEST_P(ProtocolTest, EverySelectorRefusesAnotherVersionWithAnUpdateMessage) {
  Start();
  for (const char* selector :
       {"getuserinfo", "postuser", "updateuser", "postscore", "getlocaltable", "getlocalseasontable", "getrecord",
        "getcircuit", "delprize", "getprize", "addfriend", "delfriend", "getlocalfriendtable",
        "getlocalseasonfriendtable"}) {
    // The trailing space in the last entry shows that the version is compared as text; parsed as a
    // number it would pass for 34.
    for (const char* version : {"33", "35", "", "34 "}) {
      // Only a version and a name are sent, so the version has to be checked before missing fields
      // or the token, or postscore would complain about an incomplete result instead.
      Raw raw = PostRaw(selector, FormEncode({{"version", version}, {"name", "Ann"}}));
      KelvoResponse r;
      ASSERT_TRUE(DecodeResponse(raw.body, r));
      // A refusal is still HTTP status 200; the verdict is carried by c and the text by m.
      EXPECT_EQ(raw.status, 200);
      EXPECT_EQ(r.c, 0) << selector << " version '" << version << "'";
      EXPECT_EQ(r.m, "Please update Kelvo Rally to play online.");
    }
  }
  KelvoResponse unknown = Simple("getsomething", {{"name", "Ann"}});
  EXPECT_EQ(unknown.c, 0);
  EXPECT_EQ(unknown.m, "Unknown request.");
}

TEST_P(ProtocolTest, UserInfoCarriesAllTwentyFiveFieldsInOrder) {
  Start();
  Register("Ann");
  Raw raw = Call("getuserinfo", {{"name", "ann"}});
  // The ordered type keeps keys as they stand in the text. The plain json type sorts them by name,
  // which would make the order check below meaningless.
  auto j = nlohmann::ordered_json::parse(raw.body);
  ASSERT_EQ(j["c"], 1);
  std::vector<std::string> keys;
  for (const auto& [key, value] : j["d"].items()) keys.push_back(key);
  const std::vector<std::string> expected = {
      "name",      "topd1",      "topd2",         "topd3",    "topd10",     "topd50",    "topd100",
      "lastdrank", "coindprize", "diamonddprize", "topw1",    "topw2",      "topw3",     "topw10",
      "topw50",    "topw100",    "lastwrank",     "coinwprize", "diamondwprize", "racetime", "seasontime",
      "racerank",  "racescore",  "seasonrank",    "seasonscore"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(j["d"]["name"], "Ann");  // the registered spelling, whatever case was asked
  // Monday 12:00 UTC: half a day of the race period and six and a half days of the season left.
  EXPECT_EQ(j["d"]["racetime"], 43200);
  EXPECT_EQ(j["d"]["seasontime"], 6 * 86400 + 43200);
  // Ann has posted nothing, and ranks start at 1, so 0 stands for having no rank.
  EXPECT_EQ(j["d"]["racerank"], 0);
  EXPECT_EQ(j["d"]["racescore"], 0);

  KelvoResponseVXUser none = User("getuserinfo", {{"name", "Nobody"}});
  EXPECT_EQ(none.c, 0);
  EXPECT_EQ(none.m, "No player with this name.");
}

TEST_P(ProtocolTest, NamesAreCheckedAndUniqueIgnoringCase) {
  Start();
  Register("Max Power");
  struct Case {
    std::string name;
    std::string message;
  };
  // The bytes E2 80 8B are U+200B, the zero width space, and a lone C3 begins a two-byte UTF-8
  // sequence that never ends. The three names that count as taken differ from Max Power in their
  // bytes: two by case, the third by fullwidth letters that must fold to the ordinary ones.
  const std::vector<Case> cases = {
      {"", "Please enter a name."},
      {std::string(21, 'a'), "A name can have at most 20 characters."},
      {"tab\there", "A name cannot contain control or invisible characters."},
      {"zero\xE2\x80\x8Bwidth", "A name cannot contain control or invisible characters."},
      {" Lead", "A name cannot start or end with a space."},
      {"Trail ", "A name cannot start or end with a space."},
      {"bad\xC3", "This name contains characters that cannot be read."},
      {"MAX POWER", "This name is already taken."},
      {"max power", "This name is already taken."},
      {"\xEF\xBC\xAD\xEF\xBD\x81\xEF\xBD\x98 Power", "This name is already taken."},  // fullwidth "Max"
      {std::string(20000, 'x'), "A name can have at most 20 characters."},
  };
  for (const Case& c : cases) {
    KelvoResponse r = Simple("postuser", {{"name", c.name}});
    // Only the first 30 bytes are printed, which keeps the 20000 character name from flooding a
    // failure report.
    EXPECT_EQ(r.c, 0) << c.name.substr(0, 30);
    EXPECT_EQ(r.m, c.message) << c.name.substr(0, 30);
  }
  // Twenty characters, counted as characters rather than bytes, are fine.
  KelvoResponse ok = Simple("postuser", {{"name", "\xC3\xA9" + std::string(19, 'e')}});
  // The first letter takes two bytes, so the name is 21 bytes long; a limit counted in bytes would
  // refuse it.
  EXPECT_EQ(ok.c, 1) << ok.m;
  EXPECT_EQ(ok.d.size(), 64u);  // the token
}

TEST_P(ProtocolTest, UpdateUserRenamesKeepingTheBoardEntry) {
  Start();
  Register("Old");
  Register("Other");
  ASSERT_EQ(PostScore("Old", 45000).c, 1);
  // The clash is found ignoring case, as the name is held in the spelling Other.
  KelvoResponse taken = Simple("updateuser", {{"name", "Old"}, {"newname", "OTHER"}, {"token", tokens_["Old"]}});
  EXPECT_EQ(taken.c, 0);
  EXPECT_EQ(taken.m, "This name is already taken.");
  KelvoResponse bad = Simple("updateuser", {{"name", "Old"}, {"newname", " New"}, {"token", tokens_["Old"]}});
  EXPECT_EQ(bad.m, "A name cannot start or end with a space.");
  // A change of case of one's own name is allowed.
  EXPECT_EQ(Simple("updateuser", {{"name", "Old"}, {"newname", "OLD"}, {"token", tokens_["Old"]}}).c, 1);
  // The lookup ignores case too, so old finds the player now spelled OLD. The token from
  // registration stays valid across both renames; tokens_ still files it under the first spelling.
  EXPECT_EQ(Simple("updateuser", {{"name", "old"}, {"newname", "New"}, {"token", tokens_["Old"]}}).c, 1);
  KelvoResponseVXScore board = Board("getlocaltable", {{"name", "New"}});
  ASSERT_EQ(board.d.size(), 1u);
  EXPECT_EQ(board.d[0], (VXScore{"New", 45000, 1}));
  // The former name is released and does not lead to the renamed player.
  EXPECT_EQ(User("getuserinfo", {{"name", "Old"}}).c, 0);
}

TEST_P(ProtocolTest, CircuitRotatesOncePerRacePeriod) {
  settings_.circuits = {4, 7, 9};
  Start();
  std::vector<int32_t> seen;
  for (int i = 0; i < 4; ++i) {
    seen.push_back(CurrentCircuit());
    NextRacePeriod();
  }
  // Four consecutive periods walk the list and wrap around.
  EXPECT_EQ(seen[3], seen[0]);
  // The test does not assume which circuit comes first, so it sorts the three and checks only that
  // each one of the list appeared once.
  std::vector<int32_t> first3(seen.begin(), seen.begin() + 3);
  std::sort(first3.begin(), first3.end());
  EXPECT_EQ(first3, (std::vector<int32_t>{4, 7, 9}));
}

TEST_P(ProtocolTest, PostScoreKeepsTheBestRunAndGetRecordReturnsIt) {
  Start();
  Register("Ann");
  // The argument is the run's length in seconds. Both runs last past their scores, 52.0 s for
  // 50.000 s and 47.5 s for 45.250 s, because a run that ends before its score is refused.
  kelvo::Run slow = MakeRun(52.0f);
  kelvo::Run fast = MakeRun(47.5f);
  ASSERT_EQ(PostScore("Ann", 50000, EncodeRunBase64(slow), -1, 3, 2).c, 1);
  // The score is in milliseconds, and the refusal quotes the standing best of 50000 as 50.000 s,
  // not the time just posted.
  KelvoResponse worse = PostScore("Ann", 50500);
  EXPECT_EQ(worse.c, 0);
  EXPECT_EQ(worse.m, "Your best time in this race is 50.000 s.");
  EXPECT_EQ(PostScore("Ann", 50000).c, 0);  // equal is not better
  const std::string fast_text = EncodeRunBase64(fast);
  // The better time replaces the whole entry: car and colors change from 3 and 2 to 5 and 4
  // together with the run, as the getrecord checks below confirm.
  ASSERT_EQ(PostScore("Ann", 45250, fast_text, -1, 5, 4).c, 1);

  Raw raw = Call("getrecord", {{"name", "ANN"}});
  KelvoResponseVXRecord rec;
  ASSERT_TRUE(DecodeResponse(raw.body, rec));
  ASSERT_EQ(rec.c, 1) << rec.m;
  EXPECT_EQ(rec.d.circuit, CurrentCircuit());
  // The text comes back exactly as posted, so the stored run was not encoded anew.
  EXPECT_EQ(rec.d.record, fast_text);
  EXPECT_EQ(rec.d.car, 5);
  EXPECT_EQ(rec.d.colors, 4);
  auto decoded = DecodeRunBase64(rec.d.record);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, fast);

  KelvoResponseVXUser u = User("getuserinfo", {{"name", "Ann"}});
  EXPECT_EQ(u.d.racescore, 45250);
  EXPECT_EQ(u.d.racerank, 1);

  // "N/A" is what the game asks for on an empty board; no such run.
  KelvoResponseVXRecord none;
  ASSERT_TRUE(DecodeResponse(Call("getrecord", {{"name", "N/A"}}).body, none));
  EXPECT_EQ(none.c, 0);
  EXPECT_EQ(none.m, "This player has no recorded run in the current race.");
}

TEST_P(ProtocolTest, PostScoreRefusals) {
  settings_.max_record_bytes = 64 * 1024;
  Start();
  Register("Ann");
  const int32_t circuit = CurrentCircuit();
  // Wraps raw bytes in valid Base64, so that a refusal must come from reading the stream and not
  // from the text encoding.
  auto stream_text = [](std::vector<uint8_t> bytes) { return Base64Encode(bytes); };
  kelvo::Run backwards = MakeRun(50.0f);
  std::swap(backwards[3].time, backwards[4].time);
  kelvo::Run repeated = MakeRun(50.0f);
  // Two equal times are enough for a refusal: the times must strictly increase.
  repeated[5].time = repeated[4].time;
  kelvo::Run nan_time = MakeRun(50.0f);
  // Every ordered comparison with NaN is false, so a check for falling times can miss it; the
  // expected message is the one for invalid numbers.
  nan_time[2].time = std::numeric_limits<float>::quiet_NaN();
  kelvo::Run inf_pos = MakeRun(50.0f);
  inf_pos[7].positionY = std::numeric_limits<float>::infinity();
  kelvo::Run big = MakeRun(100.0f);  // about 90 KiB of stream, over the 64 KiB limit

  struct Case {
    const char* what;
    int32_t circuit;
    std::string score;
    std::string record;
    std::string message;
  };
  // A sound run of 52 s, shared by the cases whose fault lies in another field, so that each of
  // them has one fault only.
  const std::string good = EncodeRunBase64(MakeRun(52.0f));
  // The text 4294967296 is 2 to the power 32 and would wrap to 0 in 32 bits, and 5e4 is refused
  // although it reads as 50000 in floating point. The cut-off stream is rounded down to a multiple
  // of four characters, for example 1004 / 2 = 502 becomes 500, so it remains whole Base64 groups
  // and fails only as a stream. An empty record is not accepted as Base64 text, whereas an encoded
  // empty run can be read but ends before any score.
  const std::vector<Case> cases = {
      {"another circuit", circuit + 1, "50000", good, "This race has ended. Open the leaderboard for the new circuit."},
      {"score 0", circuit, "0", good, "This race time is not valid."},
      {"negative score", circuit, "-10", good, "This race time is not valid."},
      {"score not a number", circuit, "5e4", good, "This race time is not valid."},
      {"score too large for 32 bits", circuit, "4294967296", good, "This race time is not valid."},
      {"not Base64", circuit, "50000", "@@@not base64@@@", "The recorded run is damaged (not Base64 text)."},
      {"empty record", circuit, "50000", "", "The recorded run is damaged (not Base64 text)."},
      {"Base64 of noise", circuit, "50000", stream_text({1, 2, 3, 4, 5, 6, 7, 8}),
       "The recorded run is damaged and cannot be read."},
      {"cut-off stream", circuit, "50000", good.substr(0, good.size() / 2 / 4 * 4),
       "The recorded run is damaged and cannot be read."},
      {"times going back", circuit, "50000", EncodeRunBase64(backwards),
       "The recorded run is not valid: its times do not increase."},
      {"times standing still", circuit, "50000", EncodeRunBase64(repeated),
       "The recorded run is not valid: its times do not increase."},
      {"NaN time", circuit, "50000", EncodeRunBase64(nan_time),
       "The recorded run is not valid: it holds invalid numbers."},
      {"infinite position", circuit, "50000", EncodeRunBase64(inf_pos),
       "The recorded run is not valid: it holds invalid numbers."},
      {"run shorter than the score", circuit, "60000", good, "The recorded run is shorter than the race time."},
      {"empty run", circuit, "50000", EncodeRunBase64(kelvo::Run{}), "The recorded run is shorter than the race time."},
      {"run over the size limit", circuit, "50000", EncodeRunBase64(big), "The recorded run is too large."},
  };
  for (const Case& c : cases) {
    // The fields are written out by hand because some scores here, such as 5e4, are text that a
    // numeric argument could not carry.
    KelvoResponse r = Simple("postscore", {{"name", "Ann"},
                                           {"circuit", std::to_string(c.circuit)},
                                           {"score", c.score},
                                           {"car", "1"},
                                           {"colors", "0"},
                                           {"record", c.record},
                                           {"token", tokens_["Ann"]}});
    EXPECT_EQ(r.c, 0) << c.what;
    EXPECT_EQ(r.m, c.message) << c.what;
  }
  // Missing fields.
  KelvoResponse missing = Simple("postscore", {{"name", "Ann"}, {"circuit", std::to_string(circuit)},
                                               {"score", "50000"}, {"token", tokens_["Ann"]}});
  EXPECT_EQ(missing.c, 0);
  // Car, colors and record are absent here. An absent record is told apart from the empty one
  // above, which got the Base64 message.
  EXPECT_EQ(missing.m, "The race result is incomplete.");
  // Nothing of the above reached the board.
  EXPECT_TRUE(Board("getlocaltable", {{"name", "Ann"}}).d.empty());
  // A run that ends within a millisecond of the score is accepted (float clock rounding).
  EXPECT_EQ(PostScore("Ann", 52000, good).c, 1);
}

TEST_P(ProtocolTest, RaceBoardRanksTiesByPostingOrderAroundThePlayer) {
  Start();
  // 150 players; times 40.000 s upwards, every pair of players tied.
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i) {
    names.push_back("P" + std::to_string(i));
    Register(names.back());
    // Integer division gives neighbours the same time: P0 and P1 get 40000, P2 and P3 get 40010,
    // and P149 gets 40740. Posting in index order is what fixes the order within each pair, so Pn
    // ends up at rank n + 1.
    ASSERT_EQ(PostScore(names.back(), 40000 + (i / 2) * 10).c, 1) << i;
  }
  // Top rows for a player without a time.
  Register("Newcomer");
  KelvoResponseVXScore top = Board("getlocaltable", {{"name", "Newcomer"}});
  ASSERT_EQ(top.c, 1);
  ASSERT_EQ(top.d.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(top.d[i], (VXScore{names[i], 40000 + (i / 2) * 10, i + 1})) << i;

  // P79 is rank 80: 49 better rows above it, 50 worse below; ties keep posting order.
  KelvoResponseVXScore around = Board("getlocaltable", {{"name", "P79"}});
  ASSERT_EQ(around.d.size(), 100u);
  // The window runs from rank 80 - 49 = 31 to rank 80 + 50 = 130. Rank 31 is P30, whose time is
  // 40000 + 15 * 10 = 40150.
  EXPECT_EQ(around.d.front(), (VXScore{"P30", 40150, 31}));
  EXPECT_EQ(around.d[49], (VXScore{"P79", 40390, 80}));
  EXPECT_EQ(around.d.back(), (VXScore{"P129", 40640, 130}));
  // Tied players still get ranks of their own, so the numbers rise by one from row to row without
  // gaps or repeats.
  for (size_t i = 1; i < around.d.size(); ++i) EXPECT_EQ(around.d[i].rank, around.d[i - 1].rank + 1);

  // Near the end the rows missing below are taken from above.
  KelvoResponseVXScore last = Board("getlocaltable", {{"name", "P149"}});
  ASSERT_EQ(last.d.size(), 100u);
  EXPECT_EQ(last.d.back(), (VXScore{"P149", 40740, 150}));
  // P149 is last at rank 150, so all the other 99 rows come from above it, and 150 - 99 = 51.
  EXPECT_EQ(last.d.front().rank, 51);

  // Improving a time moves the player ahead of those it now beats, behind an equal earlier post.
  ASSERT_EQ(PostScore("P149", 40010).c, 1);
  KelvoResponseVXUser u = User("getuserinfo", {{"name", "P149"}});
  EXPECT_EQ(u.d.racerank, 5);  // after P0, P1 (40.000 s) and P2, P3 (40.010 s, posted earlier)
  EXPECT_EQ(u.d.racescore, 40010);
}

TEST_P(ProtocolTest, RanksStayExactWhenTimesSpreadOverMinutesAndJumpAcrossThem) {
  Start();
  // Times seconds apart, posted out of order; then some players improve by tens of seconds
  // and one by a millisecond: every rank is the player's place in the sorted board.
  std::map<std::string, int32_t> best;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "R" + std::to_string(i);
    Register(name);
    best[name] = 30000 + ((i * 7) % 24) * 3917;
    ASSERT_EQ(PostScore(name, best[name]).c, 1) << name;
  }
  for (const auto& [name, score] : std::vector<std::pair<std::string, int32_t>>{
           {"R3", 31000}, {"R10", 45001}, {"R17", 30500}, {"R5", 0}, {"R22", 64000}}) {
    const int32_t to = score > 0 ? score : best[name] - 1;
    ASSERT_EQ(PostScore(name, to).c, 1) << name;
    best[name] = to;
  }
  std::vector<std::pair<int32_t, std::string>> order;
  for (const auto& [name, score] : best) order.emplace_back(score, name);
  std::sort(order.begin(), order.end());
  for (size_t k = 0; k < order.size(); ++k) {
    KelvoResponseVXUser u = User("getuserinfo", {{"name", order[k].second}});
    EXPECT_EQ(u.d.racerank, int32_t(k + 1)) << order[k].second << " at " << order[k].first;
  }
}

TEST_P(ProtocolTest, EmptyBoardsAreEmptyArrays) {
  Start();
  Register("Ann");
  for (const char* selector : {"getlocaltable", "getlocalseasontable"}) {
    Raw raw = Call(selector, {{"name", "Ann"}});
    // The raw text is compared to pin d to an empty array; a decoded list without rows might not
    // tell that from null or a missing field.
    EXPECT_EQ(raw.body, R"({"c":1,"m":"","d":[]})") << selector;
  }
}

TEST_P(ProtocolTest, FriendBoardsHoldThePlayerAndFriendsOnly) {
  Start();
  for (const char* n : {"Ann", "Bea", "Cid", "Dan"}) Register(n);
  ASSERT_EQ(PostScore("Ann", 50000).c, 1);
  ASSERT_EQ(PostScore("Bea", 40000).c, 1);
  ASSERT_EQ(PostScore("Cid", 45000).c, 1);
  // Dan has the best time of all but is nobody's friend here, so his absence from Ann's board, and
  // a first rank of 1 without him, show that ranks are counted within the group.
  ASSERT_EQ(PostScore("Dan", 30000).c, 1);
  auto friend_call = [&](const char* sel, const char* name, const char* who) {
    // The token is that of the player whose list changes; the friend has no say in it.
    return Simple(sel, {{"name", name}, {"friend", who}, {"token", tokens_[name]}});
  };
  EXPECT_EQ(friend_call("addfriend", "Ann", "Cid").c, 1);
  EXPECT_EQ(friend_call("addfriend", "Ann", "cid").c, 1);  // again: no change, no error
  EXPECT_EQ(friend_call("addfriend", "Ann", "Bea").c, 1);
  EXPECT_EQ(friend_call("addfriend", "Ann", "Ann").m, "You cannot add yourself as a friend.");
  EXPECT_EQ(friend_call("addfriend", "Ann", "Zed").m, "No player with the friend's name.");

  KelvoResponseVXScore board = Board("getlocalfriendtable", {{"name", "Ann"}, {"friend", ""}});
  ASSERT_EQ(board.c, 1);
  EXPECT_EQ(board.d, (std::vector<VXScore>{{"Bea", 40000, 1}, {"Cid", 45000, 2}, {"Ann", 50000, 3}}));
  EXPECT_EQ(friend_call("delfriend", "Ann", "Bea").c, 1);
  // The friend field is left out this time and was empty before; the board is served either way.
  // With Bea gone, Cid moves up from rank 2 to 1.
  board = Board("getlocalfriendtable", {{"name", "Ann"}});
  EXPECT_EQ(board.d, (std::vector<VXScore>{{"Cid", 45000, 1}, {"Ann", 50000, 2}}));
  // Friendship is one way: Cid's board is Cid alone.
  EXPECT_EQ(Board("getlocalfriendtable", {{"name", "Cid"}}).d, (std::vector<VXScore>{{"Cid", 45000, 1}}));

  EXPECT_EQ(Board("getlocalfriendtable", {{"name", "Zed"}}).m, "No player with this name.");
  // Friend changes need the token.
  KelvoResponse stolen = Simple("addfriend", {{"name", "Ann"}, {"friend", "Dan"}, {"token", tokens_["Dan"]}});
  // Dan's token is genuine but belongs to another name, so it must not change Ann's list.
  EXPECT_EQ(stolen.m, "This name belongs to another player.");
}

TEST_P(ProtocolTest, HealthIsPublicAndMetricsAreOnTheOperatorsListener) {
  Start();
  Register("Ann");
  auto health = client_->Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "ok\n");
  std::string metrics = MetricsText();
  EXPECT_NE(metrics.find("kelvo_requests_total{req=\"postuser\",c=\"1\",status=\"200\"} 1"), std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("kelvo_request_seconds_count{req=\"postuser\"} 1"), std::string::npos);
  // Every selector of the protocol has its series from the start; others count as unknown.
  EXPECT_NE(metrics.find("kelvo_request_seconds_count{req=\"getlocalseasonfriendtable\"} 0"), std::string::npos);
  Call("getnothing", {{"name", "Ann"}});
  metrics = MetricsText();
  EXPECT_NE(metrics.find("kelvo_requests_total{req=\"unknown\",c=\"0\",status=\"200\"} 1"), std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("kelvo_refusals_total{reason=\"unknown_request\"} 1"), std::string::npos) << metrics;
  // Metrics are for operators, on their own listener only.
  auto public_metrics = client_->Get("/metrics");
  ASSERT_TRUE(public_metrics);
  EXPECT_EQ(public_metrics->status, 404);
  // Another path is not the service.
  auto other = client_->Post("/service/vx/other.php?req=getcircuit", "version=34", "application/x-www-form-urlencoded");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
}

// Each test above runs once per listed backend, so an expectation has to hold for both databases.
INSTANTIATE_TEST_SUITE_P(Backends, ProtocolTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace kelvo::service::testing
