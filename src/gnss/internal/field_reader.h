// A sequential reader of bit fields for messages of outside input: each read checks the
// length first, and a field that would leave the buffer reads nothing. The reader keeps
// where the first such field started and fails every later read, so a decoder tests once
// and reports the short message as an error value.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "gnss/bits.h"

namespace gnss::internal {

class FieldReader {
 public:
  FieldReader(std::span<const uint8_t> buf, int64_t pos) : buf_(buf), pos_(pos) {}

  // Whether `bits` more fit, without marking anything.
  bool Fits(int64_t bits) const {
    return !failed() && pos_ + bits <= static_cast<int64_t>(buf_.size()) * 8;
  }

  // The next field, or 0 when it does not fit.
  uint64_t U(int64_t bits) { return Take(bits) ? GetBitU64(buf_, pos_ - bits, bits) : 0; }
  // The next field into `out`, which a field that does not fit leaves as it was.
  template <class T>
  bool U(int64_t bits, T& out) {
    if (!Take(bits)) return false;
    out = static_cast<T>(GetBitU64(buf_, pos_ - bits, bits));
    return true;
  }
  bool I(int64_t bits, int64_t& out) {
    if (!Take(bits)) return false;
    out = GetBitI64(buf_, pos_ - bits, bits);
    return true;
  }
  // A count of 8 bits and that many characters; false, with `out` unchanged, when the
  // count or the characters do not fit.
  bool Text(std::string* out) {
    int64_t n = 0;
    if (!U(8, n) || !Take(n * 8)) return false;
    const int64_t first = pos_ - n * 8;
    out->clear();
    for (int64_t i = 0; i < n; ++i)
      out->push_back(static_cast<char>(GetBitU64(buf_, first + i * 8, 8)));
    return true;
  }

  int64_t Pos() const { return pos_; }
  // True once a read did not fit.
  bool failed() const { return failed_at_ >= 0; }
  // The text of reading that field, as a bit-by-bit reader would fail on it.
  std::string FailureText() const { return OutOfRangeText(failed_at_, buf_.size()); }

 private:
  // Moves past `bits` when they fit; otherwise keeps the position as the failure.
  bool Take(int64_t bits) {
    if (!Fits(bits)) {
      if (!failed()) failed_at_ = pos_;
      return false;
    }
    pos_ += bits;
    return true;
  }

  std::span<const uint8_t> buf_;
  int64_t pos_;
  int64_t failed_at_ = -1;  // bit position of the first field that did not fit
};

}  // namespace gnss::internal
