// Counters and latency histograms of the service, rendered as Prometheus text.
// Per-node figures only; they carry no request state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace kelvo::service {

// The label of a request's selector: its name in the protocol table, or "unknown".
std::string MetricsLabel(std::string_view selector);

// A latency histogram with the service's buckets (seconds); not locked (its owner locks it).
struct LatencyHistogram {
  static constexpr std::array<double, 12> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                      0.05,   0.1,   0.25,   0.5,   1.0,  2.5};
  std::array<uint64_t, kBuckets.size()> buckets{};
  uint64_t count = 0;
  double sum = 0;
  void add(double seconds);
  // The series `name`_bucket/_sum/_count, with `labels` ("a=\"b\"" or empty) on each.
  std::string render(const std::string& name, const std::string& labels) const;
};

class Metrics {
 public:
  // Every selector of the protocol table starts with its series at zero.
  Metrics();
  // One answered request: `selector` of the protocol (or a path), reply code c, and HTTP status.
  void countRequest(const std::string& selector, int code, int http_status, double seconds);
  void inFlight(int delta) { in_flight_ += delta; }
  void countRollover(bool ok) { (ok ? rollovers_ : rollover_failures_)++; }
  std::string render() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::pair<int, int>, uint64_t>> requests_;  // selector -> (c, http) -> n
  std::map<std::string, LatencyHistogram> latency_;
  std::atomic<int64_t> in_flight_{0};
  std::atomic<uint64_t> rollovers_{0};
  std::atomic<uint64_t> rollover_failures_{0};
};

}  // namespace kelvo::service
