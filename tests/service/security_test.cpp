// [Service][Security] Tokens, hostile input and rate limits.
#include <functional>
#include <random>

#include "data/vx_tables.h"
#include "service/schema.h"
#include "service/tokens.h"
#include "tests/service/service_fixture.h"

namespace kelvo::service::testing {
namespace {

// Sends form-encoded requests to a running service and checks reply codes and messages, then reads
// boards, prizes or database tables to see that a refused request left nothing behind. A test may
// change settings_ first, then calls Start, registers names and speaks to the service through the
// fixture's helpers. Tokens are looked up in tokens_ by name, and time moves through clock_, so
// rate windows and race periods end without waiting. Some tests stop the service and open its
// database directly, to alter the schema or to read what was stored. The suite runs against both
// SQLite and PostgreSQL.
class SecurityTest : public ServiceTest {};

// Tries six requests that act for Ann, each with no token, with Eve's valid token and with a
// malformed one. Replies alone would not show a change made before the refusal, so the test ends
// by checking Ann's board entry and her prize.
TEST_P(SecurityTest, TokensStopRenamePostAndPrizeTheft) {
  Start();
  Register("Ann");
  Register("Eve");
  ASSERT_EQ(PostScore("Ann", 40000).c, 1);
  const std::string eve = tokens_["Eve"];
  const std::string run = EncodeRunBase64(MakeRun(45.0f));
  struct Case {
    const char* what;
    std::string selector;
    Fields fields;
  };
  const std::string circuit = std::to_string(CurrentCircuit());
  // Lower scores rank higher, so the 30000 here would beat Ann's 40000. If the post got through,
  // the board check at the end would show it.
  const std::vector<Case> thefts = {
      {"rename", "updateuser", {{"name", "Ann"}, {"newname", "Eve2"}}},
      {"post", "postscore",
       {{"name", "Ann"}, {"circuit", circuit}, {"score", "30000"}, {"car", "0"}, {"colors", "0"}, {"record", run}}},
      {"collect prizes", "getprize", {{"name", "Ann"}}},
      {"drop prizes", "delprize", {{"name", "Ann"}}},
      {"add a friend", "addfriend", {{"name", "Ann"}, {"friend", "Eve"}}},
      {"remove a friend", "delfriend", {{"name", "Ann"}, {"friend", "Eve"}}},
  };
  // A refused or missing token has its own reply code, so the game can offer to register again.
  for (const Case& c : thefts) {
    Fields without = c.fields;
    KelvoResponse missing = Simple(c.selector, without);
    EXPECT_EQ(missing.c, vx::kTokenRefused) << c.what;
    EXPECT_EQ(missing.m, "Please update Kelvo Rally to use this name online.") << c.what;
    Fields wrong = c.fields;
    wrong.push_back({"token", eve});
    KelvoResponse r = Simple(c.selector, wrong);
    EXPECT_EQ(r.c, vx::kTokenRefused) << c.what;
    EXPECT_EQ(r.m, "This name belongs to another player.") << c.what;
    // 200 letters z are neither the length of a token nor hex digits, yet the reply matches the
    // one for another player's token.
    Fields garbage = c.fields;
    garbage.push_back({"token", std::string(200, 'z')});
    EXPECT_EQ(Simple(c.selector, garbage).m, "This name belongs to another player.") << c.what;
  }
  // Ann is untouched: same name, same time, and her prize is still hers.
  KelvoResponseVXScore board = Board("getlocaltable", {{"name", "Ann"}});
  ASSERT_EQ(board.d.size(), 1u);
  EXPECT_EQ(board.d[0], (VXScore{"Ann", 40000, 1}));
  // The prize can be claimed once the period has closed. Eve's token is tried first, so a claim
  // that slipped through would leave Ann without the 500 expected on the next line.
  NextRacePeriod();
  EXPECT_EQ(Simple("getprize", {{"name", "Ann"}, {"token", eve}}).c, vx::kTokenRefused);
  EXPECT_EQ(User("getprize", {{"name", "Ann"}, {"token", tokens_["Ann"]}}).d.coindprize, 500);
}

// Reads the players table over its own connection, because no reply shows what the service keeps.
TEST_P(SecurityTest, TokensAreStoredOnlyAsHashes) {
  Start();
  const std::string token = Register("Ann");
  auto pool = OpenDatabase(settings_.db, 1);
  auto conn = pool->acquire();
  SqlResult r = conn->run("SELECT token_hash FROM players WHERE name = ?", {"Ann"});
  ASSERT_EQ(r.rows.size(), 1u);
  const std::string& stored = r.rows[0][0].asText();
  // The stored value is 32 bytes, half the length of the 64-character token, and equals what
  // HashToken gives for the token handed to the player.
  EXPECT_EQ(stored.size(), 32u);
  EXPECT_EQ(stored, HashToken(token));
  EXPECT_EQ(stored.find(token), std::string::npos);
  // Two registrations never share a token.
  EXPECT_NE(Register("Bob"), token);
}

TEST_P(SecurityTest, NamesWithSqlAreOnlyNames) {
  Start();
  Register("Ann");
  // Pasted between quotes, this would turn the condition into name = 'x' OR '1'='1', which is true
  // for each row. Ann is registered first, so such a query could return her; the lookup must
  // return this exact name instead.
  const std::string sly = "x' OR '1'='1";
  Register(sly);
  KelvoResponseVXUser u = User("getuserinfo", {{"name", sly}});
  ASSERT_EQ(u.c, 1);
  EXPECT_EQ(u.d.name, sly);
  // Nobody has this name, so the answer is 0. The lookup of Ann after it would fail if the text
  // had run as SQL and dropped the table.
  EXPECT_EQ(User("getuserinfo", {{"name", "'; DROP TABLE players; --"}}).c, 0);
  EXPECT_EQ(User("getuserinfo", {{"name", "Ann"}}).c, 1);
}

// Sends ten broken bodies to five selectors. Bad input is answered inside the protocol, with HTTP
// status 200, c of 0 and a message; a body over the size limit gets an HTTP error instead.
TEST_P(SecurityTest, MalformedBodiesGetCZeroAndTheServiceCarriesOn) {
  Start();
  Register("Ann");
  // The seed is fixed, so the 3000 noise bytes are the same in each run and a failure can be
  // repeated.
  std::mt19937 rng(7);
  std::string noise(3000, '\0');
  for (char& ch : noise) ch = static_cast<char>(rng());
  // The huge token and huge score bodies name Ann, who exists, and getuserinfo finds her without
  // either field. Expecting 0 there too means an oversized field spoils the request even for a
  // selector that does not need it.
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"empty", ""},
      {"lone percent", "version=34&name=%"},
      {"bad escape", "version=34&name=%zz"},
      {"half escape", "version=34&name=A%4"},
      {"only separators", "&&&=&="},
      {"binary noise", noise},
      {"huge name", "version=34&name=" + std::string(10000, 'a')},
      {"huge token", "version=34&name=Ann&token=" + std::string(10000, 'a')},
      {"huge score", "version=34&name=Ann&score=" + std::string(5000, '9')},
      {"long unknown field, no version", std::string(5000, 'k') + "=1&name=Ann"},
  };
  for (const char* selector : {"postuser", "getuserinfo", "postscore", "getprize", "getlocaltable"}) {
    for (const auto& [what, body] : bodies) {
      Raw raw = PostRaw(selector, body);
      EXPECT_EQ(raw.status, 200) << selector << " " << what;
      // Declared inside the loop, so a code or message left from the previous reply cannot satisfy
      // the checks.
      KelvoResponse r;
      ASSERT_TRUE(DecodeResponse(raw.body, r)) << selector << " " << what << ": " << raw.body;
      EXPECT_EQ(r.c, 0) << selector << " " << what;
      EXPECT_FALSE(r.m.empty()) << selector << " " << what;
    }
  }
  // A body past the size limit is refused before it is read.
  Raw huge = PostRaw("postscore", "version=34&record=" + std::string(8 * 1024 * 1024, 'A'));
  EXPECT_EQ(huge.status, 413);
  // Still serving.
  EXPECT_EQ(User("getuserinfo", {{"name", "Ann"}}).c, 1);
  auto health = client_->Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

// Damages a valid post 300 times and sends it to a random selector. An edit may leave the request
// valid, so the test does not predict the outcome, only that the reply decodes and has one of the
// known codes.
TEST_P(SecurityTest, MutatedRequestsAlwaysGetAWellFormedReply) {
  Start();
  Register("Ann");
  const std::string valid = FormEncode({{"version", "34"},
                                        {"name", "Ann"},
                                        {"circuit", std::to_string(CurrentCircuit())},
                                        {"score", "45000"},
                                        {"car", "1"},
                                        {"colors", "2"},
                                        {"record", EncodeRunBase64(MakeRun(47.0f))},
                                        {"token", tokens_["Ann"]}});
  const char* selectors[] = {"postscore", "getuserinfo", "updateuser", "getprize", "getrecord", "addfriend"};
  // With a fixed seed the same numbers are drawn in each run, so the round number in a failure
  // message points to the same round again.
  std::mt19937 rng(11);
  for (int i = 0; i < 300; ++i) {
    std::string body = valid;
    const int edits = 1 + static_cast<int>(rng() % 8);
    // Makes 1 to 8 edits. The loop stops once the body is empty, because the modulo below would
    // then divide by zero.
    for (int e = 0; e < edits && !body.empty(); ++e) {
      const size_t at = rng() % body.size();
      switch (rng() % 4) {
        case 0: body[at] = static_cast<char>(rng()); break;
        // Removes 1 to 64 characters; erase stops at the end of the string, so a position near the
        // end is fine.
        case 1: body.erase(at, 1 + rng() % 64); break;
        // A stray percent sign spoils the escape: before the name it gives %An, and n is not a hex
        // digit.
        case 2: body.insert(at, "%"); break;
        // Adds another record field filled with up to 199 characters copied from the body, so the
        // request may carry the same field twice and hold pieces of other fields.
        case 3: body.insert(at, "&record=" + body.substr(at, rng() % 200)); break;
      }
    }
    const char* selector = selectors[rng() % std::size(selectors)];
    Raw raw = PostRaw(selector, body);
    ASSERT_EQ(raw.status, 200) << selector << " #" << i;
    KelvoResponse r;
    ASSERT_TRUE(DecodeResponse(raw.body, r)) << raw.body;
    EXPECT_TRUE(r.c == 0 || r.c == 1 || r.c == vx::kTokenRefused);
    if (r.c == 0) {
      EXPECT_FALSE(r.m.empty()) << selector << " #" << i;
    }
  }
  // The valid body has no newname field, so the updateuser rounds give no new name and Ann should
  // still be found under hers.
  EXPECT_EQ(User("getuserinfo", {{"name", "Ann"}}).c, 1);
}

// Limits are a count and a window in seconds, here three registrations per 3600 and two posts per
// 600. They are set before Start because a service is constructed from its settings.
TEST_P(SecurityTest, RegistrationsAndPostsAreRateLimitedPerAddress) {
  settings_.postuser_limit = {3, 3600};
  settings_.postscore_limit = {2, 600};
  Start();
  for (int i = 0; i < 3; ++i) Register("N" + std::to_string(i));
  // N0, N1 and N2 have used up the three registrations. The refusal must not reserve N3, since the
  // same request succeeds after the window ends.
  KelvoResponse limited = Simple("postuser", {{"name", "N3"}});
  EXPECT_EQ(limited.c, 0);
  EXPECT_EQ(limited.m, "Too many requests. Please try again later.");
  EXPECT_EQ(PostScore("N0", 50000).c, 1);
  EXPECT_EQ(PostScore("N0", 49000).c, 1);
  EXPECT_EQ(PostScore("N0", 48000).m, "Too many requests. Please try again later.");
  // 3600 seconds end both windows, the 600-second one for posts as well as the one for
  // registrations.
  clock_.advance(3600);
  EXPECT_EQ(Simple("postuser", {{"name", "N3"}}).c, 1);
  EXPECT_EQ(PostScore("N0", 48000).c, 1);
  // Reads are not limited.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(User("getuserinfo", {{"name", "N0"}}).c, 1);
}

TEST_P(SecurityTest, WrongTokensAreLimitedPerAddressCountedAndNeverLockOutTheRightOne) {
  settings_.wrong_token_limit = {5, 600};
  Start();
  Register("Ann");
  Register("Bob");
  for (int i = 0; i < 5; ++i) {
    KelvoResponse r = Simple("getprize", {{"name", i % 2 ? "Ann" : "Bob"}, {"token", std::string(64, 'a' + i)}});
    EXPECT_EQ(r.c, vx::kTokenRefused) << i;
  }
  // Past the limit this address's guesses are refused outright...
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Simple("getprize", {{"name", "Ann"}, {"token", std::string(64, '0')}}).m,
              "Too many requests. Please try again later.");
  // ...but the right token still passes, from the same address.
  EXPECT_EQ(User("getprize", {{"name", "Ann"}, {"token", tokens_["Ann"]}}).c, 1);
  EXPECT_EQ(PostScore("Bob", 40000).c, 1);
  std::string metrics = MetricsText();
  EXPECT_NE(metrics.find("kelvo_wrong_tokens_total 8\n"), std::string::npos) << metrics;
  // The window ends: guesses are answered as wrong tokens again.
  clock_.advance(600);
  EXPECT_EQ(Simple("getprize", {{"name", "Ann"}, {"token", std::string(64, '0')}}).c, vx::kTokenRefused);
}

