// Internal to engine/net: move-only owners of libcurl handles.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace kelvo::net {

// Ties each libcurl handle type to its matching free function through stateless unique_ptr
// deleters. An easy handle attached to a multi handle must be removed from it before its owner
// lets go.
struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

}  // namespace kelvo::net
