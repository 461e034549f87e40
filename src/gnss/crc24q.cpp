#include "gnss/crc24q.h"

#include <array>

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

}  // namespace

uint32_t CRC24Q(uint32_t crc, std::span<const uint8_t> data) {
  for (uint8_t b : data) {
    crc = ((crc << 8) & 0xFFFFFF) ^ kTable[((crc >> 16) ^ b) & 0xFF];
  }
  return crc;
}

}  // namespace gnss
