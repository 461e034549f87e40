#include "base/time.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace base {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The C library knows the local zone; a year outside its range gets the nearest one it
// can answer for, which only matters for times no recording has.
bool LocalTm(int64_t unix_seconds, std::tm* out) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  return localtime_r(&t, out) != nullptr;
}

int LocalOffsetAt(int64_t unix_seconds) {
  std::tm tm{};
  if (!LocalTm(unix_seconds, &tm)) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

}  // namespace

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

// Howard Hinnant's days_from_civil.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = (m + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* year, int* month, int* day) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (m <= 2);
  *month = m;
  *day = d;
}

Time Time::Now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return FromUnix(0, ns, Zone::kLocal);
}

Time Time::FromUnix(int64_t seconds, int64_t nanoseconds, Zone zone) {
  seconds += FloorDiv(nanoseconds, kSecond);
  nanoseconds -= FloorDiv(nanoseconds, kSecond) * kSecond;
  return Time(seconds, static_cast<int32_t>(nanoseconds), zone);
}

Time Time::Date(int64_t year, int month, int day, int hour, int minute, int second,
                int64_t nanosecond, Zone zone) {
  // Normalise month into 1..12 first; everything below it folds into seconds.
  int64_t m0 = static_cast<int64_t>(month) - 1;
  year += FloorDiv(m0, 12);
  m0 -= FloorDiv(m0, 12) * 12;
  const int64_t days = DaysFromCivil(year, static_cast<int>(m0) + 1, 1) + (day - 1);
  int64_t unix = days * kSecondsPerDay + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
  unix += FloorDiv(nanosecond, kSecond);
  const int64_t ns = nanosecond - FloorDiv(nanosecond, kSecond) * kSecond;
  if (zone == Zone::kLocal) {
    // The wall clock reading is `unix` in local time; find the offset in force then.
    const int guess = LocalOffsetAt(unix);
    int offset = LocalOffsetAt(unix - guess);
    if (offset != guess) offset = LocalOffsetAt(unix - offset);
    unix -= offset;
  }
  return Time(unix, static_cast<int32_t>(ns), zone);
}

Time Time::Add(Duration d) const {
  int64_t sec = sec_ + d / kSecond;
  int64_t nsec = nsec_ + d % kSecond;
  if (nsec >= kSecond) {
    ++sec;
    nsec -= kSecond;
  } else if (nsec < 0) {
    --sec;
    nsec += kSecond;
  }
  return Time(sec, static_cast<int32_t>(nsec), zone_);
}

Duration Time::Sub(Time u) const {
  int64_t secs = 0;
  int64_t ns = 0;
  const int64_t frac = int64_t{nsec_} - u.nsec_;
  if (__builtin_sub_overflow(sec_, u.sec_, &secs) || __builtin_mul_overflow(secs, kSecond, &ns) ||
      __builtin_add_overflow(ns, frac, &ns)) {
    return Before(u) ? INT64_MIN : INT64_MAX;
  }
  return ns;
}

int Time::ZoneOffsetSeconds() const {
  return zone_ == Zone::kUTC ? 0 : LocalOffsetAt(sec_);
}

std::string Time::ZoneAbbrev() const {
  if (zone_ == Zone::kUTC) return "UTC";
  std::tm tm{};
  if (LocalTm(sec_, &tm) && tm.tm_zone != nullptr && tm.tm_zone[0] != '\0') {
    return tm.tm_zone;
  }
  const int off = ZoneOffsetSeconds();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d%02d", off < 0 ? '-' : '+', std::abs(off) / 3600,
                std::abs(off) / 60 % 60);
  return buf;
}

CivilTime Time::Civil() const {
  const int64_t local = sec_ + ZoneOffsetSeconds();
  const int64_t days = FloorDiv(local, kSecondsPerDay);
  const int64_t secs = local - days * kSecondsPerDay;
  CivilTime c;
  CivilFromDays(days, &c.year, &c.month, &c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  c.nanosecond = nsec_;
  // 1970-01-01 was a Thursday.
  c.weekday = static_cast<int>(((days % 7) + 11) % 7);
  return c;
}

std::string Time::String() const {
  const CivilTime c = Civil();
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d",
                        static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute,
                        c.second);
  std::string out(buf, static_cast<size_t>(n));
  if (c.nanosecond != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", c.nanosecond);
    std::string frac(buf);
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  const int off = ZoneOffsetSeconds();
  std::snprintf(buf, sizeof buf, " %c%02d%02d ", off < 0 ? '-' : '+', std::abs(off) / 3600,
                std::abs(off) / 60 % 60);
  out += buf;
  out += ZoneAbbrev();
  return out;
}

}  // namespace base
