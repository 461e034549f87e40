#include "gnss/rawbuf_decoder.h"

#include <algorithm>
#include <cstring>

#include "base/sprintf.h"
#include "base/text.h"
#include "gnss/crc24q.h"

namespace gnss {
namespace {

constexpr uint8_t kPreamble = 0xD3;
constexpr uint16_t kFrameOverhead = 6;  // 3 header bytes + 3 CRC bytes

}  // namespace

int64_t Rtcm3RawBufDecoder::InputByte(uint8_t b) {
  if (decode_step_ == -1) {
    decode_step_ = 0;
    Reset();
  }
  buf_[size_] = b;
  switch (size_) {
    case 0:
      size_ = 1;
      if (b == kPreamble) return 0;
      decode_step_ = -1;
      return -1;
    case 1:
      size_ = 2;
      if (b <= 3) return 0;  // the six reserved bits must be 0
      decode_step_ = -1;
      return -1;
    case 3:
      size_ = 4;
      rawlen_ = static_cast<uint16_t>(((buf_[1] << 8) | buf_[2]) & 0x3FF);
      return 0;
    default:
      // The third byte lands here too: rawlen_ is still 0 then, so it never completes.
      ++size_;
      if (size_ != rawlen_ + kFrameOverhead) return 0;
      return finishFrame();
  }
}

void Rtcm3RawBufDecoder::InputBuf(std::span<const uint8_t> buf) {
  const uint8_t* p = buf.data();
  const uint8_t* const end = p + buf.size();
  while (p < end) {
    if (decode_step_ == -1) {
      // Idle: each byte before the next preamble would be rejected and leave nothing
      // behind but itself as the one collected byte, so skip the run in one go.
      const auto* next =
          static_cast<const uint8_t*>(std::memchr(p, kPreamble, static_cast<size_t>(end - p)));
      if (next == nullptr) {
        Reset();
        buf_[0] = end[-1];
        size_ = 1;
        return;
      }
      p = next;
      (void)InputByte(*p++);
      continue;
    }
    if (size_ < 4) {
      // Header bytes carry the checks; take them one at a time.
      (void)InputByte(*p++);
      continue;
    }
    // Collecting the body: nothing is looked at until the last CRC byte.
    const size_t want = static_cast<size_t>(rawlen_ + kFrameOverhead - size_);
    const size_t take = std::min(want, static_cast<size_t>(end - p));
    std::memcpy(buf_.data() + size_, p, take);
    size_ = static_cast<uint16_t>(size_ + take);
    p += take;
    if (take == want) (void)finishFrame();
  }
}

int64_t Rtcm3RawBufDecoder::finishFrame() {
  const size_t n = size_;
  const uint32_t crc = CRC24QBuf({buf_.data(), n - 3});
  const uint32_t parity =
      (uint32_t{buf_[n - 3]} << 16) | (uint32_t{buf_[n - 2]} << 8) | uint32_t{buf_[n - 1]};
  // Idle before the owner runs: a callback that throws leaves a decoder that starts over
  // at the next byte instead of one that keeps collecting past the frame's end.
  decode_step_ = -1;
  if (crc == parity) {
    if (OnRtcmBuf) OnRtcmBuf(std::span<const uint8_t>(buf_.data(), n));
    return 1;
  }
  if (OnErr) (void)OnErr(-2, CrcError(Id, crc, parity, GetRawBuf()));
  return -2;
}

std::string CrcError::Message() const {
  return base::Sprintf("[%s]CRC校验失败,%.8X!=%.8X, rtcmBuf:%s", id_, crc_, parity_,
                       base::BufToHexStr(frame_, 0, ""));
}

std::string Rtcm3RawBufDecoder::BufAsHexStr(std::string_view sep) const {
  return base::BufToHexStr(GetRawBuf(), 0, sep);
}

}  // namespace gnss
