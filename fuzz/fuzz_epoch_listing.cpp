// Arbitrary bytes through the inspector's epochs command: every observation kind it
// assembles, each cell's text with its lock time, and the epoch still open at the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>

#include "fuzz_support.h"
#include "report/epoch_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InstallDiscardLogger();
  std::ostringstream out;
  report::EpochLister lister(fuzz::FixedStart(), out);
  // Two pieces, so a frame may straddle two reads.
  const size_t half = size / 2;
  lister.Input(std::span(data, half));
  lister.Input(std::span(data + half, size - half));
  lister.Finish();
  return 0;
}
