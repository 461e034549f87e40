/*
 * Feeds RTCM 3 byte streams to Rtcm3RawBufDecoder and checks two outputs together: the code
 * InputByte returns for a byte, and the sequence of callbacks, which Record turns into a list of
 * Event values. The return codes seen here are 0 for a byte taken into an unfinished frame, 1 for
 * the byte that completes a good frame, -1 for a byte that cannot belong to a frame, and -2 for a
 * parity mismatch. Byte-wise feeding serves as the reference, and InputBuf must give the same
 * events however the stream is cut. The last two tests repeat this on recordings from a shared
 * folder and are skipped when it is absent.
 */
#include "gnss/rawbuf_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "gnss/bits.h"
#include "gnss/crc24q.h"
#include "support/rtcm_encoder.h"

namespace gnss {
namespace {

using support::ByteVec;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// One thing the decoder told its owner.
struct Event {
  bool is_frame = false;
  ByteVec frame;     // a good frame
  int64_t code = 0;  // OnErr's code
  std::string text;  // OnErr's message

  // Compares all four fields, so a test that matches events checks kind, bytes, code and message
  // text in one go, and a frame can never equal an error.
  friend bool operator==(const Event&, const Event&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Event& e) {
    if (e.is_frame) return os << "frame of " << e.frame.size() << " bytes";
    return os << "error " << e.code << ": " << e.text;
  }
};

Event FrameEvent(const ByteVec& frame) {
  return {true, frame, 0, ""};
}
// The code is fixed at -2, so matching against this event also checks that OnErr received the same
// number InputByte returns for a parity mismatch.
Event ErrorEvent(const std::string& text) {
  return {false, {}, -2, text};
}

// Records every callback of `dec` into `out`.
void Record(Rtcm3RawBufDecoder& dec, std::vector<Event>& out) {
  // Both hooks hold a reference to `out`, so it must live as long as `dec` is fed. The frame
  // arrives as a span that owns nothing, hence the copy into the event.
  dec.OnRtcmBuf = [&out](std::span<const uint8_t> f) {
    out.push_back(FrameEvent(ByteVec(f.begin(), f.end())));
  };
  dec.OnErr = [&out](int64_t code, const CrcError& err) {
    out.push_back({false, {}, code, err.Message()});
    return true;
  };
}

// Gives one result per input byte, in order, so the position of a 1 or -2 in the list shows
// exactly which byte ended a frame.
std::vector<int64_t> FeedBytes(Rtcm3RawBufDecoder& dec, std::span<const uint8_t> bytes) {
  std::vector<int64_t> results;
  for (uint8_t b : bytes) results.push_back(dec.InputByte(b));
  return results;
}

// Payload bytes that hold no preamble, so they never start a frame of their own.
ByteVec Payload(size_t n, uint8_t first = 0x3E) {
  ByteVec p(n);
  // The modulus keeps each byte below 0xD0 and so away from 0xD3. With the default start of 62, i
  // = 20 gives 202, and i = 21 gives 209, which wraps to 1.
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((first + 7 * i) % 0xD0);
  return p;
}

ByteVec Cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// All zeros and a last 1: what a frame of `n` bytes gives byte by byte when it is good.
std::vector<int64_t> GoodFrameResults(size_t n) {
  // Needs n of at least 1, because n - 1 is unsigned and would wrap at zero. For the six-byte
  // empty frame this gives five zeros and a 1.
  std::vector<int64_t> r(n - 1, 0);
  r.push_back(1);
  return r;
}

std::string Hex(std::span<const uint8_t> bytes) {
  std::string s;
  // Room for two hex digits and the terminating zero that snprintf writes.
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    s += two;
  }
  return s;
}

TEST(FrameDecoderTest, EmptyFrameHasThePublishedParity) {
  // The shortest frame there is, with its well-known parity 0x47EA4B.
  const ByteVec frame = {0xD3, 0x00, 0x00, 0x47, 0xEA, 0x4B};
  Rtcm3RawBufDecoder dec;
  std::vector<Event> events;
  Record(dec, events);
  EXPECT_THAT(FeedBytes(dec, frame), ElementsAre(0, 0, 0, 0, 0, 1));
  EXPECT_THAT(events, ElementsAre(FrameEvent(frame)));
}

TEST(FrameDecoderTest, CompletesFramesOfEveryPayloadLength) {
  // 0 and 1023 are the ends of the 10-bit length field. 250 still fits in the third header byte,
  // while 1023 also needs the two length bits in the second byte.
  for (size_t len : {size_t{0}, size_t{1}, size_t{2}, size_t{250}, size_t{1023}}) {
    SCOPED_TRACE(testing::Message() << "payload " << len);
    const ByteVec frame = support::Frame(Payload(len));
    // Three header bytes and three parity bytes surround the payload.
    ASSERT_EQ(frame.size(), len + 6);
    Rtcm3RawBufDecoder dec;
    std::vector<Event> events;
    Record(dec, events);
    EXPECT_THAT(FeedBytes(dec, frame), ElementsAreArray(GoodFrameResults(frame.size())));
    EXPECT_THAT(events, ElementsAre(FrameEvent(frame)));
    // The last frame stays readable until the next byte starts a new one.
    EXPECT_THAT(dec.GetRawBuf(), ElementsAreArray(frame));
  }
}

TEST(FrameDecoderTest, TakesTheByteAfterAFrameAsTheNextPreamble) {
  const ByteVec a = support::Frame(Payload(5, 1));
  const ByteVec b = support::Frame(Payload(0));
  Rtcm3RawBufDecoder dec;
  std::vector<Event> events;
  Record(dec, events);
  const auto results = FeedBytes(dec, Cat({a, b}));
  // Frame a has 11 bytes and b has 6, so the 1s are expected at indexes 10 and 16 with zeros
  // elsewhere. A byte lost between the frames would shift or remove the second 1.
  std::vector<int64_t> want = GoodFrameResults(a.size());
  const auto second = GoodFrameResults(b.size());
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_THAT(results, ElementsAreArray(want));
  EXPECT_THAT(events, ElementsAre(FrameEvent(a), FrameEvent(b)));
}

TEST(FrameDecoderTest, ReportsCrcMismatchWithBothValuesAndTheFrame) {
  ByteVec corrupt_payload = support::Frame(Payload(20));
  // Index 10 is payload byte 7, behind the three header bytes. The length field stays intact, so
  // the damaged frame still ends at its 26th byte and fails on parity alone.
  corrupt_payload[10] ^= 0x01;
  const size_t n = corrupt_payload.size();
  char want_payload[128];
  // The message shows the computed value first and the received one second. Here the parity covers
  // the first 23 bytes, and the received value is read from bit 184. %.8X pads the 24-bit values
  // to eight digits, as in 0047EA4B.
  std::snprintf(want_payload, sizeof want_payload, "[rover]CRC校验失败,%.8X!=%.8X, rtcmBuf:",
                CRC24QBytewise(0, {corrupt_payload.data(), n - 3}),
                GetBitU(corrupt_payload, static_cast<int64_t>(n - 3) * 8, 24));

  const struct {
    const char* name;
    std::string id;
    ByteVec bytes;
    std::string text;
  } cases[] = {
      {"bad parity byte, no id",
       "",
       {0xD3, 0x00, 0x00, 0x47, 0xEA, 0x4C},
       "[]CRC校验失败,0047EA4B!=0047EA4C, rtcmBuf:D3000047EA4C"},
      {"bad parity, high byte zero",
       "base",
       {0xD3, 0x00, 0x00, 0x00, 0x00, 0x01},
       "[base]CRC校验失败,0047EA4B!=00000001, rtcmBuf:D30000000001"},
      {"flipped payload bit", "rover", corrupt_payload, want_payload + Hex(corrupt_payload)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rtcm3RawBufDecoder dec;
    dec.Id = c.id;
    std::vector<Event> events;
    Record(dec, events);
    // A mismatch can only be known once the last parity byte is in, so the bytes before it still
    // return 0.
    std::vector<int64_t> want(c.bytes.size() - 1, 0);
    want.push_back(-2);
    EXPECT_THAT(FeedBytes(dec, c.bytes), ElementsAreArray(want));
    EXPECT_THAT(events, ElementsAre(ErrorEvent(c.text)));

    // The owner's hooks change nothing about the results.
    Rtcm3RawBufDecoder bare;
    EXPECT_THAT(FeedBytes(bare, c.bytes), ElementsAreArray(want));
  }
}

TEST(FrameDecoderTest, RejectsReservedBitsInSecondByte) {
  const struct {
    uint8_t second;
    // The low two bits of the second byte belong to the length, so 0x03 is accepted. 0x04 sets the
    // lowest of the six reserved bits and is refused at once, without waiting for the parity.
    int64_t result;
  } cases[] = {{0x00, 0}, {0x03, 0}, {0x04, -1}, {0x80, -1}, {0xD3, -1}, {0xFC, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "second byte " << int{c.second});
    Rtcm3RawBufDecoder dec;
    const ByteVec bytes = {0xD3, c.second};
    EXPECT_THAT(FeedBytes(dec, bytes), ElementsAre(0, c.result));
  }
}

TEST(FrameDecoderTest, SkipsGarbageByteByByte) {
  // 0xD2 and 0xD4 are the direct neighbours of the preamble 0xD3, so a comparison that is off by
  // one or too loose would show up here.
  const ByteVec garbage = {0x00, 0x12, 0xFF, 0xD2, 0xD4, 0x7F};
  const ByteVec frame = support::Frame(Payload(3));
  Rtcm3RawBufDecoder dec;
  std::vector<Event> events;
  Record(dec, events);
  std::vector<int64_t> want(garbage.size(), -1);
  const auto good = GoodFrameResults(frame.size());
  want.insert(want.end(), good.begin(), good.end());
  want.insert(want.end(), garbage.size(), -1);
  EXPECT_THAT(FeedBytes(dec, Cat({garbage, frame, garbage})), ElementsAreArray(want));
  EXPECT_THAT(events, ElementsAre(FrameEvent(frame)));
}

// Pins down that the decoder never goes back over bytes it has already consumed. A frame whose
// preamble was taken for something else is gone, but the decoder must be in step again for `next`.
// A decoder that rescans would report additional frames and fail the event count.
TEST(FrameDecoderTest, LosesFramesTheStateMachineCannotSee) {
  const ByteVec lost = support::Frame(Payload(8));
  const ByteVec next = support::Frame(Payload(4, 9));
  ByteVec failed_around_lost = support::Frame(Cat({Payload(2), lost, Payload(3)}));
  // Inverting the last parity byte guarantees a mismatch for the outer frame, whose payload of 2 +
  // 14 + 3 bytes contains the whole of `lost`.
  failed_around_lost.back() ^= 0xFF;
  // A spurious header claiming 5 bytes swallows the start of the real frame behind it.
  const ByteVec spurious = {0xD3, 0x00, 0x05};
  // Bytes of `lost` that end up tested as preambles must not be one.
  ASSERT_EQ(std::count(lost.begin() + 1, lost.end(), 0xD3), 0);

  const struct {
    const char* name;
    ByteVec bytes;
    size_t errors;
  } cases[] = {
      {"doubled preamble", Cat({{0xD3}, lost, next}), 0},
      {"good frame inside a failed one", Cat({failed_around_lost, next}), 1},
      {"good frame begun inside a failed one", Cat({spurious, lost, next}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rtcm3RawBufDecoder dec;
    std::vector<Event> events;
    Record(dec, events);
    (void)FeedBytes(dec, c.bytes);
    // The expected list is the errors followed by the one frame `next`. This has to be an ASSERT,
    // since the lines below index into the list and call back().
    ASSERT_EQ(events.size(), c.errors + 1);
    for (size_t i = 0; i < c.errors; ++i) EXPECT_FALSE(events[i].is_frame);
    EXPECT_EQ(events.back(), FrameEvent(next));
  }
}

TEST(FrameDecoderTest, DoubledPreambleRejectsTheSecondAsSecondByte) {
  const ByteVec frame = support::Frame(Payload(4));
  Rtcm3RawBufDecoder dec;
  const auto results = FeedBytes(dec, Cat({{0xD3}, frame}));
  // The second 0xD3 fails as a second byte; the frame's 0x00 is then no preamble.
  EXPECT_THAT(std::vector<int64_t>(results.begin(), results.begin() + 3), ElementsAre(0, -1, -1));
}

TEST(FrameDecoderTest, ShowsTheCollectedBytesAndStartsOverOnReset) {
  Rtcm3RawBufDecoder dec;
  std::vector<Event> events;
  Record(dec, events);
  // The header announces a frame of 11 bytes, so after these four the decoder is in the middle of
  // the payload and no callback has fired.
  const ByteVec partial = {0xD3, 0x00, 0x05, 0xAB};
  (void)FeedBytes(dec, partial);
  EXPECT_THAT(dec.GetRawBuf(), ElementsAreArray(partial));
  EXPECT_EQ(dec.BufAsHexStr(""), "D30005AB");
  // The separator follows each byte, including the last one, which is why the text ends in a
  // space.
  EXPECT_EQ(dec.BufAsHexStr(" "), "D3 00 05 AB ");

  dec.Reset();
  EXPECT_THAT(dec.GetRawBuf(), IsEmpty());
  const ByteVec frame = support::Frame(Payload(7));
  // If Reset left the old count or length in place, the frame would complete at the wrong byte.
  // The expected 1 at the very end rules that out.
  EXPECT_THAT(FeedBytes(dec, frame), ElementsAreArray(GoodFrameResults(frame.size())));
  EXPECT_THAT(events, ElementsAre(FrameEvent(frame)));

  // A rejected byte is what the decoder holds afterwards.
  EXPECT_THAT(FeedBytes(dec, ByteVec{0x42}), ElementsAre(-1));
  EXPECT_THAT(dec.GetRawBuf(), ElementsAre(0x42));
}

TEST(FrameDecoderTest, StartsOverAfterAHookThrows) {
  const ByteVec first = support::Frame(Payload(6));
  const ByteVec second = support::Frame(Payload(9, 5));
  const ByteVec stream = Cat({first, second});
  for (bool whole_buffer : {false, true}) {
    SCOPED_TRACE(whole_buffer ? "InputBuf" : "InputByte");
    Rtcm3RawBufDecoder dec;
    std::vector<ByteVec> got;
    dec.OnRtcmBuf = [&got](std::span<const uint8_t> f) {
      got.emplace_back(f.begin(), f.end());
      // The frame is stored before the throw, so the size is 1 only during the first call and the
      // second frame passes without an exception.
      if (got.size() == 1) throw std::runtime_error("owner failed");
    };
    size_t fed = 0;
    try {
      if (whole_buffer) {
        dec.InputBuf(stream);
      } else {
        for (; fed < stream.size(); ++fed) (void)dec.InputByte(stream[fed]);
      }
      FAIL() << "the hook's exception did not come through";
    } catch (const std::runtime_error&) {
    }
    // The throw leaves `fed` on the last byte of the first frame in the byte loop and at 0 in the
    // buffer case, so both are set to the same point here. The second frame then decodes only if
    // the decoder dropped the first one despite the exception.
    fed = first.size();  // the owner resumes after the frame it was given
    dec.InputBuf({stream.data() + fed, stream.size() - fed});
    EXPECT_THAT(got, ElementsAre(first, second));
  }
}

// A random stream of what a logged link carries: garbage (with stray preambles), good
// frames, frames with a damaged byte, cut-off frames, doubled preambles and headers with
// reserved bits set.
ByteVec RandomStream(std::mt19937& rng, size_t pieces) {
  ByteVec s;
  auto random_payload = [&rng] {
    const uint32_t kind = rng() % 4;
    // Lengths of 0 to 3, 1000 to 1023, or 0 to 299, so both ends of the length range turn up
    // often. The bytes are unrestricted and may hold preambles, unlike those from Payload.
    const size_t len = kind == 0 ? rng() % 4 : kind == 3 ? 1000 + rng() % 24 : rng() % 300;
    ByteVec p(len);
    for (auto& b : p) b = static_cast<uint8_t>(rng());
    return p;
  };
  for (size_t i = 0; i < pieces; ++i) {
    ByteVec piece;
    switch (rng() % 7) {
      case 0:
        piece.resize(rng() % 40);
        // About a third of the bytes are forced to 0xD3, so that false frame starts are frequent.
        for (auto& b : piece) b = static_cast<uint8_t>(rng() % 3 == 0 ? 0xD3 : rng());
        break;
      case 1:
        piece = support::Frame(random_payload());
        // The mask lies between 1 and 255 and is never zero, so the chosen byte really changes. It
        // may be any byte of the frame, including the preamble and the length.
        piece[rng() % piece.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        break;
      case 2:
        piece = support::Frame(random_payload());
        // The new size is at most one less than the old, so at least the last byte is missing and
        // the frame runs into whatever piece follows.
        piece.resize(rng() % piece.size());
        break;
      case 3:
        piece = Cat({{0xD3}, support::Frame(random_payload())});
        break;
      case 4:
        // Values from 4 to 255 have at least one of the upper six bits set, so this second byte is
        // always refused.
        piece = {0xD3, static_cast<uint8_t>(4 + rng() % 252)};
        break;
      default:
        piece = support::Frame(random_payload());
        break;
    }
    s.insert(s.end(), piece.begin(), piece.end());
  }
  return s;
}

TEST(FrameDecoderTest, InputBufMatchesByteByByteFeeding) {
  size_t frames = 0;
  size_t errors = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const ByteVec stream = RandomStream(rng, 40);

    // Block boundaries anywhere: single bytes, header-sized pieces, whole frames.
    std::vector<size_t> cuts;
    for (size_t at = 0; at < stream.size();) {
      const uint32_t kind = rng() % 3;
      // Each step is at least 1, so the loop ends. The last cut is clipped: in a stream of 1000
      // bytes, a step from 900 to 1500 is recorded as 1000.
      at += kind == 0 ? 1 + rng() % 4 : kind == 1 ? 1 + rng() % 64 : 1 + rng() % 3000;
      cuts.push_back(std::min(at, stream.size()));
    }

    Rtcm3RawBufDecoder by_byte;
    Rtcm3RawBufDecoder by_block;
    // The id is part of the error text, so it must be the same in the decoders whose events are
    // compared.
    by_byte.Id = by_block.Id = "cmp";
    std::vector<Event> want;
    std::vector<Event> got;
    Record(by_byte, want);
    Record(by_block, got);
    size_t from = 0;
    for (size_t to : cuts) {
      for (size_t i = from; i < to; ++i) (void)by_byte.InputByte(stream[i]);
      by_block.InputBuf({stream.data() + from, to - from});
      // Checks the held bytes after each block as well as the events, so a difference inside an
      // unfinished frame is caught at the block that caused it.
      ASSERT_THAT(by_block.GetRawBuf(), ElementsAreArray(by_byte.GetRawBuf()))
          << "after byte " << to;
      from = to;
    }
    ASSERT_EQ(got, want);

    Rtcm3RawBufDecoder whole;
    whole.Id = "cmp";
    std::vector<Event> in_one;
    Record(whole, in_one);
    whole.InputBuf(stream);
    ASSERT_EQ(in_one, want);

    // The conditional yields one of the two counters itself, not a copy, so the increment lands in
    // the chosen total across all seeds.
    for (const auto& e : want) ++(e.is_frame ? frames : errors);
  }
  // The streams must have exercised both outcomes for the comparison to mean anything.
  EXPECT_GT(frames, 100u);
  EXPECT_GT(errors, 50u);
}

TEST(FrameDecoderTest, InputBufOfNothingChangesNothing) {
  Rtcm3RawBufDecoder dec;
  const ByteVec partial = {0xD3, 0x00};
  dec.InputBuf(partial);
  // An empty block must neither drop nor restart the two header bytes already held.
  dec.InputBuf({});
  EXPECT_THAT(dec.GetRawBuf(), ElementsAreArray(partial));
}

// A file that cannot be opened yields an empty vector instead of an error, so callers have to
// check for that themselves.
ByteVec ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FrameDecoderRecordingTest : public testing::Test {
 protected:
  void SetUp() override {
#ifdef RTCM_SHARED_DATA_DIR
    dir_ = RTCM_SHARED_DATA_DIR;
#endif
    // Without the macro dir_ stays empty. Skipping in SetUp also keeps the test body from running,
    // so the tests may rely on dir_ being a directory.
    if (dir_.empty() || !std::filesystem::is_directory(dir_)) {
      GTEST_SKIP() << "no shared recordings";
    }
  }
  std::filesystem::path dir_;
};

TEST_F(FrameDecoderRecordingTest, BlocksAndBytesAgreeOnEveryRecording) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    if (entry.path().extension() != ".rtcm3") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    const ByteVec bytes = ReadFile(entry.path());
    Rtcm3RawBufDecoder by_byte;
    Rtcm3RawBufDecoder by_block;
    std::vector<Event> want;
    std::vector<Event> got;
    Record(by_byte, want);
    Record(by_block, got);
    (void)FeedBytes(by_byte, bytes);
    for (size_t off = 0; off < bytes.size(); off += 4096) {
      by_block.InputBuf({bytes.data() + off, std::min<size_t>(4096, bytes.size() - off)});
    }
    // Two empty lists would compare equal, so a recording that yields no events at all must fail
    // here.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want);
  }
  // A folder without matching files would otherwise pass without having compared anything.
  EXPECT_GT(files, 0u);
}

TEST_F(FrameDecoderRecordingTest, FindsTheKnownMessagesAndTheBadCrc) {
  const struct {
    const char* file;
    std::vector<int64_t> msg_ids;  // good frames, sorted
    size_t crc_errors;
  } cases[] = {
      {"mixed_20220215.rtcm3", {1005, 1077, 1087, 1097, 1127, 1230, 4072}, 0},
      {"mixed_badcrc_20220215.rtcm3", {1077, 1087, 1097, 1127, 1230, 4072}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ByteVec bytes = ReadFile(dir_ / c.file);
    ASSERT_FALSE(bytes.empty());
    Rtcm3RawBufDecoder dec;
    std::vector<Event> events;
    Record(dec, events);
    dec.InputBuf(bytes);
    std::vector<int64_t> ids;
    size_t errors = 0;
    for (const auto& e : events) {
      if (e.is_frame) {
        // The message number starts at bit 24, right behind the three header bytes.
        ids.push_back(GetRtcmMsgId(e.frame, 24));
      } else {
        ++errors;
      }
    }
    // Sorting makes the check independent of the order in the file but keeps repeats, so a message
    // decoded twice would still fail.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.msg_ids);
    EXPECT_EQ(errors, c.crc_errors);
  }
}

}  // namespace
}  // namespace gnss
