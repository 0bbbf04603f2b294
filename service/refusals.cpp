#include "service/refusals.h"

#include <algorithm>
#include <vector>

#include "engine/core/log.h"

namespace kelvo::service {

void RefusalLog::record(const std::string& reason, const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  totals_[reason]++;
  Window& w = window_[reason];
  w.count++;
  auto it = w.by_address.find(address);
  if (it != w.by_address.end()) it->second++;
  else if (w.by_address.size() < kAddressesPerReason) w.by_address.emplace(address, 1);
  else w.others++;
}

int RefusalLog::flush() {
  std::map<std::string, Window> window;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    window.swap(window_);
  }
  int lines = 0;
  for (auto& [reason, w] : window) {
    std::vector<std::pair<std::string, uint64_t>> top(w.by_address.begin(), w.by_address.end());
    const size_t shown = std::min<size_t>(top.size(), 5);
    std::partial_sort(top.begin(), top.begin() + static_cast<long>(shown), top.end(),
                      [](const auto& a, const auto& b) { return a.second > b.second || (a.second == b.second && a.first < b.first); });
    std::string who;
    for (size_t i = 0; i < shown; ++i) who += (i ? ", " : "") + top[i].first + " " + std::to_string(top[i].second);
    const size_t rest = top.size() - shown + (w.others > 0 ? 1 : 0);
    KLOG_INFO("refused: %s %llu times from %zu addresses (%s%s)", reason.c_str(), static_cast<unsigned long long>(w.count),
              top.size() + (w.others > 0 ? 1 : 0), who.c_str(), rest > 0 ? ", ..." : "");
    ++lines;
  }
  return lines;
}

std::map<std::string, uint64_t> RefusalLog::totals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return totals_;
}

}  // namespace kelvo::service
