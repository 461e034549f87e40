// CRC-24Q, the checksum of RTCM 3 frames (polynomial 0x1864CFB, initial value 0, no
// reflection, no final inversion). Check value of "123456789" is 0xCDE703.
//
//   uint32_t crc = gnss::CRC24QBuf(frame.first(frame.size() - 3));
#pragma once

#include <cstdint>
#include <span>

namespace gnss {

// Continues a CRC-24Q register over `data`; start from 0. The result is that of
// `CRC24QBytewise`; the way there is chosen once at start-up: carry-less multiplication
// where the processor has it, else the sliced tables.
uint32_t CRC24Q(uint32_t crc, std::span<const uint8_t> data);
inline uint32_t CRC24QBuf(std::span<const uint8_t> data) {
  return CRC24Q(0, data);
}

// Eight bytes per step through sliced tables: the fall-back.
uint32_t CRC24QSliced(uint32_t crc, std::span<const uint8_t> data);
// Folding by carry-less multiplication (PCLMULQDQ); call only where CRC24QHasClmul().
uint32_t CRC24QClmul(uint32_t crc, std::span<const uint8_t> data);
bool CRC24QHasClmul();

// The plain one-lookup-per-byte loop: the reference the fast path is tested and measured
// against.
uint32_t CRC24QBytewise(uint32_t crc, std::span<const uint8_t> data);

}  // namespace gnss
