#include "gnss/yobs_rtcm_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/sprintf.h"
#include "support/capture_logger.h"
#include "support/rtcm_encoder.h"

namespace gnss {
namespace {

// Cases name only the fields they change; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using support::ByteVec;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using Visit = std::pair<int, int>;  // (navigation system, satellite)

constexpr uint32_t kTow = 302418000;  // Wednesday 12:00:18 GPS time

struct MsmSpec {
  uint8_t sys = NaviSysGPS;
  int kind = 7;
  uint32_t gps_tow_ms = kTow;
  bool more = false;  // multiple-message bit
  std::vector<uint8_t> sats = {1};
  uint16_t station = 7;
  uint8_t iods = 0;
};

// One signal (id 2) per satellite, with a rough range that grows with the satellite number.
support::MsmHeaderFields Header(const MsmSpec& s) {
  support::MsmHeaderFields h;
  h.msg_id = support::MsmMsgId(s.sys, s.kind);
  h.station_id = s.station;
  h.epoch_time = support::EpochTimeField(s.sys, s.gps_tow_ms);
  h.multiple_message = s.more;
  h.iods = s.iods;
  h.sats = s.sats;
  h.sigs = {2};
  return h;
}

ByteVec MsmPayload(const MsmSpec& s) {
  if (s.kind == 4) {
    support::Msm4 m;
    m.header = Header(s);
    for (uint8_t sat : s.sats) {
      m.sats.push_back({static_cast<uint8_t>(60 + sat), 0});
      m.cells.push_back({0, 0, 5, 0, 40});
    }
    return support::EncodeMsm4(m);
  }
  support::Msm7 m;
  m.header = Header(s);
  for (uint8_t sat : s.sats) {
    m.sats.push_back({static_cast<uint8_t>(60 + sat), 0, 0, 100});
    m.cells.push_back({0, 0, 5, 0, 640, 0});
  }
  return support::EncodeMsm7(m);
}

ByteVec Msm(const MsmSpec& s) {
  return support::Frame(MsmPayload(s));
}

using support::Concat;

struct EpochSeen {
  uint32_t tow;
  int64_t flag;
  uint16_t sta;
  uint8_t iods;
  uint32_t week;
  std::vector<Visit> sats;
};

// A decoder whose hooks write down everything they are given.
struct Recorder {
  Recorder() {
    dec.OnEpochFunc = [this](GnssYObsEpoch& e, int64_t flag) {
      EpochSeen seen{e.TOW, flag, e.StaID, e.IODS, e.Week, {}};
      e.Range([&](uint8_t sys, GnssYObs& obs) {
        seen.sats.emplace_back(sys, obs.Satid);
        rough.push_back(obs.RoughR);
        return true;
      });
      epochs.push_back(std::move(seen));
    };
    dec.OnRtcmBuf = [this](uint16_t id, std::span<const uint8_t> frame) {
      frames.emplace_back(id, ByteVec(frame.begin(), frame.end()));
      return true;
    };
    dec.OutputMessageFunc = [this](std::string_view format, std::span<const base::Value> values) {
      formats.emplace_back(format);
      messages.push_back(base::SprintfValues(format, values));
    };
  }

