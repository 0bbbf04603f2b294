#include "service/calendar.h"

#include <chrono>

namespace kelvo::service {
namespace {

// FloorDiv(-1, 10): plain division gives 0, remainder -1, so q drops to -1.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

int64_t SystemClock::nowSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t SystemClock::nowMillis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Calendar::Calendar(const ServiceSettings& s)
    : race_origin_s_(s.race_origin_s),
      race_len_s_(s.race_period_s),
      season_origin_s_(s.season_origin_s),
      season_len_s_(s.season_s),
      circuits_(s.circuits) {}

int64_t Calendar::raceIndex(int64_t t_s) const { return FloorDiv(t_s - race_origin_s_, race_len_s_); }

int64_t Calendar::seasonIndex(int64_t t_s) const { return FloorDiv(t_s - season_origin_s_, season_len_s_); }

int32_t Calendar::circuitOf(int64_t race_index) const {
  int64_t n = static_cast<int64_t>(circuits_.size());
  // With 3 circuits, index -1 leaves -1 and becomes 2, the last one.
  int64_t k = race_index % n;
  if (k < 0) k += n;
  return circuits_[static_cast<size_t>(k)];
}

}  // namespace kelvo::service
