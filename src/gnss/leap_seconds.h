// GPS - UTC in whole seconds: the leap seconds added to UTC since GPS time began. GLONASS
// keeps UTC (plus three hours), so turning its epoch times into GPS time needs the count
// in force when the data was recorded.
//
//   int leap_s = gnss::GpsUtcLeapSeconds(ref);  // 15 for 2011-01-15, 18 since 2017
#pragma once

#include "base/time.h"

namespace gnss {

// The count since the last announced leap second (2017-01-01).
inline constexpr int kLeapSecondsNow = 18;

// The count in force at `t` (UTC). A time before GPS time began (1980-01-06), the zero
// time among them, gives today's count.
int GpsUtcLeapSeconds(base::Time t);

}  // namespace gnss
