// Cuts an RTCM 3 byte stream into frames: finds the preamble, reads the 10-bit length,
// collects the frame, checks its CRC-24Q and hands good frames to `OnRtcmBuf`; a CRC
// mismatch goes to `OnErr` with code -2.
//
//   gnss::Rtcm3RawBufDecoder dec;
//   dec.OnRtcmBuf = [](std::span<const uint8_t> frame) { /* header, payload, CRC */ };
//   dec.InputBuf(bytes);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace gnss {

inline constexpr uint16_t kMaxRtcmRawLen = 1023;  // largest payload length
inline constexpr size_t kRtcmFrameBufSize = kMaxRtcmRawLen + 16;

// A frame that failed its CRC. Its text, with the whole frame in hex, is made only when
// asked: most owners count the failure, and a record below the log's level is never
// written. Valid during the callback only.
class CrcError {
 public:
  CrcError(std::string_view id, uint32_t crc, uint32_t parity, std::span<const uint8_t> frame)
      : id_(id), crc_(crc), parity_(parity), frame_(frame) {}
  // "[id]CRC校验失败,<computed>!=<carried>, rtcmBuf:<frame in hex>"
  std::string Message() const;

 private:
  std::string_view id_;
  uint32_t crc_;
  uint32_t parity_;
  std::span<const uint8_t> frame_;
};

// Not thread-safe: one decoder serves one stream on one thread. The callbacks run inside
// `InputByte` / `InputBuf` and must not feed this decoder themselves.
class Rtcm3RawBufDecoder {
 public:
  Rtcm3RawBufDecoder() = default;

  // 0: taken, frame not complete; 1: good frame delivered; -1: byte rejected;
  // -2: frame failed its CRC.
  int64_t InputByte(uint8_t b);
  // Same results and callbacks as `InputByte` on each byte in order, without the
  // per-byte cost: garbage is skipped with memchr and a frame body is copied in one go.
  void InputBuf(std::span<const uint8_t> buf);
  // Starts the current frame over; the buffer is kept for reuse.
  void Reset() {
    size_ = 0;
    rawlen_ = 0;
  }
  // The bytes of the current frame collected so far.
  std::span<const uint8_t> GetRawBuf() const { return {buf_.data(), size_}; }
  std::string BufAsHexStr(std::string_view sep) const;

  std::string Id;  // printed in square brackets at the start of error texts
  int64_t Tag = 0;
  int64_t ErrCode = 0;
  bool OutputWarning = true;
  std::string LogTypeStr;
  // Told of a CRC mismatch with code -2; the result is ignored.
  std::function<bool(int64_t code, const CrcError& err)> OnErr;
  // Given every frame whose CRC is good. The bytes are valid during the call only: the
  // buffer is reused for the next frame, so a receiver that keeps them copies them.
  std::function<void(std::span<const uint8_t> frame)> OnRtcmBuf;

 private:
  // The byte at `size_` completed the frame: check it and tell the owner. Returns 1 or -2.
  int64_t finishFrame();

  std::array<uint8_t, kRtcmFrameBufSize> buf_{};
  uint16_t size_ = 0;
  uint16_t rawlen_ = 0;
  int64_t decode_step_ = -1;  // -1: idle, next byte starts a frame; 0: collecting
};

}  // namespace gnss
