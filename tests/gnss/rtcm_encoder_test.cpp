// The fixture encoder is checked against the bit readers and the decoders, so that a
// fault in it cannot hide a fault in what it is used to test.
#include "support/rtcm_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "gnss/bits.h"
#include "gnss/crc24q.h"
#include "gnss/msm.h"
#include "gnss/msm_header.h"

namespace support {
namespace {

// Cases name only the fields they change; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using testing::ElementsAre;

TEST(RtcmEncoderTest, BitWriterPacksFieldsMostSignificantBitFirst) {
  BitWriter w;
  // The bits run 101, 1110, then 0xABCD, then 000101. The first byte is therefore 1011 1101, or
  // 0xBD, and the last holds the remaining 00101 plus three zero bits of padding, or 0x28.
  w.U(0b101, 3).I(-2, 4).U(0xABCD, 16).I(5, 6);
  EXPECT_EQ(w.BitCount(), 29u);
  EXPECT_THAT(w.Bytes(), ElementsAre(0xBD, 0x57, 0x9A, 0x28));
  const ByteVec b = w.Bytes();
  EXPECT_EQ(gnss::GetBitU64(b, 0, 3), 0b101u);
  EXPECT_EQ(gnss::GetBitI32(b, 3, 4), -2);
  EXPECT_EQ(gnss::GetBitU64(b, 7, 16), 0xABCDu);
  EXPECT_EQ(gnss::GetBitI32(b, 23, 6), 5);
}

TEST(RtcmEncoderTest, BitWriterRefusesValuesThatDoNotFit) {
  BitWriter w;
  // Three unsigned bits end at 7 and four signed bits run from -8 to 7, so these are the first
  // values outside. The last line takes both signed limits and a full 64-bit value.
  EXPECT_THROW(w.U(8, 3), std::invalid_argument);
  EXPECT_THROW(w.I(8, 4), std::invalid_argument);
  EXPECT_THROW(w.I(-9, 4), std::invalid_argument);
  EXPECT_NO_THROW(w.I(-8, 4).I(7, 4).U(~uint64_t{0}, 64));
}

TEST(RtcmEncoderTest, FrameHasHeaderLengthAndCrc) {
  const ByteVec empty = Frame({});
  ASSERT_EQ(empty.size(), 6u);
  EXPECT_EQ(empty[0], 0xD3);
  EXPECT_EQ(empty[1], 0x00);
  EXPECT_EQ(empty[2], 0x00);
  EXPECT_EQ(gnss::GetBitU(empty, 24, 24), gnss::CRC24QBuf(std::span(empty).first(3)));

  // 1023 is 0x3FF, the longest payload the 10-bit length can state, split into 0x03 and 0xFF. One
  // byte more has to throw, since its length would spill into the reserved bits.
  const ByteVec big = Frame(ByteVec(1023, 0x5A));
  ASSERT_EQ(big.size(), 1029u);
  EXPECT_EQ(big[1], 0x03);
  EXPECT_EQ(big[2], 0xFF);
  EXPECT_EQ(gnss::GetBitU(big, 1026 * 8, 24), gnss::CRC24QBuf(std::span(big).first(1026)));
  EXPECT_THROW(Frame(ByteVec(1024)), std::invalid_argument);
}

TEST(RtcmEncoderTest, RawMessageKeepsItsBodyBits) {
  BitWriter body;
  body.U(0b1011, 4).U(0x3FF, 10);
  const ByteVec p = EncodeRaw(4072, body);
  ASSERT_EQ(p.size(), 4u);  // 26 bits
  EXPECT_EQ(gnss::GetBitU(p, 0, 12), 4072u);
  EXPECT_EQ(gnss::GetBitU(p, 12, 4), 0b1011u);
  EXPECT_EQ(gnss::GetBitU(p, 16, 10), 0x3FFu);
  // The 12-bit number and 14 body bits leave six bits of the fourth byte, which must be zero.
  EXPECT_EQ(gnss::GetBitU(p, 26, 6), 0u);
}

TEST(RtcmEncoderTest, EpochTimeFieldIsTheInverseOfGetTOW) {
  const uint8_t systems[] = {gnss::NaviSysGPS, gnss::NaviSysGLO, gnss::NaviSysGAL,
                             gnss::NaviSysSBS, gnss::NaviSysQZS, gnss::NaviSysBDS};
  for (uint8_t sys : systems) {
    // Each step is one millisecond short of an hour, so the times also drift within the hour. The
    // last value is 168 * 3599999 = 604799832, just before the end of the week.
    for (uint32_t tow = 0; tow < 604800000; tow += 3599999) {
      SCOPED_TRACE(testing::Message() << int{sys} << " " << tow);
      gnss::RtcmRawMsmHeader h;
      h.MsgID = MsmMsgId(sys, 7);
      h.EpochT = EpochTimeField(sys, tow);
      // The epoch field is 30 bits wide, and a larger value would not fit the message header.
      ASSERT_LT(h.EpochT, 1u << 30);
      ASSERT_EQ(h.GetTOW(), tow);
    }
  }
  // GLONASS: Moscow day of week in the top bits.
  EXPECT_EQ(EpochTimeField(gnss::NaviSysGLO, 75618000), (1u << 27) | 0);
}

TEST(RtcmEncoderTest, DescriptorMessageLayout) {
  const ByteVec p = Encode1033({.station_id = 611,
                                .antenna = "TRM59800.00",
                                .antenna_setup_id = 2,
                                .antenna_serial = "",
                                .receiver = "TRIMBLE NETR9",
                                .firmware = "4.60",
                                .receiver_serial = "5"});
  EXPECT_EQ(gnss::GetBitU(p, 0, 12), 1033u);
  EXPECT_EQ(gnss::GetBitU(p, 12, 12), 611u);
  EXPECT_EQ(gnss::GetBitU(p, 24, 8), 11u);
  EXPECT_EQ(gnss::GetBitU(p, 32, 8), static_cast<uint32_t>('T'));
  // Bit 120, behind the count and the 11 antenna characters. From here each text moves the
  // position by 8 bits for its count and 8 per character, which gives 248 for the firmware and 288
  // for the receiver serial.
  int64_t pos = 32 + 11 * 8;
  EXPECT_EQ(gnss::GetBitU(p, pos, 8), 2u);      // setup id
  EXPECT_EQ(gnss::GetBitU(p, pos + 8, 8), 0u);  // empty serial
  EXPECT_EQ(gnss::GetBitU(p, pos + 16, 8), 13u);
  pos += 24 + 13 * 8;
  EXPECT_EQ(gnss::GetBitU(p, pos, 8), 4u);
  pos += 8 + 4 * 8;
  EXPECT_EQ(gnss::GetBitU(p, pos, 8), 1u);
  EXPECT_EQ(gnss::GetBitU(p, pos + 8, 8), static_cast<uint32_t>('5'));
  EXPECT_EQ(p.size(), static_cast<size_t>((pos + 16 + 7) / 8));
}

// Physical values come back within the resolution of each field.
TEST(RtcmEncoderTest, ObservationsRoundTripThroughTheDecoders) {
  MsmHeaderFields h;
  h.msg_id = 1077;
  const std::vector<SatObservation> sats = {
      {.sat = 3,
       .rough_range_m = 20123456.7,
       .rough_rate_mps = -512.3,
       .signals = {{2, 20123456.789, 20123457.5, -512.34, 45.25, 9},
                   {15, 20123460.123, 20123455.25, -512.31, 38.5, 12}}},
      {.sat = 30,
       .rough_range_m = 24876543.2,
       .rough_rate_mps = 700.7,
       .signals = {{15, 24876543.456, 24876544.5, 700.71, 30.0, 3}}},
  };
  const Msm7 m7 = Msm7FromObservations(h, sats);
  EXPECT_THAT(m7.header.sats, ElementsAre(3, 30));
  EXPECT_THAT(m7.header.sigs, ElementsAre(2, 15));
  // The mask runs satellite by satellite, with the signals in order inside each: 3/2, 3/15, 30/2,
  // 30/15. Satellite 30 has no signal 2, hence the single false.
  EXPECT_THAT(m7.header.cells, ElementsAre(true, true, false, true));

  gnss::RtcmRawMsm7 d7;
  ASSERT_FALSE(d7.DecodeMsm(Frame(EncodeMsm7(m7))));
  std::vector<gnss::RtcmRawSatSigObs> cells;
  d7.RangeObs([&](const gnss::RtcmRawSatSigObs& c) { cells.push_back(c); });
  ASSERT_EQ(cells.size(), 3u);
  // Lists the inputs in the order the decoder visits the cells, by satellite and then by signal,
  // with the absent cell left out.
  const SignalObservation* want[] = {&sats[0].signals[0], &sats[0].signals[1], &sats[1].signals[0]};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cells[i].SigId, want[i]->sig);
    // The tolerances sit just above half a step of each field. The MSM7 pseudorange step of 2^-29
    // ms is about 0.00056 m, so rounding costs at most 0.00028 m.
    EXPECT_NEAR(cells[i].GetPsRng(), want[i]->pseudorange_m, 0.0003);
    EXPECT_NEAR(cells[i].PhRng0 + cells[i].RoughRR, want[i]->phase_range_m, 0.0001);
    EXPECT_NEAR(cells[i].RoughPRR + cells[i].PhaRR, want[i]->rate_mps, 0.00006);
    // The three inputs are multiples of 1/16 dB-Hz, the step of this field, so they survive
    // encoding unchanged and can be compared exactly.
    EXPECT_EQ(cells[i].Cnr, static_cast<float>(want[i]->cnr_dbhz));
    EXPECT_EQ(cells[i].LktV, want[i]->lock);
  }

