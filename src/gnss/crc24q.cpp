#include "gnss/crc24q.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gnss {
namespace {

constexpr uint32_t kPoly = 0x1864CFB;

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 16;
    for (int b = 0; b < 8; ++b) {
      crc <<= 1;
      if ((crc & 0x1000000) != 0) crc ^= kPoly;
    }
    t[i] = crc & 0xFFFFFF;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

// For slicing the register sits in the top 24 bits of a 32-bit word, so a whole 32-bit
// big-endian load can be folded into it. kSliced[k][i] is byte i followed by k zero bytes.
constexpr int kSlices = 8;
using SlicedTables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr SlicedTables MakeSlicedTables() {
  SlicedTables t{};
  for (size_t i = 0; i < 256; ++i) t[0][i] = kTable[i] << 8;
  for (size_t k = 1; k < kSlices; ++k) {
    for (size_t i = 0; i < 256; ++i) {
      const uint32_t prev = t[k - 1][i];
      t[k][i] = (prev << 8) ^ t[0][prev >> 24];
    }
  }
  return t;
}

constexpr SlicedTables kSliced = MakeSlicedTables();

inline uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

#if defined(__x86_64__)

// x^n mod P: the factors that move a 64-bit piece of the message n bits further along.
constexpr uint64_t XPowModP(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if ((r & 0x1000000) != 0) r ^= kPoly;
  }
  return r;
}
constexpr int64_t kX128 = static_cast<int64_t>(XPowModP(128));
constexpr int64_t kX192 = static_cast<int64_t>(XPowModP(192));
constexpr int64_t kX512 = static_cast<int64_t>(XPowModP(512));
constexpr int64_t kX576 = static_cast<int64_t>(XPowModP(576));

// Carry-less folding: a 128-bit accumulator A followed by 16 more bytes Y is congruent,
// modulo P, to A.hi * (x^192 mod P) + A.lo * (x^128 mod P) + Y, which again fits in 128
// bits. Four accumulators 64 bytes apart hide the multiplier's latency. What is left at
// the end, 16 bytes and a tail, has the CRC of the whole and goes through the table.
#define RTCM_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))

RTCM_CLMUL_TARGET inline __m128i LoadBE128(const uint8_t* p) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// k: high lane x^(d+64) mod P, low lane x^d mod P, to move A d bits along.
RTCM_CLMUL_TARGET inline __m128i Fold(__m128i a, __m128i k, __m128i y) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00)), y);
}

RTCM_CLMUL_TARGET uint32_t Crc24qClmul(uint32_t crc, const uint8_t* p, size_t n) {
  const __m128i k128 = _mm_set_epi64x(kX192, kX128);
  const __m128i k512 = _mm_set_epi64x(kX576, kX512);
  // A carried-over register adds to the first three bytes.
  __m128i a = _mm_xor_si128(
      LoadBE128(p), _mm_set_epi64x(static_cast<int64_t>(uint64_t{crc & 0xFFFFFF} << 40), 0));
  p += 16;
  n -= 16;
  if (n >= 48 + 64) {
    __m128i a1 = LoadBE128(p), a2 = LoadBE128(p + 16), a3 = LoadBE128(p + 32);
    p += 48;
    n -= 48;
    for (; n >= 64; p += 64, n -= 64) {
      a = Fold(a, k512, LoadBE128(p));
      a1 = Fold(a1, k512, LoadBE128(p + 16));
      a2 = Fold(a2, k512, LoadBE128(p + 32));
      a3 = Fold(a3, k512, LoadBE128(p + 48));
    }
    a = Fold(Fold(Fold(a, k128, a1), k128, a2), k128, a3);
  }
  for (; n >= 16; p += 16, n -= 16) a = Fold(a, k128, LoadBE128(p));
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(a, reverse));
  return CRC24QSliced(CRC24QSliced(0, rest), {p, n});
}

#undef RTCM_CLMUL_TARGET

bool CpuHasClmul() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}

const bool kHasClmul = CpuHasClmul();

#else

constexpr bool kHasClmul = false;
uint32_t Crc24qClmul(uint32_t crc, const uint8_t*, size_t) {
  return crc;
}

#endif

// Below this the table is as quick as setting up the folding.
constexpr size_t kMinClmulLen = 32;

}  // namespace

bool CRC24QHasClmul() {
  return kHasClmul;
}

uint32_t CRC24QClmul(uint32_t crc, std::span<const uint8_t> data) {
  if (data.size() < kMinClmulLen) return CRC24QSliced(crc, data);
  return Crc24qClmul(crc, data.data(), data.size());
}

uint32_t CRC24Q(uint32_t crc, std::span<const uint8_t> data) {
  if (kHasClmul && data.size() >= kMinClmulLen) return Crc24qClmul(crc, data.data(), data.size());
  return CRC24QSliced(crc, data);
}

uint32_t CRC24QSliced(uint32_t crc, std::span<const uint8_t> data) {
  // The byte-wise loop hands back an untouched register for no data, high bits and all.
  if (data.empty()) return crc;
  const uint8_t* p = data.data();
  size_t n = data.size();
  uint32_t c = crc << 8;
  for (; n >= 8; p += 8, n -= 8) {
    const uint32_t a = LoadBE32(p) ^ c;
    const uint32_t b = LoadBE32(p + 4);
    c = kSliced[7][a >> 24] ^ kSliced[6][(a >> 16) & 0xFF] ^ kSliced[5][(a >> 8) & 0xFF] ^
        kSliced[4][a & 0xFF] ^ kSliced[3][b >> 24] ^ kSliced[2][(b >> 16) & 0xFF] ^
        kSliced[1][(b >> 8) & 0xFF] ^ kSliced[0][b & 0xFF];
  }
  for (; n > 0; ++p, --n) c = (c << 8) ^ kSliced[0][(c >> 24) ^ *p];
  return c >> 8;
}

uint32_t CRC24QBytewise(uint32_t crc, std::span<const uint8_t> data) {
  for (uint8_t b : data) {
    crc = ((crc << 8) & 0xFFFFFF) ^ kTable[((crc >> 16) ^ b) & 0xFF];
  }
  return crc;
}

}  // namespace gnss
