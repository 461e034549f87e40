// Arbitrary bytes through the inspector's report (every message kind it decodes, 1033
// text fields included), then both of its output forms.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>

#include "fuzz_support.h"
#include "inspect/report.h"
#include "inspect/report_json.h"
#include "inspect/report_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InstallDiscardLogger();
  inspect::ReportAccumulator acc(fuzz::FixedStart());
  // Two pieces, so a frame may straddle two reads.
  const size_t half = size / 2;
  acc.Input(std::span(data, half));
  acc.Input(std::span(data + half, size - half));
  const inspect::Report r = acc.Finish();
  std::ostringstream text;
  inspect::WriteReportText(r, "fuzz.rtcm3", text);
  (void)inspect::ReportJson(r, "fuzz.rtcm3");
  return 0;
}