// A client may choose its own token and send it with postuser. Repeating the same name and token
// succeeds again, so a client that missed the reply can simply retry, while a different token for
// a taken name is refused.
TEST_P(SecurityTest, PostUserWithTheClientsTokenSurvivesALostReply) {
  Start();
  const std::string mine(64, 'c'), other(64, 'd');
  struct Case {
    const char* what;
    Fields fields;
    int32_t code;
    // Compared with d, the token returned, when code is 1, and with the message m otherwise.
    std::string d_or_m;
  };
  // The order matters: the first case registers Ann and the next four rely on it. The two Bob
  // cases use a free name, so their refusal comes from the token's form, which must be 64
  // lower-case hex digits.
  const std::vector<Case> cases = {
      {"first registration", {{"name", "Ann"}, {"token", mine}}, 1, mine},
      {"the same again (the reply was lost)", {{"name", "Ann"}, {"token", mine}}, 1, mine},
      {"the same again, spelt in capitals", {{"name", "ANN"}, {"token", mine}}, 1, mine},
      {"another token", {{"name", "Ann"}, {"token", other}}, 0, "This name is already taken."},
      {"no token", {{"name", "Ann"}}, 0, "This name is already taken."},
      {"a short token", {{"name", "Bob"}, {"token", "abc"}}, 0, "The player token could not be read."},
      {"upper-case hex", {{"name", "Bob"}, {"token", std::string(64, 'C')}}, 0, "The player token could not be read."},
  };
  for (const Case& c : cases) {
    KelvoResponse r = Simple("postuser", c.fields);
    EXPECT_EQ(r.c, c.code) << c.what;
    EXPECT_EQ(c.code == 1 ? r.d : r.m, c.d_or_m) << c.what;
  }
  // The client's token is the player's token; the service stores only its hash.
  tokens_["Ann"] = mine;
  // This registration went through Simple, so the token was put into tokens_ by hand for the post
  // to use.
  EXPECT_EQ(PostScore("Ann", 40000).c, 1);
  // Without the field the service makes the token, as before.
  const std::string made = Register("Cid");
  EXPECT_EQ(made.size(), 64u);
  EXPECT_NE(made, mine);
}

