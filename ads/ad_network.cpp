/*
 * Raises the reward event over a copy of its handlers and keeps the locked queue that carries
 * events to the main thread.
 */
#include "ads/ad_network.h"

#include <mutex>
#include <utility>

namespace ads {

void RewardedAd::RaiseReward(const Reward& reward) {
  std::vector<RewardHandler> handlers = OnUserEarnedReward;
  for (auto& h : handlers)
    if (h) h(*this, reward);
}

namespace {
std::mutex& QueueMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::function<void()>>& Queue() {
  static std::vector<std::function<void()>> q;
  return q;
}
}  // namespace

void PostToMainThread(std::function<void()> event) {
  std::lock_guard<std::mutex> lock(QueueMutex());
  Queue().push_back(std::move(event));
}

void RunMainThreadEvents() {
  std::vector<std::function<void()>> events;
  {
    std::lock_guard<std::mutex> lock(QueueMutex());
    events.swap(Queue());
  }
  // Runs outside the lock, so an event may post another, which waits for the next call.
  for (auto& e : events)
    if (e) e();
}

}  // namespace ads
