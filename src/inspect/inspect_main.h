// The whole rtcm-inspect program after the arguments are collected: parse, read the file
// through the command's consumer, print. Callable in-process for tests.
//
//   int main(int argc, char** argv) {
//     return inspect::InspectMain({argv + 1, argv + argc}, std::cout, std::cerr);
//   }
#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "base/time.h"

namespace inspect {

// The reference time of -rtcm-start, exactly as the analyzer resolves it: the parsed time
// (UTC), zero when it does not parse, `now` when it is empty.
base::Time StartTimeFromText(const std::string& rtcm_start, base::Time now);

// Returns the exit status: 0 done, help or version; 1 the file could not be read or the
// output could not be written (the reason is on `err`); 2 usage error.
int InspectMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace inspect
