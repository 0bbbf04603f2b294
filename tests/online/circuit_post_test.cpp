// [Online][CircuitResult] The circuit result's score post against a stand-in service: an
// improved time is posted and, once accepted, becomes the player's time with the toast
// "score submitted"; a refusal shows the service's words and keeps the old time.
#include <gtest/gtest.h>

#include <cstdlib>

#include "data/data_manager.h"
#include "hud/ui_manager_circuit.h"
#include "race/race.h"
#include "tests/online/online_fixture.h"
#include "tests/support/headless_game.h"
#include "tools/autopilot/autopilot.h"

namespace kelvo {
namespace {

using testing::StandInService;
using testing::TestCertificates;

TEST(CircuitResultPost, TheServicesAnswerToTheScorePostIsShownAndAnAcceptedTimeKept) {
  TestCertificates certs;
  ASSERT_TRUE(certs.ok) << "openssl could not make the test certificates";
  StandInService service(certs);
  // The game's own way to its service: the settings, as the run command gives them.
  const std::string savedUrl = KelvoNetworkManager::VXServiceURL, savedCa = KelvoNetworkManager::serviceCAFile;
  const std::string url = service.url();
  const std::string host = url.substr(8, url.find('/', 8) - 8);
  ::setenv("KELVO_SERVICE_HOST", host.c_str(), 1);
  ::setenv("KELVO_SERVICE_CA", certs.ca.c_str(), 1);
  KelvoNetworkManager::ApplySettings();
  struct Case {
    const char* reply;
    std::string toast;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"c":1,"m":"","d":""})", "score submitted", true},
      {R"({"c":0,"m":"This race period has ended.","d":""})", "This race period has ended.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    service.SetAnswer([&c](const StandInService::Seen&, httplib::Response& res) {
      res.set_content(c.reply, "application/json");
    });
    test_support::HeadlessGame game("circuit-post");
    ASSERT_TRUE(game.Boot("Levels/Circuit1"));
    GameObject::Create("Notifications")->AddComponent<NotificationManager>();
    GameObject::Create("Network")->AddComponent<KelvoNetworkManager>();
    game.Frames(60);  // the cover opens, the duel's objectives show
    GameManager* gm = game.race();
    DataManager* data = game.data();
    ASSERT_TRUE(gm && data);
    UiManagerCircuit* ui = GameObject::Find("CircuitInterface")->GetComponent<UiManagerCircuit>();
    data->safeData.userName = "Me";
    data->currentCircuit.playerName = "Me";
    data->currentCircuit.playerTime = 50.0f;  // the time to beat
    data->currentCircuit.oponentName = "Rival";
    data->currentCircuit.oponentTime = 42.5f;
    ui->play();
    game.Frames(30);
    gm->started = true;
    gm->time = 45.7f;
    gm->finished = true;
    game.Frames(150);  // past the 2 s to the result
    ASSERT_TRUE(ui->menuVictory->activeSelf());
    ASSERT_TRUE(ui->postSent) << "45.7 s beats 50 s";
    ASSERT_TRUE(testing::FramesUntil(*game.engine, [&] { return ui->postAnswered; }))
        << "seen " << service.seen().size() << " toast "
        << (NotificationManager::instance && NotificationManager::instance->canvasToast
                ? NotificationManager::instance->canvasToast->GetComponentInChildren<Toast>(true)->message->text
                : std::string("none"));
    game.Frames(2);
    EXPECT_EQ(ui->postAccepted, c.accepted);
    NotificationManager* n = NotificationManager::instance.get();
    ASSERT_TRUE(n && n->canvasToast && n->canvasToast->activeInHierarchy());
    EXPECT_EQ(n->canvasToast->GetComponentInChildren<Toast>(true)->message->text, c.toast);
    EXPECT_FLOAT_EQ(data->currentCircuit.playerTime, c.accepted ? 45.7f : 50.0f);
    ASSERT_FALSE(service.seen().empty());
    EXPECT_EQ(service.seen().back().selector, "postscore");
  }
  ::unsetenv("KELVO_SERVICE_HOST");
  ::unsetenv("KELVO_SERVICE_CA");
  KelvoNetworkManager::VXServiceURL = savedUrl;
  KelvoNetworkManager::serviceCAFile = savedCa;
}

}  // namespace
}  // namespace kelvo
