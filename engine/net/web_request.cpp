/*
 * Encodes forms, runs them as overlapping libcurl transfers and turns each outcome into a result,
 * a status and a readable error. Send passes the request to a client, whose Start configures an
 * easy handle and adds it to the multi handle; Poll then drives the transfers, takes finished ones
 * out of the running list and calls Complete, which publishes the outcome and runs the callback.
 * While a transfer runs, libcurl holds raw pointers into the request and its Running entry, so
 * both must stay alive and in place until the handle is detached.
 */
#include "engine/net/web_request.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "engine/core/log.h"
#include "engine/net/curl_handles.h"

namespace kelvo {

// [SECTION] Forms ---------------------------------------------------------------------------

void WWWForm::AddField(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void WWWForm::AddField(std::string name, int32_t value) { AddField(std::move(name), std::to_string(value)); }

// Works byte by byte, so multi-byte text becomes one escape per byte: UTF-8 C3 A9 gives "%C3%A9".
// The bytes are read as unsigned char because a negative char would make c >> 4 index outside
// kHex.
std::string WWWForm::EscapeComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string WWWForm::Encode() const {
  std::string out;
  for (const auto& [name, value] : fields_) {
    // Even a field with an empty name and value writes '=', so `out` is empty only before the
    // first field. Fields a=1 and b="x y" give "a=1&b=x+y".
    if (!out.empty()) out += '&';
    out += EscapeComponent(name);
    out += '=';
    out += EscapeComponent(value);
  }
  return out;
}

// [SECTION] Texts ---------------------------------------------------------------------------

std::string_view HttpReasonPhrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // StatusText takes the empty view as "no phrase" and leaves the bare code, as in "HTTP/2 418".
    default: return {};
  }
}

namespace {

// What the player reads for a transfer that got no usable answer; curl's own detail goes to
// the log.
const char* DescribeCurlError(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "Cannot resolve destination host";
    case CURLE_COULDNT_RESOLVE_PROXY: return "Cannot resolve proxy";
    case CURLE_COULDNT_CONNECT: return "Cannot connect to destination host";
    case CURLE_OPERATION_TIMEDOUT: return "Request timeout";
    // Failures to verify the server's certificate share one text; the next group covers TLS setup
    // and handshake failures.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE: return "Destination host has an erroneous SSL certificate";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return "Unable to complete SSL connection";
    case CURLE_SEND_ERROR: return "Failed to transmit data";
    case CURLE_RECV_ERROR: return "Failed to receive data";
    case CURLE_GOT_NOTHING: return "Received no data in response";
    case CURLE_PARTIAL_FILE: return "Received incomplete data";
    case CURLE_URL_MALFORMAT: return "Malformed URL";
    case CURLE_UNSUPPORTED_PROTOCOL: return "Unsupported protocol";
    case CURLE_TOO_MANY_REDIRECTS: return "Redirect limit exceeded";
    case CURLE_OUT_OF_MEMORY: return "Out of memory";
    case CURLE_ABORTED_BY_CALLBACK: return "Request aborted";
    default: return "Unknown Error";
  }
}

// "HTTP/1.1 404 Not Found" from the status line received, completed with the standard phrase
// where the server sent none (HTTP/2 has no reason phrases).
std::string StatusText(const std::string& statusLine, long status) {
  std::string line = statusLine;
  if (line.empty()) line = "HTTP/1.1 " + std::to_string(status);
  // The reason is whatever follows the second space. "HTTP/2 404 " has that space at index 10 and
  // length 11, so there is no reason: the line is cut to "HTTP/2 404" and the phrase appended,
  // giving "HTTP/2 404 Not Found".
  size_t firstSpace = line.find(' ');
  size_t secondSpace = firstSpace == std::string::npos ? std::string::npos : line.find(' ', firstSpace + 1);
  bool hasReason = secondSpace != std::string::npos && secondSpace + 1 < line.size();
  if (!hasReason) {
    if (secondSpace != std::string::npos) line.resize(secondSpace);
    std::string_view phrase = HttpReasonPhrase(status);
    if (!phrase.empty()) {
      line += ' ';
      line += phrase;
    }
  }
  return line;
}

// Runs before the first curl handle is made, however many clients exist. A failed initialisation
// is logged and not tried again, since call_once counts a normal return as done.
void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) KLOG_ERROR("net: curl_global_init failed: %s", curl_easy_strerror(rc));
  });
}

// Never returns 0, which libcurl would read as "no limit" for the whole transfer: 0.0004 s rounds
// to 0 and becomes 1 ms.
long Milliseconds(float seconds) { return std::max(1L, static_cast<long>(std::lround(seconds * 1000.0))); }

// Not owned. The client's destructor clears it if it still points there, so Send() cannot reach a
// destroyed client.
WebClient* g_current = nullptr;

}  // namespace

// [SECTION] Requests ------------------------------------------------------------------------

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, const WWWForm& form) {
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), form.Encode()));
}

