#include "base/time_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "support/scoped_time_zone.h"

namespace base {
namespace {

using support::ScopedTimeZone;

Time Utc(int64_t y, int mo, int d, int h, int mi, int s, int64_t ns = 0) {
  return Time::Date(y, mo, d, h, mi, s, ns, Zone::kUTC);
}

TEST(ParseDurationTest, ReadsDurationsAndTimesOfDay) {
  struct Case {
    const char* text;
    Duration want;
  };
  const Case cases[] = {
      {"90s", 90 * kSecond},
      {"1h30m", kHour + 30 * kMinute},
      {"1.5s", 1500 * kMillisecond},
      {"300ms", 300 * kMillisecond},
      {"-1.5h", -90 * kMinute},
      {"+5m", 5 * kMinute},
      {"1us", kMicrosecond},
      {"1\u00b5s", kMicrosecond},
      {"1\u03bcs", kMicrosecond},
      {"7ns", 7},
      {".5s", 500 * kMillisecond},
      {"1.s", kSecond},
      {"0", 0},
      {"23:59", 23 * kHour + 59 * kMinute},
      {"08:30", 8 * kHour + 30 * kMinute},
      {"8:30:15", 0},  // 7 characters: no time-of-day form
      {"08:30:15", 8 * kHour + 30 * kMinute + 15 * kSecond},
      {"0730", 7 * kHour + 30 * kMinute},
      {"12", 12 * kHour},
      {"99:00", 0},
      {"24", 0},
      {"23:60", 0},
      {"8:30", 0},  // 4 characters read as hour and two-digit minute without a colon
      {"abc", 0},
      {"", 0},
      {"5", 0},
      {"1x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDuration(c.text), c.want);
  }
}

TEST(ParseDurationTest, StrictSyntaxReportsErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "time: invalid duration \"\""},
      {"-", "time: invalid duration \"-\""},
      {"1", "time: missing unit in duration \"1\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {".s", "time: invalid duration \".s\""},
      {"s", "time: invalid duration \"s\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Duration> r = ParseDurationText(c.text);
    EXPECT_EQ(r.err.Message(), c.error);
  }
  const Result<Duration> min = ParseDurationText("-9223372036854775808ns");
  EXPECT_FALSE(min.err);
  EXPECT_EQ(min.value, INT64_MIN);
  EXPECT_EQ(ParseDurationText("1.0000000001s").value, kSecond);  // past ns is cut
}

TEST(FormatDurationTest, WritesTheShortestUnitsAndRoundTrips) {
  struct Case {
    Duration d;
    const char* want;
  };
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {1100, "1.1\u00b5s"},
      {2200 * kMicrosecond, "2.2ms"},
      {1500 * kMillisecond, "1.5s"},
      {90 * kSecond, "1m30s"},
      {kHour + 30 * kMinute, "1h30m0s"},
      {-1500 * kMillisecond, "-1.5s"},
      {INT64_MIN, "-2562047h47m16.854775808s"},
      {INT64_MAX, "2562047h47m16.854775807s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatDuration(c.d), c.want);
    const Result<Duration> back = ParseDurationText(c.want);
    EXPECT_FALSE(back.err);
    EXPECT_EQ(back.value, c.d);
  }
}

TEST(DateTimeString3Test, PrintsMillisecondsCutAndTrimmed) {
  struct Case {
    Time t;
    const char* want;
  };
  const Case cases[] = {
      {Time(), ""},
      {Utc(2024, 3, 5, 6, 7, 8), "2024-03-05 06:07:08"},
      {Utc(2024, 3, 5, 6, 7, 8, 5 * kMillisecond), "2024-03-05 06:07:08.005"},
      {Utc(2024, 3, 5, 6, 7, 8, 120 * kMillisecond), "2024-03-05 06:07:08.12"},
      {Utc(2024, 3, 5, 6, 7, 8, 100 * kMillisecond), "2024-03-05 06:07:08.1"},
      {Utc(2024, 3, 5, 6, 7, 8, 999999999), "2024-03-05 06:07:08.999"},  // cut, not rounded
      {Utc(2024, 3, 5, 6, 7, 8, 500), "2024-03-05 06:07:08"},            // below a millisecond
      {Utc(1, 1, 1, 0, 0, 0, 1), "0001-01-01 00:00:00"},
      {Utc(1980, 1, 6, 0, 0, 0), "1980-01-06 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(DateTimeString3(c.t), c.want);
  }
}

TEST(DateTimeString3Test, UsesTheTimesOwnZoneAndAppends) {
  ScopedTimeZone tz("Asia/Shanghai");
  const Time t = Utc(2024, 3, 5, 20, 7, 8, 250 * kMillisecond);
  EXPECT_EQ(DateTimeString3(t), "2024-03-05 20:07:08.25");
  EXPECT_EQ(DateTimeString3(t.Local()), "2024-03-06 04:07:08.25");
  std::string out = "[";
  AppendDateTimeString3(out, t);
  out += "]";
  EXPECT_EQ(out, "[2024-03-05 20:07:08.25]");
}

TEST(NowStringTest, IsTheLocalTimeInNineteenCharacters) {
  ScopedTimeZone tz("Asia/Shanghai");
  const Time before = Time::Now();
  const std::string s = NowString();
  const Time after = Time::Now();
  ASSERT_TRUE(std::regex_match(s, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << s;
  // Read back as local time it lies between the two readings (to the second).
  const Time parsed = TryStrToTime(s, Zone::kLocal, Time());
  EXPECT_FALSE(parsed.Before(Time::FromUnix(before.UnixSeconds(), 0)));
  EXPECT_FALSE(parsed.After(after));
  std::string out = "x";
  AppendNowString(out);
  EXPECT_EQ(out.size(), 20u);
}

TEST(TryStrToTimeTest, AcceptsTheElevenFormsInOrder) {
  const Time def = Utc(1999, 9, 9, 9, 9, 9);
  struct Case {
    const char* text;
    Time want;
  };
  const Case cases[] = {
      {"2024-03-05 06:07:08", Utc(2024, 3, 5, 6, 7, 8)},
      {"2024-03-05 06:07:08.5", Utc(2024, 3, 5, 6, 7, 8, 500 * kMillisecond)},
      {"2024-03-05 06:07:08,25", Utc(2024, 3, 5, 6, 7, 8, 250 * kMillisecond)},
      {"2024-03-05 06:07:08.123456789", Utc(2024, 3, 5, 6, 7, 8, 123456789)},
      {"2024-03-05 06:07:08.1234567899", Utc(2024, 3, 5, 6, 7, 8, 123456789)},
      {"2024-03-05 6:07:08", Utc(2024, 3, 5, 6, 7, 8)},
      {"2024/03/05 06:07:08", Utc(2024, 3, 5, 6, 7, 8)},
      {"2024/03/05 06:07:08.75", Utc(2024, 3, 5, 6, 7, 8, 750 * kMillisecond)},
      {"2024-03-05/06:07:08", Utc(2024, 3, 5, 6, 7, 8)},
      {"2024-03-05T06:07:08Z", Utc(2024, 3, 5, 6, 7, 8)},
      {"2024-03-05T06:07:08.5Z", Utc(2024, 3, 5, 6, 7, 8, 500 * kMillisecond)},
      {"20240305060708", Utc(2024, 3, 5, 6, 7, 8)},
      {"2024/03/05", Utc(2024, 3, 5, 0, 0, 0)},
      {"2024-03-05", Utc(2024, 3, 5, 0, 0, 0)},
      {"20240305", Utc(2024, 3, 5, 0, 0, 0)},
      {"06:07:08", Utc(0, 1, 1, 6, 7, 8)},
      {"6:07:08.5", Utc(0, 1, 1, 6, 7, 8, 500 * kMillisecond)},
      {"06:07", Utc(0, 1, 1, 6, 7, 0)},
      {"2024-02-29 23:59:59", Utc(2024, 2, 29, 23, 59, 59)},
      {"0000-01-01", Utc(0, 1, 1, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Time got = TryStrToTime(c.text, Zone::kUTC, def);
    EXPECT_EQ(got, c.want) << got.String();
  }
}

TEST(TryStrToTimeTest, FallsBackToTheDefault) {
  const Time def = Utc(1999, 9, 9, 9, 9, 9);
  const char* texts[] = {
      "",
      "2024-02-30",  // no such day
      "2023-02-29",  // not a leap year
      "2024-00-05",  // month out of range
      "2024-13-05",
      "2024-03-00",           // day out of range
      "2024-3-05",            // one-digit month
      "2024-03-5",            // one-digit day
      "24-03-05",             // two-digit year
      "2024-03-05 24:00:00",  // hour out of range
      "2024-03-05 06:60:00",
      "2024-03-05 06:07:60",
      "2024-03-05 06:7:08",  // one-digit minute
      "2024-03-05 06:07",    // no form without seconds after a date
      "2024-03-05 06:07:08.",
      "2024-03-05 06:07:08Z",
      "2024-03-05 06:07:08 ",
      " 2024-03-05",
      "2024.03.05",
      "202403050607",
      "2024030506070",
      "060708",
      "25:00",
      "6:7",
      "now",
  };
  for (const char* t : texts) {
    SCOPED_TRACE(testing::Message() << '"' << t << '"');
    EXPECT_EQ(TryStrToTime(t, Zone::kUTC, def), def);
  }
}

TEST(TryStrToTimeTest, ReadsTheTextInTheGivenZoneEvenWithTheLetterZ) {
  ScopedTimeZone tz("Asia/Shanghai");
  const Time want = Time::Date(2024, 3, 5, 6, 7, 8, 0, Zone::kLocal);
  for (const char* text : {"2024-03-05 06:07:08", "2024-03-05T06:07:08Z"}) {
    SCOPED_TRACE(text);
    const Time got = TryStrToTime(text, Zone::kLocal, Time());
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.zone(), Zone::kLocal);
    EXPECT_EQ(got.UTC().Civil().hour, 22);  // 06:07 in UTC+8 is 22:07 the day before
  }
}

TEST(StrToTimeDefTest, ParsesWithTheGivenLayout) {
  const Time def = Utc(1999, 9, 9, 9, 9, 9);
  struct Case {
    const char* text;
    const char* layout;
    Time want;
  };
  const Case cases[] = {
      {"", "2006-01-02", def},
      {"2024-03-05", "2006-01-02", Utc(2024, 3, 5, 0, 0, 0)},
      {"05.03.2024 6:07", "02.01.2006 15:04", Utc(2024, 3, 5, 6, 7, 0)},
      {"2024-03-05 06:07:08.123", "2006-01-02 15:04:05.000", Utc(2024, 3, 5, 6, 7, 8, 123000000)},
      {"2024-03-05 06:07:08.12", "2006-01-02 15:04:05.000", def},  // exactly three digits
      {"2024-03-05 06:07:08,123", "2006-01-02 15:04:05.000", Utc(2024, 3, 5, 6, 7, 8, 123000000)},
      {"2024-03-05 06:07:08", "2006-01-02 15:04:05.999", Utc(2024, 3, 5, 6, 7, 8)},
      {"2024-03-05   06:07:08", "2006-01-02 15:04:05", Utc(2024, 3, 5, 6, 7, 8)},
      {"2024-03-05", "2006/01/02", def},
      {"2024-03-05x", "2006-01-02", def},
      {"12:30", "15:04", Utc(0, 1, 1, 12, 30, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " / " << c.layout);
    EXPECT_EQ(StrToTimeDef(c.text, c.layout, Zone::kUTC, def), c.want);
  }
}

}  // namespace
}  // namespace base
