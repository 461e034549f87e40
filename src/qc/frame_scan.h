// The frames of a byte stream as the analyzer's frame decoder finds them: each one with its
// number, offset, payload length, message number and whether its CRC held, the counts of
// frames and bytes, and an incomplete frame at the end.
//
//   qc::FrameScan scan([](const qc::FoundFrame& f) { /* list it */ });
//   scan.Input(bytes);  // any number of times
//   const qc::FrameCounts& counts = scan.Finish();
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "gnss/rawbuf_decoder.h"

namespace qc {

struct FrameCounts {
  int64_t good = 0;
  int64_t bad = 0;  // failed their CRC
  int64_t good_bytes = 0;
  int64_t bad_bytes = 0;
  int64_t total_bytes = 0;
  int64_t pending_bytes = 0;  // an incomplete frame at the end of the input

  // Bytes in no complete frame: garbage between frames and an incomplete last frame.
  int64_t OutsideBytes() const { return total_bytes - good_bytes - bad_bytes; }
};

struct FoundFrame {
  int64_t number = 0;  // from 1, good and bad frames alike
  int64_t offset = 0;  // of its first byte in the input
  int64_t payload_length = 0;
  int64_t msg_id = -1;  // -1 when the frame is too short for one
  bool good = false;    // its CRC held
};

// A frame the input ended in the middle of.
struct PendingFrame {
  int64_t offset = 0;
  int64_t bytes = 0;               // of it that came
  std::optional<int64_t> claimed;  // its whole length as its header gives it
};

// Not thread-safe. Feeds the frame decoder byte by byte to know where each frame starts,
// so it finds exactly the frames the analyzer's decoder finds.
class FrameScan {
 public:
  using FrameFunc = std::function<void(const FoundFrame&)>;
  explicit FrameScan(FrameFunc on_frame);
  FrameScan(const FrameScan&) = delete;
  FrameScan& operator=(const FrameScan&) = delete;

  void Input(std::span<const uint8_t> bytes);
  // The counts once the input has ended, the incomplete last frame among them.
  const FrameCounts& Finish();
  // After Finish: the frame the input ended in, if any.
  std::optional<PendingFrame> Pending() const;

 private:
  void found(std::span<const uint8_t> frame, bool good);

  FrameFunc on_frame_;
  gnss::Rtcm3RawBufDecoder dec_;
  FrameCounts counts_;
  int64_t pos_ = 0;           // offset of the byte being fed
  int64_t last_result_ = -1;  // of the last byte: 0 while a frame is being collected
};

}  // namespace qc