  YObsEpochRtcmDecoder dec;
  std::vector<EpochSeen> epochs;
  std::vector<std::pair<uint16_t, ByteVec>> frames;
  std::vector<std::string> formats;
  std::vector<std::string> messages;
  std::vector<double> rough;
};

TEST(YObsEpochRtcmDecoderTest, MessagesOfOneTimeFormOneEpoch) {
  Recorder r;
  r.dec.InputBuf(Concat({
      Msm({.sys = NaviSysGPS, .more = true, .sats = {1, 5}, .station = 611, .iods = 3}),
      Msm({.sys = NaviSysGLO, .kind = 4, .more = false, .sats = {3}, .station = 612, .iods = 4}),
  }));
  ASSERT_EQ(r.epochs.size(), 1u);
  const EpochSeen& e = r.epochs[0];
  EXPECT_EQ(e.tow, kTow);
  EXPECT_EQ(e.flag, 0);
  EXPECT_EQ(e.sta, 611) << "header fields come from the first message";
  EXPECT_EQ(e.iods, 3);
  EXPECT_EQ(e.week, 0u);
  EXPECT_THAT(e.sats, ElementsAre(Pair(NaviSysGLO, 3), Pair(NaviSysGPS, 1), Pair(NaviSysGPS, 5)));
  EXPECT_THAT(r.messages, IsEmpty());
}

TEST(YObsEpochRtcmDecoderTest, AnotherTimeClosesTheOpenEpochWithFlag1) {
  Recorder r;
  r.dec.InputBuf(Concat({
      Msm({.sys = NaviSysGPS, .gps_tow_ms = kTow, .more = true, .sats = {1, 2}}),
      Msm({.sys = NaviSysGPS, .gps_tow_ms = kTow + 1000, .more = true, .sats = {2, 9}}),
      Msm({.sys = NaviSysBDS, .gps_tow_ms = kTow + 1000, .more = false, .sats = {20}}),
  }));
  ASSERT_EQ(r.epochs.size(), 2u);
  EXPECT_EQ(r.epochs[0].tow, kTow);
  EXPECT_EQ(r.epochs[0].flag, 1);
  EXPECT_THAT(r.epochs[0].sats, ElementsAre(Pair(NaviSysGPS, 1), Pair(NaviSysGPS, 2)));
  EXPECT_EQ(r.epochs[1].tow, kTow + 1000);
  EXPECT_EQ(r.epochs[1].flag, 0);
  EXPECT_THAT(r.epochs[1].sats,
              ElementsAre(Pair(NaviSysBDS, 20), Pair(NaviSysGPS, 2), Pair(NaviSysGPS, 9)))
      << "GPS 1 of the previous epoch is gone";
}

TEST(YObsEpochRtcmDecoderTest, SameTimeAfterAClosedEpochIsAnotherEpoch) {
  Recorder r;
  const ByteVec m = Msm({.more = false});
  r.dec.InputBuf(Concat({m, m}));
  ASSERT_EQ(r.epochs.size(), 2u);
  EXPECT_EQ(r.epochs[0].tow, kTow);
  EXPECT_EQ(r.epochs[1].tow, kTow);
  EXPECT_EQ(r.epochs[0].flag, 0);
  EXPECT_EQ(r.epochs[1].flag, 0);
}

TEST(YObsEpochRtcmDecoderTest, EveryConstellationsMsm4AndMsm7IsDecoded) {
  const uint8_t systems[] = {NaviSysGPS, NaviSysGLO, NaviSysGAL,
                             NaviSysSBS, NaviSysQZS, NaviSysBDS};
  for (uint8_t sys : systems) {
    for (int kind : {4, 7}) {
      SCOPED_TRACE(base::Sprintf("system %d MSM%d", sys, kind));
      Recorder r;
      r.dec.InputBuf(Msm({.sys = sys, .kind = kind, .sats = {4, 33}}));
      ASSERT_EQ(r.epochs.size(), 1u);
      EXPECT_EQ(r.epochs[0].tow, kTow) << "converted back to GPS time";
      EXPECT_THAT(r.epochs[0].sats, ElementsAre(Pair(sys, 4), Pair(sys, 33)));
      ASSERT_EQ(r.frames.size(), 1u);
      EXPECT_EQ(r.frames[0].first, support::MsmMsgId(sys, kind));
    }
  }
}

TEST(YObsEpochRtcmDecoderTest, OtherMessagesOnlyReachOnRtcmBuf) {
  support::BitWriter body;
  body.U(0xABCDEF, 24);
  support::StationFields sta;
  sta.x = 12345;
  const ByteVec others[] = {
      support::Frame(support::EncodeStation(sta)),
      support::Frame(support::Encode1033({.station_id = 7, .antenna = "ANT", .receiver = "RX"})),
      support::Frame(support::EncodeRaw(1230, body)),
      support::Frame(support::EncodeRaw(1014, body)),
      support::Frame(MsmPayload({.kind = 5})),  // MSM5 is not assembled
      support::Frame({}),                       // empty payload
  };
  Recorder r;
  r.dec.InputBuf(Msm({.more = true, .sats = {8}}));
  for (const auto& f : others) r.dec.InputBuf(f);
  EXPECT_THAT(r.epochs, IsEmpty()) << "none of them closes the open epoch";
  r.dec.InputBuf(Msm({.sys = NaviSysGAL, .more = false, .sats = {8}}));

  ASSERT_EQ(r.frames.size(), 8u);
  const uint16_t want_ids[] = {1005, 1033, 1230, 1014, 1075};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.frames[i + 1].first, want_ids[i]);
    EXPECT_EQ(r.frames[i + 1].second, others[i]) << "the whole frame, CRC included";
  }
  const ByteVec empty_header = {0xD3, 0, 0};
  EXPECT_EQ(r.frames[6].first, support::FrameCrc(empty_header) >> 12)
      << "an empty frame's number is read from its CRC";
  ASSERT_EQ(r.epochs.size(), 1u);
  EXPECT_THAT(r.epochs[0].sats, ElementsAre(Pair(NaviSysGAL, 8), Pair(NaviSysGPS, 8)));
  EXPECT_THAT(r.messages, IsEmpty());
}

