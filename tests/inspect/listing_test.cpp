#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gnss/msm.h"
#include "inspect/epoch_listing.h"
#include "inspect/fixture.h"
#include "inspect/frame_listing.h"
#include "inspect/progress.h"

namespace inspect {
namespace {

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
    m.RangeObs([&](const gnss::RtcmRawSatSigObs& c) { cells.push_back(c.String()); });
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
