// The pieces every MSM body decoder shares: a sequential field reader, the header-then-body
// frame decode with its one error text, the rough range and the walk over the cell mask.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "base/error.h"
#include "base/sprintf.h"
#include "gnss/bits.h"
#include "gnss/msm.h"
#include "gnss/msm_header.h"

namespace gnss::internal {

inline constexpr double kLightMs = 299792.458;  // metres per millisecond
inline constexpr double kP2_10 = 1.0 / 1024;
inline constexpr double kP2_24 = 1.0 / (1 << 24);
inline constexpr double kP2_29 = 1.0 / (1 << 29);
inline constexpr double kP2_31 = 1.0 / (1u << 31);

inline constexpr uint8_t kInvalidRoughRng1 = 255;
inline constexpr int16_t kInvalidPsRngDF400 = -16384;
inline constexpr int32_t kInvalidPhRngDF401 = -2097152;
inline constexpr int16_t kInvalidRoughRateDF399 = -8192;
inline constexpr int32_t kInvalidPsRngDF405 = -524288;
inline constexpr int32_t kInvalidPhRngDF406 = -8388608;
inline constexpr int16_t kInvalidRateDF404 = -16384;

// Sequential reader over the message body. Fields never exceed 32 bits, so while eight
// bytes remain one unaligned load serves a field. A read that would leave the buffer
// reads nothing: the reader remembers where the first such field started and ignores
// every later read, so a short body costs a length check, not an exception.
class BodyReader {
 public:
  BodyReader(std::span<const uint8_t> buf, int64_t pos) : buf_(buf), pos_(pos) {}

  // The field of `len` bits at the position, or 0 when it does not fit.
  uint32_t U(int len) {
    if (!Fits(len)) return 0;
    const auto byte = static_cast<size_t>(pos_ >> 3);
    uint32_t v;
    if (byte + 8 <= buf_.size()) {
      v = static_cast<uint32_t>((Load64(byte) << (pos_ & 7)) >> (64 - len));
    } else {
      v = GetBitU(buf_, pos_, len);
    }
    pos_ += len;
    return v;
  }

  // `n` fields of kLen bits in a row into out[0, n): the same values as n calls of U (or I
  // with kSigned), and on a short body the fields that fit, as those calls would give.
  // Each load serves as many whole fields as fit in it, which the rows of one field in an
  // MSM body allow.
  template <int kLen, bool kSigned, class T>
  void Row(size_t n, T* out) {
    static_assert(kLen >= 1 && kLen <= 32);
    if (failed()) return;
    if (n > 0 && static_cast<int64_t>(n) * kLen > BitsLeft()) {
      const auto whole = static_cast<size_t>(std::max<int64_t>(BitsLeft(), 0) / kLen);
      for (size_t i = 0; i < whole; ++i) out[i] = static_cast<T>(kSigned ? I(kLen) : U(kLen));
      (void)Fits(kLen);  // marks the first field that does not fit
      return;
    }
    constexpr size_t kPerLoad = (64 - 7) / kLen;  // whatever the bit offset in the byte
    size_t i = 0;
    while (i < n) {
      const auto byte = static_cast<size_t>(pos_ >> 3);
      if (byte + 8 > buf_.size()) {
        // Near the end: field by field, all of them inside the buffer.
        for (; i < n; ++i) out[i] = static_cast<T>(kSigned ? I(kLen) : U(kLen));
        return;
      }
      uint64_t w = Load64(byte) << (pos_ & 7);
      const size_t take = std::min(kPerLoad, n - i);
      for (size_t j = 0; j < take; ++j, ++i) {
        const auto v = static_cast<uint32_t>(w >> (64 - kLen));
        w <<= kLen;
        if constexpr (kSigned) {
          out[i] = static_cast<T>(SignExtend(v, kLen));
        } else {
          out[i] = static_cast<T>(v);
        }
      }
      pos_ += static_cast<int64_t>(take) * kLen;
    }
  }

