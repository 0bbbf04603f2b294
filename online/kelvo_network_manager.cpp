#include "online/kelvo_network_manager.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "data/base64.h"
#include "data/crypto.h"
#include "data/data_manager.h"
#include "data/save_files.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/core/singleton.h"
#include "notify/notifications.h"
#include "online/prize_claims.h"

using kelvo::WebRequest;
using kelvo::WebResult;
using kelvo::WWWForm;
namespace vx = kelvo::vx;

// [SECTION] Settings ------------------------------------------------------------------------

LeaderboardClientSettings LeaderboardClientSettings::FromSettings() {
  LeaderboardClientSettings s;
  // The struct's own value is passed as the fallback, so the defaults are written down in one
  // place, the header.
  s.host = kelvo::Settings::GetString("service.host", s.host);
  s.caFile = kelvo::Settings::GetString("service.ca", s.caFile);
  float timeout = kelvo::Settings::GetFloat("service.timeout", s.requestTimeoutSeconds);
  // Zero, negative numbers and NaN all fail this test. The field then still holds its default of
  // 30, which is the value used and logged.
  if (timeout > 0) {
    s.requestTimeoutSeconds = timeout;
  } else {
    KLOG_WARN("online: service.timeout must be a positive number of seconds; using %g",
              static_cast<double>(s.requestTimeoutSeconds));
  }
  return s;
}

std::string LeaderboardClientSettings::serviceUrl() const {
  return "https://" + host + std::string(vx::kServicePath);
}

namespace {
// Before main() only the environment is known; ApplySettings() reads the settings file too.
const LeaderboardClientSettings& ProcessSettings() {
  // Built on the first call and kept, so the three static members below are initialised from one
  // reading of the settings.
  static const LeaderboardClientSettings settings = LeaderboardClientSettings::FromSettings();
  return settings;
}
}  // namespace

void KelvoNetworkManager::ApplySettings() {
  // Replaces the static fields and nothing else. A client that already exists keeps the URLs its
  // constructor built from the old host, while the CA file and the time-out are picked up by its
  // next request, because Send reads them each time.
  LeaderboardClientSettings s = LeaderboardClientSettings::FromSettings();
  VXServiceURL = s.serviceUrl();
  serviceCAFile = s.caFile;
  requestTimeoutSeconds = s.requestTimeoutSeconds;
}

kelvo::Ref<KelvoNetworkManager> KelvoNetworkManager::instance;
std::string KelvoNetworkManager::VXServiceURL = ProcessSettings().serviceUrl();
std::string KelvoNetworkManager::serviceCAFile = ProcessSettings().caFile;
float KelvoNetworkManager::requestTimeoutSeconds = ProcessSettings().requestTimeoutSeconds;

// [SECTION] Lifecycle -----------------------------------------------------------------------

KelvoNetworkManager::KelvoNetworkManager()
    : usergetUrl(VXServiceURL + vx::Query(vx::Selector::GetUserInfo)),
      userpostUrl(VXServiceURL + vx::Query(vx::Selector::PostUser)),
      userupdateUrl(VXServiceURL + vx::Query(vx::Selector::UpdateUser)),
      scorepostUrl(VXServiceURL + vx::Query(vx::Selector::PostScore)),
      localtablegetUrl(VXServiceURL + vx::Query(vx::Selector::GetLocalTable)),
      localseasontablegetUrl(VXServiceURL + vx::Query(vx::Selector::GetLocalSeasonTable)),
      getrecordUrl(VXServiceURL + vx::Query(vx::Selector::GetRecord)),
      getcircuitUrl(VXServiceURL + vx::Query(vx::Selector::GetCircuit)),
      delPrizeUrl(VXServiceURL + vx::Query(vx::Selector::DelPrize)),
      getPrizeUrl(VXServiceURL + vx::Query(vx::Selector::GetPrize)),
      putFriendUrl(VXServiceURL + vx::Query(vx::Selector::AddFriend)),
      delFriendUrl(VXServiceURL + vx::Query(vx::Selector::DelFriend)),
      getlocalfriendtableUrl(VXServiceURL + vx::Query(vx::Selector::GetLocalFriendTable)),
      getlocalseasonfriendtableUrl(VXServiceURL + vx::Query(vx::Selector::GetLocalSeasonFriendTable)) {}

