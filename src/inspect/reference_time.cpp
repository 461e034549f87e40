#include "inspect/reference_time.h"

#include <cctype>
#include <optional>

#include "base/time_text.h"
#include "inspect/input.h"

namespace inspect {
namespace {

// A trailing "Z", "+08:00", "-0530" or "+08" of an ISO 8601 text: strips it and gives the
// offset east of UTC. Only after a "T", so a date's own dashes are never taken.
std::optional<base::Duration> StripZone(std::string_view& text) {
  const size_t t_pos = text.find('T');
  if (t_pos == std::string_view::npos) return base::Duration{0};
  if (text.ends_with('Z')) {
    text.remove_suffix(1);
    return base::Duration{0};
  }
  const size_t sign = text.find_last_of("+-");
  if (sign == std::string_view::npos || sign < t_pos) return base::Duration{0};
  std::string digits;
  for (const char c : text.substr(sign + 1)) {
    if (c == ':') continue;
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += c;
  }
  if (digits.size() != 2 && digits.size() != 4) return std::nullopt;
  const int hours = std::stoi(digits.substr(0, 2));
  const int minutes = digits.size() == 4 ? std::stoi(digits.substr(2)) : 0;
  if (hours > 14 || minutes > 59) return std::nullopt;
  const base::Duration off = hours * base::kHour + minutes * base::kMinute;
  const bool east = text[sign] == '+';
  text = text.substr(0, sign);
  return east ? off : -off;
}

std::optional<base::Time> Parse(std::string_view text, std::string_view layout) {
  const base::Time t = base::StrToTimeDef(text, layout, base::Zone::kUTC, base::Time());
  if (t.IsZero()) return std::nullopt;
  return t;
}

}  // namespace

const std::string_view kReferenceForms =
    "2024-03-05 06:07:08[.fff], 2024-03-05 06:07, 2024/03/05 06:07:08, 2024-03-05/06:07:08,\n"
    "2024-03-05T06:07[:08[.fff]] with an optional Z or offset (+08:00, -0530),\n"
    "20240305060708, 2024/03/05, 2024-03-05, 20240305, and 06:07:08 or 06:07 (that time on\n"
    "the day the file was last written)";

base::Time GivenStart::For(base::Time file_time, base::Time now) const {
  if (!time_of_day) return t;
  const base::CivilTime day = (file_time.IsZero() ? now : file_time).UTC().Civil();
  return base::Time::Date(day.year, day.month, day.day, 0, 0, 0, 0, base::Zone::kUTC)
      .Add(*time_of_day);
}

std::optional<GivenStart> ParseStart(std::string_view text) {
  for (const std::string_view layout : {"15:04:05", "15:04"}) {
    if (const auto t = Parse(text, layout)) {
      const base::CivilTime tod = t->Civil();
      return GivenStart{{},
                        tod.hour * base::kHour + tod.minute * base::kMinute +
                            tod.second * base::kSecond + tod.nanosecond};
    }
  }
  if (const auto t = Parse(text, "2006-01-02 15:04")) return GivenStart{*t, {}};
  std::string_view iso = text;
  if (const std::optional<base::Duration> off = StripZone(iso)) {
    for (const std::string_view layout : {"2006-01-02T15:04:05", "2006-01-02T15:04"}) {
      if (const auto t = Parse(iso, layout)) return GivenStart{t->Add(-*off), {}};
    }
  }
  const base::Time t = base::TryStrToTime(text, base::Zone::kUTC, base::Time());
  if (t.IsZero()) return std::nullopt;
  return GivenStart{t, {}};
}

Reference RecordingReference(const std::optional<GivenStart>& start, const std::string& path,
                             base::Time now) {
  const base::Time file_time = RecordingModTime(path);
  std::optional<base::Time> given;
  if (start) given = start->For(file_time, now);
  qc::StreamDateScanner scan;
  int64_t scanned = 0;
  (void)ReadRecording(
      path,
      [&](std::span<const uint8_t> b) {
        scan.Input(b);
        scanned += static_cast<int64_t>(b.size());
        return !scan.Settled() && scanned < qc::kDateScanBytes;
      },
      false);
  // A recording is never written after its file's time, nor after now.
  const base::Time not_after = file_time.IsZero() || file_time.Sub(now) > 0 ? now : file_time;
  return qc::ChooseReference(given, scan.Result(not_after), qc::DateFromFileName(path), file_time,
                             now);
}

}  // namespace inspect
