// Time for the service: an injectable clock, and the calendar of race periods and seasons
// built on it. Period k covers [origin + k * length, origin + (k + 1) * length) in Unix
// seconds; a race period belongs to the season holding its last second.
#pragma once

#include <atomic>
#include <cstdint>

#include "service/settings.h"

namespace kelvo::service {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nowSeconds() const = 0;  // Unix time
  virtual int64_t nowMillis() const { return nowSeconds() * 1000; }
};

class SystemClock final : public Clock {
 public:
  int64_t nowSeconds() const override;
  int64_t nowMillis() const override;
};

// Another clock moved by a measured offset: the node's clock set to the database's, which
// every node of a cluster shares (see Service: the offset is measured continuously).
class OffsetClock final : public Clock {
 public:
  explicit OffsetClock(const Clock& base) : base_(base) {}
  int64_t nowSeconds() const override {
    const int64_t ms = nowMillis();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  }
  int64_t nowMillis() const override { return base_.nowMillis() + offset_ms_.load(); }
  void setOffsetMillis(int64_t ms) { offset_ms_.store(ms); }
  int64_t offsetMillis() const { return offset_ms_.load(); }

 private:
  const Clock& base_;
  std::atomic<int64_t> offset_ms_{0};
};

// A clock that moves only when told (tests run periods and seasons forward with it).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t start_s) : now_s_(start_s) {}
  int64_t nowSeconds() const override { return now_s_.load(); }
  void set(int64_t now_s) { now_s_.store(now_s); }
  void advance(int64_t seconds) { now_s_.fetch_add(seconds); }

 private:
  std::atomic<int64_t> now_s_;
};

class Calendar {
 public:
  explicit Calendar(const ServiceSettings& settings);

  int64_t raceIndex(int64_t t_s) const;
  int64_t raceStart(int64_t index) const { return race_origin_s_ + index * race_len_s_; }
  int64_t raceEnd(int64_t index) const { return raceStart(index + 1); }
  int64_t seasonIndex(int64_t t_s) const;
  int64_t seasonStart(int64_t index) const { return season_origin_s_ + index * season_len_s_; }
  int64_t seasonEnd(int64_t index) const { return seasonStart(index + 1); }
  int64_t seasonOfRace(int64_t race_index) const { return seasonIndex(raceEnd(race_index) - 1); }
  // The circuit raced in a period: the rotation list, walked one step per period.
  int32_t circuitOf(int64_t race_index) const;

 private:
  int64_t race_origin_s_, race_len_s_, season_origin_s_, season_len_s_;
  std::vector<int32_t> circuits_;
};

}  // namespace kelvo::service
