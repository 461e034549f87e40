#include <iostream>
#include <string>
#include <vector>

#include "base/process.h"
#include "inspect/inspect_main.h"

int main(int argc, char** argv) {
  // Listings can run to millions of lines: no sync with C stdio, one buffer.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = inspect::InspectMain(args, std::cout, std::cerr);
  // watch ends on Ctrl-C after its last report, then as the signal would have ended it.
  if (const int sig = base::CaughtStopSignal(); sig != 0) {
    std::cout.flush();
    base::EndBySignal(sig);
  }
  return status;
}
