// The MSM body reader's row read against field-by-field reads: the same values at every
// field width the bodies use, at every bit offset, and on a body too short the same
// values up to the same failing field, named as the checked bit reader names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "gnss/internal/msm_body.h"

namespace gnss::internal {
namespace {

// What n fields read one at a time give: the values read before one failed, and the
// failure's text (empty when all fit).
struct Reads {
  std::vector<int64_t> values;
  bool failed = false;
  std::string text;
};

// The checked bit reader, which throws at the first field that leaves the buffer.
template <int kLen, bool kSigned>
Reads OneByOne(std::span<const uint8_t> buf, int64_t pos, size_t n) {
  Reads r;
  try {
    for (size_t i = 0; i < n; ++i, pos += kLen) {
      r.values.push_back(kSigned ? int64_t{GetBitI32(buf, pos, kLen)}
                                 : int64_t{GetBitU(buf, pos, kLen)});
    }
  } catch (const base::OutOfRangeError& e) {
    r.failed = true;
    r.text = e.what();
  }
  return r;
}

template <int kLen, bool kSigned>
Reads AsRow(std::span<const uint8_t> buf, int64_t pos, size_t n) {
  using T = std::conditional_t<kSigned, int32_t, uint32_t>;
  // Sentinels show which entries the row wrote before it failed.
  std::vector<T> out(n, static_cast<T>(0x5A5A5A5A));
  Reads r;
  BodyReader reader(buf, pos);
  reader.Row<kLen, kSigned>(n, out.data());
  if (reader.failed()) {
    r.failed = true;
    r.text = reader.FailureText();
  }
  for (const T v : out) r.values.push_back(v);
  return r;
}

// Every row length up to 64 at every bit offset, on buffers from empty to long enough,
// and a field read after the row to show the position moved on exactly.
template <int kLen, bool kSigned>
void CheckWidth(std::mt19937& rng) {
  SCOPED_TRACE(testing::Message() << kLen << (kSigned ? " bits signed" : " bits unsigned"));
  for (size_t bytes = 0; bytes <= 48; ++bytes) {
    std::vector<uint8_t> buf(bytes);
    for (auto& b : buf) b = static_cast<uint8_t>(rng());
    for (int64_t pos = 0; pos < 8; ++pos) {
      for (size_t n = 0; n <= 64; n += n < 10 ? 1 : 7) {
        const Reads want = OneByOne<kLen, kSigned>(buf, pos, n + 1);
        const Reads got = AsRow<kLen, kSigned>(buf, pos, n);
        ASSERT_EQ(got.failed, want.failed && want.values.size() < n)
            << "bytes " << bytes << " pos " << pos << " n " << n;
        if (got.failed) {
          ASSERT_EQ(got.text, want.text) << "bytes " << bytes << " pos " << pos << " n " << n;
        }
        const size_t good = std::min(n, want.values.size());
        for (size_t i = 0; i < good; ++i) {
          ASSERT_EQ(got.values[i], want.values[i])
              << "field " << i << " bytes " << bytes << " pos " << pos << " n " << n;
        }
        if (got.failed) continue;
        // The position after the row: the next field as the one-by-one read saw it.
        BodyReader after(buf, pos);
        using T = std::conditional_t<kSigned, int32_t, uint32_t>;
        std::vector<T> skip(n);
        after.Row<kLen, kSigned>(n, skip.data());
        const int64_t next = kSigned ? int64_t{after.I(kLen)} : int64_t{after.U(kLen)};
        ASSERT_EQ(!after.failed(), want.values.size() == n + 1);
        if (!after.failed()) {
          ASSERT_EQ(next, want.values[n]);
        }
      }
    }
  }
}

TEST(BodyReaderTest, RowsReadWhatFieldByFieldReadsRead) {
  std::mt19937 rng(20261215);
  // The widths of DF397-DF408 and DF419/DF420, and the extremes.
  CheckWidth<1, false>(rng);
  CheckWidth<4, false>(rng);
  CheckWidth<6, false>(rng);
  CheckWidth<8, false>(rng);
  CheckWidth<10, false>(rng);
  CheckWidth<14, true>(rng);
  CheckWidth<15, true>(rng);
  CheckWidth<20, true>(rng);
  CheckWidth<22, true>(rng);
  CheckWidth<24, true>(rng);
  CheckWidth<32, false>(rng);
  CheckWidth<32, true>(rng);
}

TEST(BodyReaderTest, AfterAFieldThatDoesNotFitNothingMoreIsRead) {
  const std::vector<uint8_t> buf = {0xAB, 0xCD, 0xEF};
  BodyReader r(buf, 0);
  uint32_t bytes[2] = {};
  r.Row<8, false>(2, bytes);
  EXPECT_EQ(bytes[0], 0xABu);
  EXPECT_EQ(bytes[1], 0xCDu);
  EXPECT_FALSE(r.failed());

  uint32_t wide[1] = {7};
  r.Row<10, false>(1, wide);  // 10 bits at bit 16 of 24
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(wide[0], 7u);
  // The byte 0xEF would fit, but the body is already broken: it stays unread, and the
  // failure stays the first one.
  uint32_t later[1] = {7};
  r.Row<8, false>(1, later);
  EXPECT_EQ(later[0], 7u);
  EXPECT_EQ(r.U(4), 0u);
  EXPECT_EQ(r.FailureText(), "runtime error: index out of range [3] with length 3");
}

TEST(BodyReaderTest, SignedFieldsExtendTheirSign) {
  const std::vector<uint8_t> buf = {0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  struct Case {
    int64_t pos;
    int len;
    int32_t want;
  } cases[] = {
      {0, 1, -1},
      {0, 16, -32768},
      {16, 16, 32767},
      {24, 24, -1},
      {16, 1, 0},
      {17, 15, -1},
      {0, 32, INT32_MIN + 0x7FFF},
  };
  for (const Case& c : cases) {
    BodyReader r(buf, c.pos);
    EXPECT_EQ(r.I(c.len), c.want) << "pos " << c.pos << " len " << c.len;
  }
}

}  // namespace
}  // namespace gnss::internal