void KelvoNetworkManager::Awake() { kelvo::ClaimSingleton(instance, *this); }

void KelvoNetworkManager::Start() {
  timeResolution = 1000;
  // A prize claim the last run credited but may not have saved is settled before anything
  // else reads the coins.
  if (kelvo::DataManager* data = kelvo::DataManager::instance.get()) PrizeClaims::Settle(*data);
  // A run the service never answered for good (the game was closed first, the connection
  // failed, or it stayed unchecked through every retry) is posted again.
  if (std::optional<UnansweredPost> post = LoadUnansweredPost()) {
    KLOG_INFO("online: posting again the run of circuit %d that the service did not answer", post->circuit);
    Submit(std::move(*post), false, nullptr);
  }
}

// [SECTION] Operations ----------------------------------------------------------------------

WWWForm KelvoNetworkManager::Form(const std::string& name) const {
  // Every operation starts from these two fields, so a field added here goes out with all
  // requests.
  WWWForm form;
  form.AddField("version", NETWORK_VERSION);
  form.AddField("name", name);
  return form;
}

void KelvoNetworkManager::postUser(const std::string& name, StringCallback callback,
                                  std::function<void()> failed) {
  // The reply's `d` is this player's secret for later changes: keep it before the caller
  // sees the reply, so that whatever the caller does next is already authorised.
  Send(vx::Selector::PostUser, name, Form(name), [callback = std::move(callback)](const std::string& body) {
    KelvoResponse reply;
    if (DecodeResponse(body, reply) && reply.c == 1 && !reply.d.empty()) SaveToken(reply.d);
    if (callback) callback(body);
  }, std::move(failed));
}

KelvoNetworkManager::StringCallback KelvoNetworkManager::ForgetNameOnTokenRefused(const std::string& name,
                                                                                  StringCallback callback) {
  // The name and the callback are captured by value because the reply arrives after the caller's
  // arguments are gone.
  return [name, callback = std::move(callback)](const std::string& body) {
    KelvoResponse reply;
    kelvo::DataManager* data = kelvo::DataManager::instance.get();
    // The name is compared when the reply arrives, not when the request is sent: if the player has
    // registered another name in the meantime, a late refusal for the old one must not clear the
    // new one.
    if (DecodeResponse(body, reply) && reply.c == vx::kTokenRefused && data && !name.empty() &&
        data->safeData.userName == name) {
      // The service's message tells the player why; without a name the leaderboard screen
      // asks for one again.
      KLOG_WARN("online: the service refused this device's token for \"%s\" (%s); the name is cleared so that the "
                "player can register one again",
                name.c_str(), reply.m.c_str());
      data->safeData.userName.clear();
      data->saveSafe();
    }
    // Runs after a refusal too, since the caller is the one who shows the service's message.
    if (callback) callback(body);
  };
}

void KelvoNetworkManager::updateUser(const std::string& oldName, const std::string& newName,
                                     StringCallback callback) {
  WWWForm form = Form(oldName);
  form.AddField("newname", newName);
  Send(vx::Selector::UpdateUser, oldName, std::move(form), std::move(callback));
}

void KelvoNetworkManager::getUser(const std::string& name, StringCallback callback,
                                  std::function<void()> failed) {
  Send(vx::Selector::GetUserInfo, name, Form(name), std::move(callback), std::move(failed));
}

void KelvoNetworkManager::delPrize(const std::string& name, StringCallback callback) {
  Send(vx::Selector::DelPrize, name, Form(name), std::move(callback));
}

void KelvoNetworkManager::getPrize(const std::string& name, StringCallback callback) {
  Send(vx::Selector::GetPrize, name, Form(name), std::move(callback));
}

