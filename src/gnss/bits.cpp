#include "gnss/bits.h"

#include <algorithm>

#include "base/error.h"
#include "base/sprintf.h"

namespace gnss {
namespace {

[[noreturn]] void ThrowOutOfRange(int64_t index, size_t length) {
  throw base::OutOfRangeError(
      base::Sprintf("runtime error: index out of range [%d] with length %d", index, length));
}

}  // namespace

uint64_t GetBitU64(Bytes buf, int64_t pos, int64_t len) {
  if (len <= 0) return 0;
  const int64_t end = pos + len;  // one past the last bit
  const auto size = static_cast<int64_t>(buf.size());
  if (pos < 0) ThrowOutOfRange(pos / 8 - (pos % 8 != 0), buf.size());
  if (end > size * 8) {
    // The bit-by-bit reading fails at the first byte past the end.
    ThrowOutOfRange(std::max(pos / 8, size), buf.size());
  }
  // A field longer than 64 bits keeps only its last 64 bits.
  if (len > 64) pos = end - 64;
  auto byte = static_cast<size_t>(pos / 8);
  const int64_t first_bits = 8 - pos % 8;
  const int64_t want = end - pos;
  const uint64_t first = buf[byte] & ((1u << first_bits) - 1u);
  if (want <= first_bits) return first >> (first_bits - want);
  uint64_t v = first;
  int64_t have = first_bits;
  ++byte;
  while (want - have >= 8) {
    v = (v << 8) | buf[byte++];
    have += 8;
  }
  const int64_t rest = want - have;  // 0..7
  if (rest > 0) v = (v << rest) | (buf[byte] >> (8 - rest));
  return v;
}

int64_t GetBitI64(Bytes buf, int64_t pos, int64_t len) {
  const uint64_t u = GetBitU64(buf, pos, len);
  if (len >= 1 && len <= 63 && ((u >> (len - 1)) & 1u) != 0) {
    return static_cast<int64_t>(u | (~uint64_t{0} << len));
  }
  return static_cast<int64_t>(u);
}

int32_t GetBitI32(Bytes buf, int64_t pos, int64_t len) {
  const uint32_t u = GetBitU(buf, pos, len);
  if (len >= 1 && len <= 31 && ((u >> (len - 1)) & 1u) != 0) {
    return static_cast<int32_t>(u | (~uint32_t{0} << len));
  }
  return static_cast<int32_t>(u);
}

int64_t GetRtcmMsgId(Bytes buf, int64_t pos) {
  if (static_cast<int64_t>(buf.size()) * 8 < pos + 12) return -1;
  return static_cast<int64_t>(GetBitU64(buf, pos, 12));
}

}  // namespace gnss
