#include "base/time.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/scoped_time_zone.h"

namespace base {
namespace {

TEST(TimeTest, ZeroValueIsYearOneAndUnset) {
  Time t;
  EXPECT_TRUE(t.IsZero());
  const CivilTime c = t.Civil();
  EXPECT_EQ(c.year, 1);
  EXPECT_EQ(c.month, 1);
  EXPECT_EQ(c.day, 1);
  EXPECT_FALSE(Time::Date(1, 1, 1, 0, 0, 0, 1, Zone::kUTC).IsZero());
  EXPECT_TRUE(Time::Date(1, 1, 1, 0, 0, 0, 0, Zone::kUTC).IsZero());
}

TEST(TimeTest, DateRoundTripsThroughCivilFields) {
  const Time t = Time::Date(2022, 11, 12, 23, 59, 59, 123456789, Zone::kUTC);
  const CivilTime c = t.Civil();
  EXPECT_EQ(c.year, 2022);
  EXPECT_EQ(c.month, 11);
  EXPECT_EQ(c.day, 12);
  EXPECT_EQ(c.hour, 23);
  EXPECT_EQ(c.minute, 59);
  EXPECT_EQ(c.second, 59);
  EXPECT_EQ(c.nanosecond, 123456789);
  EXPECT_EQ(c.weekday, 6);  // a Saturday
  EXPECT_EQ(Time::Date(1980, 1, 6, 0, 0, 0, 0, Zone::kUTC).UnixSeconds(), 315964800);
}

TEST(TimeTest, DateNormalisesOverflowingFields) {
  EXPECT_TRUE(Time::Date(2023, 13, 1, 0, 0, 0, 0, Zone::kUTC)
                  .Equal(Time::Date(2024, 1, 1, 0, 0, 0, 0, Zone::kUTC)));
  EXPECT_TRUE(Time::Date(2024, 3, 0, 0, 0, 0, 0, Zone::kUTC)
                  .Equal(Time::Date(2024, 2, 29, 0, 0, 0, 0, Zone::kUTC)));
  EXPECT_TRUE(Time::Date(2024, 1, 1, 0, 0, 0, -1, Zone::kUTC)
                  .Equal(Time::Date(2023, 12, 31, 23, 59, 59, 999999999, Zone::kUTC)));
}

TEST(TimeTest, AddAndSubAreExactToTheNanosecond) {
  const Time a = Time::Date(2024, 3, 5, 0, 0, 0, 999999999, Zone::kUTC);
  const Time b = a.Add(kSecond + 2);
  EXPECT_EQ(b.Sub(a), kSecond + 2);
  EXPECT_EQ(b.Nanosecond(), 1);
  EXPECT_EQ(a.Add(-kSecond).Sub(a), -kSecond);
  // The span from year 1 to now does not fit a Duration: it saturates.
  EXPECT_EQ(Time::Now().Sub(Time()), INT64_MAX);
}

TEST(TimeTest, LocalZoneUsesTheHostZone) {
  const support::ScopedTimeZone tz("Asia/Shanghai");
  const Time t = Time::Date(2024, 3, 5, 17, 5, 9, 0, Zone::kLocal);
  EXPECT_EQ(t.UTC().Civil().hour, 9);
  EXPECT_EQ(t.ZoneAbbrev(), "CST");
  EXPECT_EQ(t.ZoneOffsetSeconds(), 8 * 3600);
  EXPECT_EQ(t.String(), "2024-03-05 17:05:09 +0800 CST");
}

}  // namespace
}  // namespace base
