// The quality report for scripts: one JSON document with the figures of the text report.
// Times are texts as the analyzer prints them (GPS time on the UTC calendar), durations
// are seconds, texts from the recording are UTF-8 with invalid bytes replaced.
//
//   std::cout << report::ReportJson(r, "day.rtcm3") << '\n';
#pragma once

#include <string>
#include <string_view>

#include "qc/report.h"

namespace report {

std::string ReportJson(const qc::Report& r, std::string_view file);

}  // namespace report
