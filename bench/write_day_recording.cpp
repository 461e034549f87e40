// Writes the benchmarks' day-long recording to a file, for measuring whole processes
// (bench/whole_process.sh) on exactly the bytes the in-process benchmarks decode; with
// EPOCHS, only its first EPOCHS seconds (3600: the hour of bench/batch_report.sh).
//
//   write_day_recording day.rtcm3 [EPOCHS]

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "day_recording.h"

int main(int argc, char** argv) {
  const int epochs = argc == 3 ? std::atoi(argv[2]) : bench::kDayEpochs;
  if ((argc != 2 && argc != 3) || epochs <= 0 || epochs > bench::kDayEpochs) {
    std::fprintf(stderr, "usage: %s FILE [EPOCHS (1 to %d)]\n",
                 argc > 0 ? argv[0] : "write_day_recording", bench::kDayEpochs);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  bench::GenerateRecording(epochs, [&out](const support::ByteVec& frame) {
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
