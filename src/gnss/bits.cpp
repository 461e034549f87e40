#include "gnss/bits.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/error.h"
#include "base/sprintf.h"

namespace gnss {
namespace {

[[noreturn]] void ThrowOutOfRange(int64_t pos, size_t size) {
  throw base::OutOfRangeError(OutOfRangeText(pos, size));
}

inline uint64_t LoadBE64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

// Everything the fast path leaves out: empty and over-long fields, fields in the last
// eight bytes, and fields that leave the buffer.
[[gnu::noinline]] uint64_t ReadU64Slow(Bytes buf, int64_t pos, int64_t len) {
  if (len <= 0) return 0;
  const int64_t end = pos + len;  // one past the last bit
  const auto size = static_cast<int64_t>(buf.size());
  if (pos < 0 || end > size * 8) ThrowOutOfRange(pos, buf.size());
  // A field longer than 64 bits keeps only its last 64 bits.
  if (len > 64) {
    pos = end - 64;
    len = 64;
  }
  const auto byte = static_cast<size_t>(pos / 8);
  const auto skip = static_cast<unsigned>(pos % 8);
  uint64_t w = 0;
  const size_t last = std::min(buf.size(), byte + 9);
  for (size_t i = byte; i < last; ++i) {
    const auto bits =
        static_cast<int>(56 - 8 * static_cast<int>(i - byte)) + static_cast<int>(skip);
    w |= bits >= 0 ? uint64_t{buf[i]} << bits : uint64_t{buf[i]} >> -bits;
  }
  return w >> (64 - len);
}

// Nine bytes hold any field of up to 64 bits at any bit offset, so one 64-bit load plus
// the ninth byte's top bits serve every field that is not near the end of the buffer.
inline uint64_t ReadU64(Bytes buf, int64_t pos, int64_t len) {
  const auto byte = static_cast<uint64_t>(pos) / 8;
  if (len > 0 && len <= 64 && pos >= 0 && byte + 9 <= buf.size()) [[likely]] {
    const auto skip = static_cast<unsigned>(pos % 8);
    uint64_t w = LoadBE64(buf.data() + byte) << skip;
    w |= uint64_t{buf[byte + 8]} >> (8 - skip);
    return w >> (64 - len);
  }
  return ReadU64Slow(buf, pos, len);
}

}  // namespace

std::string OutOfRangeText(int64_t pos, size_t size) {
  // A bit-by-bit reading fails at the first byte before the start or past the end.
  const int64_t index =
      pos < 0 ? pos / 8 - (pos % 8 != 0) : std::max(pos / 8, static_cast<int64_t>(size));
  return base::Sprintf("runtime error: index out of range [%d] with length %d", index, size);
}

uint64_t GetBitU64(Bytes buf, int64_t pos, int64_t len) {
  return ReadU64(buf, pos, len);
}

int64_t GetBitI64(Bytes buf, int64_t pos, int64_t len) {
  const uint64_t u = ReadU64(buf, pos, len);
  if (len >= 1 && len <= 63) {
    // Shifting the field's top bit into the sign bit and back extends it.
    const auto unused = static_cast<unsigned>(64 - len);
    return static_cast<int64_t>(u << unused) >> unused;
  }
  return static_cast<int64_t>(u);
}

int32_t GetBitI32(Bytes buf, int64_t pos, int64_t len) {
  const auto u = static_cast<uint32_t>(ReadU64(buf, pos, len));
  if (len >= 1 && len <= 31) {
    const auto unused = static_cast<unsigned>(32 - len);
    return static_cast<int32_t>(u << unused) >> unused;
  }
  return static_cast<int32_t>(u);
}

namespace detail {
#if defined(__x86_64__)
namespace {
bool CpuHasPopcnt() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt");
}
}  // namespace
const bool kCpuHasPopcnt = CpuHasPopcnt();
#else
const bool kCpuHasPopcnt = false;
#endif
}  // namespace detail

int64_t GetRtcmMsgId(Bytes buf, int64_t pos) {
  if (static_cast<int64_t>(buf.size()) * 8 < pos + 12) return -1;
  return static_cast<int64_t>(ReadU64(buf, pos, 12));
}

}  // namespace gnss
