// Web requests: form POSTs over HTTP(S) on libcurl's multi interface, moved on once a frame.
//
//   auto request = WebRequest::Post(url, form);
//   request->Send();                  // on the frame loop's client (WebRequestSystem)
//   co_await request;                 // in a coroutine: resumes once it has completed
//   if (request->result() == WebResult::Success) Use(request->text());
//   else ShowError(request->error()); // "Cannot resolve destination host", "HTTP/1.1 404 Not Found"
//
// Nothing here blocks a frame: transfers overlap and each completes (done flag, status, body,
// error, completion callback) inside WebClient::Poll, which WebRequestSystem calls once a frame
// from OnFrameStart. A request belongs to no scene, so it survives scene changes.
//
// TLS peer and host verification are always on; `caFile` only chooses whom to trust. Every
// transfer has a time-out (WebClientSettings::timeoutSeconds, 30 s by default), so a dead
// network ends as an error instead of a request that never completes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/coroutine.h"
#include "engine/core/engine_system.h"

namespace kelvo {

// application/x-www-form-urlencoded fields, kept in the order they were added.
class WWWForm {
 public:
  void AddField(std::string name, std::string value);
  void AddField(std::string name, int32_t value);
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  // "name=value&..." with unreserved characters kept, ' ' as '+', every other byte as %XX.
  std::string Encode() const;
  static std::string EscapeComponent(std::string_view text);

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

enum class WebResult {
  InProgress,       // not sent yet, or still running
  Success,          // an HTTP status below 400 (the body may still be anything)
  ConnectionError,  // no answer: resolve, connect, TLS, time-out, aborted
  ProtocolError,    // an HTTP status of 400 or above
};

class WebClient;

class WebRequest : public std::enable_shared_from_this<WebRequest> {
 public:
  static std::shared_ptr<WebRequest> Post(std::string url, const WWWForm& form);

  // Options, read when the request is sent.
  std::string caFile;           // PEM bundle to trust instead of the system store; empty: the client's
  float timeoutSeconds = 0.0f;  // whole transfer; 0: the client's setting
  // Runs once on the frame loop when the request completes (after `isDone` turns true).
  std::function<void(WebRequest&)> onComplete;

  // Starts the transfer on the frame loop's client. Without one (no WebRequestSystem) it
  // completes at once as a ConnectionError. Sending twice is refused (logged).
  void Send();
  void Send(WebClient& client);
  // Ends a running transfer as a ConnectionError "Request aborted" (its onComplete runs).
  void Abort();

  const std::string& url() const { return url_; }
  const std::string& body() const { return body_; }  // the encoded form
  bool isDone() const { return result_ != WebResult::InProgress; }
  WebResult result() const { return result_; }
  long responseCode() const { return responseCode_; }  // 0 when no answer came
  const std::string& text() const { return text_; }
  // Empty on Success; otherwise the description shown to the player.
  const std::string& error() const { return error_; }


 private:
  friend class WebClient;
  WebRequest(std::string url, std::string body) : url_(std::move(url)), body_(std::move(body)) {}
  void Complete(WebResult result, long status, std::string error);

  std::string url_;
  std::string body_;
  bool sent_ = false;
  WebResult result_ = WebResult::InProgress;
  long responseCode_ = 0;
  std::string text_;
  std::string error_;
  std::string statusLine_;  // last "HTTP/x yyy reason" line received
  WebClient* client_ = nullptr;  // while running
};

// Resumes a coroutine once the request is done (at once for a null request).
detail::WaitAwaiter operator co_await(const std::shared_ptr<WebRequest>& request);

struct WebClientSettings {
  float timeoutSeconds = 30.0f;  // whole transfer, connection included
  std::string caFile;            // empty: the system CA store
  std::string userAgent = "KelvoRally";
  long maxConnections = 8;  // kept open for reuse
};

// One libcurl multi handle: overlapping transfers, shared connection cache. Main thread only.
class WebClient {
 public:
  explicit WebClient(WebClientSettings settings = {});
  ~WebClient();  // running requests end as "Request aborted" (their onComplete is not run)
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  // Non-blocking: moves every transfer on, then completes the finished ones in completion
  // order (their onComplete runs here).
  void Poll();
  size_t running() const;
  const WebClientSettings& settings() const { return settings_; }

  // The frame loop's client (set by WebRequestSystem), or nullptr.
  static WebClient* current();
  static void SetCurrent(WebClient* client);

 private:
  friend class WebRequest;
  void Start(std::shared_ptr<WebRequest> request);
  void Abort(WebRequest& request);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  WebClientSettings settings_;
};

// Polls the frame loop's WebClient once a frame, before the fixed steps, so that a completed
// request's coroutine resumes in the same frame.
class WebRequestSystem final : public EngineSystem {
 public:
  explicit WebRequestSystem(WebClientSettings settings = {});
  ~WebRequestSystem() override;
  const char* name() const override { return "net"; }
  void OnFrameStart() override { client_.Poll(); }
  WebClient& client() { return client_; }

 private:
  WebClient client_;
};

// "Not Found" for 404; empty for codes without a standard phrase.
std::string_view HttpReasonPhrase(long status);

}  // namespace kelvo
