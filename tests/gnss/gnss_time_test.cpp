#include "gnss/gnss_time.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gnss/yobs_epoch.h"

namespace gnss {
namespace {

using base::Time;
using base::Zone;

Time Utc(int y, int mo, int d, int h, int mi, int s, int64_t ns = 0) {
  return Time::Date(y, mo, d, h, mi, s, ns, Zone::kUTC);
}

TEST(GnssTimeTest, GpsT0IsTheSundayOfJanuary6th1980) {
  EXPECT_EQ(GpsT0(), Utc(1980, 1, 6, 0, 0, 0));
  EXPECT_EQ(GpsT0().Civil().weekday, 0);
}

TEST(GnssTimeTest, Time2GpsT) {
  struct Case {
    const char* name;
    Time t;
    double want;
  };
  const Case cases[] = {
      {"GpsT0", GpsT0(), 0},
      {"one week and 1.5 s later", GpsT0().Add(604800 * base::kSecond + 1500 * base::kMillisecond),
       1.5},
      {"Wednesday noon", Utc(2022, 11, 9, 12, 0, 0), 302400},
      {"Saturday last second", Utc(2022, 11, 12, 23, 59, 59, 500000000), 604799.5},
      {"a local-zone value is the same instant", Utc(2022, 11, 7, 0, 0, 1).Local(), 86401},
      {"before GpsT0 is negative", GpsT0().Add(-90 * base::kSecond), -90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(Time2GpsT(c.t), c.want);
  }
}

TEST(GnssTimeTest, TOW2TimeTakesTheWeekNearestTheReference) {
  struct Case {
    const char* name;
    Time ref;
    uint64_t tow_ms;
    Time want;
  };
  const Case cases[] = {
      {"Saturday reference, early tow: next week", Utc(2022, 11, 12, 23, 59, 59), 1000,
       Utc(2022, 11, 13, 0, 0, 1)},
      {"Sunday reference, late tow: previous week", Utc(2022, 11, 13, 0, 0, 5), 604795000,
       Utc(2022, 11, 12, 23, 59, 55)},
      {"exactly half a week stays", Utc(2022, 11, 9, 12, 0, 0), 0, Utc(2022, 11, 6, 0, 0, 0)},
      {"just over half a week moves", Utc(2022, 11, 9, 12, 0, 0, 1000000), 0,
       Utc(2022, 11, 13, 0, 0, 0)},
      {"half a week the other way stays", Utc(2022, 11, 9, 12, 0, 0), 604800000,
       Utc(2022, 11, 13, 0, 0, 0)},
      {"same day", Utc(2019, 4, 12, 1, 0, 0), 436761998, Utc(2019, 4, 12, 1, 19, 21, 998000000)},
      {"a local reference is used as its UTC instant", Utc(2022, 11, 12, 23, 59, 59).Local(), 1000,
       Utc(2022, 11, 13, 0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Time got = TOW2Time(c.ref, c.tow_ms);
    EXPECT_EQ(got, c.want) << got.String();
    EXPECT_EQ(got.zone(), Zone::kUTC);
  }
}

TEST(GnssTimeTest, TOW2TimeWithoutReferenceUsesTheClock) {
  const Time before = Time::Now();
  const auto tow = static_cast<uint64_t>(Time2GpsT(before) * 1000);
  const Time got = TOW2Time(Time(), tow);
  EXPECT_LE(std::abs(got.Sub(before)), 2 * base::kSecond) << got.String();
}

TEST(GnssTimeTest, TOW2TimeEx) {
  EXPECT_EQ(TOW2TimeEx(0, 0), GpsT0());
  EXPECT_EQ(TOW2TimeEx(2235, 0), Utc(2022, 11, 6, 0, 0, 0));
  EXPECT_EQ(TOW2TimeEx(2235, 86401500), Utc(2022, 11, 7, 0, 0, 1, 500000000));
  EXPECT_EQ(TOW2TimeEx(1, 604800000), Utc(1980, 1, 20, 0, 0, 0));
}

TEST(GnssTimeTest, GetGpsTimeOfAnEpoch) {
  GnssYObsEpoch e;
  e.TOW = 1000;
  EXPECT_EQ(e.GetGpsTime(Utc(2022, 11, 12, 23, 59, 59)), Utc(2022, 11, 13, 0, 0, 1));

  e.Week = 2235;  // the week wins over any reference
  EXPECT_EQ(e.GetGpsTime(Utc(2012, 1, 1, 0, 0, 0)), Utc(2022, 11, 6, 0, 0, 1));
  EXPECT_EQ(e.GetGpsTime(Time()), Utc(2022, 11, 6, 0, 0, 1));

  e.Week = 0;
  const Time now = Time::Now();
  e.TOW = static_cast<uint32_t>(Time2GpsT(now) * 1000);
  EXPECT_LE(std::abs(e.GetGpsTime(Time()).Sub(now)), 2 * base::kSecond);
}

}  // namespace
}  // namespace gnss