// Each kind of request has a second limit counted by player or name, set to two per hour here. Ann
// reaches hers while Bob, at the same address, goes on.
TEST_P(SecurityTest, EachDeviceHasItsOwnLimitsBeyondTheSharedAddress) {
  settings_.postuser_name_limit = {2, 3600};
  settings_.postscore_player_limit = {2, 3600};
  settings_.updateuser_player_limit = {2, 3600};
  settings_.getprize_player_limit = {2, 3600};
  Start();
  Register("Ann");
  Register("Bob");
  int score = 50000;
  const std::string tooMany = "Too many requests. Please try again later.";
  struct Case {
    const char* what;
    std::function<KelvoResponse(const std::string& who)> call;
  };
  // The lambdas share one score by reference, and it falls by 10 on each post, refused or not: Ann
  // sends 49990, 49980 and 49970, then Bob sends 49960. A rename to the player's own name counts
  // towards the limit but leaves the name usable for the next case.
  const std::vector<Case> cases = {
      {"posts", [&](const std::string& who) { return PostScore(who, score -= 10); }},
      {"renames", [&](const std::string& who) {
         return Simple("updateuser", {{"name", who}, {"newname", who}, {"token", tokens_[who]}});
       }},
      {"prize claims", [&](const std::string& who) {
         return Simple("getprize", {{"name", who}, {"token", tokens_[who]}});
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call("Ann").c, 1) << c.what;
    EXPECT_EQ(c.call("Ann").c, 1) << c.what;
    EXPECT_EQ(c.call("Ann").m, tooMany) << c.what;
    // Another player behind the same address is not held back.
    EXPECT_EQ(c.call("Bob").c, 1) << c.what;
  }
  // Registration attempts of one name (a repeated lost reply, or a squatter) are capped too.
  EXPECT_EQ(Simple("postuser", {{"name", "Cid"}, {"token", std::string(64, 'e')}}).c, 1);
  EXPECT_EQ(Simple("postuser", {{"name", "Cid"}, {"token", std::string(64, 'e')}}).c, 1);
  EXPECT_EQ(Simple("postuser", {{"name", "Cid"}, {"token", std::string(64, 'e')}}).m, tooMany);
  // Dee is accepted right after Cid is refused, so the count belongs to the name and not to the
  // address.
  EXPECT_EQ(Simple("postuser", {{"name", "Dee"}}).c, 1);
  clock_.advance(3600);
  EXPECT_EQ(PostScore("Ann", score -= 10).c, 1);
}

// Uses a hook that runs after a post has been read and before it is written, and closes the race
// period there. With one circuit in the rotation the next period has the same circuit and takes
// the post; with two the circuit has changed and the post is refused.
TEST_P(SecurityTest, APostReadBeforeARolloverLandsOnTheOpenBoardOrIsRefused) {
  for (const std::vector<int32_t>& rotation : {std::vector<int32_t>{1}, std::vector<int32_t>{1, 2}}) {
    settings_.circuits = rotation;
    Start();
    // Players outlive Stop and Start, so each pass needs its own name: Ann1, then Ann2.
    const std::string name = "Ann" + std::to_string(rotation.size());
    Register(name);
    // Read before the hook can run, so the post names the circuit of the period that is about to
    // close.
    const int32_t circuit = CurrentCircuit();
    // Another request rolls the period over while this post is on its way to the database.
    service_->leaderboard().postscore_before_write = [&] {
      NextRacePeriod();
      service_->leaderboard().rollover();
    };
    KelvoResponse r = PostScore(name, 40000, EncodeRunBase64(MakeRun(42.0f)), circuit);
    service_->leaderboard().postscore_before_write = nullptr;
    KelvoResponseVXScore board = Board("getlocaltable", {{"name", name}});
    if (rotation.size() == 1) {
      // The open period has the same circuit: the post is on its board, to be ranked and paid.
      EXPECT_EQ(r.c, 1) << r.m;
      ASSERT_EQ(board.d.size(), 1u);
      EXPECT_EQ(board.d[0], (VXScore{name, 40000, 1}));
      // Closing the new period and finding the 500 prize proves that the post was stored in the
      // period still open, not in the one already closed.
      NextRacePeriod();
      EXPECT_EQ(User("getprize", {{"name", name}, {"token", tokens_[name]}}).d.coindprize, 500);
    } else {
      EXPECT_EQ(r.m, "This race has ended. Open the leaderboard for the new circuit.");
      EXPECT_TRUE(board.d.empty());
    }
    // The next pass changes settings_.circuits, which needs a newly started service.
    Stop();
  }
}

TEST_P(SecurityTest, CarsAndColoursAreBoundToTheCarTable) {
  // Gives the number of colours for each car: cars 0 and 1 have colours 0 to 4, car 2 has 0 to 2.
  settings_.car_colors = {5, 5, 3};
  Start();
  Register("Ann");
  const std::string run = EncodeRunBase64(MakeRun(42.0f));
  struct Case {
    int32_t car, colors;
    bool accepted;
  };
  // Covers both sides of each bound. Colour 3 exists for car 0 but not for car 2, so the check
  // must use the chosen car's own count. 2147483647 is the largest int32_t, where adding one
  // before comparing would overflow.
  const std::vector<Case> cases = {{2147483647, 0, false}, {3, 0, false}, {2, 3, false}, {0, 5, false},
                                   {1, 2147483647, false}, {2, 2, true},  {0, 4, true}};
  int32_t score = 40000;
  for (const Case& c : cases) {
    KelvoResponse r = PostScore("Ann", score, run, -1, c.car, c.colors);
    EXPECT_EQ(r.c, c.accepted ? 1 : 0) << c.car << "/" << c.colors << ": " << r.m;
    // The score drops only after an accepted post, so the first accepted one sends 40000 and the
    // second 39900. The faster second run becomes the record, which is why car 0 with colour 4 is
    // expected below.
    if (c.accepted) score -= 100;
    else EXPECT_EQ(r.m, "This car or colour is not in the game.");
  }
  KelvoResponseVXRecord rec;
  ASSERT_TRUE(DecodeResponse(Call("getrecord", {{"name", "Ann"}}).body, rec));
  EXPECT_EQ(rec.d.car, 0);
  EXPECT_EQ(rec.d.colors, 4);
}

// The service accepts what the game's car table offers without a setting: a car added to
// the table (data/vx_tables.h) is raced online in every colour it comes in.
TEST_P(SecurityTest, EveryCarAndColourOfTheGamesTableIsAcceptedByDefault) {
  Start();
  Register("Ann");
  const std::string run = EncodeRunBase64(MakeRun(42.0f));
  int32_t score = 40000;
  for (size_t car = 0; car < vx::kCars.size(); ++car) {
    const int32_t last = vx::kCars[car].colors - 1;
    KelvoResponse r = PostScore("Ann", score, run, -1, int32_t(car), last);
    EXPECT_EQ(r.c, 1) << vx::kCars[car].name << " in colour " << last << ": " << r.m;
    score -= 100;
    r = PostScore("Ann", score, run, -1, int32_t(car), last + 1);
    EXPECT_EQ(r.m, "This car or colour is not in the game.") << vx::kCars[car].name;
  }
  EXPECT_EQ(PostScore("Ann", score, run, -1, int32_t(vx::kCars.size()), 0).m, "This car or colour is not in the game.");
}

// Follows the operator calls through their effects: a removed score changes the ranking, a reset
// token stops working, and the successful actions appear in admin_log.
TEST_P(SecurityTest, OperatorsRemoveAScoreResetATokenAndReadRefusalsAndLedgers) {
  Start();
  Register("Cheat");
  Register("Ann");
  ASSERT_EQ(PostScore("Cheat", 1000).c, 1);
  ASSERT_EQ(PostScore("Ann", 40000).c, 1);
  EXPECT_EQ(PostScore("Ann", 39000, "!!!").c, 0);  // a refused run, for the list below
  Leaderboard& lb = service_->leaderboard();
  std::string out;
  // The lower-case name finds Cheat, so operators need not match the player's spelling. A second
  // removal returns false because no score is left.
  EXPECT_TRUE(lb.adminRemoveScore("cheat", "impossible time", out)) << out;
  EXPECT_FALSE(lb.adminRemoveScore("Cheat", "again", out)) << "nothing left to remove";
  EXPECT_FALSE(lb.adminRemoveScore("Nobody", "x", out));
  KelvoResponseVXScore board = Board("getlocaltable", {{"name", "Ann"}});
  ASSERT_EQ(board.d.size(), 1u);
  EXPECT_EQ(board.d[0], (VXScore{"Ann", 40000, 1})) << "ranked first once the cheat is gone";

  // A support case: Ann lost her token; the operator resets it and she registers again.
  const std::string old_token = tokens_["Ann"];
  EXPECT_TRUE(lb.adminResetToken("Ann", "lost phone", out)) << out;
  // A reset gives a different message from a wrong token, telling the player to register again.
  // Until then the name has no working token; afterwards it counts as taken once more.
  KelvoResponse stale = Simple("getprize", {{"name", "Ann"}, {"token", old_token}});
  EXPECT_EQ(stale.c, vx::kTokenRefused);
  EXPECT_EQ(stale.m, "Please register this name again.");
  const std::string fresh = Register("Ann");
  EXPECT_NE(fresh, old_token);
  EXPECT_EQ(Simple("postuser", {{"name", "Ann"}}).m, "This name is already taken.");

  // The one refused run is Ann's post with !!! as its record. Its faster time of 39000 did not
  // reach the board, which still showed 40000.
  EXPECT_NE(lb.adminRefusedRuns(3600).find("not_base64 1\n"), std::string::npos) << lb.adminRefusedRuns(3600);
  NextRacePeriod();
  // The prize is paid to the fresh token, so the score posted before the reset still belongs to
  // Ann.
  ASSERT_EQ(User("getprize", {{"name", "Ann"}, {"token", fresh}}).d.coindprize, 500);
  EXPECT_TRUE(lb.adminLedger("Ann", out));
  EXPECT_NE(out.find("paid race "), std::string::npos) << out;
  EXPECT_NE(out.find(" 1 500 5 "), std::string::npos) << out;
  auto pool = OpenDatabase(settings_.db, 1);
  auto conn = pool->acquire();
  SqlResult log = conn->run("SELECT action, player_name, reason FROM admin_log ORDER BY id");
  // Two rows, although four operator calls were made to change something: the two removals that
  // returned false leave no entry.
  ASSERT_EQ(log.rows.size(), 2u);
  EXPECT_EQ(log.rows[0][0].asText(), "remove-score");
  EXPECT_EQ(log.rows[0][2].asText(), "impossible time");
  EXPECT_EQ(log.rows[1][0].asText(), "reset-token");
  EXPECT_EQ(log.rows[1][1].asText(), "Ann");
}

TEST_P(SecurityTest, ALookAlikeOfAnotherPlayersNameIsRefused) {
  Start();
  for (const char* name : {"victim", "TOKYO", "cop", "bob", "Ann", "Max", "vic tim"}) Register(name);
  const std::string kInvisible = "A name cannot contain control or invisible characters.";
  const std::string kMixed = "This name mixes alphabets so that it looks like another name.";
  const std::string kLookAlike = "This name looks too much like another player's name.";
  struct Case {
    std::string name;
    std::string refusal;  // empty: registered
  };
  const std::vector<Case> cases = {
      {"v\xD1\x96" "ctim", kMixed},                                 // Cyrillic і beside Latin
      {"\xD1\x81\xD0\xBE\xD1\x80", kLookAlike},                   // сор, all Cyrillic
      {"\xCE\xA4\xCE\x9F\xCE\x9A\xCE\xA5\xCE\x9F", kLookAlike},  // ΤΟΚΥΟ, all Greek
      {"B0B", kLookAlike},
      {"COP", "This name is already taken."},
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", ""},                 // Иван
      {"\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7", ""},         // Ελένη
      {"\xE5\xB1\xB1\xE7\x94\xB0", ""},                           // 山田
      {"victor", ""},
      // Blank-looking, or looking like a name beside it only by a letter's form.
      {"vic\xE2\xA0\x80tim", kInvisible},  // U+2800 (renders blank) in place of the space
      {"\xE2\xA0\x80", kInvisible},
      {"vi\xCC\x87" "ctim", kLookAlike},   // i + combining dot above
      {"\xE1\xB4\x8D" "ax", kLookAlike},  // small capital M
      {"\xE1\xB5\x9B" "ictim", kLookAlike},  // modifier letter v
      {"\xCE\xBC" "ax", kMixed},             // Greek mu beside Latin
      {"\xE2\x9D\xA4\xEF\xB8\x8F Ann", ""},  // an emoji with its variation selector
  };
  for (const Case& c : cases) {
    KelvoResponse r = Simple("postuser", {{"name", c.name}});
    EXPECT_EQ(r.c, c.refusal.empty() ? 1 : 0) << c.name << ": " << r.m;
    EXPECT_EQ(r.m, c.refusal) << c.name;
  }
  // Renames meet the same check, apart from the player's own name.
  auto rename = [&](const std::string& to) {
    return Simple("updateuser", {{"name", "Ann"}, {"newname", to}, {"token", tokens_["Ann"]}});
  };
  EXPECT_EQ(rename("C0P").m, kLookAlike);
  EXPECT_EQ(rename("\xD0\x92\xD0\x9E\xD0\x92").m, kLookAlike);  // ВОВ
  KelvoResponse own = rename("ANN");
  EXPECT_EQ(own.c, 1) << own.m;
  KelvoResponse after = Simple("postuser", {{"name", "\xD0\x90NN"}});  // Cyrillic А
  EXPECT_EQ(after.m, kMixed);
}

TEST_P(SecurityTest, AReloadTakesNewRateLimitsAndSaysWhatOnlyARestartChanges) {
  Start();
  ServiceSettings next = settings_;
  next.postuser_limit = {1, 3600};
  next.listen = "127.0.0.1:1";
  next.race_period_s = 3600;
  const std::string line = service_->reload(next);
  EXPECT_EQ(line, "reload: applied rate limits; not applied until a restart: listen, race_period_s");
  EXPECT_EQ(Simple("postuser", {{"name", "Ann"}}).c, 1);
  EXPECT_EQ(Simple("postuser", {{"name", "Bea"}}).m, "Too many requests. Please try again later.");
  EXPECT_EQ(Simple("getcircuit", {{"name", "Ann"}}).c, 1) << "still on its listener";
}

TEST_P(SecurityTest, AnUpgradeRecomputesSkeletonsAndPlayersWhoseNamesNowMeetKeepThem) {
  Start();
  Register("Max");
  Stop();
  {
    // A player an older service let in beside "Max" (small capital M), as it stored him.
    auto pool = OpenDatabase(settings_.db, 1);
    auto conn = pool->acquire();
    conn->run("INSERT INTO players (name, name_key, name_skeleton, name_skeleton_cased, token_hash, created_at) "
              "VALUES (?, ?, ?, ?, ?, 0)",
              {"\xE1\xB4\x8D" "ax", "\xE1\xB4\x8D" "ax", "old", "old", SqlParam::Blob(HashToken(std::string(64, 'a')))});
    conn->runScript("DROP TABLE pending_runs; UPDATE schema_version SET version = 5");
  }
  Start();
  EXPECT_EQ(Simple("getuserinfo", {{"name", "Max"}}).c, 1);
  EXPECT_EQ(Simple("getuserinfo", {{"name", "\xE1\xB4\x8D" "ax"}}).c, 1);
  EXPECT_EQ(Simple("delprize", {{"name", "\xE1\xB4\x8D" "ax"}, {"token", std::string(64, 'a')}}).c, 1)
      << "keeps the name and its token";
  EXPECT_EQ(Simple("postuser", {{"name", "\xE1\xB4\x8D\xE1\xB4\x80" "x"}}).m,
            "This name looks too much like another player's name.");
  auto pool = OpenDatabase(settings_.db, 1);
  auto conn = pool->acquire();
  EXPECT_EQ(SchemaVersion(*conn), kSchemaVersion);
  SqlResult skeletons = conn->run("SELECT COUNT(DISTINCT name_skeleton) FROM players");
  EXPECT_EQ(skeletons.rows.at(0).at(0).asInt(), 1) << "both names have the skeleton of \"max\"";
}

TEST_P(SecurityTest, PlayersRegisteredBeforeTheLookAlikeCheckAreCoveredByIt) {
  Start();
  Register("cop");
  Stop();
  {
    // The database as the previous schema left it: no skeleton columns.
    auto pool = OpenDatabase(settings_.db, 1);
    auto conn = pool->acquire();
    conn->runScript(
        "DROP INDEX players_skeleton; DROP INDEX players_skeleton_cased;"
        "ALTER TABLE players DROP COLUMN name_skeleton; ALTER TABLE players DROP COLUMN name_skeleton_cased;"
        "DROP TABLE leases; DROP TABLE pending_runs; UPDATE schema_version SET version = 3");
  }
  Start();
  KelvoResponse r = Simple("postuser", {{"name", "\xD1\x81\xD0\xBE\xD1\x80"}});  // сор
  EXPECT_EQ(r.m, "This name looks too much like another player's name.");
  auto pool = OpenDatabase(settings_.db, 1);
  auto conn = pool->acquire();
  EXPECT_EQ(SchemaVersion(*conn), kSchemaVersion);
}

// Works on a connection directly. The numbers 1 to 10 mark the rows, so the counts show which
// inserts were kept.
TEST_P(SecurityTest, AStatementThatFailsInABatchOrAtTheCommitUndoesTheWholeTransaction) {
  Start();
  auto pool = OpenDatabase(settings_.db, 1);
  auto conn = pool->acquire();
  const std::string good = "INSERT INTO admin_log (at, action, player_name, reason, detail) VALUES (?, 'test', 'n', 'r', 'd')";
  const std::string bad = "INSERT INTO admin_log (at) VALUES (?)";  // the other columns may not be null
  // Runs on the same connection as the failed transaction. PostgreSQL rejects statements after an
  // error until a rollback, so getting a count here also shows that the rollback took place.
  auto rows = [&] { return conn->run("SELECT COUNT(*) FROM admin_log").rows.at(0).at(0).asInt(); };
  struct Case {
    const char* what;
    std::function<void(Connection&)> work;
  };
  const std::vector<Case> failing = {
      {"a batch whose second statement fails",
       [&](Connection& c) {
         // Row 1 is valid and comes before the failing statement, so a count of 0 means it was
         // undone.
         c.runBatch(std::vector<SqlStatement>{{good, {int64_t{1}}}, {bad, {int64_t{2}}}, {good, {int64_t{3}}}});
       }},
      {"a statement queued for the commit that fails",
       [&](Connection& c) {
         c.run(good, {int64_t{4}});
         c.runAtCommit(good, {int64_t{5}});
         // Queued statements run when commit is called, so row 4 is already inserted and row 5
         // comes before the failure; neither may remain.
         c.runAtCommit(bad, {int64_t{6}});
       }},
  };
  for (const Case& k : failing) {
    EXPECT_THROW(
        {
          Transaction tx(*conn, Transaction::Mode::Write);
          k.work(*conn);
          tx.commit();
        },
        SqlError)
        << k.what;
    EXPECT_EQ(rows(), 0) << k.what << ": nothing of the transaction may stay";
  }
  // The connection is still good; statements queued for the commit are kept with it, and
  // dropped with a rollback.
  {
    // The scope ends without commit, so the destructor rolls back. If row 8 stayed queued, the
    // next commit would write it and the final count would be 3 instead of 2.
    Transaction tx(*conn, Transaction::Mode::Write);
    conn->run(good, {int64_t{7}});
    conn->runAtCommit(good, {int64_t{8}});
  }
  EXPECT_EQ(rows(), 0);
  {
    Transaction tx(*conn, Transaction::Mode::Write);
    std::vector<SqlResult> got = conn->runBatch(std::vector<SqlStatement>{{good, {int64_t{9}}}, {"SELECT COUNT(*) FROM admin_log", {}}});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].rows.at(0).at(0).asInt(), 1) << "a batch's statement sees the one before";
    conn->runAtCommit(good, {int64_t{10}});
    tx.commit();
  }
  EXPECT_EQ(rows(), 2);
}

