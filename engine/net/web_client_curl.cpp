// The native web client: libcurl's multi interface.
#include <array>
#include <mutex>

#include "engine/core/log.h"
#include "engine/net/curl_handles.h"
#include "engine/net/web_client_internal.h"
#include "engine/net/web_request.h"

namespace kelvo {

namespace {

// What the player reads for a transfer that got no usable answer; curl's own detail goes to
// the log.
const char* DescribeCurlError(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "Cannot resolve destination host";
    case CURLE_COULDNT_RESOLVE_PROXY: return "Cannot resolve proxy";
    case CURLE_COULDNT_CONNECT: return "Cannot connect to destination host";
    case CURLE_OPERATION_TIMEDOUT: return "Request timeout";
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

}  // namespace

// [SECTION] Client --------------------------------------------------------------------------

namespace {

struct Running {
  std::shared_ptr<WebRequest> request;
  net::CurlEasy easy;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
};

}  // namespace

struct WebClient::Impl {
  net::CurlMulti multi;
  net::CurlSlist headers;
  std::vector<std::unique_ptr<Running>> running;
  bool tried = false;

  // libcurl and the multi handle, made at the first request (curl_api.h says why).
  const net::CurlApi* Ready(const WebClientSettings& settings) {
    const net::CurlApi* curl = net::Curl();
    if (tried || !curl) return multi ? curl : nullptr;
    tried = true;
    multi.reset(curl->multi_init());
    if (!multi) {
      KLOG_ERROR("net: curl_multi_init failed; every request will fail");
      return nullptr;
    }
    curl->multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, settings.maxConnections);
    // Forms are small; waiting for "100 Continue" would only cost a round trip.
    headers.reset(curl->slist_append(nullptr, "Expect:"));
    return curl;
  }

  std::unique_ptr<Running> Take(CURL* easy) {
    for (size_t i = 0; i < running.size(); ++i) {
      if (running[i]->easy.get() == easy) {
        std::unique_ptr<Running> r = std::move(running[i]);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        net::Curl()->multi_remove_handle(multi.get(), easy);
        return r;
      }
    }
    return nullptr;
  }
};

namespace {

// libcurl callbacks: plain functions with the request as user data.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* text = static_cast<std::string*>(user);
  text->append(data, size * count);
  return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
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

WebClient::WebClient(WebClientSettings settings) : impl_(std::make_unique<Impl>()), settings_(std::move(settings)) {}

WebClient::~WebClient() {
  if (current() == this) SetCurrent(nullptr);
  for (auto& r : impl_->running) {
    net::Curl()->multi_remove_handle(impl_->multi.get(), r->easy.get());
    WebRequest& request = *r->request;
    request.result_ = WebResult::ConnectionError;
    request.error_ = "Request aborted";
    request.client_ = nullptr;
    request.onComplete = nullptr;
  }
  impl_->running.clear();
}

size_t WebClient::running() const { return impl_->running.size(); }

void WebClient::Start(std::shared_ptr<WebRequest> request) {
  auto r = std::make_unique<Running>();
  r->request = std::move(request);
  WebRequest& req = *r->request;
  const net::CurlApi* curl = impl_->Ready(settings_);
  if (!curl) {
    req.Complete(WebResult::ConnectionError, 0, "Network unavailable");
    return;
  }
  r->easy.reset(curl->easy_init());
  if (!r->easy) {
    req.Complete(WebResult::ConnectionError, 0, "Out of memory");
    return;
  }
  CURL* e = r->easy.get();
  const float timeout = req.timeoutSeconds > 0.0f ? req.timeoutSeconds : settings_.timeoutSeconds;
  const std::string& caFile = req.caFile.empty() ? settings_.caFile : req.caFile;
  curl->easy_setopt(e, CURLOPT_URL, req.url_.c_str());
  curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(e, CURLOPT_POST, 1L);
  curl->easy_setopt(e, CURLOPT_POSTFIELDS, req.body_.data());  // the request outlives the transfer
  curl->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body_.size()));
  curl->easy_setopt(e, CURLOPT_HTTPHEADER, impl_->headers.get());
  curl->easy_setopt(e, CURLOPT_USERAGENT, settings_.userAgent.c_str());
  curl->easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl->easy_setopt(e, CURLOPT_WRITEDATA, &req.text_);
  curl->easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl->easy_setopt(e, CURLOPT_HEADERDATA, &req.statusLine_);
  curl->easy_setopt(e, CURLOPT_ERRORBUFFER, r->errorBuffer.data());
  curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(e, CURLOPT_TIMEOUT_MS, net::Milliseconds(timeout));
  curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, net::Milliseconds(timeout));
  curl->easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  // Never switched off: a setting can add trust (the local service's CA), not remove checks.
  curl->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) curl->easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());

  CURLMcode mc = curl->multi_add_handle(impl_->multi.get(), e);
  if (mc != CURLM_OK) {
    KLOG_ERROR("net: cannot start request to %s: %s", req.url_.c_str(), curl->multi_strerror(mc));
    req.Complete(WebResult::ConnectionError, 0, "Unknown Error");
    return;
  }
  req.client_ = this;
  impl_->running.push_back(std::move(r));
  // Get the connection going now rather than a frame later; completion still waits for Poll.
  int stillRunning = 0;
  curl->multi_perform(impl_->multi.get(), &stillRunning);
}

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
  const net::CurlApi* curl = net::Curl();
  int stillRunning = 0;
  CURLMcode mc = curl->multi_perform(impl_->multi.get(), &stillRunning);
  if (mc != CURLM_OK) KLOG_ERROR("net: curl_multi_perform: %s", curl->multi_strerror(mc));

  // Collect first: completion callbacks may start new requests.
  std::vector<std::pair<std::unique_ptr<Running>, CURLcode>> finished;
  int queued = 0;
  while (CURLMsg* msg = curl->multi_info_read(impl_->multi.get(), &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURLcode code = msg->data.result;
    if (auto r = impl_->Take(msg->easy_handle)) finished.emplace_back(std::move(r), code);
  }
  for (auto& [r, code] : finished) {
    WebRequest& req = *r->request;
    if (code != CURLE_OK) {
      KLOG_WARN("net: request to %s failed: %s (%s)", req.url_.c_str(), curl->easy_strerror(code),
                r->errorBuffer[0] ? r->errorBuffer.data() : "no detail");
      req.Complete(WebResult::ConnectionError, 0, DescribeCurlError(code));
      continue;
    }
    long status = 0;
    curl->easy_getinfo(r->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
      std::string text = net::StatusText(req.statusLine_, status);
      KLOG_WARN("net: request to %s answered %s", req.url_.c_str(), text.c_str());
      req.Complete(WebResult::ProtocolError, status, std::move(text));
    } else {
      req.Complete(WebResult::Success, status, {});
    }
  }
}

}  // namespace kelvo
