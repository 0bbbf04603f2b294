/*
 * Converts between tick counts, calendar dates, a packed 64-bit form and ISO text, and creates and
 * resizes the progress and account records. The clock and text conversions share one pair of
 * helpers that turn a civil date into a day number and back; the text parser runs both to reject
 * dates that do not exist. Negative table sizes are clamped to zero before they become vector
 * lengths. No state is shared, and the two parsers write their output only on success.
 */
#include "data/records.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kelvo {

namespace {

// Days from 0001-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so January and February belong to the year before and the leap day
  // falls last. 0001-01-01 becomes year 0, day-of-year 306, and the closing constants (-719468 +
  // 719162 = -306) bring it to day 0.
  y -= m <= 2;
  // Floor division: plain / rounds toward zero and would leave yoe negative for years below 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468 + 719162;  // 719162: days from 0001-01-01 to 1970-01-01
}

void CivilFromDays(int64_t days, int64_t& y, unsigned& m, unsigned& d) {
  int64_t z = days - 719162 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes out the leap days passed so far, so the last day of a leap year does not spill into the
  // next one: day 1460 gives (1460 - 1) / 365 = 3, not 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

constexpr int64_t kTicksPerDay = 864'000'000'000LL;

}  // namespace

DateTime DateTime::Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  int64_t sub = duration_cast<nanoseconds>(now.time_since_epoch()).count() % 1'000'000'000LL;
  if (sub < 0) sub += 1'000'000'000LL;
  int64_t days = DaysFromCivil(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday));
  int64_t ticks = days * kTicksPerDay +
                  (int64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * kTicksPerSecond + sub / 100;
  return DateTime{ticks, Kind::Local};
}

uint64_t DateTime::ToBinaryRaw() const {
  // The mask loses nothing for ticks in range, as kMaxTicks is below 2^62. Tick 1 of kind Local
  // (2) packs to 0x8000000000000001.
  return (uint64_t(ticks) & 0x3FFFFFFFFFFFFFFFull) | (uint64_t(kind) << 62);
}

bool DateTime::FromBinaryRaw(uint64_t raw, DateTime& out) {
  int64_t t = int64_t(raw & 0x3FFFFFFFFFFFFFFFull);
  if (t > kMaxTicks) return false;
  unsigned k = unsigned(raw >> 62);
  out.ticks = t;
  out.kind = k == 0 ? Kind::Unspecified : k == 1 ? Kind::Utc : Kind::Local;
  return true;
}

std::string DateTime::ToIsoString() const {
  int64_t days = ticks / kTicksPerDay;
  int64_t rest = ticks % kTicksPerDay;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  int64_t secs = rest / kTicksPerSecond;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%07lld", (long long)y, m, d,
                (long long)(secs / 3600), (long long)(secs / 60 % 60), (long long)(secs % 60),
                (long long)(rest % kTicksPerSecond));
  return buf;
}

bool DateTime::FromIsoString(const std::string& text, Kind kind, DateTime& out) {
  int y, mo, d, h, mi, s;
  char frac[16] = {0};
  int used = 0;
  // The result does not count %n, so 6 means a full match, and only then is used set to where a
  // fraction may begin.
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used);
  if (n != 6) return false;
  int64_t fracTicks = 0;
  const char* rest = text.c_str() + used;
  if (*rest == '.') {
    ++rest;
    int digits = 0;
    while (rest[digits] >= '0' && rest[digits] <= '9' && digits < 7) frac[digits] = rest[digits], ++digits;
    if (digits == 0) return false;
    rest += digits;
    // Pads on the right to seven digits, so ".5" becomes 5000000 ticks, half a second. An eighth
    // digit stays in rest and fails the end-of-text check.
    for (int i = 0; i < 7; ++i) fracTicks = fracTicks * 10 + (i < digits ? frac[i] - '0' : 0);
  }
  if (*rest != '\0') return false;
  // Must precede the casts to unsigned below. The year range also keeps the result within 0 and
  // kMaxTicks.
  if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
    return false;
  int64_t days = DaysFromCivil(y, unsigned(mo), unsigned(d));
  int64_t cy;
  unsigned cm, cd;
  CivilFromDays(days, cy, cm, cd);
  if (cy != y || int(cm) != mo || int(cd) != d) return false;  // 31 April and the like
  out.ticks = days * kTicksPerDay + (int64_t(h) * 3600 + mi * 60 + s) * kTicksPerSecond + fracTicks;
  out.kind = kind;
  return true;
}

PlayerData::PlayerData(int levels)
    : stars(size_t(std::max(levels, 0)), 0), times(size_t(std::max(levels, 0)), 0.0f), lastAdTime(DateTime::Now()) {}

void PlayerData::fix(int levels) {
  size_t n = size_t(std::max(levels, 0));
  stars.resize(n, 0);
  times.resize(n, 0.0f);
}

SafeData::SafeData(int cars) : ownedCars(size_t(std::max(cars, 0)), false), ownedColors(std::max(cars, 0), kColorsPerCar) {
  if (cars > 0) {
    ownedCars[0] = true;
    ownedColors.set(0, 0, true);
  }
}

void SafeData::fix(int cars) {
  cars = std::max(cars, 0);
  std::vector<bool> newCars(size_t(cars), false);
  ColorGrid newColors(cars, kColorsPerCar);
  for (int i = 0; i < cars && size_t(i) < ownedCars.size(); ++i) newCars[size_t(i)] = ownedCars[size_t(i)];
  // Copied cell by cell because a stored grid may have another column count, and resizing its
  // row-major cells in place would shift them. Columns the old grid lacks read as false.
  for (int i = 0; i < cars && i < ownedColors.cars; ++i)
    for (int c = 0; c < kColorsPerCar; ++c) newColors.set(i, c, ownedColors.get(i, c));
  ownedCars = std::move(newCars);
  ownedColors = std::move(newColors);
}

}  // namespace kelvo
