#include "gnss/msm_header.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/rtcm_encoder.h"

namespace gnss {
namespace {

using support::ByteVec;
using support::MsmHeaderFields;
using testing::ElementsAre;
using testing::ElementsAreArray;

ByteVec HeaderBytes(const MsmHeaderFields& h) {
  return support::EncodeMsmHeader(h).Bytes();
}

TEST(MsmHeaderTest, DecodesEveryField) {
  MsmHeaderFields h;
  h.msg_id = 1087;
  h.station_id = 4095;
  h.epoch_time = 0x3FFFFFFF;
  h.multiple_message = true;
  h.iods = 5;
  h.clk_steering = 2;
  h.ext_clk = 3;
  h.smoothing = 1;
  h.smoothing_interval = 6;
  h.sats = {1, 10, 64};
  h.sigs = {2, 32};
  h.cells = {true, false, false, true, true, true};

  RtcmRawMsmHeader got;
  auto [pos, err] = got.Decode(HeaderBytes(h));
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(pos, 169 + 6);
  EXPECT_EQ(got.NaviSys, NaviSysGLO);
  EXPECT_EQ(got.MsgID, 1087);
  EXPECT_EQ(got.SatID, 4095);
  EXPECT_EQ(got.EpochT, 0x3FFFFFFFu);
  EXPECT_FALSE(got.EpochEndFlag);
  EXPECT_EQ(got.IODS, 5);
  EXPECT_EQ(got.ClkSteering, 2);
  EXPECT_EQ(got.ExternalClk, 3);
  EXPECT_EQ(got.SmoothingType, 1);
  EXPECT_EQ(got.SmoothingInterval, 6);
  EXPECT_EQ(got.SatN, 3);
  EXPECT_EQ(got.SatMask, (uint64_t{1} << 63) | (uint64_t{1} << 54) | 1u);
  EXPECT_EQ(got.SigN, 2);
  EXPECT_EQ(got.SignalMask, (1u << 30) | 1u);
  EXPECT_EQ(got.CellN, 4);
  EXPECT_EQ(got.CellMask, 0b100111u);  // first transmitted cell is the highest bit
  EXPECT_THAT(got.ExtractSats(), ElementsAre(1, 10, 64));
  EXPECT_THAT(got.ExtractSigs(), ElementsAre(2, 32));
}

TEST(MsmHeaderTest, MultipleMessageBitSetsEpochEndFlag) {
  for (bool more : {false, true}) {
    SCOPED_TRACE(more);
    MsmHeaderFields h;
    h.multiple_message = more;
    RtcmRawMsmHeader got;
    ASSERT_FALSE(got.Decode(HeaderBytes(h)).err);
    EXPECT_EQ(got.EpochEndFlag, !more);
  }
}

TEST(MsmHeaderTest, ChecksTheBufferLength) {
  MsmHeaderFields empty;         // no satellites, no signals: 169 bits
  MsmHeaderFields eight_by_two;  // 16 cells: 185 bits
  eight_by_two.sats = {1, 2, 3, 4, 5, 6, 7, 8};
  eight_by_two.sigs = {2, 8};

  struct Case {
    const char* name;
    const MsmHeaderFields* header;
    size_t bytes;
    int64_t want_pos;
    const char* want_err;
  };
  const Case cases[] = {
      {"21 bytes", &empty, 21, 0, "BUF小于169 bits"},
      {"22 bytes, empty masks", &empty, 22, 169, nullptr},
      {"23 bytes for 185 bits", &eight_by_two, 23, 0, "BUF小于169 + 16 bits"},
      {"24 bytes for 185 bits", &eight_by_two, 24, 185, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec buf = HeaderBytes(*c.header);
    buf.resize(c.bytes, 0xFF);
    RtcmRawMsmHeader got;
    auto [pos, err] = got.Decode(buf);
    EXPECT_EQ(pos, c.want_pos);
    if (c.want_err) {
      EXPECT_EQ(err.Message(), c.want_err);
    } else {
      EXPECT_FALSE(err) << err.Message();
    }
  }
}

TEST(MsmHeaderTest, ShortBufferLeavesCellMaskAlone) {
  RtcmRawMsmHeader got;
  got.MsgID = 999;
  got.CellMask = 0xABC;
  got.CellN = 7;

  MsmHeaderFields h;
  h.msg_id = 1077;
  h.sats = {1, 2, 3, 4, 5, 6, 7, 8};
  h.sigs = {2, 8};
  ByteVec buf = HeaderBytes(h);

  ByteVec too_short(buf.begin(), buf.begin() + 21);
  ASSERT_TRUE(got.Decode(too_short).err);
  EXPECT_EQ(got.MsgID, 999) << "nothing is read from a buffer under 169 bits";

  buf.resize(23);
  ASSERT_TRUE(got.Decode(buf).err);
  EXPECT_EQ(got.MsgID, 1077);
  EXPECT_EQ(got.SatN, 8);
  EXPECT_EQ(got.SigN, 2);
  EXPECT_EQ(got.CellMask, 0xABCu);
  EXPECT_EQ(got.CellN, 7);
}

TEST(MsmHeaderTest, RejectsMoreThan64Cells) {
  MsmHeaderFields h;
  h.sats = {1, 2, 3, 4, 5, 6, 7, 8};
  h.sigs = {1, 2, 3, 4, 5, 6, 7, 8};
  h.cells.assign(64, false);
  h.cells.front() = true;
  h.cells.back() = true;
  RtcmRawMsmHeader got;
  auto [pos, err] = got.Decode(HeaderBytes(h));
  ASSERT_FALSE(err) << "64 cells still fit the mask: " << err.Message();
  EXPECT_EQ(pos, 169 + 64);
  EXPECT_EQ(got.CellMask, (uint64_t{1} << 63) | 1u);
  EXPECT_EQ(got.CellN, 2);

  h.sats.push_back(9);  // 72 cells
  h.cells.assign(72, true);
  ByteVec buf = HeaderBytes(h);
  buf.resize(64, 0);  // long enough for the cells: only the count is at fault
  RtcmRawMsmHeader big;
  auto [pos72, err72] = big.Decode(buf);
  EXPECT_EQ(pos72, 0);
  EXPECT_EQ(err72.Message(), "SatN*SigN=72大于64");
}

TEST(MsmHeaderTest, GetTOWConvertsToGpsTimeOfWeek) {
  struct Case {
    const char* name;
    uint16_t msg_id;
    uint32_t epoch_t;
    uint32_t want;
  };
  const Case cases[] = {
      {"GPS as is", 1077, 345600000, 345600000},
      {"GPS at a full week wraps", 1074, 604800000, 0},
      {"Galileo as is", 1097, 1234, 1234},
      {"SBAS as is", 1104, 604799999, 604799999},
      {"QZSS as is", 1117, 7, 7},
      {"BeiDou adds 14 s", 1127, 100000, 114000},
      {"BeiDou wraps into the next week", 1124, 604790000, 4000},
      {"GLONASS day 0 wraps back a week", 1087, 10781999, 604799999},
      {"GLONASS day 0 just after the wrap", 1084, 10782000, 0},
      {"GLONASS day 1 midnight", 1087, (1u << 27) | 0, 75618000},
      {"GLONASS day 6 end", 1087, (6u << 27) | 86399999, 6 * 86400000u + 86399999 - 10782000},
      {"not an MSM still wraps past a week", 1014, 604800005, 5},
      {"not an MSM: unchanged", 1014, 345678, 345678},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtcmRawMsmHeader h;
    h.MsgID = c.msg_id;
    h.EpochT = c.epoch_t;
    EXPECT_EQ(h.GetTOW(), c.want);
  }
}

TEST(MsmHeaderTest, GetTOWFollowsTheMessageNumberNotNaviSys) {
  RtcmRawMsmHeader h;
  h.MsgID = 1127;
  h.NaviSys = NaviSysGPS;
  h.EpochT = 1000;
  EXPECT_EQ(h.GetTOW(), 15000u);
}

TEST(MsmHeaderTest, ExtractsSatellitesAndSignalsInAscendingOrder) {
  RtcmRawMsmHeader h;
  h.SatMask = uint64_t{1} << 63;
  EXPECT_THAT(h.ExtractSats(), ElementsAre(1));
  h.SatMask = 1;
  EXPECT_THAT(h.ExtractSats(), ElementsAre(64));
  h.SatMask = ~uint64_t{0};
  std::vector<uint8_t> all;
  for (int i = 1; i <= 64; ++i) all.push_back(static_cast<uint8_t>(i));
  EXPECT_THAT(h.ExtractSats(), ElementsAreArray(all));
  h.SatMask = 0;
  EXPECT_TRUE(h.ExtractSats().empty());

  h.SignalMask = (1u << 31) | (1u << 24) | 1u;
  EXPECT_THAT(h.ExtractSigs(), ElementsAre(1, 8, 32));
}

TEST(MsmHeaderTest, MsgID2NaviSysCoversTheSixBlocks) {
  struct Case {
    uint16_t msg_id;
    uint8_t want;
  };
  const Case cases[] = {
      {1070, NaviSysNone}, {1071, NaviSysGPS}, {1077, NaviSysGPS},  {1078, NaviSysNone},
      {1081, NaviSysGLO},  {1087, NaviSysGLO}, {1091, NaviSysGAL},  {1097, NaviSysGAL},
      {1101, NaviSysSBS},  {1107, NaviSysSBS}, {1111, NaviSysQZS},  {1117, NaviSysQZS},
      {1121, NaviSysBDS},  {1127, NaviSysBDS}, {1128, NaviSysNone}, {1137, NaviSysNone},
      {1014, NaviSysNone}, {0, NaviSysNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg_id);
    EXPECT_EQ(MsgID2NaviSys(c.msg_id), c.want);
  }
}

TEST(MsmHeaderTest, CountsSetBits) {
  EXPECT_EQ(GetBitOnU64(0), 0);
  EXPECT_EQ(GetBitOnU64(~uint64_t{0}), 64);
  EXPECT_EQ(GetBitOnU64((uint64_t{1} << 63) | 1u), 2);
  EXPECT_EQ(GetBitOnU32(~uint32_t{0}), 32);
  EXPECT_EQ(GetBitOnU32(0x80000001u), 2);
}

TEST(RtcmRawObsHeaderTest, ResetClearsEveryField) {
  RtcmRawObsHeader h{5, 1077, 12, 3000, 1, 2, 3, 1, 4};
  h.Reset();
  EXPECT_EQ(h.NaviSys, 0);
  EXPECT_EQ(h.MsgID, 0);
  EXPECT_EQ(h.SatID, 0);
  EXPECT_EQ(h.TOW, 0u);
  EXPECT_EQ(h.IODS, 0);
  EXPECT_EQ(h.ClkSteering, 0);
  EXPECT_EQ(h.ExternalClk, 0);
  EXPECT_EQ(h.SmoothingType, 0);
  EXPECT_EQ(h.SmoothingInterval, 0);
}

}  // namespace
}  // namespace gnss
