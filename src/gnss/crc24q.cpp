#include "gnss/crc24q.h"

#include <array>
#include <cstddef>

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

}  // namespace

uint32_t CRC24Q(uint32_t crc, std::span<const uint8_t> data) {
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
