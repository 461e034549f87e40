// Date-time and duration texts: the two date-time forms the system prints, a lenient
// date-time parser, and durations written as "1h30m" or as a time of day.
//
//   base::Time t = base::TryStrToTime("2024-03-05 06:07:08", base::Zone::kUTC, base::Time());
//   std::string s = base::DateTimeString3(t);  // "2024-03-05 06:07:08"
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace base {

// Strict duration syntax: an optional sign and a sequence of decimal numbers, each with
// an optional fraction and a unit out of ns, us (or µs), ms, s, m, h: "1h30m", "1.5s",
// "-300ms", or a lone "0". Fails on anything else and on overflow.
Result<Duration> ParseDurationText(std::string_view text);

// The strict syntax first; otherwise a time of day chosen by length ("15:04",
// "15:04:05", "1504", "15") as the time since midnight; 0 when neither fits.
Duration ParseDuration(std::string_view text);

// The text that ParseDurationText reads back: "1h30m0s", "1.5s", "300ms", "0s".
std::string FormatDuration(Duration d);

// The current local time as "2006-01-02 15:04:05".
std::string NowString();
void AppendNowString(std::string& out);

// "2006-01-02 15:04:05" in the time's own zone, plus "." and the milliseconds without
// trailing zeros when they are not zero (cut, not rounded); empty for the zero time.
std::string DateTimeString3(Time t);
void AppendDateTimeString3(std::string& out, Time t);

// Parses `text` with a layout written as the reference date "2006-01-02 15:04:05".
// Tokens: 2006 (four-digit year), 01 (month), 02 (day), 04 (minute), 05 (second), all
// exactly two digits; 15 (hour, one or two digits); ".000"/",000" (exactly that many
// fraction digits) and ".999"/",999" (optional fraction). A fraction ("." or "," and
// digits) straight after the seconds is taken even when the layout has none. Every other
// byte must match itself, except that a blank matches a run of blanks. Fields must be in
// range and the day must exist; missing date fields are 1 January of year 0. `def` when
// the text is empty or does not parse completely.
Time StrToTimeDef(std::string_view text, std::string_view layout, Zone loc, Time def);

// Tries the date-time forms below in order, read in `loc`; the first that parses the
// whole text wins, `def` when none does or the text is empty:
// "2006-01-02 15:04:05", the same with ".999999999", "2006/01/02 15:04:05",
// "2006-01-02/15:04:05", "2006-01-02T15:04:05Z" (the Z is a letter, not UTC),
// "20060102150405", "2006/01/02", "2006-01-02", "20060102", "15:04:05", "15:04".
Time TryStrToTime(std::string_view text, Zone loc, Time def);

}  // namespace base
