// The browser's web client: emscripten's fetch (an XMLHttpRequest underneath), behind the same
// polled API as the native one. The browser runs the transfer; its callbacks only mark it
// finished, and Poll completes it on the frame loop like libcurl's. The browser alone decides
// whom to trust (its certificate store): a CA file is not used here. Cross-origin posts need
// the service to allow the page's origin.
#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/log.h"
#include "engine/net/web_client_internal.h"
#include "engine/net/web_request.h"

namespace kelvo {

namespace {

// One fetch and the request it carries. Owned by the client's list while it runs; a fetch
// that is aborted or whose client goes away is left to finish in the browser (closing an
// unfinished fetch would leave its XMLHttpRequest writing into freed memory) and is closed
// by its own callback, from the event loop.
struct Transfer {
  std::shared_ptr<WebRequest> request;  // null once orphaned
  emscripten_fetch_t* fetch = nullptr;
  double started = 0.0;
  double endedAt = 0.0;  // when the browser finished it (Poll may come much later: a hidden page)
  double timeoutMs = 0.0;
  bool finished = false;
};

void CloseOrphan(void* user) {
  auto* t = static_cast<Transfer*>(user);
  emscripten_fetch_close(t->fetch);
  delete t;
}

void OnFinished(emscripten_fetch_t* fetch) {
  auto* t = static_cast<Transfer*>(fetch->userData);
  t->finished = true;
  t->endedAt = emscripten_get_now();
  if (!t->request) emscripten_async_call(CloseOrphan, t, 0);
}

// Leaves a running transfer to the browser; one already finished is closed now.
void Orphan(Transfer* t) {
  t->request.reset();
  if (t->finished) CloseOrphan(t);
}

}  // namespace

struct WebClient::Impl {
  std::vector<Transfer*> running;

  Transfer* Take(WebRequest& request) {
    for (size_t i = 0; i < running.size(); ++i) {
      if (running[i]->request.get() == &request) {
        Transfer* t = running[i];
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        return t;
      }
    }
    return nullptr;
  }
};

WebClient::WebClient(WebClientSettings settings) : impl_(std::make_unique<Impl>()), settings_(std::move(settings)) {}

WebClient::~WebClient() {
  if (current() == this) SetCurrent(nullptr);
  for (Transfer* t : impl_->running) {
    WebRequest& request = *t->request;
    request.result_ = WebResult::ConnectionError;
    request.error_ = "Request aborted";
    request.client_ = nullptr;
    request.onComplete = nullptr;
    Orphan(t);
  }
  impl_->running.clear();
}

size_t WebClient::running() const { return impl_->running.size(); }

void WebClient::Start(std::shared_ptr<WebRequest> request) {
  WebRequest& req = *request;
  if (!req.url_.starts_with("http://") && !req.url_.starts_with("https://")) {
    req.Complete(WebResult::ConnectionError, 0, "Unsupported protocol");
    return;
  }
  const float timeout = req.timeoutSeconds > 0.0f ? req.timeoutSeconds : settings_.timeoutSeconds;
  auto* t = new Transfer;
  t->request = std::move(request);
  t->started = emscripten_get_now();
  t->timeoutMs = double(net::Milliseconds(timeout));

  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "POST");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  // A form post stays a "simple" cross-origin request: no preflight round trip.
  static const char* const kHeaders[] = {"Content-Type", "application/x-www-form-urlencoded", nullptr};
  attr.requestHeaders = kHeaders;
  attr.requestData = req.body_.data();  // copied when the fetch starts
  attr.requestDataSize = req.body_.size();
  attr.timeoutMSecs = static_cast<unsigned>(t->timeoutMs);
  attr.onsuccess = OnFinished;
  attr.onerror = OnFinished;
  attr.userData = t;
  req.client_ = this;
  impl_->running.push_back(t);
  t->fetch = emscripten_fetch(&attr, req.url_.c_str());
}

void WebClient::Abort(WebRequest& request) {
  Transfer* t = impl_->Take(request);
  if (!t) return;
  std::shared_ptr<WebRequest> keep = t->request;
  Orphan(t);
  keep->Complete(WebResult::ConnectionError, 0, "Request aborted");
}

void WebClient::Poll() {
  // Collect first: completion callbacks may start new requests.
  std::vector<Transfer*> finished;
  for (size_t i = 0; i < impl_->running.size();) {
    if (impl_->running[i]->finished) {
      finished.push_back(impl_->running[i]);
      impl_->running.erase(impl_->running.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (Transfer* t : finished) {
    std::shared_ptr<WebRequest> request = std::move(t->request);
    WebRequest& req = *request;
    const long status = t->fetch->status;
    req.text_.assign(t->fetch->data ? t->fetch->data : "", size_t(t->fetch->numBytes));
    const bool timedOut = t->endedAt - t->started >= t->timeoutMs;
    emscripten_fetch_close(t->fetch);
    delete t;
    if (status == 0) {
      // The browser tells a page no more than that no answer came (CORS refusals included).
      const char* error = timedOut ? "Request timeout" : "Cannot connect to destination host";
      KLOG_WARN("net: request to %s failed: %s", req.url_.c_str(), error);
      req.text_.clear();
      req.Complete(WebResult::ConnectionError, 0, error);
    } else if (status >= 400) {
      std::string text = net::StatusText({}, status);
      KLOG_WARN("net: request to %s answered %s", req.url_.c_str(), text.c_str());
      req.Complete(WebResult::ProtocolError, status, std::move(text));
    } else {
      req.Complete(WebResult::Success, status, {});
    }
  }
}

}  // namespace kelvo
