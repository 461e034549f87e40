// The program's run: options, the application logger, the analysis of the file, the
// summary, the ten-second wait and the exit hook.
//
//   int main(int argc, char** argv) { return app::AnalyzerMain(argc, argv); }
//   app::RunAnalysis({.rtcmfile = "x.rtcm3"});  // the analysis alone, for tests
#pragma once

#include <string>

#include "base/error.h"
#include "base/time.h"

namespace app {

struct AnalyzerOptions {
  std::string rtcmfile;    // -rtcmfile
  std::string rtcm_start;  // -rtcm-start
};

// The reference time the options give: the parsed -rtcm-start (UTC) when it parses, zero
// when it does not, `now` when it is empty.
base::Time StartTimeFromOptions(const AnalyzerOptions& opts, base::Time now);

// Reads the whole file through one epoch assembler and writes the summary record;
// returns its message. A missing or unreadable file yields no messages: an ERROR record
// naming the file and the system's error comes before the summary, and the error is
// stored in `read_err` when given. A run stopped by SIGINT or SIGTERM (once caught, see
// base::CatchStopSignals) ends early without a summary and returns empty text.
std::string RunAnalysis(const AnalyzerOptions& opts, base::Error* read_err = nullptr);

// The whole program after the process state is set up; returns the exit status: 1 when
// the file could not be read, else 0.
int AnalyzerMain(int argc, char** argv);

}  // namespace app
