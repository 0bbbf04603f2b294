#include "service/replicas.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "engine/core/log.h"
#include "service/monitor.h"

namespace kelvo::service {

struct ReadReplicas::Replica {
  explicit Replica(std::string u) : url(std::move(u)), check(url) {}
  const std::string url;
  BoundedPg check;
  std::unique_ptr<ConnectionPool> pool;  // opened once the standby is first found fit
  std::atomic<bool> fit{false};
  std::atomic<int64_t> lag_ms{-1};
  std::atomic<uint64_t> reads{0}, failures{0};
  std::string last_word;  // why it is left out, as last logged
};

ReadReplicas::ReadReplicas(Options options)
    : options_(std::move(options)), primary_(std::make_unique<BoundedPg>(options_.primary)) {
  for (const std::string& url : options_.urls) replicas_.push_back(std::make_unique<Replica>(url));
}

ReadReplicas::~ReadReplicas() { stop(); }

void ReadReplicas::start() {
  check();
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
}

void ReadReplicas::stop() {
  {
    std::lock_guard<std::mutex> l(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ReadReplicas::checkNow() { check(); }

void ReadReplicas::loop() {
  std::unique_lock<std::mutex> l(mutex_);
  while (!stopping_) {
    cv_.wait_for(l, std::chrono::seconds(1));
    if (stopping_) break;
    l.unlock();
    check();
    l.lock();
  }
}

void ReadReplicas::check() {
  std::lock_guard<std::mutex> one(check_mutex_);
  const int64_t bound_ms = std::max<int64_t>(static_cast<int64_t>(options_.timeout_s * 1000) - 100, 200);
  // Whatever committed before `t` has a WAL position no later than the one read after it.
  const int64_t t = SteadyMillis();
  if (auto row = primary_->query("SELECT pg_current_wal_lsn() - '0/0'::pg_lsn", t + bound_ms)) {
    samples_.emplace_back(t, std::strtoull((*row)[0].c_str(), nullptr, 10));
    // A minute of samples: a standby further behind is "behind every sample".
    while (!samples_.empty() && (samples_.front().first < t - 60000 || samples_.size() > 2000))
      samples_.erase(samples_.begin());
  }
  for (size_t i = 0; i < replicas_.size(); ++i) {
    Replica& r = *replicas_[i];
    auto row = r.check.query("SELECT pg_is_in_recovery(), pg_last_wal_replay_lsn() - '0/0'::pg_lsn",
                             SteadyMillis() + bound_ms);
    const int64_t at = SteadyMillis();
    int64_t lag = -1;
    std::string why;
    if (!row || row->size() != 2) {
      why = "not answering";
    } else if ((*row)[0] != "t") {
      why = "not a standby (it is not in recovery)";
    } else if (!(*row)[1].empty()) {
      const uint64_t replayed = std::strtoull((*row)[1].c_str(), nullptr, 10);
      for (auto s = samples_.rbegin(); s != samples_.rend(); ++s)
        if (s->second <= replayed) {
          lag = at - s->first;
          break;
        }
      if (lag < 0 || lag > options_.max_lag_ms) why = "behind the primary by more than the bound";
    } else {
      why = "has replayed nothing yet";
    }
    if (why.empty() && !r.pool) {
      try {
        const std::string url = r.url;
        r.pool = std::make_unique<ConnectionPool>([url] { return OpenPostgres(url); }, options_.connections);
      } catch (const std::exception& e) {
        why = std::string("cannot open its pool: ") + e.what();
      }
    }
    r.lag_ms = lag;
    const bool fit = why.empty();
    if (fit != r.fit.load() || (!fit && why != r.last_word)) {
      if (fit) {
        KLOG_INFO("replica %zu: reading from it (%lld ms behind the primary)", i, static_cast<long long>(lag));
      } else {
        KLOG_WARN("replica %zu: left out, %s%s", i, why.c_str(),
                  lag >= 0 ? (" (" + std::to_string(lag) + " ms)").c_str() : "");
      }
    }
    r.last_word = why;
    r.fit = fit;
  }
}

std::optional<ReadReplicas::Lease> ReadReplicas::acquire() {
  const size_t n = replicas_.size();
  const size_t first = next_++;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (first + k) % n;
    Replica& r = *replicas_[i];
    // The pool is set before `fit` turns true, and never replaced.
    if (!r.fit.load()) continue;
    try {
      return Lease{i, r.pool->acquire()};
    } catch (const SqlError& e) {
      failed(i, e.what());
    }
  }
  return std::nullopt;
}

void ReadReplicas::served(size_t index) { replicas_[index]->reads++; }

void ReadReplicas::failed(size_t index, const std::string& why) {
  Replica& r = *replicas_[index];
  r.failures++;
  if (r.fit.exchange(false)) KLOG_WARN("replica %zu: left out until it answers a check: %s", index, why.c_str());
}

std::vector<ReadReplicas::State> ReadReplicas::states() {
  std::vector<State> out;
  for (const auto& r : replicas_) {
    State s;
    s.fit = r->fit.load();
    const int64_t lag = r->lag_ms.load();
    s.lag_s = lag < 0 ? -1 : lag / 1000.0;
    s.reads = r->reads.load();
    s.failures = r->failures.load();
    if (s.fit) s.pool = r->pool->stats();
    out.push_back(s);
  }
  return out;
}

void RecentWriters::note(const std::string& key) {
  const int64_t now = SteadyMillis();
  std::lock_guard<std::mutex> l(mutex_);
  const int64_t keep = keep_ms_.load();
  until_[key] = now + keep;
  if (now >= next_sweep_ms_) {
    std::erase_if(until_, [now](const auto& kv) { return kv.second <= now; });
    next_sweep_ms_ = now + keep;
  }
}

bool RecentWriters::recent(const std::string& key) {
  const int64_t now = SteadyMillis();
  std::lock_guard<std::mutex> l(mutex_);
  auto it = until_.find(key);
  return it != until_.end() && it->second > now;
}

}  // namespace kelvo::service
