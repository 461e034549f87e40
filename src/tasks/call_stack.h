// Where a task was posted: the raw return addresses of the posting thread's stack, taken
// cheaply at the post and turned into text only when somebody reads it.
//
//   tasks::CapturedStack cs = tasks::CapturedStack::Capture(true);  // with the time of capture
//   std::string text = cs.Text();  // "[2024-03-05 06:07:08] 0# ..."
#pragma once

#include <memory>
#include <string>

#include "base/time.h"

namespace tasks {

// A value type; a captured stack is immutable and may be read from any thread.
class CapturedStack {
 public:
  CapturedStack() = default;

  // The calling thread's stack. With `stamped`, Text() starts with the capture time in
  // square brackets, as NowString would have printed it then.
  static CapturedStack Capture(bool stamped);

  bool empty() const { return frames_ == nullptr; }
  // Resolves the frames (function, file, line): slow, so only on demand.
  std::string Text() const;

 private:
  struct Frames;
  std::shared_ptr<const Frames> frames_;
};

}  // namespace tasks
