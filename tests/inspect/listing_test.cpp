#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gnss/msm.h"
#include "gnss/signal_tables.h"
#include "inspect/fixture.h"
#include "inspect/progress.h"
#include "report/epoch_listing.h"
#include "report/frame_listing.h"

namespace inspect {
namespace {

using qc::FrameCounts;
using report::EpochLister;
using report::FrameLister;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(FrameListerTest, ListsEachFrameWithItsOffsetAndTheBytesOutside) {
  Stream s;
  s.Station(1005, 7, 1, 2, 3);  // 0: 19-byte payload, 25 bytes
  s.Raw({0x00, 0xD3});          // 25: garbage whose 0xD3 takes the next preamble, so ...
  s.Station(1005, 7, 1, 2, 3);  // 27: ... this frame is lost
  s.BadCrc(support::EncodeRaw(1033, support::BitWriter()));  // 52: 2-byte payload, 8 bytes
  s.Station(1006, 7, 1, 2, 3);                               // 60: 21-byte payload
  support::ByteVec partial = support::Frame(support::EncodeStation({}));
  partial.resize(10);
  s.Raw(partial);  // 87: incomplete
  std::ostringstream out;
  FrameLister lister(out);
  lister.Input(s.Bytes());
  const FrameCounts c = lister.Finish();
  EXPECT_THAT(Lines(out.str()),
              ElementsAre("   frame      offset  length  message  crc",
                          "       1           0      19     1005  good",
                          "       2          52       2     1033  bad",
                          "       3          60      21     1006  good",
                          "frames: 3, 2 with a good CRC, 1 with a bad one",
                          "bytes: 97, 52 in good frames, 8 in frames with a bad CRC, 37 outside "
                          "frames",
                          "incomplete frame at the end: offset 87, 10 of 25 bytes"));
  EXPECT_EQ(c.good, 2);
  EXPECT_EQ(c.bad, 1);
  EXPECT_EQ(c.pending_bytes, 10);
  EXPECT_EQ(c.OutsideBytes(), 37);
}

TEST(FrameListerTest, EmptyInput) {
  std::ostringstream out;
  FrameLister lister(out);
  const FrameCounts c = lister.Finish();
  EXPECT_EQ(c.total_bytes, 0);
  EXPECT_THAT(out.str(), HasSubstr("bytes: 0, 0 in good frames, 0 in frames with a bad CRC, 0 "
                                   "outside frames\n"));
  EXPECT_THAT(out.str(), ::testing::Not(HasSubstr("incomplete")));
}

TEST(EpochListerTest, WritesEachEpochWithTheCellTextsOfItsMessages) {
  Stream s;
  s.Epoch(Tow(0), true).Epoch(Tow(1)).Epoch(Tow(2), false, true);
  std::ostringstream out;
  EpochLister lister(base::Time::Date(2024, 3, 13, 0, 0, 0, 0, base::Zone::kUTC), out);
  lister.Input(s.Bytes());
  EXPECT_EQ(lister.Finish(), 2);

  // The cell texts are those of the messages' own cells.
  std::vector<std::string> cells;
  for (const uint8_t sys : {gnss::NaviSysGPS, gnss::NaviSysGLO}) {
    gnss::RtcmRawMsm4 m;
    ASSERT_FALSE(
        m.DecodeMsm(support::Frame(Stream::MsmPayload(sys, sys == 5 ? 5 : 3, Tow(0), false))));
    m.RangeObs([&](const gnss::RtcmRawSatSigObs& c) {
      cells.push_back(c.String() + "lock 0 ms half-cycle 0");
    });
  }
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_THAT(cells[0], ::testing::StartsWith("G05 1C C  21000000.5"));
  EXPECT_THAT(
      Lines(out.str()),
      ElementsAre("> 2024-03-13 08:00:00 station 100: 2 satellites, GPS 1, GLONASS 1", cells[0],
                  cells[1], "> 2024-03-13 08:00:01 station 100: 1 satellites, GPS 1", cells[0],
                  "> 2024-03-13 08:00:02 station 100: 1 satellites, GPS 1 (still open at "
                  "the end of the input: not counted as an epoch)",
                  cells[0], "epochs: 2"));
}

TEST(EpochListerTest, PrintsEachCellsLockTimeAndHalfCycleFlag) {
  // The least lock time each indicator stands for. GPS 5: 1C in an MSM7 (indicator 263:
  // 4992 ms), 2C in an MSM4 (indicator 5: 512 ms, half-cycle set); GLONASS 3 in an MSM5
  // (indicator 7: 2048 ms); the next second a legacy 1004 (indicator 30: 36 s).
  support::Msm7 m7;
  m7.header.msg_id = 1077;
  m7.header.epoch_time = Tow(0);
  m7.header.multiple_message = true;
  m7.header.sats = {5};
  m7.header.sigs = {2};
  m7.sats = {{70, 0, 0, 0}};
  m7.cells = {{0, 0, 263, 0, 640, 0}};
  support::Msm7 m5 = m7;
  m5.header.msg_id = 1085;
  m5.header.epoch_time = support::EpochTimeField(gnss::NaviSysGLO, Tow(0));
  m5.header.sats = {3};
  m5.cells = {{0, 0, 7, 1, 40, 0}};
  support::Msm4 m4;
  m4.header = m7.header;
  m4.header.msg_id = 1074;
  m4.header.multiple_message = false;
  m4.header.sigs = {8};
  m4.sats = {{70, 0}};
  m4.cells = {{0, 0, 5, 1, 45}};
  support::Legacy legacy;
  legacy.msg_id = 1004;
  legacy.epoch_time = Tow(1);
  support::LegacySat sat;
  sat.sat = 5;
  sat.l1_psr = 1000;
  sat.l1_lock = 30;
  sat.l2_lock = 48;  // 72 s
  legacy.sats = {sat};
  Stream s;
  s.Frame(support::EncodeMsm7(m7))
      .Frame(support::EncodeMsm(5, m5))
      .Frame(support::EncodeMsm4(m4))
      .Frame(support::EncodeLegacy(legacy));
  std::ostringstream out;
  EpochLister lister(base::Time::Date(2024, 3, 13, 0, 0, 0, 0, base::Zone::kUTC), out);
  lister.Input(s.Bytes());
  EXPECT_EQ(lister.Finish(), 2);
  std::vector<std::string> tails;
  for (const std::string& line : Lines(out.str())) {
    if (line.rfind("> ", 0) == 0 || line.rfind("epochs", 0) == 0) continue;
    tails.push_back(line.substr(0, 6) + line.substr(line.find(" lock")));
  }
  EXPECT_THAT(tails,
              ElementsAre("G05 1C lock 4992 ms half-cycle 0", "G05 2C lock 512 ms half-cycle 1",
                          "R03 1C lock 2048 ms half-cycle 1", "G05 1C lock 36000 ms half-cycle 0",
                          "G05 2X lock 72000 ms half-cycle 0"));
}

TEST(EpochListerTest, PrintsDopplerPositiveForAnApproachingSatellite) {
  // GPS 10 approaches (its phase range falls by 224 m/s), GPS 12 recedes at 300 m/s; the
  // MSM4 of GLONASS 3 carries no rate, so no Doppler.
  support::Msm7 m7;
  m7.header.msg_id = 1077;
  m7.header.epoch_time = Tow(0);
  m7.header.multiple_message = true;
  m7.header.sats = {10, 12};
  m7.header.sigs = {2};
  m7.sats = {{70, 0, 0, -224}, {72, 0, 0, 300}};
  m7.cells = {{0, 0, 0, 0, 640, 0}, {0, 0, 0, 0, 640, 0}};
  Stream s;
  s.Frame(support::EncodeMsm7(m7)).Msm(gnss::NaviSysGLO, 3, Tow(0), false);
  std::ostringstream out;
  EpochLister lister(base::Time::Date(2024, 3, 13, 0, 0, 0, 0, base::Zone::kUTC), out);
  lister.Input(s.Bytes());
  EXPECT_EQ(lister.Finish(), 1);
  const double l1 = gnss::SigWaveLen(gnss::NaviSysGPS, 2, 10);
  std::vector<std::string> doppler;
  for (const std::string& line : Lines(out.str())) {
    const size_t d = line.find(" D ");
    if (d != std::string::npos) doppler.push_back(line.substr(0, 4) + line.substr(d + 3, 14));
  }
  EXPECT_THAT(doppler, ElementsAre("G10 " + gnss::RinexFormatFloat(224 / l1),
                                   "G12 " + gnss::RinexFormatFloat(-300 / l1),
                                   "R03 " + std::string(14, ' ')));
}

TEST(EpochListerTest, MarksAnEpochClosedByAnotherTime) {
  Stream s;
  s.Epoch(Tow(0), false, true).Epoch(Tow(1));
  std::ostringstream out;
  EpochLister lister(base::Time::Date(2024, 3, 13, 0, 0, 0, 0, base::Zone::kUTC), out);
  lister.Input(s.Bytes());
  EXPECT_EQ(lister.Finish(), 2);
  EXPECT_THAT(out.str(), HasSubstr("> 2024-03-13 08:00:00 station 100: 1 satellites, GPS 1 (no "
                                   "end mark: a message of another time closed it)\n"));
}

TEST(ProgressTest, RewritesOneLinePerPercentAndClearsIt) {
  std::ostringstream out;
  Progress p(200, &out);
  p.Advance(1);  // 0 %
  p.Advance(0);  // still 0 %: nothing new
  p.Advance(1);  // 1 %
  p.Advance(198);
  p.Done();
  EXPECT_EQ(out.str(),
            "\rreading: 0.0 of 0.0 MB (0%)\rreading: 0.0 of 0.0 MB (1%)"
            "\rreading: 0.0 of 0.0 MB (100%)\r" +
                std::string(48, ' ') + "\r");
}

TEST(ProgressTest, SilentWithoutAStreamOrForSmallFiles) {
  Progress p(100, nullptr);
  p.Advance(100);
  p.Done();  // nothing to write to, nothing to crash on
  EXPECT_EQ(ProgressStream(kProgressMinBytes), nullptr);
  std::ostringstream out;
  Progress q(100, &out);
  q.Done();  // nothing was shown, nothing to clear
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace inspect
