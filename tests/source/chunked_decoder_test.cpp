#include "source/chunked_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace source {
namespace {

// Feeds `wire` in pieces of `step` bytes; the payload and whether the coding ended.
struct Decoded {
  std::string payload;
  bool done = false;
  std::string err;
};
Decoded DecodeInSteps(const std::string& wire, size_t step) {
  ChunkedDecoder dec;
  Decoded out;
  for (size_t i = 0; i < wire.size(); i += step) {
    std::vector<uint8_t> piece(
        wire.begin() + static_cast<std::ptrdiff_t>(i),
        wire.begin() + static_cast<std::ptrdiff_t>(std::min(wire.size(), i + step)));
    const size_t n = dec.Feed(piece);
    out.payload.append(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
  }
  out.done = dec.Done();
  out.err = dec.err().Message();
  return out;
}

TEST(ChunkedDecoderTest, DecodesWhateverPiecesTheNetworkDelivers) {
  struct Case {
    std::string name;
    std::string wire;
    std::string payload;
    bool done;
  };
  const Case cases[] = {
      {"two chunks", "3\r\nabc\r\n2\r\nde\r\n", "abcde", false},
      {"upper and lower hex", "A\r\n0123456789\r\nb\r\nabcdefghijk\r\n", "0123456789abcdefghijk",
       false},
      {"leading zeros", "0003\r\nxyz\r\n", "xyz", false},
      {"extension ignored", "3;name=value\r\nabc\r\n", "abc", false},
      {"bare line feeds", "3\nabc\n1\nd\n", "abcd", false},
      {"last chunk and trailer", "2\r\nhi\r\n0\r\nX-Trailer: 1\r\n\r\n", "hi", true},
      {"last chunk without trailer", "2\r\nhi\r\n0\r\n\r\n", "hi", true},
      {"CR LF inside the payload", "4\r\n\r\n\r\n\r\n", "\r\n\r\n", false},
      {"nothing after the end is taken", "1\r\na\r\n0\r\n\r\n1\r\nb\r\n", "a", true},
  };
  for (const Case& c : cases) {
    for (size_t step : {c.wire.size(), size_t{1}, size_t{2}, size_t{5}}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(step));
      const Decoded d = DecodeInSteps(c.wire, step);
      EXPECT_EQ(d.payload, c.payload);
      EXPECT_EQ(d.done, c.done);
      EXPECT_EQ(d.err, "");
    }
  }
}

TEST(ChunkedDecoderTest, RejectsBrokenCoding) {
  struct Case {
    std::string name;
    std::string wire;
    std::string payload_before;
    std::string reason;
  };
  const Case cases[] = {
      {"not hex", "zz\r\n", "", "bad byte in a chunk size line"},
      {"empty size line", "\r\nabc", "", "empty chunk size"},
      {"data longer than its size", "2\r\nabc\r\n", "ab", "no line end after chunk data"},
      {"size too large", "FFFFFFFFFFFF\r\n", "", "chunk size too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeInSteps(c.wire, 1);
    EXPECT_EQ(d.payload, c.payload_before);
    EXPECT_NE(d.err.find(c.reason), std::string::npos) << d.err;
    EXPECT_FALSE(d.done);
  }
}

}  // namespace
}  // namespace source
