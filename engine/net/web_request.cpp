#include "engine/net/web_request.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/net/web_client_internal.h"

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

namespace net {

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

// Never returns 0, which libcurl would read as "no limit" for the whole transfer: 0.0004 s rounds
// to 0 and becomes 1 ms.
long Milliseconds(float seconds) { return std::max(1L, static_cast<long>(std::lround(seconds * 1000.0))); }

}  // namespace net

namespace {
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

WebClient* WebClient::current() { return g_current; }
void WebClient::SetCurrent(WebClient* client) { g_current = client; }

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
