// The game's only client of the leaderboard service: every online feature is one form POST to
// the service script, answered with a JSON object that the caller decodes (reply records below).
//
//   KelvoNetworkManager::instance->getLocalTable(name, [](const std::string& body) {
//     KelvoResponseVXScore reply;
//     DecodeResponse(body, reply);
//     if (reply.c == 1) Show(reply.d); else NotificationManager::instance->showToast(reply.m);
//   });
//
// Each operation shows the shared spinner, sends its form, and on completion either toasts the
// transport's error (no answer, an HTTP status of 400 or above, a body that is not a JSON
// object) or calls the callback once with the body; the spinner is hidden after the callback.
// Requests overlap and survive scene changes (the client does), callbacks run on the frame loop
// in completion order.
//
// The service's secret for this player (the `d` of a successful postuser reply) is kept in
// "tok.dat" in the data directory, encrypted like "saf.dat", and sent as the last field
// "token" of every request the protocol table marks (updateuser, postscore, getprize, delprize, ...).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/run_codec.h"
#include "data/touch_timeline.h"
#include "data/vx_protocol.h"
#include "data/vx_records.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/net/web_request.h"

// The reply records, decoded with kelvo::DecodeResponse (fields by name, zero when missing).
using KelvoResponse = kelvo::KelvoResponse;
using KelvoResponseVXScore = kelvo::KelvoResponseVXScore;
using KelvoResponseVXRecord = kelvo::KelvoResponseVXRecord;
using KelvoResponseVXUser = kelvo::KelvoResponseVXUser;
using VXScore = kelvo::VXScore;
using VXRecord = kelvo::VXRecord;
using VXUser = kelvo::VXUser;
using kelvo::DecodeResponse;

// Where the service is and how long a request may take. Defaults below; the environment
// overrides them (KELVO_SERVICE_HOST as host[:port], KELVO_SERVICE_CA as a PEM file,
// KELVO_SERVICE_TIMEOUT in seconds), which is how the game's run command points the game
// at its local service.
struct LeaderboardClientSettings {
  std::string host = "vx.kelvorally.com";
  std::string caFile;               // empty: the system CA store
  float requestTimeoutSeconds = 30;  // transport time-out of one request
  // Settings "service.host", "service.ca" and "service.timeout" (environment KELVO_SERVICE_HOST, ...).
  static LeaderboardClientSettings FromSettings();
  std::string serviceUrl() const;  // "https://" + host + "/service/vx/leaderboard.php"
};

class KelvoNetworkManager : public kelvo::Behaviour {
 public:
  using StringCallback = std::function<void(const std::string& body)>;

  static kelvo::Ref<KelvoNetworkManager> instance;
  // Absolute URL of the service script, fixed for the process (tests point it elsewhere
  // before creating the client).
  static std::string VXServiceURL;
  // Transport settings of every request (from LeaderboardClientSettings::FromSettings).
  static std::string serviceCAFile;
  static float requestTimeoutSeconds;
  // Re-reads the three transport settings (call once the settings file is loaded).
  static void ApplySettings();

  // The 14 request URLs, VXServiceURL plus the selector, in the order they are built.
  std::string usergetUrl;
  std::string userpostUrl;
  std::string userupdateUrl;
  std::string scorepostUrl;
  std::string localtablegetUrl;
  std::string localseasontablegetUrl;
  std::string getrecordUrl;
  std::string getcircuitUrl;
  std::string delPrizeUrl;
  std::string getPrizeUrl;
  std::string putFriendUrl;
  std::string delFriendUrl;
  std::string getlocalfriendtableUrl;
  std::string getlocalseasonfriendtableUrl;

  int32_t NETWORK_VERSION = kelvo::vx::kNetworkVersion;
  // Score units per second of race time (scores are whole milliseconds); set on the first frame.
  float timeResolution = 0;

  KelvoNetworkManager();
  void Awake() override;
  void Start() override;

  // Every operation returns at once; `callback` gets the reply body (see the top of this file);
  // `failed`, where given, runs instead when no usable reply came (the toast is shown).
  void postUser(const std::string& name, StringCallback callback, std::function<void()> failed = nullptr);
  void updateUser(const std::string& oldName, const std::string& newName, StringCallback callback);
  void getUser(const std::string& name, StringCallback callback, std::function<void()> failed = nullptr);
  void delPrize(const std::string& name, StringCallback callback);
  void getPrize(const std::string& name, StringCallback callback);
  // getprize with a prize claim (online/prize_claims.h): "claim" and "ack" follow "token"
  // (each left out when empty); `failed` runs when no reply reached `callback`.
  void getPrize(const std::string& name, const std::string& claim, const std::string& ack, StringCallback callback,
                std::function<void()> failed);
  // The player's finished circuit run, `score` in score units and `time` its seconds, posted
  // with the saved name, car and colour: when the service accepts it, `time` becomes the
  // player's time on this circuit and a toast says so; a refusal shows the service's
  // message. `answered(accepted)` runs once the reply came (not after a failed exchange).
  // The race's touch timeline goes with it, stamped with the simulation version, the
  // circuit, car and colour, so the service can drive the run again.
  // A refusal that asks to post again later (vx::kReplyRetryLater: the service could not
  // check the run just then) shows its message and posts the same run again after
  // `postRetrySeconds`, up to `postRetries` times; `answered` runs once, with the last reply.
  // The post is kept in "pst.dat" (UnansweredPost) until the service accepted or refused it
  // for good, so a run the game was closed on, or lost its connection or its retries for,
  // is posted again when the client next starts.
  void SubmitRun(int32_t circuit, int32_t score, float time, const kelvo::Run& run,
                 const kelvo::TouchTimeline& touches, std::function<void(bool accepted)> answered);
  float postRetrySeconds = 60;
  int postRetries = 5;

