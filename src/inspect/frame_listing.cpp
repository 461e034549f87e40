#include "inspect/frame_listing.h"

#include <ostream>

#include "base/sprintf.h"
#include "gnss/bits.h"

namespace inspect {

FrameLister::FrameLister(std::ostream& out) : out_(out) {
  dec_.OnRtcmBuf = [this](std::span<const uint8_t> frame) { line(frame, true); };
  dec_.OnErr = [this](int64_t, const gnss::CrcError&) {
    line(dec_.GetRawBuf(), false);
    return true;
  };
  out_ << "   frame      offset  length  message  crc\n";
}

void FrameLister::line(std::span<const uint8_t> frame, bool good) {
  const auto size = static_cast<int64_t>(frame.size());
  const int64_t start = pos_ + 1 - size;
  const int64_t msg_id = gnss::GetRtcmMsgId(frame, 24);
  (good ? counts_.good : counts_.bad) += 1;
  (good ? counts_.good_bytes : counts_.bad_bytes) += size;
  buf_.clear();
  const base::Value values[] = {counts_.good + counts_.bad, start, size - 6, msg_id,
                                good ? "good" : "bad"};
  base::AppendSprintfValues(buf_, "%8d  %10d  %6d  %7d  %s\n", values);
  out_ << buf_;
}

void FrameLister::Input(std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) {
    last_result_ = dec_.InputByte(b);
    ++pos_;
  }
  counts_.total_bytes += static_cast<int64_t>(bytes.size());
}

FrameCounts FrameLister::Finish() {
  if (last_result_ == 0) counts_.pending_bytes = static_cast<int64_t>(dec_.GetRawBuf().size());
  const FrameCounts& c = counts_;
  out_ << base::Sprintf("frames: %d, %d with a good CRC, %d with a bad one\n", c.good + c.bad,
                        c.good, c.bad);
  out_ << base::Sprintf(
      "bytes: %d, %d in good frames, %d in frames with a bad CRC, %d outside frames\n",
      c.total_bytes, c.good_bytes, c.bad_bytes, c.OutsideBytes());
  if (c.pending_bytes > 0) {
    const std::span<const uint8_t> raw = dec_.GetRawBuf();
    std::string claimed;
    if (raw.size() >= 3) {
      claimed = base::Sprintf(" of %d", static_cast<int64_t>(((raw[1] & 0x3) << 8 | raw[2]) + 6));
    }
    out_ << base::Sprintf("incomplete frame at the end: offset %d, %d%s bytes\n",
                          c.total_bytes - c.pending_bytes, c.pending_bytes, claimed);
  }
  return counts_;
}

}  // namespace inspect
