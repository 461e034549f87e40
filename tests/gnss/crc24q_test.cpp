#include "gnss/crc24q.h"

#include <gtest/gtest.h>

#include <cstring>

namespace gnss {
namespace {

TEST(Crc24qTest, PublishedCheckValues) {
  const char* check = "123456789";
  EXPECT_EQ(CRC24QBuf({reinterpret_cast<const uint8_t*>(check), std::strlen(check)}), 0xCDE703u);
  EXPECT_EQ(CRC24QBuf({}), 0u);
}

TEST(Crc24qTest, ContinuesAcrossPieces) {
  const uint8_t data[] = {0xD3, 0x00, 0x13, 0x3E, 0xD7, 0xD3, 0x02, 0x02, 0x98, 0x0E};
  const std::span<const uint8_t> all(data);
  EXPECT_EQ(CRC24Q(CRC24Q(0, all.first(3)), all.subspan(3)), CRC24QBuf(all));
}

}  // namespace
}  // namespace gnss
