// A stand-in for the service (an HTTPS server answering as the test says), and a headless
// engine with the net system, the notifications and the leaderboard client in a
// first scene, a second scene to change to, and a temporary data directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/core.h"
#include "engine/net/web_request.h"
#include "engine/ui/graphics.h"
#include "notify/notifications.h"
#include "online/kelvo_network_manager.h"
#include "tests/engine/net/test_servers.h"

namespace kelvo::testing {

// Runs a headless engine with the network client inside a test, so that a subclass can issue
// requests, step frames until a reply arrives, and look at what the player would see. A subclass
// calls StartGame from its SetUp, which points the client's static settings at the test's server
// and boots the Menu scene; net is usable from then on. TearDown destroys the engine and restores
// those settings. DecodeForm stands apart and turns a posted form body back into fields.
class OnlineTest : public ::testing::Test {
 protected:
  // `serviceUrl` is the script's URL the client is built with; call from SetUp of a subclass.
  void StartGame(const std::string& serviceUrl, const std::string& caFile) {
    SetLogLevel(LogLevel::Error);
    // These settings are static and outlive the test, so the old values are kept for TearDown; the
    // new ones are in place before Boot creates the network manager.
    savedUrl_ = KelvoNetworkManager::VXServiceURL;
    savedCa_ = KelvoNetworkManager::serviceCAFile;
    savedTimeout_ = KelvoNetworkManager::requestTimeoutSeconds;
    KelvoNetworkManager::VXServiceURL = serviceUrl;
    KelvoNetworkManager::serviceCAFile = caFile;
    KelvoNetworkManager::requestTimeoutSeconds = 10;
    EngineConfig config;
    config.dataDir = dataDir.path().string();
    engine = std::make_unique<Engine>(config);
    engine->AddSystem(std::make_unique<WebRequestSystem>());
    SceneManager::RegisterScene("Menu", [](SceneBuildContext&) {
      GameObject::Create("Notifications")->AddComponent<NotificationManager>();
      GameObject::Create("Network")->AddComponent<KelvoNetworkManager>();
    });
    SceneManager::RegisterScene("Race", [](SceneBuildContext&) { GameObject::Create("Track"); });
    // A fatal assertion leaves only StartGame; the SetUp that called it still runs on.
    ASSERT_TRUE(engine->Boot("Menu"));
    net = KelvoNetworkManager::instance.get();
    ASSERT_NE(net, nullptr);
    Frame();
  }
  void TearDown() override {
    // The engine goes first, so the settings change back only once it is gone.
    engine.reset();
    KelvoNetworkManager::VXServiceURL = savedUrl_;
    KelvoNetworkManager::serviceCAFile = savedCa_;
    KelvoNetworkManager::requestTimeoutSeconds = savedTimeout_;
  }

  void Frame() { engine->Frame(1.0f / 60.0f); }
  bool Until(const std::function<bool()>& done, double seconds = 10.0) {
    return FramesUntil(*engine, done, seconds);
  }
  bool spinnerShown() const {
    NotificationManager* n = NotificationManager::instance.get();
    return n && n->canvasLoad && n->canvasLoad->activeInHierarchy();
  }
  // The text of the toast on screen, or "" when none shows.
  std::string toastText() const {
    NotificationManager* n = NotificationManager::instance.get();
    if (!n || !n->canvasToast || !n->canvasToast->activeInHierarchy()) return {};
    Toast* t = n->canvasToast->GetComponentInChildren<Toast>();
    return t && t->message ? t->message->text : std::string();
  }

  // Records every reply body a callback receives.
  struct Replies {
    std::vector<std::string> bodies;
    KelvoNetworkManager::StringCallback callback() {
      // The lambda captures this, so the Replies object must stay in place until its last reply
      // has arrived.
      return [this](const std::string& body) { bodies.push_back(body); };
    }
  };

  TempDir dataDir{"online-data"};
  std::unique_ptr<Engine> engine;
  // Not owned; null until StartGame has booted the Menu scene.
  KelvoNetworkManager* net = nullptr;

 private:
  std::string savedUrl_, savedCa_;
  float savedTimeout_ = 30;
};

inline constexpr const char* kPath = "/service/vx/leaderboard.php";

// Stands in for the service: records every request and answers as the test says.
class StandInService {
 public:
  struct Seen {
    std::string selector;
    std::string body;
  };
  using Answer = std::function<void(const Seen&, httplib::Response&)>;

  explicit StandInService(const TestCertificates& certs) : server_(certs) {
    server_.server().Post(kPath, [this](const httplib::Request& req, httplib::Response& res) {
      Seen seen{req.get_param_value("req"), req.body};
      Answer answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(seen);
        answer = answer_;
      }
      if (answer) {
        answer(seen, res);
      } else {
        res.set_content(R"({"c":1,"m":"","d":""})", "application/json");
      }
    });
    server_.Start();
  }
  void SetAnswer(Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(answer);
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  std::string url() const { return server_.url(kPath); }

 private:
  HttpsTestServer server_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
  Answer answer_;
};

// Decodes application/x-www-form-urlencoded text into its fields, in order.
inline std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body) {
  auto decode = [](const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        // An escape needs two characters after the percent sign; a cut-off one such as "%4" at the
        // end is copied literally.
        out += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  // Splitting comes before decoding, so an escaped separator stays in its value: "a=1%262&b" gives
  // ("a", "1&2") and ("b", ""). An empty body gives no fields, while a trailing '&' adds an empty
  // pair.
  while (start <= body.size() && !body.empty()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string pair = body.substr(start, end - start);
    size_t eq = pair.find('=');
    fields.emplace_back(decode(pair.substr(0, eq)), eq == std::string::npos ? "" : decode(pair.substr(eq + 1)));
    start = end + 1;
  }
  return fields;
}

}  // namespace kelvo::testing
