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

void LatencyHistogram::add(double seconds) {
  for (size_t i = 0; i < kBuckets.size(); ++i)
    if (seconds <= kBuckets[i]) buckets[i]++;
  count++;
  sum += seconds;
}

std::string LatencyHistogram::render(const std::string& name, const std::string& labels) const {
  std::string out;
  char line[256];
  const char* sep = labels.empty() ? "" : ",";
  for (size_t i = 0; i < kBuckets.size(); ++i) {
    std::snprintf(line, sizeof line, "%s_bucket{%s%sle=\"%g\"} %llu\n", name.c_str(), labels.c_str(), sep,
                  kBuckets[i], static_cast<unsigned long long>(buckets[i]));
    out += line;
  }
  std::snprintf(line, sizeof line, "%s_bucket{%s%sle=\"+Inf\"} %llu\n", name.c_str(), labels.c_str(), sep,
                static_cast<unsigned long long>(count));
  out += line;
  const std::string braces = labels.empty() ? "" : "{" + labels + "}";
  std::snprintf(line, sizeof line, "%s_sum%s %.6f\n%s_count%s %llu\n", name.c_str(), braces.c_str(), sum,
                name.c_str(), braces.c_str(), static_cast<unsigned long long>(count));
  out += line;
  return out;
}

Metrics::Metrics() {
  // operator[] inserts a zeroed Latency for the histogram; requests_ stays empty, since its reply
  // code and status are not known before a request is answered.
  for (const vx::SelectorInfo& info : vx::kSelectors) latency_[std::string(info.name)];
}

void Metrics::countRequest(const std::string& selector, int code, int http_status, double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_[selector][{code, http_status}]++;
  latency_[selector].add(seconds);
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
  for (const auto& [selector, l] : latency_) out += l.render("kelvo_request_seconds", "req=\"" + selector + "\"");
  out += "# HELP kelvo_requests_in_flight Requests being answered now.\n# TYPE kelvo_requests_in_flight gauge\n";
  out += "kelvo_requests_in_flight " + std::to_string(in_flight_.load()) + "\n";
  out += "# HELP kelvo_rollovers_total Rollover runs, by outcome.\n# TYPE kelvo_rollovers_total counter\n";
  out += "kelvo_rollovers_total{outcome=\"ok\"} " + std::to_string(rollovers_.load()) + "\n";
  out += "kelvo_rollovers_total{outcome=\"failed\"} " + std::to_string(rollover_failures_.load()) + "\n";
  return out;
}

}  // namespace kelvo::service