void KelvoNetworkManager::getPrize(const std::string& name, const std::string& claim, const std::string& ack,
                                   StringCallback callback, std::function<void()> failed) {
  WWWForm afterToken;
  if (!claim.empty()) afterToken.AddField("claim", claim);
  if (!ack.empty()) afterToken.AddField("ack", ack);
  Send(vx::Selector::GetPrize, name, Form(name), std::move(callback), std::move(failed), std::move(afterToken));
}

void KelvoNetworkManager::postScore(const std::string& name, int32_t circuit, int32_t score, int32_t car,
                                    int32_t color, const kelvo::Run& recordList, StringCallback callback,
                                    const std::string& touches) {
  WWWForm form = Form(name);
  form.AddField("circuit", circuit);
  form.AddField("score", score);
  form.AddField("car", car);
  form.AddField("colors", color);
  form.AddField("record", kelvo::Base64Encode(*SerializeToByteArray(&recordList)));
  // After the token, like a prize claim: the fields before it stay as every reader knows them.
  WWWForm afterToken;
  if (!touches.empty()) afterToken.AddField("touches", touches);
  Send(vx::Selector::PostScore, name, std::move(form), std::move(callback), nullptr, std::move(afterToken));
}

void KelvoNetworkManager::getLocalTable(const std::string& name, StringCallback callback,
                                  std::function<void()> failed) {
  Send(vx::Selector::GetLocalTable, name, Form(name), std::move(callback), std::move(failed));
}

void KelvoNetworkManager::getLocalSeasonTable(const std::string& name, StringCallback callback,
                                  std::function<void()> failed) {
  Send(vx::Selector::GetLocalSeasonTable, name, Form(name), std::move(callback), std::move(failed));
}

void KelvoNetworkManager::getRecord(const std::string& name, StringCallback callback,
                                  std::function<void()> failed) {
  Send(vx::Selector::GetRecord, name, Form(name), std::move(callback), std::move(failed));
}

void KelvoNetworkManager::getCircuit(const std::string& name, StringCallback callback,
                                  std::function<void()> failed) {
  Send(vx::Selector::GetCircuit, name, Form(name), std::move(callback), std::move(failed));
}

// [SECTION] Request steps -------------------------------------------------------------------

namespace {

void ShowLoad() {
  if (NotificationManager* n = NotificationManager::instance.get()) n->showLoad();
}
void HideLoad() {
  if (NotificationManager* n = NotificationManager::instance.get()) n->hideLoad();
}
void ShowToast(const std::string& text) {
  if (NotificationManager* n = NotificationManager::instance.get()) {
    n->showToast(text);
  } else {
    // In a scene without the overlays the text goes to the log, so the message is not lost.
    KLOG_WARN("online: no NotificationManager to show \"%s\"", text.c_str());
  }
}

// Every caller reads the body as one JSON object; anything else would reach it as a reply
// full of zeros, so it is a failure of the exchange instead.
bool IsJsonObject(const std::string& body) {
  // The last argument turns exceptions off: malformed text gives a discarded value, for which
  // is_object() is false. Valid JSON of another kind, such as [1] or "ok", is turned down the same
  // way.
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  return j.is_object();
}

}  // namespace

std::string KelvoNetworkManager::PlayerText(const WebRequest& request) {
  if (request.result() == WebResult::ProtocolError) return kServiceTroubleText;
  if (request.error() == "Request timeout") return kTimeoutText;
  return kNoConnectionText;
}

std::string KelvoNetworkManager::UrlOf(vx::Selector s) const {
  // The 14 URL fields in the protocol table's order; a selector added after them is sent to
  // the script's URL with its query.
  static constexpr std::string KelvoNetworkManager::* kUrls[] = {
      &KelvoNetworkManager::usergetUrl,       &KelvoNetworkManager::userpostUrl,
      &KelvoNetworkManager::userupdateUrl,    &KelvoNetworkManager::scorepostUrl,
      &KelvoNetworkManager::localtablegetUrl, &KelvoNetworkManager::localseasontablegetUrl,
      &KelvoNetworkManager::getrecordUrl,     &KelvoNetworkManager::getcircuitUrl,
      &KelvoNetworkManager::delPrizeUrl,      &KelvoNetworkManager::getPrizeUrl,
      &KelvoNetworkManager::putFriendUrl,     &KelvoNetworkManager::delFriendUrl,
      &KelvoNetworkManager::getlocalfriendtableUrl, &KelvoNetworkManager::getlocalseasonfriendtableUrl,
  };
  static_assert(std::size(kUrls) <= vx::kSelectors.size());
  const size_t i = static_cast<size_t>(s);
  return i < std::size(kUrls) ? this->*kUrls[i] : VXServiceURL + vx::Query(s);
}

