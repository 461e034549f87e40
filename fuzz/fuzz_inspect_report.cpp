// Arbitrary bytes through the inspector's report (every message kind it decodes, 1033
// text fields included), then both of its output forms.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>

#include "fuzz_support.h"
#include "qc/report.h"
#include "report/json.h"
#include "report/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InstallDiscardLogger();
  qc::ReportAccumulator acc(fuzz::FixedStart());
  // Two pieces, so a frame may straddle two reads.
  const size_t half = size / 2;
  acc.Input(std::span(data, half));
  acc.Input(std::span(data + half, size - half));
  const qc::Report r = acc.Finish();
  // Figures that hold whatever the input: the grid never holds more than it has slots.
  if (r.epochs.received > r.epochs.expected || r.epochs.missing < 0) __builtin_trap();
  if (r.epochs.received + r.epochs.off_grid + r.epochs.duplicates.count != r.epochs.count) {
    __builtin_trap();
  }
  std::ostringstream text;
  report::WriteReportText(r, "fuzz.rtcm3", text);
  (void)report::ReportJson(r, "fuzz.rtcm3");
  return 0;
}