// Marks the database as one version ahead. The service must refuse to start on it and must leave
// its data alone, which the player count at the end confirms.
TEST_P(SecurityTest, ADatabaseOfANewerSchemaIsRefusedUntouched) {
  Start();
  Register("Ann");
  Stop();
  {
    auto pool = OpenDatabase(settings_.db, 1);
    auto conn = pool->acquire();
    EXPECT_EQ(SchemaVersion(*conn), kSchemaVersion);
    conn->run("UPDATE schema_version SET version = ?", {int64_t{kSchemaVersion + 1}});
  }
  try {
    // Constructed directly instead of through Start, so the exception can be caught here. The next
    // line is reached only if the constructor returns normally.
    Service newer(settings_, clock_);
    ADD_FAILURE() << "a newer schema was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("newer than this service"), std::string::npos) << e.what();
  }
  auto pool = OpenDatabase(settings_.db, 1);
  auto conn = pool->acquire();
  EXPECT_EQ(conn->run("SELECT COUNT(*) FROM players").rows.at(0).at(0).asInt(), 1);
}

TEST_P(SecurityTest, PlainHttpIsRefusedByTheTlsPort) {
  Start();
  httplib::Client plain("127.0.0.1", port_);
  auto res = plain.Post((std::string(kServicePath) + "?req=getcircuit").c_str(), "version=34&name=a",
                        "application/x-www-form-urlencoded");
  // A failed connection leaves res empty, so it is tested before the status is read. Either no
  // reply or a status other than 200 passes.
  EXPECT_FALSE(res && res->status == 200);
}

// Without this line the TEST_P bodies would have no parameter to run with. BackendName supplies
// the suffix that tells the two runs apart in the test names.
INSTANTIATE_TEST_SUITE_P(Backends, SecurityTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace kelvo::service::testing
