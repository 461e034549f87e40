// A growable byte buffer with printf-style append, and a guard against use through a copy.
//
// A builder remembers its own address on the first write. Writing through a copy made
// after that is a programming error (the copy would silently share nothing with the
// original), so it raises a fatal error. A fresh or reset builder may be copied freely.
//
//   base::BytesBuilder b;
//   b.Appendf("历元不连续次数:%d", n);
//   b.AppendStr(",");
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/sprintf.h"
#include "base/value.h"

namespace base {

inline constexpr std::string_view kBytesBuilderCopyError =
    "utils: illegal use of non-zero BytesBuilder copied by value";

// Belongs to one thread at a time.
class BytesBuilder {
 public:
  BytesBuilder() = default;
  // Copies keep the recorded address as it is: that is what lets the guard catch them.
  // A move counts as a copy.
  BytesBuilder(const BytesBuilder&) = default;
  BytesBuilder& operator=(const BytesBuilder&) = default;
  BytesBuilder(BytesBuilder&&) = default;
  BytesBuilder& operator=(BytesBuilder&&) = default;
  ~BytesBuilder() = default;

  // Appends the bytes; returns how many were taken (always all of them).
  size_t Write(std::span<const uint8_t> bytes);
  size_t WriteString(std::string_view text);
  void AppendStr(std::string_view text);

  // Appends the text that base::Sprintf would build.
  template <class... Args>
  void Appendf(std::string_view format, const Args&... args) {
    copyCheck();
    if constexpr (sizeof...(Args) == 0) {
      AppendSprintfValues(buf_, format, {});
    } else {
      const Value values[] = {Value(args)...};
      AppendSprintfValues(buf_, format, values);
    }
  }

  std::string String() const { return buf_; }
  // The accumulated bytes without a copy; valid until the next write or reset.
  std::string_view View() const { return buf_; }
  size_t Len() const { return buf_.size(); }
  // Forgets the recorded address and drops the buffer.
  void Reset();

 private:
  void copyCheck();

  const BytesBuilder* addr_ = nullptr;
  std::string buf_;
};

}  // namespace base
