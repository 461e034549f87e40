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

namespace inspect {

// Returns the exit status: 0 done, help or version; 1 the file could not be read or the
// output could not be written (the reason is on `err`); 2 usage error.
int InspectMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace inspect
