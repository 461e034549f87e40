// The watch command: a live stream through the report's decoding chain, with a report
// every interval and at the end, outages and reconnections as they happen, and the
// optional recording and monitoring page.
//
//   return inspect::RunWatch(opts, std::cout, std::cerr);
#pragma once

#include <iosfwd>

#include "inspect/options.h"

namespace inspect {

// The options must have been checked by ParseInspectArgs. Returns the exit status: 0, 1
// when the source could not be opened or read or the recording asked for could not be
// written, 2 for a source text that makes no sense, 3 when an interval met a -fail-if
// condition.
// A caught stop signal (SIGINT, SIGTERM) ends the run after the last report; the caller
// then ends by the signal.
int RunWatch(const InspectOptions& o, std::ostream& out, std::ostream& err);

}  // namespace inspect
