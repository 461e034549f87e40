// Captures standard output or standard error for the life of the object. The capture
// ends when it is taken or at the end of the scope, so an ASSERT_ that leaves a test early
// does not leave it open: GoogleTest aborts the whole test binary when a second capture
// starts while one is open, hiding every later result.
//
//   support::OutputCapture err(support::OutputCapture::kStderr);
//   ASSERT_TRUE(Run());
//   EXPECT_EQ(err.Take(), "");
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace support {

class OutputCapture {
 public:
  enum Stream { kStdout, kStderr };

  explicit OutputCapture(Stream s) : stream_(s) {
    if (stream_ == kStdout) {
      testing::internal::CaptureStdout();
    } else {
      testing::internal::CaptureStderr();
    }
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  ~OutputCapture() {
    if (!taken_) Take();
  }

  // Ends the capture and returns what was written; empty when already taken.
  std::string Take() {
    if (taken_) return {};
    taken_ = true;
    return stream_ == kStdout ? testing::internal::GetCapturedStdout()
                              : testing::internal::GetCapturedStderr();
  }

 private:
  Stream stream_;
  bool taken_ = false;
};

}  // namespace support
