// Bit fields of RTCM 3 messages: unsigned and two's-complement fields of any width at
// any bit position, most significant bit first.
//
// A field that reaches past the end of the buffer throws base::OutOfRangeError naming
// the first byte outside it: a programming error, since decoders of outside input check
// lengths first and report a short message as an error value (OutOfRangeText).
//
//   uint32_t msg = gnss::GetBitU(frame, 24, 12);
//   int64_t x = gnss::GetBitI64(payload, 34, 38);
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>

namespace gnss {

using Bytes = std::span<const uint8_t>;

uint64_t GetBitU64(Bytes buf, int64_t pos, int64_t len);
inline uint32_t GetBitU(Bytes buf, int64_t pos, int64_t len) {
  return static_cast<uint32_t>(GetBitU64(buf, pos, len));
}
inline uint16_t GetBitU16(Bytes buf, int64_t pos, int64_t len) {
  return static_cast<uint16_t>(GetBitU64(buf, pos, len));
}
inline uint8_t GetBitU8(Bytes buf, int64_t pos, int64_t len) {
  return static_cast<uint8_t>(GetBitU64(buf, pos, len));
}
int64_t GetBitI64(Bytes buf, int64_t pos, int64_t len);
int32_t GetBitI32(Bytes buf, int64_t pos, int64_t len);
inline int16_t GetBitI16(Bytes buf, int64_t pos, int64_t len) {
  return static_cast<int16_t>(GetBitI32(buf, pos, len));
}

// The text of reading a field that starts at bit `pos` and leaves a buffer of `size`
// bytes: "runtime error: index out of range [i] with length n", i the first byte outside.
std::string OutOfRangeText(int64_t pos, size_t size);

// The 12-bit message number at `pos`, or -1 when the buffer is too short for it.
int64_t GetRtcmMsgId(Bytes buf, int64_t pos);

namespace detail {
extern const bool kCpuHasPopcnt;  // set once at start-up
}

// The number of set bits. The build targets plain x86-64, where std::popcount is a
// library call; the POPCNT instruction serves where the processor has it.
inline int PopCount64(uint64_t v) {
#if defined(__x86_64__) && !defined(__POPCNT__)
  if (detail::kCpuHasPopcnt) {
    uint64_t n;
    __asm__("popcntq %1, %0" : "=r"(n) : "rm"(v) : "cc");
    return static_cast<int>(n);
  }
#endif
  return std::popcount(v);
}

}  // namespace gnss
