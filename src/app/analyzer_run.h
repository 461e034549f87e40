// The program's run: options, the application logger, the analysis of the file, the
// summary, the ten-second wait and the exit hook.
//
//   int main(int argc, char** argv) { return app::AnalyzerMain(argc, argv); }
//   app::RunAnalysis({.rtcmfile = "x.rtcm3"});  // the analysis alone, for tests
#pragma once

#include <string>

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
// returns its message. A missing or unreadable file yields no messages.
std::string RunAnalysis(const AnalyzerOptions& opts);

// The whole program after the process state is set up; returns the exit status.
int AnalyzerMain(int argc, char** argv);

}  // namespace app
