#include "qc/frame_scan.h"

#include <utility>

#include "gnss/bits.h"

namespace qc {

FrameScan::FrameScan(FrameFunc on_frame) : on_frame_(std::move(on_frame)) {
  dec_.OnRtcmBuf = [this](std::span<const uint8_t> frame) { found(frame, true); };
  dec_.OnErr = [this](int64_t, const gnss::CrcError&) {
    found(dec_.GetRawBuf(), false);
    return true;
  };
}

void FrameScan::found(std::span<const uint8_t> frame, bool good) {
  const auto size = static_cast<int64_t>(frame.size());
  (good ? counts_.good : counts_.bad) += 1;
  (good ? counts_.good_bytes : counts_.bad_bytes) += size;
  if (!on_frame_) return;
  on_frame_(FoundFrame{counts_.good + counts_.bad, pos_ + 1 - size, size - 6,
                       gnss::GetRtcmMsgId(frame, 24), good});
}

void FrameScan::Input(std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) {
    last_result_ = dec_.InputByte(b);
    ++pos_;
  }
  counts_.total_bytes += static_cast<int64_t>(bytes.size());
}

const FrameCounts& FrameScan::Finish() {
  if (last_result_ == 0) counts_.pending_bytes = static_cast<int64_t>(dec_.GetRawBuf().size());
  return counts_;
}

std::optional<PendingFrame> FrameScan::Pending() const {
  if (counts_.pending_bytes <= 0) return std::nullopt;
  PendingFrame p{counts_.total_bytes - counts_.pending_bytes, counts_.pending_bytes, {}};
  const std::span<const uint8_t> raw = dec_.GetRawBuf();
  if (raw.size() >= 3) p.claimed = ((raw[1] & 0x3) << 8 | raw[2]) + 6;
  return p;
}

}  // namespace qc