void KelvoNetworkManager::Send(vx::Selector selector, const std::string& name, WWWForm form, StringCallback callback,
                               std::function<void()> failed, const WWWForm& afterToken) {
  if (vx::Info(selector).needsToken) {
    form.AddField("token", LoadToken());
    callback = ForgetNameOnTokenRefused(name, std::move(callback));
  }
  for (const auto& [field, value] : afterToken.fields()) form.AddField(field, value);
  Send(UrlOf(selector), std::move(form), std::move(callback), std::move(failed));
}

void KelvoNetworkManager::Send(const std::string& url, WWWForm form, StringCallback callback,
                               std::function<void()> failed) {
  auto request = WebRequest::Post(url, form);
  // Both settings are copied into the request, so a later ApplySettings does not touch requests
  // already under way.
  request->caFile = serviceCAFile;
  request->timeoutSeconds = requestTimeoutSeconds;
  // `failed` is copied, not moved, because the branch below still needs it when the coroutine
  // cannot start.
  kelvo::CoroutineHandle steps = StartCoroutine(RequestSteps(request, std::move(callback), failed));
  if (!steps) {
    // The client's object is inactive: nothing would ever finish this request.
    KLOG_ERROR("online: KelvoNetworkManager is inactive; request to %s not sent", url.c_str());
    // Runs before Send returns, so a caller has to put its own state in order before it makes the
    // request.
    if (failed) failed();
  }
}

kelvo::Coroutine KelvoNetworkManager::RequestSteps(std::shared_ptr<WebRequest> request, StringCallback callback,
                                                  std::function<void()> failed) {
  ShowLoad();
  request->Send();
  co_await request;
  if (request->result() != WebResult::Success) {
    // The player reads what to do; the log keeps the transport's own words.
    KLOG_WARN("online: request to %s failed: %s", request->url().c_str(), request->error().c_str());
    ShowToast(PlayerText(*request));
    if (failed) failed();
  } else if (!IsJsonObject(request->text())) {
    KLOG_WARN("online: reply from %s is not a JSON object (%zu bytes)", request->url().c_str(),
              request->text().size());
    ShowToast(kBadReplyText);
    if (failed) failed();
  } else if (callback) {
    // A throwing callback must not leave the spinner up.
    try {
      callback(request->text());
    } catch (const std::exception& e) {
      KLOG_ERROR("online: reply handler for %s failed: %s", request->url().c_str(), e.what());
    }
  }
  HideLoad();
}

// [SECTION] Runs ----------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> KelvoNetworkManager::SerializeToByteArray(const kelvo::Run* obj) {
  if (!obj) return std::nullopt;
  return kelvo::WriteRunStream(*obj);
}

template <>
std::optional<kelvo::Run> KelvoNetworkManager::Deserialize<kelvo::Run>(const std::optional<std::vector<uint8_t>>& bytes) {
  // Missing input gives an empty result, but bytes that do not decode throw, so a caller has to
  // handle both.
  if (!bytes) return std::nullopt;
  kelvo::nrbf::Result<kelvo::Run> run = kelvo::ReadRunStream(*bytes);
  if (!run) throw std::runtime_error("not a recorded run: " + run.error().ToString());
  return std::move(*run);
}

// [SECTION] Token ---------------------------------------------------------------------------

