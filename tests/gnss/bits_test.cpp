#include "gnss/bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"

namespace gnss {
namespace {

// The reading as the format defines it: one bit at a time.
uint64_t ReferenceU64(Bytes buf, int64_t pos, int64_t len) {
  uint64_t v = 0;
  for (int64_t i = pos; i < pos + len; ++i) {
    v = (v << 1) | ((buf[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1u);
  }
  return v;
}

TEST(BitsTest, MatchesBitByBitReadingEverywhere) {
  std::mt19937 rng(7);
  std::vector<uint8_t> buf(24);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  for (int64_t pos = 0; pos < 64; ++pos) {
    for (int64_t len = 0; len <= 80 && pos + len <= 192; ++len) {
      SCOPED_TRACE(testing::Message() << "pos " << pos << " len " << len);
      const uint64_t want = ReferenceU64(buf, pos, len);
      ASSERT_EQ(GetBitU64(buf, pos, len), want);
      ASSERT_EQ(GetBitU(buf, pos, len), static_cast<uint32_t>(want));
      if (len >= 1 && len <= 63 && ((want >> (len - 1)) & 1u)) {
        ASSERT_EQ(GetBitI64(buf, pos, len), static_cast<int64_t>(want | (~0ull << len)));
      } else {
        ASSERT_EQ(GetBitI64(buf, pos, len), static_cast<int64_t>(want));
      }
    }
  }
}

TEST(BitsTest, MatchesBitByBitReadingNearTheEnd) {
  // The last bytes of a buffer cannot be read a whole word at a time.
  std::mt19937 rng(9);
  for (size_t size = 1; size <= 17; ++size) {
    std::vector<uint8_t> buf(size);
    for (auto& b : buf) b = static_cast<uint8_t>(rng());
    const auto bits = static_cast<int64_t>(size * 8);
    for (int64_t pos = 0; pos < bits; ++pos) {
      for (int64_t len = 1; len <= 80 && pos + len <= bits; ++len) {
        SCOPED_TRACE(testing::Message() << "size " << size << " pos " << pos << " len " << len);
        const uint64_t want = ReferenceU64(buf, pos, len);
        ASSERT_EQ(GetBitU64(buf, pos, len), want);
        const auto low32 = static_cast<uint32_t>(want);
        const bool negative32 = len <= 31 && ((want >> (len - 1)) & 1u);
        ASSERT_EQ(GetBitI32(buf, pos, len),
                  static_cast<int32_t>(negative32 ? low32 | (~0u << len) : low32));
        if (len <= 63 && ((want >> (len - 1)) & 1u)) {
          ASSERT_EQ(GetBitI64(buf, pos, len), static_cast<int64_t>(want | (~0ull << len)));
        } else {
          ASSERT_EQ(GetBitI64(buf, pos, len), static_cast<int64_t>(want));
        }
      }
    }
  }
}

TEST(BitsTest, ReadPastTheEndNamesTheFirstByteOutside) {
  const std::vector<uint8_t> buf(12, 0xA5);
  for (int64_t pos = 0; pos < 12 * 8 + 16; pos += 3) {
    for (int64_t len : {1, 7, 12, 30, 64, 70}) {
      if (pos + len <= 12 * 8) continue;
      SCOPED_TRACE(testing::Message() << "pos " << pos << " len " << len);
      // Reading bit by bit fails at the first bit outside the buffer.
      const int64_t first_outside = std::max<int64_t>(pos, 12 * 8) / 8;
      const std::string want = "runtime error: index out of range [" +
                               std::to_string(first_outside) + "] with length 12";
      try {
        (void)GetBitU64(buf, pos, len);
        FAIL() << "no failure";
      } catch (const base::OutOfRangeError& e) {
        EXPECT_EQ(e.what(), want);
      }
    }
  }
}

TEST(BitsTest, SignedFieldsExtendTheirSign) {
  const uint8_t one[] = {0x80};
  EXPECT_EQ(GetBitU64(one, 0, 1), 1u);
  EXPECT_EQ(GetBitI32(one, 0, 1), -1);

  const uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(GetBitI32(ones, 0, 32), -1);  // taken as it is
  EXPECT_EQ(GetBitI32(ones, 0, 31), -1);  // extended
  EXPECT_EQ(GetBitI16(ones, 0, 15), -1);

  // A 38-bit coordinate of -2e9 units (a negative ECEF X).
  const int64_t x = -2000000000;
  const uint64_t raw = static_cast<uint64_t>(x) & ((1ull << 38) - 1);
  uint8_t coord[5] = {};
  for (int i = 0; i < 38; ++i) {
    if ((raw >> (37 - i)) & 1u) coord[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  EXPECT_EQ(GetBitI64(coord, 0, 38), x);
  EXPECT_EQ(GetBitU64(coord, 0, 38), raw);
}

TEST(BitsTest, FieldAcrossByteBoundaryKeepsBitOrder) {
  const uint8_t buf[] = {0x0F, 0xA0};    // 0000 1111 1010 0000
  EXPECT_EQ(GetBitU(buf, 4, 6), 0x3Eu);  // 111110
}

TEST(BitsTest, ReadPastTheEndThrows) {
  const uint8_t buf[] = {0xD3, 0x00, 0x13, 0x3E};
  EXPECT_THROW((void)GetBitU(buf, 30, 3), base::OutOfRangeError);
  EXPECT_NO_THROW((void)GetBitU(buf, 29, 3));
  try {
    (void)GetBitU(buf, 40, 4);
    FAIL();
  } catch (const base::OutOfRangeError& e) {
    EXPECT_STREQ(e.what(), "runtime error: index out of range [5] with length 4");
  }
  EXPECT_EQ(GetBitU(buf, 99, 0), 0u);  // nothing read, nothing checked
}

TEST(BitsTest, MessageNumberNeedsTwelveBits) {
  const uint8_t four[] = {0xD3, 0x00, 0x13, 0x3E};
  const uint8_t five[] = {0xD3, 0x00, 0x13, 0x3E, 0xD0};
  EXPECT_EQ(GetRtcmMsgId(four, 24), -1);
  EXPECT_EQ(GetRtcmMsgId(five, 24), 0x3ED);  // 1005
}

// The instruction path (where the processor has it) against the library's count, on
// random words of every density and on the edges.
TEST(BitsTest, PopCountMatchesTheLibraryCount) {
  std::mt19937_64 rng(64);
  std::vector<uint64_t> words = {0, 1, ~uint64_t{0}, uint64_t{1} << 63, 0x5555555555555555u};
  for (int i = 0; i < 10000; ++i) {
    uint64_t w = rng();
    // AND-ing or OR-ing more random words makes sparse and dense masks.
    for (int k = i % 4; k > 0; --k) w = (i % 8 < 4) ? (w & rng()) : (w | rng());
    words.push_back(w);
  }
  for (const uint64_t w : words) ASSERT_EQ(PopCount64(w), std::popcount(w)) << w;
}

}  // namespace
}  // namespace gnss
