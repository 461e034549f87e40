// Writes the benchmarks' day-long recording to a file, for measuring whole processes
// (bench/whole_process.sh) on exactly the bytes the in-process benchmarks decode.
//
//   write_day_recording day.rtcm3

#include <cstdio>
#include <fstream>

#include "day_recording.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argc > 0 ? argv[0] : "write_day_recording");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  bench::GenerateRecording(bench::kDayEpochs, [&out](const support::ByteVec& frame) {
    out.write(reinterpret_cast<const char*>(frame.data()),
              static_cast<std::streamsize>(frame.size()));
  });
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
