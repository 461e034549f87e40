#include "logging/format_log_record.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "base/time.h"
#include "support/scoped_time_zone.h"

namespace logging {
namespace {

LogRecord Record(base::Time created) {
  LogRecord rec;
  rec.Level = LevelInfo;
  rec.Created = created;
  rec.Source = "gnss/gnss::Decoder::Input:87";
  rec.Typestr = "Quorvex";
  rec.Msg = "epochs 3";
  return rec;
}

// 2024-03-05 17:05:09 in UTC, so the zone abbreviation is known.
const base::Time kMarch5 = base::Time::Date(2024, 3, 5, 17, 5, 9, 0, base::Zone::kUTC);

TEST(FormatLogRecordTest, ExpandsEveryTokenAndCopiesTheRest) {
  const LogRecord rec = Record(kMarch5);
  struct Case {
    const char* format;
    const char* want;
  };
  const Case cases[] = {
      {"%D", "2024-03-05"},
      {"%d", "24-03-05"},
      {"%E", "20240305"},
      {"%e", "20240305"},
      {"%T", "17:05:09 UTC"},
      {"%t", "17:05"},
      {"%L", "INFO"},
      {"%M", "epochs 3"},
      {"%P", "Quorvex"},
      {"%S", "gnss/gnss::Decoder::Input:87"},
      {"%s", "gnss::Decoder::Input:87"},
      {"x%M", "xepochs 3"},
      {"%Mx", "epochs 3x"},
      {"no tokens", "no tokens"},
      {"[%D %T] [%L] %M (%S)\r\n",
       "[2024-03-05 17:05:09 UTC] [INFO] epochs 3 (gnss/gnss::Decoder::Input:87)\r\n"},
      {"[%d %t] [%L] %M (%s)\r\n",
       "[24-03-05 17:05] [INFO] epochs 3 (gnss::Decoder::Input:87)\r\n"},
      {"log/%E-%P.log", "log/20240305-Quorvex.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatLogRecord(c.format, rec), c.want);
  }
}

TEST(FormatLogRecordTest, PercentSignsFollowTheSplittingRule) {
  const LogRecord rec = Record(kMarch5);
  struct Case {
    const char* format;
    const char* want;
  };
  const Case cases[] = {
      {"%%M", "epochs 3"},  // the empty piece between the signs writes nothing
      {"a%%b", "a"},        // 'b' is not a token and is swallowed
      {"a%xb", "ab"},      {"end%", "end"}, {"%", ""}, {"%%", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatLogRecord(c.format, rec), c.want);
  }
}

TEST(FormatLogRecordTest, ValuesAreNeverRescanned) {
  LogRecord rec = Record(kMarch5);
  rec.Msg = "100%M done";
  rec.Source = "a%Db:1";
  EXPECT_EQ(FormatLogRecord("%M|%S", rec), "100%M done|a%Db:1");
}

TEST(FormatLogRecordTest, EmptyFormatOrNoRecordGiveEmptyText) {
  const LogRecord rec = Record(kMarch5);
  EXPECT_EQ(FormatLogRecord("", rec), "");
  EXPECT_EQ(FormatLogRecord("%M", nullptr), "");
}

TEST(FormatLogRecordTest, SourceAfterItsLastSlash) {
  struct Case {
    const char* source;
    const char* want;
  };
  const Case cases[] = {
      {"main.main:12", "main.main:12"},
      {"a/b/c.F:1", "c.F:1"},
      {"ends/", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    LogRecord rec = Record(kMarch5);
    rec.Source = c.source;
    EXPECT_EQ(FormatLogRecord("%s", rec), c.want);
  }
}

TEST(FormatLogRecordTest, PrintsEveryLevelNameAndRejectsOthers) {
  const char* want[] = {"LV0", "LV1", "DEBG", "TRAC", "INFO", "WARN", "EROR", "LogLV7"};
  for (LogLevel level = 0; level <= 7; ++level) {
    SCOPED_TRACE(level);
    LogRecord rec = Record(kMarch5);
    rec.Level = level;
    EXPECT_EQ(FormatLogRecord("%L", rec), want[level]);
  }
  LogRecord bad = Record(kMarch5);
  bad.Level = 8;
  EXPECT_THROW(FormatLogRecord("%L", bad), base::FatalError);
  EXPECT_EQ(FormatLogRecord("%M", bad), "epochs 3") << "only %L needs a known level";
}

TEST(FmtDateTimeTest, PadsFieldsToTheirMinimumWidth) {
  struct Case {
    const char* name;
    base::Time t;
    const char* long_date;
    const char* short_date;
    const char* e_long_date;
    const char* e_short_date;
    const char* long_time;
    const char* short_time;
  };
  const Case cases[] = {
      {"afternoon", kMarch5, "2024-03-05", "24-03-05", "20240305", "20240305", "17:05:09 UTC",
       "17:05"},
      {"year 2005 pads modulo 100", base::Time::Date(2005, 1, 2, 3, 4, 5, 0, base::Zone::kUTC),
       "2005-01-02", "05-01-02", "20050102", "20050102", "03:04:05 UTC", "03:04"},
      {"short year pads to four", base::Time::Date(33, 12, 31, 0, 0, 0, 0, base::Zone::kUTC),
       "0033-12-31", "33-12-31", "00331231", "331231", "00:00:00 UTC", "00:00"},
      {"five-digit year prints whole",
       base::Time::Date(12345, 6, 7, 23, 59, 59, 0, base::Zone::kUTC), "12345-06-07", "45-06-07",
       "123450607", "123450607", "23:59:59 UTC", "23:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FmtLongDate(c.t), c.long_date);
    EXPECT_EQ(FmtShortDate(c.t), c.short_date);
    EXPECT_EQ(FmtELongDate(c.t), c.e_long_date);
    EXPECT_EQ(FmtEShortDate(c.t), c.e_short_date);
    EXPECT_EQ(FmtLongTime(c.t), c.long_time);
    EXPECT_EQ(FmtShortTime(c.t), c.short_time);
  }
}

TEST(FmtDateTimeTest, LocalTimesUseTheLocalFieldsAndZone) {
  // 8 hours east of UTC the instant falls on the next day: every field must be local.
  const support::ScopedTimeZone tz("Asia/Shanghai");
  const base::Time t = base::Time::Date(2024, 3, 5, 20, 5, 9, 0, base::Zone::kUTC).Local();
  EXPECT_EQ(FmtLongDate(t), "2024-03-06");
  EXPECT_EQ(FmtShortDate(t), "24-03-06");
  EXPECT_EQ(FmtELongDate(t), "20240306");
  EXPECT_EQ(FmtEShortDate(t), "20240306");
  EXPECT_EQ(FmtLongTime(t), "04:05:09 CST");
  EXPECT_EQ(FmtShortTime(t), "04:05");
  const LogRecord rec = Record(t);
  EXPECT_EQ(FormatLogRecord("%D %T|%d %t|%E", rec),
            "2024-03-06 04:05:09 CST|24-03-06 04:05|20240306");
}

}  // namespace
}  // namespace logging
