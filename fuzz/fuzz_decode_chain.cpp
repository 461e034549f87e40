// The whole decoding chain on arbitrary bytes: frame search, CRC, MSM and station
// decoding, epoch assembly and the analyzer's checks, then the summary. The input is fed
// in pieces whose sizes come from the input itself, so frames straddle calls.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/analysis.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InstallDiscardLogger();
  if (size == 0) return 0;
  // The first byte picks the piece size: 0 feeds everything at once.
  const size_t piece = data[0] == 0 ? size : data[0];
  std::span<const uint8_t> rest(data + 1, size - 1);
  app::Analysis analysis(fuzz::FixedStart());
  int64_t last_count = 0;
  while (!rest.empty()) {
    const size_t n = std::min(piece, rest.size());
    analysis.Input(rest.first(n));
    rest = rest.subspan(n);
    // More input never takes epochs away.
    if (analysis.EpochCount() < last_count) __builtin_trap();
    last_count = analysis.EpochCount();
  }
  analysis.Finish();
  return 0;
}
