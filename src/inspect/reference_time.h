// The reference time that fixes the GPS week of the epochs (they carry only a time of
// week). rtcm-inspect reads more forms than the analyzer's time helper and refuses what
// it cannot read; without -rtcm-start it takes the date the stream or the file name
// carries, and only then the recording's modification time, since a recording ends near
// it.
//
//   std::optional<inspect::GivenStart> start = inspect::ParseStart(text);  // once
//   if (!start) { /* usage error */ }
//   qc::Reference r = inspect::RecordingReference(start, path, now);  // per file
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"
#include "qc/reference_date.h"

namespace inspect {

using Reference = qc::Reference;

// The forms -rtcm-start accepts, for the usage text and the error.
extern const std::string_view kReferenceForms;

// -rtcm-start as read once: a time, or a time of day that lands on each recording's day.
struct GivenStart {
  base::Time t;                               // unless a time of day
  std::optional<base::Duration> time_of_day;  // since midnight UTC

  // The time for a recording last written at `file_time` (zero: unknown, the clock's day).
  base::Time For(base::Time file_time, base::Time now) const;
};

// The time `text` gives (UTC unless it carries an offset), or nothing when it is in none
// of the forms.
std::optional<GivenStart> ParseStart(std::string_view text);

// The reference for the recording at `path`: `start` when given; else the date of the
// stream's first 16 MiB, of the file name, or the file's time (each with its findings).
Reference RecordingReference(const std::optional<GivenStart>& start, const std::string& path,
                             base::Time now);

}  // namespace inspect