void WebRequest::Send() {
  if (WebClient* client = WebClient::current()) {
    Send(*client);
    return;
  }
  // The overload taking a client makes this check itself; this path never reaches it, so the check
  // is repeated here.
  if (sent_) {
    KLOG_ERROR("net: request to %s sent twice; ignored", url_.c_str());
    return;
  }
  // Set before Complete, so a callback that sends the same request again is refused instead of
  // recursing.
  sent_ = true;
  KLOG_ERROR("net: no WebRequestSystem is installed; request to %s not sent", url_.c_str());
  Complete(WebResult::ConnectionError, 0, "Network unavailable");
}

void WebRequest::Send(WebClient& client) {
  if (sent_) {
    KLOG_ERROR("net: request to %s sent twice; ignored", url_.c_str());
    return;
  }
  sent_ = true;
  // The client keeps the request alive while it runs; a caller may drop its own handle.
  client.Start(shared_from_this());
}

void WebRequest::Abort() {
  // client_ is set only while a transfer is running, so aborting an unsent or completed request
  // does nothing.
  if (client_) client_->Abort(*this);
}

// The outcome is stored before the callback runs, so the callback sees isDone() as true and can
// read the result. Clearing client_ first makes an Abort from inside the callback harmless.
void WebRequest::Complete(WebResult result, long status, std::string error) {
  result_ = result;
  responseCode_ = status;
  error_ = std::move(error);
  client_ = nullptr;
  // Dropped after the call: a callback that captured this request must not keep it alive.
  auto callback = std::move(onComplete);
  onComplete = nullptr;
  if (callback) callback(*this);
}

detail::WaitAwaiter operator co_await(const std::shared_ptr<WebRequest>& request) {
  // The lambda holds its own shared_ptr, so the request lives as long as the wait even if the
  // caller drops its handle.
  return {[request] { return !request || request->isDone(); }};
}

// [SECTION] Client --------------------------------------------------------------------------

namespace {

// One transfer in flight. It is held by unique_ptr so that errorBuffer, whose address libcurl
// keeps, stays put when the vector grows or erases. `request` is declared before `easy`, so the
// handle is cleaned up before the body and text it points to can go away.
struct Running {
  std::shared_ptr<WebRequest> request;
  net::CurlEasy easy;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
};

}  // namespace

struct WebClient::Impl {
  net::CurlMulti multi;
  // Shared by the client's easy handles. libcurl does not copy the list, so it must outlive the
  // transfers.
  net::CurlSlist headers;
  std::vector<std::unique_ptr<Running>> running;

  // Moves the entry out of the list and detaches its handle from the multi, which must happen
  // before the easy handle is cleaned up. Returns null for a handle that is not in the list.
  std::unique_ptr<Running> Take(CURL* easy) {
    for (size_t i = 0; i < running.size(); ++i) {
      if (running[i]->easy.get() == easy) {
        std::unique_ptr<Running> r = std::move(running[i]);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        curl_multi_remove_handle(multi.get(), easy);
        return r;
      }
    }
    return nullptr;
  }
};

namespace {

// libcurl callbacks: plain functions with the request as user data.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  // The body can arrive in several pieces, so each is appended. Returning anything but the full
  // byte count would make libcurl fail the transfer.
  auto* text = static_cast<std::string*>(user);
  text->append(data, size * count);
  return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  // libcurl passes one header line per call without a terminating null, so the length must come
  // from size * count.
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A later status line (after "100 Continue") replaces the earlier one.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    *static_cast<std::string*>(user) = std::string(line);
  }
  return n;
}

}  // namespace

WebClient::WebClient(WebClientSettings settings) : impl_(std::make_unique<Impl>()), settings_(std::move(settings)) {
  // Must come before curl_multi_init, which relies on the global setup.
  GlobalInitOnce();
  impl_->multi.reset(curl_multi_init());
  if (!impl_->multi) KLOG_ERROR("net: curl_multi_init failed; every request will fail");
  if (impl_->multi) curl_multi_setopt(impl_->multi.get(), CURLMOPT_MAXCONNECTS, settings_.maxConnections);
  // Forms are small; waiting for "100 Continue" would only cost a round trip.
  impl_->headers.reset(curl_slist_append(nullptr, "Expect:"));
}

WebClient::~WebClient() {
  if (g_current == this) g_current = nullptr;
  // Fields are set directly instead of through Complete because callbacks must not run while the
  // client is being torn down. Anyone still holding the request sees it as done, so a coroutine
  // waiting on it is not left hanging. Handles are detached here, before clear() frees them.
  for (auto& r : impl_->running) {
    curl_multi_remove_handle(impl_->multi.get(), r->easy.get());
    WebRequest& request = *r->request;
    request.result_ = WebResult::ConnectionError;
    request.error_ = "Request aborted";
    request.client_ = nullptr;
    request.onComplete = nullptr;
  }
  impl_->running.clear();
}

WebClient* WebClient::current() { return g_current; }
void WebClient::SetCurrent(WebClient* client) { g_current = client; }

size_t WebClient::running() const { return impl_->running.size(); }

