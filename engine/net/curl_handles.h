// Internal to engine/net: move-only owners of libcurl handles (the library is opened lazily:
// curl_api.h).
#pragma once

#include <memory>

#include "engine/net/curl_api.h"

namespace kelvo::net {

struct CurlEasyDeleter {
  void operator()(CURL* h) const { Curl()->easy_cleanup(h); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* h) const { Curl()->multi_cleanup(h); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* l) const { Curl()->slist_free_all(l); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

}  // namespace kelvo::net
