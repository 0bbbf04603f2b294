// [Online][PrizeClaims] A race prize reaches the saved coins exactly once, through a relay
// between the game and an in-process service: a reply lost on the way, the game killed
// after the reply (before, during and after the save), and the service failing in the
// middle of the request. Each ends, after the next successful getprize, with the prize in
// "saf.dat" once, and further claims add nothing.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "content/cars/cars.h"
#include "data/data_manager.h"
#include "online/prize_claims.h"
#include "service/calendar.h"
#include "service/service.h"
#include "tests/online/online_fixture.h"
#include "tests/online/relay.h"

namespace kelvo {
namespace {

using testing::OnlineTest;
using testing::Relay;
using testing::TempDir;

enum class Fault { None, ReplyLost, KilledBeforeSave, KilledDuringSave, KilledAfterSave, ServiceFails };

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::None: return "None";
    case Fault::ReplyLost: return "ReplyLost";
    case Fault::KilledBeforeSave: return "KilledBeforeSave";
    case Fault::KilledDuringSave: return "KilledDuringSave";
    case Fault::KilledAfterSave: return "KilledAfterSave";
    case Fault::ServiceFails: return "ServiceFails";
  }
  return "?";
}

struct Killed : std::runtime_error {
  Killed() : std::runtime_error("killed") {}
};

constexpr int64_t kStart = 345600 + 2900LL * 604800 + 43200;  // a Monday 12:00 UTC

class PrizeClaimFaultTest : public OnlineTest, public ::testing::WithParamInterface<Fault> {
 protected:
  void SetUp() override {
    const std::string script = std::string(KELVO_SOURCE_DIR) + "/service/scripts/make-local-cert.sh";
    ASSERT_EQ(std::system(("bash '" + script + "' '" + serviceDir.path().string() + "' >/dev/null 2>&1").c_str()), 0);
    settings.listen = "127.0.0.1:0";
    settings.tls_cert = serviceDir.file("server.pem");
    settings.tls_key = serviceDir.file("server.key");
    settings.db = "sqlite:" + serviceDir.file("service.db");
    settings.rollover_check_s = 0;
    settings.postuser_limit.max_requests = 0;
    settings.postscore_limit.max_requests = 0;
    settings.run_check = "basic";  // the run posted here is made up
    settings.log_level = "error";
    service = std::make_unique<service::Service>(settings, clock);
    int port = service->bind();
    serviceThread = std::thread([this] { service->run(); });
    relay = std::make_unique<Relay>(port);
    StartGame("https://127.0.0.1:" + std::to_string(relay->port()) + "/service/vx/leaderboard.php",
              serviceDir.file("ca.pem"));
    Boot();
  }
  void TearDown() override {
    PrizeClaims::faultHook = nullptr;
    PrizeClaims::Failed();
    OnlineTest::TearDown();
    relay.reset();
    service->stop();
    serviceThread.join();
  }

  // A start (or restart) of the game, as the boot scene makes it: the DataManager wakes with
  // its car table and loads the saves, then the pending journal is settled.
  void Boot() {
    if (data) Destroy(&data->gameObject());
    Frame();
    GameObject* object = GameObject::Create("DataManager");
    object->SetActive(false);
    data = object->AddComponent<DataManager>();
    content::FillCarTable(*data);
    object->SetActive(true);
    ASSERT_EQ(data->safeData.ownedCars.size(), data->carDatas.size()) << "the saves loaded for the car table";
    PrizeClaims::Settle(*data);
    EXPECT_EQ(data->saveError, "") << "every save of the run is written";
  }
  // The coins "saf.dat" holds, read from the file itself (not through a boot, which would
  // settle the journal first).
  float savedCoin1() {
    const SaveSettings settings = data->saveSettings();
    auto bytes = ReadWholeFile(settings.dataDir + settings.safeDataFilename, settings.maxFileBytes);
    EXPECT_TRUE(bytes) << "saf.dat is there";
    if (!bytes) return -1;
    auto safe = DecodeSafeFile(*bytes, settings);
    EXPECT_TRUE(safe) << "saf.dat reads";
    return safe ? safe->coin1 : -1;
  }

  // The player wins a race period: registered, a posted time, the period over.
  void WinARace() {
    bool done = false;
    net->postUser("Winner", [&](const std::string&) { done = true; });
    ASSERT_TRUE(Until([&] { return done; }));
    int circuit = -1;
    net->getCircuit("Winner", [&](const std::string& b) {
      KelvoResponse r;
      if (DecodeResponse(b, r) && r.c == 1) circuit = std::atoi(r.d.c_str());
    });
    ASSERT_TRUE(Until([&] { return circuit >= 0; }));
    kelvo::Run run;
    for (int i = 0; i <= 900; ++i)
      run.push_back(CircuitRecordData(0.05f * float(i), Vector3(0, 0, float(i)), Quaternion()));
    done = false;
    std::string body;
    net->postScore("Winner", circuit, 44000, 0, 0, run, [&](const std::string& b) {
      body = b;
      done = true;
    });
    ASSERT_TRUE(Until([&] { return done; }));
    KelvoResponse posted;
    ASSERT_TRUE(DecodeResponse(body, posted));
    ASSERT_EQ(posted.c, 1) << posted.m;
    clock.advance(86400);
    service->leaderboard().periodEnds().tick();  // as the node's background check does
  }

