// Turns a log record into text through a template of percent tokens: the line a writer
// prints, and the file name a file writer chooses.
//
// Tokens: %D 2024-03-05, %d 24-03-05, %E and %e 20240305, %T 17:05:09 CST, %t 17:05,
// %L level name, %M message, %P log type, %S source, %s source after its last slash.
// Any other byte after a percent sign prints nothing, and neither does the sign.
//
//   std::string line = logging::FormatLogRecord("[%D %T] [%L] %M (%s)\r\n", rec);
#pragma once

#include <string>
#include <string_view>

#include "base/time.h"
#include "logging/logger.h"

namespace logging {

// Empty when `rec` is null or `format` is empty. A %L of a level outside 0..7 throws
// base::FatalError.
std::string FormatLogRecord(std::string_view format, const LogRecord* rec);
inline std::string FormatLogRecord(std::string_view format, const LogRecord& rec) {
  return FormatLogRecord(format, &rec);
}

// Fields are taken in the zone the time carries.
std::string FmtLongDate(base::Time t);    // "2024-03-05"
std::string FmtShortDate(base::Time t);   // "24-03-05": year modulo 100
std::string FmtELongDate(base::Time t);   // "20240305"
std::string FmtEShortDate(base::Time t);  // "20240305": the full year, as FmtELongDate
std::string FmtLongTime(base::Time t);    // "17:05:09 CST"
std::string FmtShortTime(base::Time t);   // "17:05"

}  // namespace logging
