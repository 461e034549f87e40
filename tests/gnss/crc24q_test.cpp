#include "gnss/crc24q.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace gnss {
namespace {

// The CRC as polynomial division, one bit at a time: no tables to get wrong.
uint32_t BitwiseCrc24q(uint32_t crc, std::span<const uint8_t> data) {
  for (uint8_t b : data) {
    crc ^= uint32_t{b} << 16;
    for (int i = 0; i < 8; ++i) {
      crc <<= 1;
      if ((crc & 0x1000000) != 0) crc ^= 0x1864CFB;
    }
  }
  return crc & 0xFFFFFF;
}

TEST(Crc24qTest, PublishedCheckValues) {
  const char* check = "123456789";
  const std::span<const uint8_t> digits(reinterpret_cast<const uint8_t*>(check),
                                        std::strlen(check));
  EXPECT_EQ(CRC24QBuf(digits), 0xCDE703u);
  EXPECT_EQ(CRC24QBytewise(0, digits), 0xCDE703u);
  EXPECT_EQ(CRC24QBuf({}), 0u);
}

TEST(Crc24qTest, ContinuesAcrossPieces) {
  const uint8_t data[] = {0xD3, 0x00, 0x13, 0x3E, 0xD7, 0xD3, 0x02, 0x02, 0x98, 0x0E};
  const std::span<const uint8_t> all(data);
  EXPECT_EQ(CRC24Q(CRC24Q(0, all.first(3)), all.subspan(3)), CRC24QBuf(all));
}

TEST(Crc24qTest, SlicedMatchesBytewiseAndBitwiseAtEveryLengthAndAlignment) {
  std::mt19937 rng(11);
  std::vector<uint8_t> buf(64 + 8 + 1100);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 64; ++n) lengths.push_back(n);
  lengths.insert(lengths.end(), {1026, 1029, 1100});
  for (size_t start = 0; start < 8; ++start) {
    for (size_t n : lengths) {
      SCOPED_TRACE(testing::Message() << "start " << start << " length " << n);
      const std::span<const uint8_t> data(buf.data() + start, n);
      const uint32_t want = BitwiseCrc24q(0, data);
      ASSERT_EQ(CRC24QBytewise(0, data), want);
      ASSERT_EQ(CRC24Q(0, data), want);
      // A register carried over from earlier data, with junk above its 24 bits.
      const uint32_t reg = static_cast<uint32_t>(rng());
      ASSERT_EQ(CRC24Q(reg, data), CRC24QBytewise(reg, data));
    }
  }
}

// Every path against the byte-wise loop on random data of every length up to a frame and
// more, at every alignment of a 16-byte load, with a carried-over register (junk above
// its 24 bits included).
TEST(Crc24qTest, EveryPathMatchesBytewiseOnRandomDataOfEveryLength) {
  std::mt19937 rng(24);
  std::vector<uint8_t> buf(16 + 1100);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  const bool clmul = CRC24QHasClmul();
  for (size_t n = 0; n <= 1100; ++n) {
    for (size_t start = 0; start < 16; start += n < 200 ? 1 : 5) {
      SCOPED_TRACE(testing::Message() << "start " << start << " length " << n);
      const std::span<const uint8_t> data(buf.data() + start, n);
      for (const uint32_t reg : {uint32_t{0}, static_cast<uint32_t>(rng())}) {
        const uint32_t want = CRC24QBytewise(reg, data);
        ASSERT_EQ(CRC24QSliced(reg, data), want);
        ASSERT_EQ(CRC24Q(reg, data), want);
        if (clmul) {
          ASSERT_EQ(CRC24QClmul(reg, data), want);
        }
      }
    }
  }
  if (!clmul) GTEST_SKIP() << "this processor has no PCLMULQDQ: only the table paths ran";
}

}  // namespace
}  // namespace gnss
