// GPS time of week to full points in time and back. Results are GPS times written on the
// UTC calendar: no leap seconds are applied in either direction.
//
//   base::Time t = gnss::TOW2Time(base::Time::Date(2022, 11, 9, 0, 0, 0, 0, base::Zone::kUTC),
//                                 86400000);  // Monday 2022-11-07 00:00:00 UTC
#pragma once

#include <cstdint>

#include "base/time.h"

namespace gnss {

inline constexpr int64_t kGpsT0UnixSeconds = 315964800;  // 1980-01-06 00:00:00 UTC
inline constexpr int64_t kGpsWeekSeconds = 604800;

// Start of GPS time, in UTC.
inline base::Time GpsT0() {
  return base::Time::FromUnix(kGpsT0UnixSeconds, 0);
}

// Seconds since the start of the GPS week containing `t` (negative before GpsT0).
double Time2GpsT(base::Time t);

// The instant nearest to `ref` (the current time when zero) whose GPS time of week is
// `tow_ms`. A tie of exactly half a week stays in ref's week.
base::Time TOW2Time(base::Time ref, uint64_t tow_ms);

// GpsT0 + week weeks + tow_ms.
base::Time TOW2TimeEx(uint32_t week, uint32_t tow_ms);

}  // namespace gnss
