// The frames command: one line per frame the frame decoder finds (its number from 1, byte
// offset, payload length, message number, CRC good or bad), then the counts and the bytes outside
// frames.
//
//   inspect::FrameLister lister(std::cout);
//   lister.Input(bytes);  // any number of times
//   inspect::FrameCounts counts = lister.Finish();
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

#include "gnss/rawbuf_decoder.h"

namespace inspect {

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

// Not thread-safe. Feeds the frame decoder byte by byte to know where each frame starts,
// so it finds exactly the frames the analyzer's decoder finds.
class FrameLister {
 public:
  explicit FrameLister(std::ostream& out);
  FrameLister(const FrameLister&) = delete;
  FrameLister& operator=(const FrameLister&) = delete;

  void Input(std::span<const uint8_t> bytes);
  // Writes the summary lines and returns the counts.
  FrameCounts Finish();

 private:
  void line(std::span<const uint8_t> frame, bool good);

  std::ostream& out_;
  gnss::Rtcm3RawBufDecoder dec_;
  FrameCounts counts_;
  int64_t pos_ = 0;           // offset of the byte being fed
  int64_t last_result_ = -1;  // of the last byte: 0 while a frame is being collected
  std::string buf_;
};

}  // namespace inspect
