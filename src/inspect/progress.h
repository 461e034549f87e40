// Progress of reading a large file, on standard error when that is a terminal: bytes read
// and percent on one line that is rewritten in place and cleared at the end.
//
//   inspect::Progress p(file_size, inspect::ProgressStream(file_size));
//   p.Advance(block.size());  // after each block
//   p.Done();
#pragma once

#include <cstdint>
#include <iosfwd>

namespace inspect {

// Smaller files are read before anyone would wait for them.
inline constexpr int64_t kProgressMinBytes = 4 << 20;

// Standard error for a file of `total` bytes when it is large and standard error is a
// terminal; null otherwise.
std::ostream* ProgressStream(int64_t total);

// Not thread-safe. With a null stream it prints nothing.
class Progress {
 public:
  Progress(int64_t total, std::ostream* out) : total_(total), out_(out) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Counts bytes read; rewrites the line when the whole percent changes.
  void Advance(int64_t bytes);
  // Clears the line, if one was written.
  void Done();

 private:
  int64_t total_;
  std::ostream* out_;
  int64_t read_ = 0;
  int last_percent_ = -1;
  bool shown_ = false;
};

}  // namespace inspect