  // One getprize as the leaderboard sends it; returns whether a reply was credited.
  bool Claim() {
    std::string claim, ack;
    if (!PrizeClaims::Begin(*data, claim, ack)) return false;
    EXPECT_FALSE(claim.empty());
    bool credited = false;
    net->getPrize(
        "Winner", claim, ack,
        [&, claim](const std::string& body) {
          KelvoResponseVXUser reply;
          DecodeResponse(body, reply);
          if (reply.c != 1) {
            PrizeClaims::Failed();
            return;
          }
          credited = true;
          PrizeClaims::Credit(*data, claim, reply.d,
                              [&](const VXUser& u) { career::CreditPrizeMoney(data->safeData, u); });
        },
        [] { PrizeClaims::Failed(); });
    EXPECT_TRUE(Until([] { return !PrizeClaims::inFlight(); }));
    return credited;
  }
  int64_t paidPrizes() {
    auto pool = service::OpenDatabase(settings.db, 1);
    auto conn = pool->acquire();
    return conn->run("SELECT COUNT(*) FROM prizes WHERE status = 1").rows.at(0).at(0).asInt();
  }

  TempDir serviceDir{"claims-service"};
  service::ServiceSettings settings;
  service::ManualClock clock{kStart};
  std::unique_ptr<service::Service> service;
  std::thread serviceThread;
  std::unique_ptr<Relay> relay;
  DataManager* data = nullptr;
};

TEST_P(PrizeClaimFaultTest, ThePrizeReachesTheSavedCoinsExactlyOnce) {
  WinARace();
  const float before = savedCoin1();
  const Fault fault = GetParam();
  switch (fault) {
    case Fault::None:
      EXPECT_TRUE(Claim());
      break;
    case Fault::ReplyLost:
      relay->setMode(Relay::Mode::DropReplies);
      EXPECT_FALSE(Claim()) << "the reply was lost";
      EXPECT_GE(relay->droppedReplies(), 1);
      EXPECT_EQ(paidPrizes(), 1) << "the service did its work and marked the prize paid";
      EXPECT_EQ(savedCoin1(), before);
      relay->setMode(Relay::Mode::Pass);
      break;
    case Fault::KilledBeforeSave:
    case Fault::KilledDuringSave:
    case Fault::KilledAfterSave: {
      const char* stage = fault == Fault::KilledBeforeSave ? "journalled"
                          : fault == Fault::KilledDuringSave ? "applied"
                                                             : "saved";
      PrizeClaims::faultHook = [stage](const char* at) {
        if (std::string(at) == stage) throw Killed{};
      };
      try {
        Claim();
      } catch (const Killed&) {
      }
      PrizeClaims::faultHook = nullptr;
      PrizeClaims::Failed();  // the process is gone: nothing is in flight after a restart
      Boot();                 // the restart settles the journal
      break;
    }
    case Fault::ServiceFails: {
      int failures = 0;
      service->leaderboard().getprize_fault = [&] {
        if (failures++ == 0) throw std::runtime_error("node dies");
      };
      EXPECT_FALSE(Claim()) << "a failed request credits nothing";
      EXPECT_EQ(paidPrizes(), 0) << "its transaction was rolled back";
      break;
    }
  }
  // The next successful getprize, then one more: the prize is in the saved coins once.
  Claim();
  EXPECT_EQ(savedCoin1(), before + 500) << FaultName(fault);
  Claim();
  EXPECT_EQ(savedCoin1(), before + 500) << "a further claim adds nothing";
  EXPECT_EQ(paidPrizes(), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, PrizeClaimFaultTest,
                         ::testing::Values(Fault::None, Fault::ReplyLost, Fault::KilledBeforeSave,
                                           Fault::KilledDuringSave, Fault::KilledAfterSave, Fault::ServiceFails),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(FaultName(info.param)); });

TEST_F(OnlineTest, OneGetPrizeIsInFlightAtATime) {
  TempDir dir{"claims-one"};
  EngineConfig config;
  config.dataDir = dir.path().string();
  Engine engine(config);
  DataManager* data = GameObject::Create("DataManager")->AddComponent<DataManager>();
  std::string claim, ack, claim2, ack2;
  ASSERT_TRUE(PrizeClaims::Begin(*data, claim, ack));
  EXPECT_FALSE(PrizeClaims::Begin(*data, claim2, ack2)) << "the poll waits for the request in flight";
  PrizeClaims::Failed();
  ASSERT_TRUE(PrizeClaims::Begin(*data, claim2, ack2));
  EXPECT_EQ(claim2, claim) << "a claim without a reply is sent again";
  VXUser u;
  PrizeClaims::Credit(*data, claim, u, nullptr);
  ASSERT_TRUE(PrizeClaims::Begin(*data, claim2, ack2));
  EXPECT_NE(claim2, claim) << "after a reply a new claim";
  EXPECT_EQ(ack2, claim) << "acknowledging the last one";
  PrizeClaims::Failed();
}

}  // namespace
}  // namespace kelvo