TEST(YObsEpochRtcmDecoderTest, RefusedFrameIsNotDecoded) {
  Recorder r;
  r.dec.OnRtcmBuf = [](uint16_t id, std::span<const uint8_t>) { return id != 1077; };
  r.dec.InputBuf(Concat({
      Msm({.sys = NaviSysGPS, .more = true, .sats = {1}}),
      Msm({.sys = NaviSysGPS, .gps_tow_ms = kTow + 5000, .more = false, .sats = {2}}),
      Msm({.sys = NaviSysGAL, .more = false, .sats = {3}}),
  }));
  ASSERT_EQ(r.epochs.size(), 1u);
  EXPECT_EQ(r.epochs[0].tow, kTow);
  EXPECT_THAT(r.epochs[0].sats, ElementsAre(Pair(NaviSysGAL, 3)));
}

// A 1087 whose payload is cut (yet framed with a good CRC) between a 1077 and a 1097 of
// the same epoch.
ByteVec EpochWithBrokenMiddle(size_t* cut_payload_len) {
  ByteVec glo = MsmPayload({.sys = NaviSysGLO, .more = true, .sats = {1, 2, 3, 4}});
  glo.resize(glo.size() - 8);
  *cut_payload_len = glo.size();
  return Concat({
      Msm({.sys = NaviSysGPS, .more = true, .sats = {6}}),
      support::Frame(glo),
      Msm({.sys = NaviSysGAL, .more = false, .sats = {6}}),
  });
}

TEST(YObsEpochRtcmDecoderTest, BrokenMessageLeavesTheOpenEpochAlone) {
  size_t len = 0;
  const ByteVec stream = EpochWithBrokenMiddle(&len);
  // The body is read from the payload and the three CRC bytes behind it.
  const std::string want = base::Sprintf(
      "[1087]解码MSM4数据出现异常:runtime error: index out of range [%d] with length %d", len + 3,
      len + 3);

  Recorder r;
  r.dec.InputBuf(stream);
  EXPECT_THAT(r.messages, ElementsAre(want));
  EXPECT_THAT(r.formats, ElementsAre("[%d]%s"));
  ASSERT_EQ(r.epochs.size(), 1u);
  EXPECT_EQ(r.epochs[0].flag, 0);
  EXPECT_THAT(r.epochs[0].sats, ElementsAre(Pair(NaviSysGAL, 6), Pair(NaviSysGPS, 6)));

  Recorder hooked;
  std::vector<std::pair<uint16_t, std::string>> errs;
  hooked.dec.OnRtcmDecodeErr = [&](uint16_t id, const base::Error& err) {
    errs.emplace_back(id, err.Message());
  };
  hooked.dec.InputBuf(stream);
  EXPECT_THAT(errs, ElementsAre(Pair(1087, want.substr(6))));
  EXPECT_THAT(hooked.messages, IsEmpty());
  EXPECT_EQ(hooked.epochs.size(), 1u);

  auto log = support::CaptureLogger::Install();
  YObsEpochRtcmDecoder plain;
  plain.InputBuf(stream);
  const auto records = log->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, logging::LevelDebug);
  EXPECT_EQ(records[0].type, "");
  EXPECT_EQ(records[0].msg, want);
}

TEST(YObsEpochRtcmDecoderTest, HeaderErrorsAreReportedToo) {
  ByteVec payload = MsmPayload({.sats = {1, 2}});
  payload.resize(15);  // 120 bits + CRC = 144 < 169
  Recorder r;
  r.dec.InputBuf(support::Frame(payload));
  EXPECT_THAT(r.messages, ElementsAre("[1077]BUF小于169 bits"));
  EXPECT_THAT(r.epochs, IsEmpty());
}

TEST(YObsEpochRtcmDecoderTest, CrcFailureIsReported) {
  ByteVec bad = Msm({.more = false, .sats = {3}});
  bad[10] ^= 0x01;
  const ByteVec stream = Concat({bad, Msm({.more = false, .sats = {4}})});

  Recorder r;
  std::vector<ByteVec> failed;
  std::vector<std::string> texts;
  r.dec.OnRtcmCrcFail = [&](std::span<const uint8_t> frame, const CrcError& err) {
    failed.emplace_back(frame.begin(), frame.end());
    texts.push_back(err.Message());
  };
  r.dec.InputBuf(stream);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], bad);
  EXPECT_THAT(texts[0], testing::HasSubstr("CRC校验失败"));
  EXPECT_THAT(r.messages, IsEmpty());
  ASSERT_EQ(r.epochs.size(), 1u) << "the next frame is decoded normally";
  EXPECT_THAT(r.epochs[0].sats, ElementsAre(Pair(NaviSysGPS, 4)));

  Recorder plain;
  plain.dec.InputBuf(stream);
  EXPECT_THAT(plain.formats, ElementsAre("%s"));
  EXPECT_THAT(plain.messages, ElementsAre(texts[0]));

  auto log = support::CaptureLogger::Install();
  YObsEpochRtcmDecoder silent;
  silent.InputBuf(stream);
  const auto records = log->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, logging::LevelDebug);
  EXPECT_EQ(records[0].msg, texts[0]);

  // A log that writes nothing below INFO gets no record, and the frame is never printed.
  auto info = support::CaptureLogger::Install();
  info->WriteFrom(logging::LevelInfo);
  YObsEpochRtcmDecoder quiet;
  quiet.InputBuf(stream);
  EXPECT_THAT(info->Records(), IsEmpty());
}

