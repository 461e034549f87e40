// Keeps the raw bytes of a live stream as they arrive. The file name is a pattern with the
// logging configuration's date tokens ("rec/%E.rtcm3" gives "rec/20240305.rtcm3"), so a
// pattern with a date starts a new file when the local date changes; a file that exists
// already is appended to, so a restart loses nothing.
//
//   source::Recorder rec("rec/caster-%E.rtcm3");
//   if (base::Error err = rec.Write(bytes)) Warn(err.Message());
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>

#include "base/error.h"
#include "base/time.h"

namespace source {

// Used by one thread.
class Recorder {
 public:
  explicit Recorder(std::string pattern) : pattern_(std::move(pattern)) {}

  // Writes and flushes the bytes to the file the pattern names at `now`.
  base::Error Write(std::span<const uint8_t> bytes, base::Time now = base::Time::Now());
  // The file written last; empty before the first write.
  const std::string& CurrentFile() const { return current_; }
  // The file the pattern names at `now`.
  std::string FileNameAt(base::Time now) const;

 private:
  std::string pattern_;
  std::string current_;
  std::ofstream out_;
};

}  // namespace source
