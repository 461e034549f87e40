#include "gnss/gnss_time.h"

#include <cmath>

#include "gnss/yobs_epoch.h"

namespace gnss {
namespace {

constexpr int64_t kDaySeconds = 86400;
constexpr double kHalfWeekMs = 302400000;
constexpr int64_t kWeekMs = 604800000;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

// Midnight UTC of the Sunday on or before `t`.
int64_t WeekStartUnixSeconds(base::Time t) {
  const int64_t days = FloorDiv(t.UnixSeconds(), kDaySeconds);
  const int64_t weekday = ((days + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
  return (days - weekday) * kDaySeconds;
}

base::Time PlusMs(int64_t unix_seconds, int64_t ms) {
  return base::Time::FromUnix(unix_seconds, 0).Add(ms * base::kMillisecond);
}

}  // namespace

double Time2GpsT(base::Time t) {
  const base::Duration d = t.Sub(GpsT0());
  const double s =
      static_cast<double>(d / base::kSecond) + static_cast<double>(d % base::kSecond) / 1e9;
  return s - std::trunc(s / kGpsWeekSeconds) * kGpsWeekSeconds;
}

base::Time TOW2Time(base::Time ref, uint64_t tow_ms) {
  if (ref.IsZero()) ref = base::Time::Now();
  ref = ref.UTC();
  const double r = Time2GpsT(ref) * 1000;
  const auto tow_d = static_cast<double>(tow_ms);
  auto tow = static_cast<int64_t>(tow_ms);
  if (r - kHalfWeekMs > tow_d) {
    tow += kWeekMs;
  } else if (tow_d > r + kHalfWeekMs) {
    tow -= kWeekMs;
  }
  return PlusMs(WeekStartUnixSeconds(ref), tow);
}

base::Time TOW2TimeEx(uint32_t week, uint32_t tow_ms) {
  const int64_t t = kGpsT0UnixSeconds + int64_t{week} * kGpsWeekSeconds;
  return PlusMs(FloorDiv(t, kDaySeconds) * kDaySeconds, tow_ms);
}

base::Time GnssYObsEpoch::GetGpsTime(base::Time ref) const {
  if (Week != 0) return TOW2TimeEx(Week, TOW);
  if (!ref.IsZero()) return TOW2Time(ref, TOW);
  return TOW2Time(base::Time::Now().UTC(), TOW);
}

}  // namespace gnss