TEST(YObsEpochRtcmDecoderTest, OpenEpochAtEndOfInputIsNeverReported) {
  Recorder r;
  r.dec.InputBuf(Concat({Msm({.more = false}), Msm({.gps_tow_ms = kTow + 1000, .more = true})}));
  ASSERT_EQ(r.epochs.size(), 1u);
  EXPECT_EQ(r.epochs[0].tow, kTow);
}

TEST(YObsEpochRtcmDecoderTest, InputMayArriveInAnyPieces) {
  const ByteVec stream = Concat({
      ByteVec{0x00, 0xD3, 0x55},
      Msm({.sys = NaviSysGPS, .more = true, .sats = {1, 2, 3}}),
      Msm({.sys = NaviSysQZS, .kind = 4, .more = false, .sats = {1}}),
      Msm({.sys = NaviSysGPS, .gps_tow_ms = kTow + 1000, .more = true, .sats = {1, 2}}),
      Msm({.sys = NaviSysSBS, .gps_tow_ms = kTow + 1000, .more = false, .sats = {20}}),
  });
  Recorder whole;
  whole.dec.InputBuf(stream);
  ASSERT_EQ(whole.epochs.size(), 2u);
  for (size_t piece : {1u, 2u, 7u, 64u}) {
    SCOPED_TRACE(piece);
    Recorder r;
    for (size_t i = 0; i < stream.size(); i += piece) {
      r.dec.InputBuf(std::span(stream).subspan(i, std::min(piece, stream.size() - i)));
    }
    ASSERT_EQ(r.epochs.size(), whole.epochs.size());
    for (size_t i = 0; i < r.epochs.size(); ++i) {
      EXPECT_EQ(r.epochs[i].tow, whole.epochs[i].tow);
      EXPECT_EQ(r.epochs[i].sats, whole.epochs[i].sats);
    }
  }
}

TEST(YObsEpochRtcmDecoderTest, CopyRoughRFillsRoughRanges) {
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy);
    Recorder r;
    r.dec.CopyRoughR = copy;
    r.dec.InputBuf(Msm({.sats = {2}}));
    ASSERT_EQ(r.rough.size(), 1u);
    EXPECT_EQ(r.rough[0], copy ? 62 * 299792.458 : 0.0);
  }
}

TEST(YObsEpochRtcmDecoderTest, MsmNumberTests) {
  for (int id = 1000; id < 1140; ++id) {
    SCOPED_TRACE(id);
    const bool msm = id >= 1071 && id <= 1127 && MsgID2NaviSys(static_cast<uint16_t>(id)) != 0;
    EXPECT_EQ(RtcmIsMsm4(static_cast<uint16_t>(id)), msm && id % 10 == 4);
    EXPECT_EQ(RtcmIsMsm7(static_cast<uint16_t>(id)), msm && id % 10 == 7);
  }
}

}  // namespace
}  // namespace gnss

namespace gnss {
namespace {

TEST(YObsEpochRtcmDecoderTest, EpochOpenFollowsTheEndMarks) {
  YObsEpochRtcmDecoder dec;
  dec.OutputMessageFunc = [](std::string_view, std::span<const base::Value>) {};
  EXPECT_FALSE(dec.EpochOpen());
  size_t cut = 0;
  const ByteVec broken = EpochWithBrokenMiddle(&cut);
  const ByteVec gps = Msm({.sys = NaviSysGPS, .more = true, .sats = {6}});
  dec.InputBuf(gps);
  EXPECT_TRUE(dec.EpochOpen());
  // The broken GLONASS message changes nothing; the Galileo one closes the epoch.
  const ByteVec rest(broken.begin() + static_cast<ptrdiff_t>(gps.size()), broken.end());
  const ByteVec glo(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(cut + 6));
  dec.InputBuf(glo);
  EXPECT_TRUE(dec.EpochOpen());
  dec.InputBuf({rest.begin() + static_cast<ptrdiff_t>(cut + 6), rest.end()});
  EXPECT_FALSE(dec.EpochOpen());
}

}  // namespace
}  // namespace gnss
