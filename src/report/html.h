// The quality report as one self-contained HTML page: the header figures, then charts
// drawn as inline SVG (epoch timeline, satellites per system, tracking by satellite, CNR
// per signal, message arrivals) and the stations. Nothing is loaded from elsewhere: the
// page opens from disk without a network. The charts need the report's time bins
// (qc::ReportAccumulator::CollectTimeBins); without them the page says so.
//
//   report::WriteReportHtml(r, "day.rtcm3", out);
#pragma once

#include <iosfwd>
#include <string_view>

#include "qc/report.h"

namespace report {

void WriteReportHtml(const qc::Report& r, std::string_view file, std::ostream& out);

}  // namespace report
