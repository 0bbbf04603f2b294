// Internal to engine/net: libcurl, opened the first time a request is made instead of at the
// program's start. Linked directly it brings 27 shared libraries (TLS, Kerberos, LDAP, IDN,
// HTTP/2, ...) that every start-up would map and relocate, and most runs (a headless race, a
// level played offline) never use.
//
//   const net::CurlApi* curl = net::Curl();   // null when libcurl cannot be opened (logged once)
//   curl->easy_setopt(handle, CURLOPT_URL, url);
#pragma once

#include <curl/curl.h>

namespace kelvo::net {

struct CurlApi {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  CURLM* (*multi_init)();
  CURLMcode (*multi_setopt)(CURLM* multi, CURLMoption option, ...);
  CURLMcode (*multi_add_handle)(CURLM* multi, CURL* handle);
  CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* handle);
  CURLMcode (*multi_perform)(CURLM* multi, int* running);
  CURLMsg* (*multi_info_read)(CURLM* multi, int* queued);
  const char* (*multi_strerror)(CURLMcode code);
  CURLMcode (*multi_cleanup)(CURLM* multi);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

// The library, opened and globally initialised on the first call; null when it cannot be.
const CurlApi* Curl();

}  // namespace kelvo::net
