#include "inspect/inspect_main.h"

#include <cerrno>
#include <functional>
#include <ostream>

#include "inspect/batch.h"
#include "inspect/input.h"
#include "inspect/options.h"
#include "inspect/output.h"
#include "inspect/reference_time.h"
#include "inspect/watch.h"
#include "qc/thresholds.h"
#include "report/epoch_listing.h"
#include "report/frame_listing.h"
#include "version/version.h"

namespace inspect {
namespace {

int ReadError(std::ostream& err, const base::Error& e) {
  err << "rtcm-inspect: " << e.Message() << '\n';
  return qc::kExitFailed;
}

// Feeds `input` one block at a time and stops early once `out` has failed: nothing more
// could be shown. errno is cleared before each block so that a failure is not blamed on
// an older error.
base::Error ReadWhileWritable(const std::string& file, std::ostream& out,
                              const std::function<void(std::span<const uint8_t>)>& input) {
  // The lister may have written (a header) before the first block.
  if (!out) return base::Error();
  return ReadRecording(file, [&](std::span<const uint8_t> b) {
    errno = 0;
    input(b);
    return static_cast<bool>(out);
  });
}

// frames and epochs: one file, listed as it is read.
int RunListing(const InspectOptions& o, std::ostream& out, std::ostream& err) {
  // A missing file or a directory is refused before any output.
  if (const auto [size, e] = RecordingSize(o.file); e) return ReadError(err, e);
  // The options were checked: the text is readable.
  const base::Time start_t = RecordingReference(o.start, o.file, base::Time::Now()).t;
  base::Error e;
  if (o.command == "frames") {
    report::FrameLister lister(out);
    e = ReadWhileWritable(o.file, out, [&](std::span<const uint8_t> b) { lister.Input(b); });
    if (!out) return WriteError(err);
    lister.Finish();
  } else {
    report::EpochLister lister(start_t, out);
    e = ReadWhileWritable(o.file, out, [&](std::span<const uint8_t> b) { lister.Input(b); });
    if (!out) return WriteError(err);
    lister.Finish();
  }
  if (!Flushed(out)) return WriteError(err);
  if (e) return ReadError(err, e);
  return qc::kExitOk;
}

}  // namespace

int InspectMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const ParsedArgs p = ParseInspectArgs(args, out, err);
  if (p.exit_code >= 0) return p.exit_code;
  if (p.version) {
    errno = 0;
    out << "rtcm-inspect " << version::VersionText() << '\n';
    return Flushed(out) ? 0 : WriteError(err);
  }
  if (p.opts.command == "report") return RunReports(p.opts, out, err);
  if (p.opts.command == "watch") return RunWatch(p.opts, out, err);
  return RunListing(p.opts, out, err);
}

}  // namespace inspect