  int32_t I(int len) { return SignExtend(U(len), len); }

  // True once a read did not fit.
  bool failed() const { return failed_at_ >= 0; }
  // The text of reading that field, as a bit-by-bit reader would fail on it.
  std::string FailureText() const { return OutOfRangeText(failed_at_, buf_.size()); }

 private:
  int64_t BitsLeft() const { return static_cast<int64_t>(buf_.size()) * 8 - pos_; }
  // Whether `bits` more fit; the first time they do not, the position is kept as the
  // failure, and every later check fails.
  bool Fits(int64_t bits) {
    if (failed()) return false;
    if (bits == 0 || bits <= BitsLeft()) return true;  // reading nothing never fails
    failed_at_ = pos_;
    return false;
  }
  // The eight bytes from `byte` on, the first in the top bits.
  uint64_t Load64(size_t byte) const {
    uint64_t w;
    std::memcpy(&w, buf_.data() + byte, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
  }
  // Without a branch: signs of fine ranges and rates are random, and a mispredicted
  // branch per field cost more than the read.
  static int32_t SignExtend(uint32_t v, int len) {
    return static_cast<int32_t>(v << (32 - len)) >> (32 - len);
  }

  std::span<const uint8_t> buf_;
  int64_t pos_;
  int64_t failed_at_ = -1;  // bit position of the first field that did not fit
};

inline base::Error BodyError(const std::string& what) {
  return base::Error::New(base::Sprintf("解码MSM4数据出现异常:%v", what));
}

// Reads the message header and hands a reader positioned at the body to `body`.
template <class Body>
base::Error DecodeFrame(RtcmRawMsmHeader& header, std::span<const uint8_t> frame, Body body) {
  // A frame too short for its own header fails like any other short read.
  if (frame.size() < 3) return BodyError(OutOfRangeText(0, frame.size()));
  const auto payload = frame.subspan(3);
  auto [pos, err] = header.Decode(payload);
  if (err) return err;
  BodyReader r(payload, pos);
  body(r, header.SatN, header.CellN);
  if (r.failed()) return BodyError(r.FailureText());
  return base::Error();
}

// Zeroes the first `n` entries of each array: what a decode of n rows wrote.
template <class... Arrays>
void ZeroFirst(size_t n, Arrays&... arrays) {
  (std::fill_n(arrays.begin(), n, 0), ...);
}

inline double RoughRange(uint8_t whole_ms, uint16_t frac) {
  const double whole = whole_ms == kInvalidRoughRng1 ? 0 : whole_ms * kLightMs;
  return whole + frac * kP2_10 * kLightMs;
}

// Walks the cell mask of a decoded message; `sat` and `cell` fill the per-satellite and
// per-cell parts of the record from entry k or m. Always inlined: a call would keep the
// per-satellite state of the callers' lambdas in memory, at a cost in every cell.
template <class Fn, class SatFn, class CellFn>
[[gnu::always_inline]] inline void WalkCells(const RtcmRawMsmHeader& h, Fn&& fn, SatFn sat,
                                             CellFn cell) {
  const MsmIdList sats = h.ExtractSats();
  const MsmIdList sigs = h.ExtractSigs();
  const size_t sig_n = sigs.size();
  const size_t n = sats.size() * sig_n;
  if (n == 0 || n > 64) return;
  RtcmRawSatSigObs obs;
  obs.NaviSys = h.NaviSys;
  // Cell c = k * sig_n + l; its mask bit is n - 1 - c, the first transmitted cell highest.
  size_t m = 0;
  uint64_t bit = uint64_t{1} << (n - 1);
  for (size_t k = 0; k < sats.size(); ++k) {
    obs.SatId = sats[k];
    sat(obs, k);
    for (size_t l = 0; l < sig_n; ++l, bit >>= 1) {
      if ((h.CellMask & bit) == 0) continue;
      obs.SigId = sigs[l];
      cell(obs, m);
      fn(obs);
      ++m;
    }
  }
}

}  // namespace gnss::internal
