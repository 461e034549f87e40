#include "report/frame_listing.h"

#include <ostream>

#include "base/sprintf.h"

namespace report {

FrameLister::FrameLister(std::ostream& out)
    : out_(out), scan_([this](const qc::FoundFrame& f) { line(f); }) {
  out_ << "   frame      offset  length  message  crc\n";
}

void FrameLister::line(const qc::FoundFrame& f) {
  buf_.clear();
  const base::Value values[] = {f.number, f.offset, f.payload_length, f.msg_id,
                                f.good ? "good" : "bad"};
  base::AppendSprintfValues(buf_, "%8d  %10d  %6d  %7d  %s\n", values);
  out_ << buf_;
}

qc::FrameCounts FrameLister::Finish() {
  const qc::FrameCounts& c = scan_.Finish();
  out_ << base::Sprintf("frames: %d, %d with a good CRC, %d with a bad one\n", c.good + c.bad,
                        c.good, c.bad);
  out_ << base::Sprintf(
      "bytes: %d, %d in good frames, %d in frames with a bad CRC, %d outside frames\n",
      c.total_bytes, c.good_bytes, c.bad_bytes, c.OutsideBytes());
  if (const std::optional<qc::PendingFrame> p = scan_.Pending()) {
    std::string claimed;
    if (p->claimed) claimed = base::Sprintf(" of %d", *p->claimed);
    out_ << base::Sprintf("incomplete frame at the end: offset %d, %d%s bytes\n", p->offset,
                          p->bytes, claimed);
  }
  return c;
}

}  // namespace report
