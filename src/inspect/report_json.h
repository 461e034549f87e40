// The report for scripts: one JSON document with the figures of the text report.
// Times are texts as the analyzer prints them (GPS time on the UTC calendar), durations
// are seconds, texts from the recording are UTF-8 with invalid bytes replaced.
//
//   std::cout << inspect::ReportJson(report, "day.rtcm3") << '\n';
#pragma once

#include <string>
#include <string_view>

#include "inspect/report.h"

namespace inspect {

std::string ReportJson(const Report& r, std::string_view file);

}  // namespace inspect