void WebClient::Start(std::shared_ptr<WebRequest> request) {
  auto r = std::make_unique<Running>();
  r->request = std::move(request);
  // Refers to the request itself, not to `r`, so it stays valid after `r` is moved into the
  // running list.
  WebRequest& req = *r->request;
  r->easy.reset(curl_easy_init());
  if (!impl_->multi || !r->easy) {
    req.Complete(WebResult::ConnectionError, 0, "Out of memory");
    return;
  }
  CURL* e = r->easy.get();
  // Zero, negative and NaN all fail the comparison and fall back to the client's setting; with the
  // default of 30 s that gives 30000 ms below.
  const float timeout = req.timeoutSeconds > 0.0f ? req.timeoutSeconds : settings_.timeoutSeconds;
  const std::string& caFile = req.caFile.empty() ? settings_.caFile : req.caFile;
  curl_easy_setopt(e, CURLOPT_URL, req.url_.c_str());
  // Other schemes are refused by libcurl, and the request ends with "Unsupported protocol".
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body_.data());  // the request outlives the transfer
  // The explicit size keeps libcurl from measuring the body with strlen.
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body_.size()));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, impl_->headers.get());
  curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.userAgent.c_str());
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &req.text_);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &req.statusLine_);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r->errorBuffer.data());
  // Keeps libcurl from using signals for time-outs, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, Milliseconds(timeout));
  // Connecting gets the same limit as the whole transfer, so it replaces libcurl's own connect
  // default.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(timeout));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  // Never switched off: a setting can add trust (the local service's CA), not remove checks.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 makes the certificate's name match the host, besides the chain check above.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());

  CURLMcode mc = curl_multi_add_handle(impl_->multi.get(), e);
  // The entry is not in the list yet, so returning frees the easy handle, and client_ is still
  // null when the callback runs.
  if (mc != CURLM_OK) {
    KLOG_ERROR("net: cannot start request to %s: %s", req.url_.c_str(), curl_multi_strerror(mc));
    req.Complete(WebResult::ConnectionError, 0, "Unknown Error");
    return;
  }
  // From here Abort can find the transfer: it needs both client_ and the list entry.
  req.client_ = this;
  impl_->running.push_back(std::move(r));
  // Get the connection going now rather than a frame later; completion still waits for Poll.
  int stillRunning = 0;
  curl_multi_perform(impl_->multi.get(), &stillRunning);
}

// The entry is taken out before Complete because the callback may start requests and reallocate
// the list; the loop must then end at once. `taken` keeps the request alive through the callback.
// A request Poll has already collected is no longer in the list, so an Abort from another callback
// leaves its real outcome in place.
void WebClient::Abort(WebRequest& request) {
  for (auto& r : impl_->running) {
    if (r->request.get() != &request) continue;
    std::unique_ptr<Running> taken = impl_->Take(r->easy.get());
    taken->request->Complete(WebResult::ConnectionError, 0, "Request aborted");
    return;
  }
}

void WebClient::Poll() {
  if (!impl_->multi || impl_->running.empty()) return;
  int stillRunning = 0;
  CURLMcode mc = curl_multi_perform(impl_->multi.get(), &stillRunning);
  if (mc != CURLM_OK) KLOG_ERROR("net: curl_multi_perform: %s", curl_multi_strerror(mc));

  // Collect first: completion callbacks may start new requests.
  std::vector<std::pair<std::unique_ptr<Running>, CURLcode>> finished;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(impl_->multi.get(), &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    // Copied before Take, because removing the handle from the multi invalidates `msg`.
    CURLcode code = msg->data.result;
    // Entries now belong to `finished`, so callbacks can change the running list freely while the
    // handles stay valid for the status query below.
    if (auto r = impl_->Take(msg->easy_handle)) finished.emplace_back(std::move(r), code);
  }
  for (auto& [r, code] : finished) {
    WebRequest& req = *r->request;
    if (code != CURLE_OK) {
      KLOG_WARN("net: request to %s failed: %s (%s)", req.url_.c_str(), curl_easy_strerror(code),
                r->errorBuffer[0] ? r->errorBuffer.data() : "no detail");
      req.Complete(WebResult::ConnectionError, 0, DescribeCurlError(code));
      continue;
    }
    // libcurl reports CURLE_OK for an HTTP error answer too, so the status decides. A 404 becomes
    // a ProtocolError with its status line as the error text. Redirects are not followed, so a 302
    // ends as Success with responseCode 302.
    long status = 0;
    curl_easy_getinfo(r->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
      std::string text = StatusText(req.statusLine_, status);
      KLOG_WARN("net: request to %s answered %s", req.url_.c_str(), text.c_str());
      req.Complete(WebResult::ProtocolError, status, std::move(text));
    } else {
      req.Complete(WebResult::Success, status, {});
    }
  }
}

// [SECTION] Frame-loop system ---------------------------------------------------------------

WebRequestSystem::WebRequestSystem(WebClientSettings settings) : client_(std::move(settings)) {
  // Replaces any client set earlier, so the system created last receives the requests sent without
  // a client.
  WebClient::SetCurrent(&client_);
}

WebRequestSystem::~WebRequestSystem() {
  // The check leaves a client installed later by someone else in place.
  if (WebClient::current() == &client_) WebClient::SetCurrent(nullptr);
}

}  // namespace kelvo