  // A run posted and not yet answered for good, as it was sent.
  struct UnansweredPost {
    std::string name;
    int32_t circuit = 0, score = 0, car = 0, color = 0;
    float time = 0;      // the run's seconds (the player's time on the circuit once accepted)
    kelvo::Run run;
    std::string touches;  // the stamped timeline, as sent
  };
  static constexpr const char* kUnansweredPostFilename = "/pst.dat";
  // In the data directory, with the saves' cipher; nothing when there is none or it does not
  // read (logged).
  static std::optional<UnansweredPost> LoadUnansweredPost();
  static bool SaveUnansweredPost(const UnansweredPost& post);
  static void ForgetUnansweredPost();
  // `score` in milliseconds, `car` and `color` as indexes; the run travels as Base64 text,
  // and after the form's fields the race's touch timeline (data/touch_timeline.h, Base64)
  // when there is one, so the service can drive the run again.
  void postScore(const std::string& name, int32_t circuit, int32_t score, int32_t car, int32_t color,
                 const kelvo::Run& recordList, StringCallback callback, const std::string& touches = {});
  void getLocalTable(const std::string& name, StringCallback callback, std::function<void()> failed = nullptr);
  void getLocalSeasonTable(const std::string& name, StringCallback callback, std::function<void()> failed = nullptr);
  void getRecord(const std::string& name, StringCallback callback, std::function<void()> failed = nullptr);
  void getCircuit(const std::string& name, StringCallback callback, std::function<void()> failed = nullptr);

  // A run as one MS-NRBF stream; nothing for nothing.
  static std::optional<std::vector<uint8_t>> SerializeToByteArray(const kelvo::Run* obj);
  // The object a stream holds, as T (only kelvo::Run is supported); nothing for nothing.
  // Throws std::runtime_error when the bytes do not decode as a T.
  template <class T>
  static std::optional<T> Deserialize(const std::optional<std::vector<uint8_t>>& bytes);

  // What the player reads when an exchange fails (the log keeps the transport's text).
  static constexpr const char* kNoConnectionText =
      "Cannot reach the leaderboard. Check your connection and try again.";
  static constexpr const char* kTimeoutText = "The leaderboard did not answer in time. Try again in a moment.";
  static constexpr const char* kServiceTroubleText = "The leaderboard is having trouble. Try again later.";
  static constexpr const char* kBadReplyText = "The leaderboard's answer could not be read. Try again later.";
  static std::string PlayerText(const kelvo::WebRequest& request);

  // The player's service token ("" when none was ever stored or the file is unreadable).
  static std::string LoadToken();
  // Replaces the stored token; false (logged) when it could not be written.
  static bool SaveToken(const std::string& token);
  static constexpr const char* kTokenFilename = "/tok.dat";
  // Wraps the callback of a request that carries the token of `name`: when the service
  // answers with its token-refused code and `name` is the player's, the player's name is
  // cleared and saved (the service's message, shown by the caller, says why), so that the
  // leaderboard screen asks for a name again. A lost tok.dat no longer locks a player out.
  static StringCallback ForgetNameOnTokenRefused(const std::string& name, StringCallback callback);

 private:
  kelvo::WWWForm Form(const std::string& name) const;
  // Sends `form` for `name` to the selector's URL; selectors that carry the token (the
  // protocol table's needsToken) get it as the next field, and a refused token forgets the
  // name (ForgetNameOnTokenRefused); `afterToken` follows it.
  void Send(kelvo::vx::Selector selector, const std::string& name, kelvo::WWWForm form, StringCallback callback,
            std::function<void()> failed = nullptr, const kelvo::WWWForm& afterToken = {});
  std::string UrlOf(kelvo::vx::Selector selector) const;
  void Send(const std::string& url, kelvo::WWWForm form, StringCallback callback,
            std::function<void()> failed = nullptr);
  kelvo::Coroutine AfterRealtime(float seconds, std::function<void()> then);
  // Posts `post` (kept in "pst.dat") with SubmitRun's retries and answer; `ofThisRace`: an
  // accepted post becomes the time of the circuit race being shown.
  void Submit(UnansweredPost post, bool ofThisRace, std::function<void(bool accepted)> answered);
  kelvo::Coroutine RequestSteps(std::shared_ptr<kelvo::WebRequest> request, StringCallback callback,
                                std::function<void()> failed);
};

template <>
std::optional<kelvo::Run> KelvoNetworkManager::Deserialize<kelvo::Run>(const std::optional<std::vector<uint8_t>>& bytes);
