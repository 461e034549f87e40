#include "inspect/inspect_main.h"

#include <ostream>

#include "inspect/epoch_listing.h"
#include "inspect/frame_listing.h"
#include "inspect/input.h"
#include "inspect/options.h"
#include "inspect/reference_time.h"
#include "qc/report.h"
#include "report/json.h"
#include "report/text.h"

namespace inspect {
namespace {

int ReadError(std::ostream& err, const base::Error& e) {
  err << "rtcm-inspect: cannot read " << e.Message() << '\n';
  return 1;
}

int Run(const InspectOptions& o, std::ostream& out, std::ostream& err) {
  // A missing file or a directory is refused before any output.
  if (const auto [size, e] = RecordingSize(o.file); e) return ReadError(err, e);
  // The options were checked: the text is readable.
  Reference ref;
  (void)ParseReferenceTime(o.rtcm_start, RecordingModTime(o.file), base::Time::Now(), ref);
  const base::Time start_t = ref.t;
  base::Error e;
  if (o.command == "frames") {
    FrameLister lister(out);
    e = ReadRecording(o.file, [&](std::span<const uint8_t> b) { lister.Input(b); });
    lister.Finish();
  } else if (o.command == "epochs") {
    EpochLister lister(start_t, out);
    e = ReadRecording(o.file, [&](std::span<const uint8_t> b) { lister.Input(b); });
    lister.Finish();
  } else {
    qc::ReportAccumulator acc(start_t, ref.source);
    e = ReadRecording(o.file, [&](std::span<const uint8_t> b) { acc.Input(b); });
    if (!e) {
      const qc::Report r = acc.Finish();
      if (o.json) {
        out << report::ReportJson(r, o.file) << '\n';
      } else {
        report::WriteReportText(r, o.file, out);
      }
    }
  }
  out.flush();
  if (e) return ReadError(err, e);
  return 0;
}

}  // namespace

int InspectMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const ParsedArgs p = ParseInspectArgs(args, err);
  if (p.exit_code >= 0) return p.exit_code;
  return Run(p.opts, out, err);
}

}  // namespace inspect