namespace {
std::string TokenPath() {
  const std::string& dir = kelvo::Application::persistentDataPath();
  // The file name starts with its own slash, so it is appended as it stands. An empty result tells
  // LoadToken and SaveToken that there is nowhere to keep the token.
  return dir.empty() ? std::string() : dir + KelvoNetworkManager::kTokenFilename;
}
}  // namespace

std::string KelvoNetworkManager::LoadToken() {
  std::string path = TokenPath();
  if (path.empty()) return {};
  const kelvo::SaveSettings settings = kelvo::DataManager::ConfiguredSaveSettings();
  std::vector<uint8_t> plain;
  switch (kelvo::ReadSecretFile(path, settings, plain)) {
    case kelvo::SecretRead::Missing:
      return {};
    case kelvo::SecretRead::Unreadable:
      KLOG_WARN("online: %s does not decrypt; the name's token is lost, and the service will refuse changes to the "
                "name until the player registers a name again",
                path.c_str());
      return {};
    case kelvo::SecretRead::BuiltIn:
      // Written before the token followed the configured cipher: move it over.
      if (kelvo::WriteSecretFile(path, plain, settings)) KLOG_INFO("online: %s now uses the configured cipher", path.c_str());
      break;
    case kelvo::SecretRead::Configured:
      break;
  }
  return std::string(plain.begin(), plain.end());
}

bool KelvoNetworkManager::SaveToken(const std::string& token) {
  std::string path = TokenPath();
  if (path.empty()) {
    KLOG_ERROR("online: no data directory; the service token is not kept");
    return false;
  }
  std::vector<uint8_t> plain(token.begin(), token.end());
  // Uses the same configured settings as LoadToken; the two have to stay in step for the token to
  // be read back.
  return kelvo::WriteSecretFile(path, plain, kelvo::DataManager::ConfiguredSaveSettings());
}

// [SECTION] Posting a run --------------------------------------------------------------------

namespace {
std::string UnansweredPostPath() {
  const std::string& dir = kelvo::Application::persistentDataPath();
  return dir.empty() ? std::string() : dir + KelvoNetworkManager::kUnansweredPostFilename;
}
}  // namespace

std::optional<KelvoNetworkManager::UnansweredPost> KelvoNetworkManager::LoadUnansweredPost() {
  const std::string path = UnansweredPostPath();
  if (path.empty()) return std::nullopt;
  const kelvo::SaveSettings settings = kelvo::DataManager::ConfiguredSaveSettings();
  std::vector<uint8_t> plain;
  const kelvo::SecretRead read = kelvo::ReadSecretFile(path, settings, plain);
  if (read == kelvo::SecretRead::Missing) return std::nullopt;
  nlohmann::json doc = read == kelvo::SecretRead::Unreadable
                           ? nlohmann::json()
                           : nlohmann::json::parse(plain.begin(), plain.end(), nullptr, false);
  UnansweredPost post;
  try {
    post.name = doc.at("name").get<std::string>();
    post.circuit = doc.at("circuit").get<int32_t>();
    post.score = doc.at("score").get<int32_t>();
    post.car = doc.at("car").get<int32_t>();
    post.color = doc.at("color").get<int32_t>();
    post.time = doc.at("time").get<float>();
    post.touches = doc.at("touches").get<std::string>();
    kelvo::nrbf::Result<kelvo::Run> run = kelvo::DecodeRunBase64(doc.at("record").get<std::string>());
    if (!run.ok()) throw std::runtime_error("the run does not decode");
    post.run = std::move(*run);
  } catch (const std::exception& e) {
    KLOG_WARN("online: %s does not read (%s); the run in it is not posted again", path.c_str(), e.what());
    return std::nullopt;
  }
  if (read == kelvo::SecretRead::BuiltIn) kelvo::WriteSecretFile(path, plain, settings);  // to the configured cipher
  return post;
}

