// The frames listing: one line per frame the frame decoder finds (its number from 1, byte
// offset, payload length, message number, CRC good or bad), then the counts and the bytes
// outside frames.
//
//   report::FrameLister lister(std::cout);
//   lister.Input(bytes);  // any number of times
//   qc::FrameCounts counts = lister.Finish();
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

#include "qc/frame_scan.h"

namespace report {

// Not thread-safe.
class FrameLister {
 public:
  explicit FrameLister(std::ostream& out);
  FrameLister(const FrameLister&) = delete;
  FrameLister& operator=(const FrameLister&) = delete;

  void Input(std::span<const uint8_t> bytes) { scan_.Input(bytes); }
  // Writes the summary lines and returns the counts.
  qc::FrameCounts Finish();

 private:
  void line(const qc::FoundFrame& f);

  std::ostream& out_;
  qc::FrameScan scan_;
  std::string buf_;
};

}  // namespace report
