// The report for people, and the small text forms it shares with the JSON report.
//
//   inspect::WriteReportText(report, "day.rtcm3", std::cout);
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "base/time.h"
#include "inspect/report.h"

namespace inspect {

// Seconds with as many decimals as the nanoseconds need: "1", "1.001", "-13".
std::string SecondsText(base::Duration d);

// An epoch time as the analyzer prints it; "-" for the zero time.
std::string TimeText(base::Time t);

void WriteReportText(const Report& r, std::string_view file, std::ostream& out);

}  // namespace inspect
