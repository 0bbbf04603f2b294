// Refused requests, counted by reason (metrics) and logged as periodic summaries per reason
// and address instead of one line each: a client guessing tokens thousands of times a
// second costs a few lines a minute, and the operator still sees who and why.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kelvo::service {

class RefusalLog {
 public:
  // One refusal of `reason` (a short label) to `address`.
  void record(const std::string& reason, const std::string& address);
  // Logs what was refused since the last call, one line per reason with its busiest
  // addresses, and starts over. Returns the number of lines written.
  int flush();
  // Refusals by reason since start-up.
  std::map<std::string, uint64_t> totals() const;

 private:
  static constexpr size_t kAddressesPerReason = 1000;  // beyond: counted as "others"
  struct Window {
    uint64_t count = 0;
    uint64_t others = 0;
    std::unordered_map<std::string, uint64_t> by_address;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Window> window_;
  std::map<std::string, uint64_t> totals_;
};

}  // namespace kelvo::service
