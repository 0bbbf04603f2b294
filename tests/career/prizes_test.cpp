// [Career][Prizes] What the service's standing pays, the prize cars, and the claim journal's
// rules on literal journals: each paid prize reaches the saved coins exactly once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "career/prizes.h"
#include "data/crypto.h"
#include "tests/career/world_fixture.h"

namespace kelvo::career {
namespace {

using testing::WorldFixture;

VXUser Paying(int raceCoins, int raceDiamonds, int seasonCoins, int seasonDiamonds) {
  VXUser u;
  u.coindprize = raceCoins;
  u.diamonddprize = raceDiamonds;
  u.lastdrank = 2;
  u.coinwprize = seasonCoins;
  u.diamondwprize = seasonDiamonds;
  u.lastwrank = 4;
  return u;
}

TEST(Prizes, ABoardPaysWhenItsCoinPrizeIsOneOrMore) {
  struct Case {
    VXUser reply;
    bool race, season;
    float coin1, coin2;
  } const cases[] = {
      {Paying(500, 5, 0, 0), true, false, 500, 5},
      {Paying(0, 5, 0, 0), false, false, 0, 0},  // diamonds alone are not a prize
      {Paying(1, 0, 0, 0), true, false, 1, 0},
      {Paying(0, 0, 300, 3), false, true, 300, 3},
      {Paying(500, 5, 300, 3), true, true, 800, 8},
      {Paying(-4, 9, 2, 1), false, true, 2, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RacePrize(c.reply).paid, c.race) << c.reply.coindprize;
    EXPECT_EQ(SeasonPrize(c.reply).paid, c.season) << c.reply.coinwprize;
    const CoinTotals t = PrizeTotals(c.reply);
    EXPECT_EQ(t.coin1, c.coin1);
    EXPECT_EQ(t.coin2, c.coin2);
    SafeData safe(8);
    safe.coin1 = 10;
    CreditPrizeMoney(safe, c.reply);
    EXPECT_EQ(safe.coin1, 10 + c.coin1);
    EXPECT_EQ(safe.coin2, c.coin2);
  }
  EXPECT_EQ(RacePrize(Paying(500, 5, 0, 0)).rank, 2);
  EXPECT_EQ(SeasonPrize(Paying(0, 0, 300, 3)).rank, 4);
}

TEST(Prizes, ThePrizeCarsFollowTheFirstPlaces) {
  WorldFixture f;
  World world = f.world();
  VXUser u;
  u.topd1 = 1;  // first on a race board: car 7
  ApplyPrizeCars(world, u);
  EXPECT_TRUE(f.safe.ownsCar(7));
  EXPECT_TRUE(f.safe.ownedColors.get(7, 0));
  EXPECT_FALSE(f.safe.ownsCar(5));
  f.player.selectedCar = 7;
  f.player.selectedColor = 0;
  u.topd1 = 0;
  u.topw1 = 2;  // the season's instead: car 5
  ApplyPrizeCars(world, u);
  EXPECT_FALSE(f.safe.ownsCar(7)) << "taken back";
  EXPECT_FALSE(f.safe.ownedColors.get(7, 0));
  EXPECT_TRUE(f.safe.ownsCar(5));
  EXPECT_EQ(f.player.selectedCar, 0) << "a car taken back is not driven";
  EXPECT_EQ(f.saves.player, 1);
  EXPECT_EQ(f.saves.safe, 0) << "the caller saves the safe record";
}

// ---- the journal ----

struct MemoryJournal : JournalStore {
  PrizeJournal journal;
  bool fail = false;
  int saves = 0;
  PrizeJournal Load() override { return journal; }
  bool Save(const PrizeJournal& j) override {
    ++saves;
    if (fail) return false;
    journal = j;
    return true;
  }
};

const PrizeJournal kPending{.claim = "c1", .ack = "c0"};
const PrizeJournal kCredited{
    .claim = "c1", .ack = "c0", .credited = true, .base1 = 10, .base2 = 2, .expect1 = 510, .expect2 = 7};
const PrizeJournal kAcked{.claim = "", .ack = "c1"};

struct SettleCase {
  const char* name;
  PrizeJournal journal;
  float coin1, coin2;
  bool saveFails;
  // expected
  Settled settled;
  float coin1After, coin2After;
  PrizeJournal journalAfter;
  int safeSaves;
};

const SettleCase kSettles[] = {
    {"NoCreditPending", kPending, 10, 2, false, Settled::Nothing, 10, 2, kPending, 0},
    {"StillAtBase", kCredited, 10, 2, false, Settled::CreditedAgain, 510, 7, kAcked, 1},
    {"AtExpect", kCredited, 510, 7, false, Settled::InSave, 510, 7, kAcked, 1},
    {"SpentSince", kCredited, 480, 7, false, Settled::MovedOn, 480, 7, kAcked, 0},
    {"EarnedSince", kCredited, 545, 10, false, Settled::MovedOn, 545, 10, kAcked, 0},
    {"OnlyCoin1AtBase", kCredited, 10, 9, false, Settled::MovedOn, 10, 9, kAcked, 0},
    {"OnlyCoin1AtExpect", kCredited, 510, 3, false, Settled::MovedOn, 510, 3, kAcked, 0},
    {"AtBaseSaveFails", kCredited, 10, 2, true, Settled::NotSaved, 510, 7, kCredited, 1},
    {"AtExpectSaveFails", kCredited, 510, 7, true, Settled::NotSaved, 510, 7, kCredited, 1},
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class SettleTest : public ::testing::TestWithParam<SettleCase> {};

TEST_P(SettleTest, CreditsOnlyWhatNeverReachedTheSave) {
  const SettleCase& c = GetParam();
  WorldFixture f;
  f.safe.coin1 = c.coin1;
  f.safe.coin2 = c.coin2;
  f.saves.fail = c.saveFails;
  MemoryJournal journal;
  journal.journal = c.journal;
  World world = f.world();
  EXPECT_EQ(SettleClaim(world, journal), c.settled);
  EXPECT_EQ(f.safe.coin1, c.coin1After);
  EXPECT_EQ(f.safe.coin2, c.coin2After);
  EXPECT_EQ(journal.journal, c.journalAfter);
  EXPECT_EQ(f.saves.safe, c.safeSaves);
  // Settling again changes nothing more.
  f.saves.fail = false;
  const float coin1 = f.safe.coin1;
  SettleClaim(world, journal);
  if (c.settled != Settled::NotSaved) EXPECT_EQ(f.safe.coin1, coin1);
  else EXPECT_EQ(f.safe.coin1, 510.0f) << "the retried settle finds the credit in memory";
}

INSTANTIATE_TEST_SUITE_P(Journals, SettleTest, ::testing::ValuesIn(kSettles),
                         [](const auto& info) { return std::string(info.param.name); });

struct CreditCase {
  const char* name;
  PrizeJournal journal;
  std::string claim;
  VXUser reply;
  bool journalFails, saveFails;
  int extraCoin;  // `apply` adds this beyond the reply (a credit that went elsewhere)
  // expected
  Credited credited;
  float coin1After;       // from 10 held
  PrizeJournal journalAfter;
  int safeSaves;
};

const PrizeJournal kPendingC2{.claim = "c2", .ack = "c1"};
const PrizeJournal kCreditedC2{
    .claim = "c2", .ack = "c1", .credited = true, .base1 = 10, .base2 = 0, .expect1 = 510, .expect2 = 5};
const PrizeJournal kAckedC2{.claim = "", .ack = "c2"};

const CreditCase kCredits[] = {
    {"Credited", kPendingC2, "c2", Paying(500, 5, 0, 0), false, false, 0, Credited::Saved, 510, kAckedC2, 1},
    {"NothingToPay", kPendingC2, "c2", Paying(0, 0, 0, 0), false, false, 0, Credited::NoPrize, 10, kAckedC2, 0},
    {"AlreadyCredited", kCreditedC2, "c2", Paying(500, 5, 0, 0), false, false, 0, Credited::StandingOnly, 10,
     kCreditedC2, 0},
    {"AnotherClaim", kPendingC2, "c9", Paying(500, 5, 0, 0), false, false, 0, Credited::StandingOnly, 10, kPendingC2,
     0},
    {"AfterItsAck", kAckedC2, "c2", Paying(500, 5, 0, 0), false, false, 0, Credited::StandingOnly, 10, kAckedC2, 0},
    {"NoClaimKept", PrizeJournal{}, "", Paying(500, 5, 0, 0), false, false, 0, Credited::Unclaimed, 510,
     PrizeJournal{}, 1},
    {"NoClaimNoPrize", PrizeJournal{}, "", Paying(0, 0, 0, 0), false, false, 0, Credited::Unclaimed, 10,
     PrizeJournal{}, 0},
    {"JournalNotWritten", kPendingC2, "c2", Paying(500, 5, 0, 0), true, false, 0, Credited::Unjournalled, 10,
     kPendingC2, 0},
    {"SafeNotSaved", kPendingC2, "c2", Paying(500, 5, 0, 0), false, true, 0, Credited::NotSaved, 510, kCreditedC2, 1},
    {"CoinsMovedDuringTheCredit", kPendingC2, "c2", Paying(500, 5, 0, 0), false, false, 1, Credited::Unexpected, 511,
     kAckedC2, 1},
};

void PrintTo(const CreditCase& c, std::ostream* os) { *os << c.name; }

class CreditTest : public ::testing::TestWithParam<CreditCase> {};

TEST_P(CreditTest, PaysAClaimOnce) {
  const CreditCase& c = GetParam();
  WorldFixture f;
  f.safe.coin1 = 10;
  f.saves.fail = c.saveFails;
  MemoryJournal journal;
  journal.journal = c.journal;
  journal.fail = c.journalFails;
  World world = f.world();
  std::vector<std::string> stages;
  const Credited got = CreditClaim(
      world, journal, c.claim, c.reply,
      [&](const VXUser& u) {
        CreditPrizeMoney(f.safe, u);
        f.safe.coin1 += float(c.extraCoin);
      },
      [&](const char* stage) { stages.push_back(stage); });
  EXPECT_EQ(got, c.credited);
  EXPECT_EQ(f.safe.coin1, c.coin1After);
  EXPECT_EQ(journal.journal, c.journalAfter);
  EXPECT_EQ(f.saves.safe, c.safeSaves);
  if (got == Credited::Saved || got == Credited::Unexpected)
    EXPECT_EQ(stages, (std::vector<std::string>{"journalled", "applied", "saved"}));
  else if (got == Credited::NotSaved)
    EXPECT_EQ(stages, (std::vector<std::string>{"journalled", "applied"}));
  else
    EXPECT_TRUE(stages.empty());
}

INSTANTIATE_TEST_SUITE_P(Journals, CreditTest, ::testing::ValuesIn(kCredits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Claims, ACreditThatNeverReachedTheSaveIsPaidOnceAcrossARestart) {
  WorldFixture f;
  f.safe.coin1 = 10;
  MemoryJournal journal;
  World world = f.world();
  int ids = 0;
  auto newId = [&] { return "id" + std::to_string(++ids); };
  ClaimToSend send = BeginClaim(world, journal, newId);
  EXPECT_EQ(send.claim, "id1");
  EXPECT_EQ(send.ack, "");
  EXPECT_EQ(journal.journal.claim, "id1") << "the claim is kept before it is sent";
  EXPECT_EQ(BeginClaim(world, journal, newId).claim, "id1") << "a claim without a reply is sent again";
  // The reply comes; the game dies after applying it and before "saf.dat".
  f.saves.fail = true;
  CreditClaim(world, journal, "id1", Paying(500, 5, 0, 0), [&](const VXUser& u) { CreditPrizeMoney(f.safe, u); });
  // The restart loads the coins as saved before the credit.
  f.safe.coin1 = 10;
  f.safe.coin2 = 0;
  f.saves.fail = false;
  send = BeginClaim(world, journal, newId);
  EXPECT_EQ(send.settled, Settled::CreditedAgain);
  EXPECT_EQ(f.safe.coin1, 510.0f);
  EXPECT_EQ(send.claim, "id2");
  EXPECT_EQ(send.ack, "id1");
  // The service answers the new claim with nothing more.
  CreditClaim(world, journal, "id2", Paying(0, 0, 0, 0), [&](const VXUser& u) { CreditPrizeMoney(f.safe, u); });
  EXPECT_EQ(f.safe.coin1, 510.0f);
  EXPECT_EQ(journal.journal, (PrizeJournal{.claim = "", .ack = "id2"}));
}

TEST(Claims, ACreditedClaimStillUnsavedIsSentAgainWithoutAck) {
  WorldFixture f;
  f.saves.fail = true;
  f.safe.coin1 = 510;
  f.safe.coin2 = 7;
  MemoryJournal journal;
  journal.journal = kCredited;
  World world = f.world();
  const ClaimToSend send = BeginClaim(world, journal, [] { return std::string("new"); });
  EXPECT_EQ(send.settled, Settled::NotSaved);
  EXPECT_EQ(send.claim, "c1");
  EXPECT_EQ(send.ack, "");
}

TEST(Claims, AJournalThatCannotBeWrittenSendsNoClaim) {
  WorldFixture f;
  MemoryJournal journal;
  journal.fail = true;
  World world = f.world();
  EXPECT_EQ(BeginClaim(world, journal, [] { return std::string("new"); }).claim, "");
}

// ---- the journal's file ----

class JournalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device r;
    dir = std::filesystem::temp_directory_path() / ("kelvo-journal-" + std::to_string(r()));
    std::filesystem::create_directories(dir);
    settings.dataDir = dir.string();
    settings.password = "another password";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path() const { return (dir / "clm.dat").string(); }
  void Write(const std::vector<uint8_t>& bytes) {
    std::ofstream(path(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<uint8_t> Bytes() {
    std::ifstream in(path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::vector<uint8_t> Plain(const std::string& text) { return {text.begin(), text.end()}; }

  std::filesystem::path dir;
  SaveSettings settings;
};

TEST_F(JournalFileTest, RoundTripsInTheConfiguredCipher) {
  JournalFile file(path(), settings);
  EXPECT_EQ(file.Load(), PrizeJournal{});
  EXPECT_EQ(file.lastRead(), JournalFile::Read::Missing);
  ASSERT_TRUE(file.Save(kCredited));
  EXPECT_EQ(file.Load(), kCredited);
  EXPECT_EQ(file.lastRead(), JournalFile::Read::Read);
  EXPECT_TRUE(Decrypt(Bytes(), settings.password, settings.cipher)) << "written in the configured cipher";
}

TEST_F(JournalFileTest, UnreadableFilesReadAsNoClaimPending) {
  const std::string text = R"({"claim":"c1","credited":true,"base1":10,"expect1":510})";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    PrizeJournal expected;
    JournalFile::Read read;
  } const cases[] = {
      {"not encrypted", Plain(text), {}, JournalFile::Read::Unreadable},
      {"cut short", [&] { auto b = Encrypt(Plain(text), settings.password, settings.cipher); b.resize(b.size() - 3); return b; }(),
       {}, JournalFile::Read::Unreadable},
      {"not JSON", Encrypt(Plain("claim=c1"), settings.password, settings.cipher), {}, JournalFile::Read::Unreadable},
      {"a JSON array", Encrypt(Plain("[1,2]"), settings.password, settings.cipher), {}, JournalFile::Read::Unreadable},
      {"a field of the wrong type reads as absent",
       Encrypt(Plain(R"({"claim":7,"ack":"c0","credited":"yes","base1":"x","expect1":510})"), settings.password,
               settings.cipher),
       PrizeJournal{.claim = "", .ack = "c0", .expect1 = 510}, JournalFile::Read::Read},
  };
  for (const Case& c : cases) {
    Write(c.bytes);
    JournalFile file(path(), settings);
    EXPECT_EQ(file.Load(), c.expected) << c.what;
    EXPECT_EQ(file.lastRead(), c.read) << c.what;
  }
}

TEST_F(JournalFileTest, AFileInTheBuiltInCipherIsReadAndMovedToTheConfiguredOne) {
  const CipherSettings& builtIn = CipherSettings::Defaults();
  Write(Encrypt(Plain(R"({"claim":"c1","ack":"c0"})"), builtIn.password, builtIn));
  ASSERT_FALSE(Decrypt(Bytes(), settings.password, settings.cipher));
  JournalFile file(path(), settings);
  EXPECT_EQ(file.Load(), kPending);
  EXPECT_TRUE(Decrypt(Bytes(), settings.password, settings.cipher)) << "rewritten in the configured cipher";
  EXPECT_EQ(JournalFile(path(), settings).Load(), kPending);
}

}  // namespace
}  // namespace kelvo::career