  h.msg_id = 1074;
  const Msm4 m4 = Msm4FromObservations(h, sats);
  gnss::RtcmRawMsm4 d4;
  ASSERT_FALSE(d4.DecodeMsm(Frame(EncodeMsm4(m4))));
  // The callback appends, so the MSM7 cells must go before the MSM4 ones are collected.
  cells.clear();
  d4.RangeObs([&](const gnss::RtcmRawSatSigObs& c) { cells.push_back(c); });
  ASSERT_EQ(cells.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // MSM4 fields are coarser: the pseudorange step of 2^-24 ms is about 0.018 m, half of which is
    // just under this limit.
    EXPECT_NEAR(cells[i].GetPsRng(), want[i]->pseudorange_m, 0.009);
    EXPECT_NEAR(cells[i].PhRng0 + cells[i].RoughRR, want[i]->phase_range_m, 0.0003);
  }
}

TEST(RtcmEncoderTest, RowsMustMatchTheMasks) {
  Msm4 m;
  m.header.sats = {1, 2};
  m.header.sigs = {2};
  // One satellite row against two satellites in the header, while the two cells already match 2
  // satellites times 1 signal. Only the missing row makes the first call throw.
  m.sats = {{1, 1}};
  m.cells = {{}, {}};
  EXPECT_THROW(EncodeMsm4(m), std::invalid_argument);
  m.sats.push_back({2, 2});
  EXPECT_NO_THROW(EncodeMsm4(m));
  // This mask announces one cell, but two cell rows are still present.
  m.header.cells = {true, false};
  EXPECT_THROW(EncodeMsm4(m), std::invalid_argument);
  m.header.sats = {2, 1};
  // Clearing the mask removes the previous mismatch, so the descending satellite order is the only
  // reason left to throw.
  m.header.cells = {};
  EXPECT_THROW(EncodeMsm4(m), std::invalid_argument);
}

}  // namespace
}  // namespace support
