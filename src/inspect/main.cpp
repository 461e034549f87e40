#include <iostream>
#include <string>
#include <vector>

#include "inspect/inspect_main.h"

int main(int argc, char** argv) {
  // Listings can run to millions of lines: no sync with C stdio, one buffer.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return inspect::InspectMain(args, std::cout, std::cerr);
}
