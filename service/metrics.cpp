/*
 * Tallies answered requests and rollovers and prints them as Prometheus text. countRequest updates
 * the per-selector maps under mutex_, and render holds the same lock while it prints them, so
 * counters and histograms in one output agree with each other. The in-flight and rollover figures
 * are atomics outside that lock and may be slightly newer.
 */
#include "service/metrics.h"

#include <cstdio>

#include "data/vx_protocol.h"

namespace kelvo::service {

std::string MetricsLabel(std::string_view selector) {
  std::optional<vx::Selector> s = vx::FindSelector(selector);
  // Unrecognised selectors share one label, so arbitrary query values labelled here cannot each
  // create a new series.
  return s ? std::string(vx::NameOf(*s)) : "unknown";
}

Metrics::Metrics() {
  // operator[] inserts a zeroed Latency for the histogram; requests_ stays empty, since its reply
  // code and status are not known before a request is answered.
  for (const vx::SelectorInfo& info : vx::kSelectors) latency_[std::string(info.name)];
}

void Metrics::countRequest(const std::string& selector, int code, int http_status, double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_[selector][{code, http_status}]++;
  Latency& l = latency_[selector];
  // Buckets are cumulative: 0.03 s raises the six from 0.05 to 2.5, while 3 s raises none and
  // shows only in count. render therefore prints them without adding them up.
  for (size_t i = 0; i < kBuckets.size(); ++i)
    if (seconds <= kBuckets[i]) l.buckets[i]++;
  l.count++;
  l.sum += seconds;
}

std::string Metrics::render() const {
  std::string out;
  char line[256];
  out += "# HELP kelvo_requests_total Requests answered, by selector, reply code and HTTP status.\n";
  out += "# TYPE kelvo_requests_total counter\n";
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [selector, by_code] : requests_) {
    for (const auto& [key, n] : by_code) {
      std::snprintf(line, sizeof line, "kelvo_requests_total{req=\"%s\",c=\"%d\",status=\"%d\"} %llu\n",
                    selector.c_str(), key.first, key.second, static_cast<unsigned long long>(n));
      out += line;
    }
  }
  out += "# HELP kelvo_request_seconds Time to answer a request, by selector.\n";
  out += "# TYPE kelvo_request_seconds histogram\n";
  for (const auto& [selector, l] : latency_) {
    for (size_t i = 0; i < kBuckets.size(); ++i) {
      std::snprintf(line, sizeof line, "kelvo_request_seconds_bucket{req=\"%s\",le=\"%g\"} %llu\n", selector.c_str(),
                    kBuckets[i], static_cast<unsigned long long>(l.buckets[i]));
      out += line;
    }
    // The +Inf bucket must equal the total count, so it is printed from count and also covers
    // requests slower than the last bound.
    std::snprintf(line, sizeof line, "kelvo_request_seconds_bucket{req=\"%s\",le=\"+Inf\"} %llu\n", selector.c_str(),
                  static_cast<unsigned long long>(l.count));
    out += line;
    std::snprintf(line, sizeof line, "kelvo_request_seconds_sum{req=\"%s\"} %.6f\n", selector.c_str(), l.sum);
    out += line;
    std::snprintf(line, sizeof line, "kelvo_request_seconds_count{req=\"%s\"} %llu\n", selector.c_str(),
                  static_cast<unsigned long long>(l.count));
    out += line;
  }
  out += "# HELP kelvo_requests_in_flight Requests being answered now.\n# TYPE kelvo_requests_in_flight gauge\n";
  out += "kelvo_requests_in_flight " + std::to_string(in_flight_.load()) + "\n";
  out += "# HELP kelvo_rollovers_total Rollover runs, by outcome.\n# TYPE kelvo_rollovers_total counter\n";
  out += "kelvo_rollovers_total{outcome=\"ok\"} " + std::to_string(rollovers_.load()) + "\n";
  out += "kelvo_rollovers_total{outcome=\"failed\"} " + std::to_string(rollover_failures_.load()) + "\n";
  return out;
}

}  // namespace kelvo::service