bool KelvoNetworkManager::SaveUnansweredPost(const UnansweredPost& post) {
  const std::string path = UnansweredPostPath();
  const nlohmann::json doc = {{"name", post.name},   {"circuit", post.circuit}, {"score", post.score},
                              {"car", post.car},     {"color", post.color},     {"time", post.time},
                              {"touches", post.touches}, {"record", kelvo::EncodeRunBase64(post.run)}};
  const std::string text = doc.dump();
  const std::vector<uint8_t> plain(text.begin(), text.end());
  if (!path.empty() && kelvo::WriteSecretFile(path, plain, kelvo::DataManager::ConfiguredSaveSettings())) return true;
  KLOG_ERROR("online: %s could not be written; a run not answered now is not posted again later",
             path.empty() ? kUnansweredPostFilename : path.c_str());
  return false;
}

void KelvoNetworkManager::ForgetUnansweredPost() {
  const std::string path = UnansweredPostPath();
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove(path, ec);
}

void KelvoNetworkManager::SubmitRun(int32_t circuit, int32_t score, float time, const kelvo::Run& run,
                                    const kelvo::TouchTimeline& touches, std::function<void(bool accepted)> answered) {
  kelvo::DataManager* data = kelvo::DataManager::instance.get();
  if (!data) {
    KLOG_ERROR("online: no DataManager; the run is not posted");
    return;
  }
  kelvo::TouchTimeline stamped = touches;
  stamped.simulationVersion = kelvo::kSimulationVersion;
  stamped.circuit = circuit;
  stamped.car = data->playerData.selectedCar;
  stamped.color = data->playerData.selectedColor;
  UnansweredPost post{data->safeData.userName, circuit, score, data->playerData.selectedCar,
                      data->playerData.selectedColor, time, run, kelvo::EncodeTouchTimeline(stamped)};
  // Kept before it is sent: the game may be closed before the answer comes.
  SaveUnansweredPost(post);
  Submit(std::move(post), true, std::move(answered));
}

void KelvoNetworkManager::Submit(UnansweredPost post, bool ofThisRace, std::function<void(bool accepted)> answered) {
  // The post as sent, kept for a retry: the same name, car, colour, run and touches.
  struct Pending {
    UnansweredPost post;
    std::function<void(bool)> answered;
    bool ofThisRace;
    int retriesLeft;
  };
  auto pending = std::make_shared<Pending>(Pending{std::move(post), std::move(answered), ofThisRace, postRetries});
  auto send = std::make_shared<std::function<void()>>();
  kelvo::Ref<KelvoNetworkManager> self(this);
  *send = [pending, self, weakSend = std::weak_ptr<std::function<void()>>(send)] {
    KelvoNetworkManager* net = self.get();
    if (!net) return;
    const UnansweredPost& p = pending->post;
    net->postScore(p.name, p.circuit, p.score, p.car, p.color, p.run,
                   [pending, self, again = weakSend.lock()](const std::string& body) {
                     KelvoResponse reply;
                     DecodeResponse(body, reply);
                     const UnansweredPost& p = pending->post;
                     if (reply.c == 1) {
                       // (A run posted again at start-up belongs to no race being shown.)
                       kelvo::DataManager* d = kelvo::DataManager::instance.get();
                       if (d && pending->ofThisRace) d->currentCircuit.playerTime = p.time;
                       ShowToast("score submitted");
                     } else {
                       ShowToast(reply.m);
                       KelvoNetworkManager* net = self.get();
                       if (reply.d == kelvo::vx::kReplyRetryLater) {
                         if (pending->retriesLeft > 0 && net && again) {
                           --pending->retriesLeft;
                           net->StartCoroutine(net->AfterRealtime(net->postRetrySeconds, [again] { (*again)(); }));
                           return;
                         }
                         // Still unchecked: the next start posts it again.
                         if (pending->answered) pending->answered(false);
                         return;
                       }
                     }
                     // Answered for good.
                     ForgetUnansweredPost();
                     if (pending->answered) pending->answered(reply.c == 1);
                   },
                   p.touches);
  };
  (*send)();
}

kelvo::Coroutine KelvoNetworkManager::AfterRealtime(float seconds, std::function<void()> then) {
  co_await kelvo::WaitForSecondsRealtime(seconds);
  then();
}
