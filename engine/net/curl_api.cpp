#include "engine/net/curl_api.h"

#include <mutex>

#include "engine/core/log.h"
#include "engine/platform/shared_library.h"

namespace kelvo::net {

const CurlApi* Curl() {
  static CurlApi api{};
  static const CurlApi* loaded = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    // The runtime's soname (libcurl4 / libcurl4-openssl on Debian, the same on Android builds
    // that ship it beside the game).
    void* lib = platform::OpenSharedLibrary("libcurl.so.4", "net");
    if (!lib) {
      KLOG_ERROR("net: without libcurl every request will fail");
      return;
    }
    bool ok = true;
    auto bind = [&](auto& fn, const char* name) {
      void* sym = platform::SharedLibrarySymbol(lib, name);
      if (!sym) {
        KLOG_ERROR("net: libcurl has no %s; every request will fail", name);
        ok = false;
      }
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
    };
    bind(api.global_init, "curl_global_init");
    bind(api.easy_init, "curl_easy_init");
    bind(api.easy_setopt, "curl_easy_setopt");
    bind(api.easy_getinfo, "curl_easy_getinfo");
    bind(api.easy_cleanup, "curl_easy_cleanup");
    bind(api.easy_strerror, "curl_easy_strerror");
    bind(api.multi_init, "curl_multi_init");
    bind(api.multi_setopt, "curl_multi_setopt");
    bind(api.multi_add_handle, "curl_multi_add_handle");
    bind(api.multi_remove_handle, "curl_multi_remove_handle");
    bind(api.multi_perform, "curl_multi_perform");
    bind(api.multi_info_read, "curl_multi_info_read");
    bind(api.multi_strerror, "curl_multi_strerror");
    bind(api.multi_cleanup, "curl_multi_cleanup");
    bind(api.slist_append, "curl_slist_append");
    bind(api.slist_free_all, "curl_slist_free_all");
    if (!ok) return;
    CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
      KLOG_ERROR("net: curl_global_init failed: %s", api.easy_strerror(rc));
      return;
    }
    loaded = &api;  // kept open for the process: handles may live until exit
  });
  return loaded;
}

}  // namespace kelvo::net
