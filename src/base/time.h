// Points in time with nanosecond resolution, tagged UTC or local.
//
// The zero value is 0001-01-01 00:00:00 UTC and means "unset". Durations are signed
// 64-bit nanosecond counts. Calendar fields are taken in the zone the value carries.
//
//   base::Time t = base::Time::Date(2024, 3, 5, 17, 5, 9, 0, base::Zone::kLocal);
//   base::Duration d = base::Time::Now().Sub(t);
#pragma once

#include <cstdint>
#include <string>

namespace base {

using Duration = int64_t;  // nanoseconds
inline constexpr Duration kNanosecond = 1;
inline constexpr Duration kMicrosecond = 1000 * kNanosecond;
inline constexpr Duration kMillisecond = 1000 * kMicrosecond;
inline constexpr Duration kSecond = 1000 * kMillisecond;
inline constexpr Duration kMinute = 60 * kSecond;
inline constexpr Duration kHour = 60 * kMinute;

enum class Zone : uint8_t { kUTC, kLocal };

// Calendar fields of a time in its zone.
struct CivilTime {
  int64_t year = 1;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int32_t nanosecond = 0;
  int weekday = 1;  // Sunday = 0
};

class Time {
 public:
  constexpr Time() = default;

  // Current time in the local zone.
  static Time Now();
  static Time FromUnix(int64_t seconds, int64_t nanoseconds, Zone zone = Zone::kUTC);
  // Builds a time from calendar fields read in `zone`; out-of-range fields are
  // normalised (month 13 is January of the next year, and so on).
  static Time Date(int64_t year, int month, int day, int hour, int minute, int second,
                   int64_t nanosecond, Zone zone);

  bool IsZero() const { return sec_ == kZeroUnixSeconds && nsec_ == 0; }
  int64_t UnixSeconds() const { return sec_; }
  int32_t Nanosecond() const { return nsec_; }
  Zone zone() const { return zone_; }

  Time In(Zone zone) const { return Time(sec_, nsec_, zone); }
  Time UTC() const { return In(Zone::kUTC); }
  Time Local() const { return In(Zone::kLocal); }

  Time Add(Duration d) const;
  // t - u, clamped to the representable range of a Duration.
  Duration Sub(Time u) const;
  bool Equal(Time u) const { return sec_ == u.sec_ && nsec_ == u.nsec_; }
  bool Before(Time u) const { return sec_ < u.sec_ || (sec_ == u.sec_ && nsec_ < u.nsec_); }
  bool After(Time u) const { return u.Before(*this); }

  CivilTime Civil() const;
  // Offset of the zone from UTC at this instant, in seconds east of UTC.
  int ZoneOffsetSeconds() const;
  // Short zone name at this instant ("UTC", "CST"); a numeric offset when there is none.
  std::string ZoneAbbrev() const;

  // Default text form: "2006-01-02 15:04:05.999999999 -0700 MST".
  std::string String() const;

  // Same instant and same zone tag.
  friend bool operator==(const Time&, const Time&) = default;

  // Unix seconds of 0001-01-01 00:00:00 UTC.
  static constexpr int64_t kZeroUnixSeconds = -62135596800;

 private:
  constexpr Time(int64_t sec, int32_t nsec, Zone zone) : sec_(sec), nsec_(nsec), zone_(zone) {}

  int64_t sec_ = kZeroUnixSeconds;
  int32_t nsec_ = 0;  // 0..999999999
  Zone zone_ = Zone::kUTC;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int64_t* year, int* month, int* day);
bool IsLeapYear(int64_t year);
int DaysInMonth(int64_t year, int month);

}  // namespace base
