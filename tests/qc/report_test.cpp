#include "qc/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "inspect/fixture.h"
#include "report/json.h"
#include "report/text.h"

namespace qc {
namespace {

using ::inspect::At;

using ::inspect::Stream;
using ::inspect::Tow;
using ::report::ReportJson;
using ::report::SecondsText;
using ::report::WriteReportText;
using ::testing::HasSubstr;

base::Time RefTime() {
  return base::Time::Date(2024, 3, 13, 0, 0, 0, 0, base::Zone::kUTC);
}

Report Accumulate(const support::ByteVec& bytes) {
  ReportAccumulator acc(RefTime());
  // In pieces, as files are read, so frames straddle the blocks.
  for (size_t off = 0; off < bytes.size(); off += 7) {
    acc.Input({bytes.data() + off, std::min<size_t>(7, bytes.size() - off)});
  }
  return acc.Finish();
}

support::DescriptorFields Descriptor(const std::string& firmware) {
  support::DescriptorFields d;
  d.station_id = 100;
  d.antenna = "TRM59800.00     SCIS";
  d.antenna_setup_id = 2;
  d.antenna_serial = "5000118421";
  d.receiver = "TRIMBLE NETR9";
  d.firmware = firmware;
  d.receiver_serial = "5214K81234";
  return d;
}

constexpr int64_t kX = -22678185300, kY = 50093113806, kZ = 32210008043;

// A recording with every kind of finding, and the frame numbers where they are.
struct Findings {
  Stream s;
  int64_t bad_frame_bytes = 0;
  Findings() {
    s.Station(1005, 100, kX, kY, kZ);           // frame 1
    s.Descriptor(Descriptor("4.85"));           // 2
    s.Epoch(Tow(0), true).Epoch(Tow(1), true);  // 3-6
    s.Station(1006, 100, kX, kY, kZ);           // 7: the same station
    s.Epoch(Tow(2), true).Epoch(Tow(3), true);  // 8-11
    s.Station(1005, 101, kX, kY, kZ);           // 12: new id
    s.Descriptor(Descriptor("4.85"));           // 13: the same
    s.Epoch(Tow(7));                            // 14: three epochs missing before it
    s.Raw({'x', 'y', 'z'});                     // outside frames
    s.Epoch(Tow(8));                            // 15
    s.Station(1005, 101, kX + 1, kY, kZ);       // 16: moved by 0.1 mm
    const size_t before = s.Bytes().size();
    s.BadCrc(support::Encode1033(Descriptor("4.85")));  // 17
    bad_frame_bytes = static_cast<int64_t>(s.Bytes().size() - before);
    s.Epoch(Tow(9)).Epoch(Tow(10)).Epoch(Tow(10));  // 18-20: a repeated time
    support::ByteVec cut = Stream::MsmPayload(gnss::NaviSysGPS, 5, Tow(10.5), false);
    cut.resize(22);                    // the masks claim more cells than the frame holds
    s.Frame(cut);                      // 21
    s.Epoch(Tow(11));                  // 22
    s.Descriptor(Descriptor("4.90"));  // 23: new firmware
    s.Epoch(Tow(13));                  // 24: one epoch missing
    s.Epoch(Tow(20), false, true);     // 25: still open at the end
  }
};

TEST(ReportTest, CountsFramesMessagesAndBytes) {
  const Findings f;
  const Report r = Accumulate(f.s.Bytes());
  EXPECT_EQ(r.good_frames, 24);
  EXPECT_EQ(r.bad_frames, 1);
  EXPECT_EQ(r.bad_bytes, f.bad_frame_bytes);
  EXPECT_EQ(r.total_bytes, static_cast<int64_t>(f.s.Bytes().size()));
  EXPECT_EQ(r.OutsideBytes(), 3);
  EXPECT_EQ(r.good_bytes, r.total_bytes - 3 - f.bad_frame_bytes);
  std::vector<std::pair<int, int64_t>> hist;
  for (const MessageStats& m : r.messages) hist.emplace_back(m.msg_id, m.count);
  const std::vector<std::pair<int, int64_t>> want = {
      {1005, 3}, {1006, 1}, {1033, 3}, {1074, 13}, {1084, 4}};
  EXPECT_EQ(hist, want);
  ASSERT_EQ(r.msm_errors.size(), 1u);
  EXPECT_EQ(r.msm_errors.begin()->first, 1074);
  EXPECT_EQ(r.msm_errors.begin()->second.count, 1);
  EXPECT_THAT(r.msm_errors.begin()->second.first_error, HasSubstr("解码MSM4数据出现异常"));
  EXPECT_EQ(r.MsmErrorCount(), 1);
}

TEST(ReportTest, FindsTheIntervalGapsAndDuplicates) {
  const Report r = Accumulate(Findings().s.Bytes());
  const EpochSeries& e = r.epochs;
  EXPECT_EQ(e.count, 11);
  EXPECT_EQ(e.first, At(0));
  EXPECT_EQ(e.last, At(13));
  EXPECT_EQ(e.interval, base::kSecond);
  ASSERT_EQ(e.gaps.size(), 2u);
  EXPECT_EQ(e.gaps[0].start, At(3));
  EXPECT_EQ(e.gaps[0].end, At(7));
  EXPECT_EQ(e.gaps[0].missing, 3);
  EXPECT_EQ(e.gaps[1].start, At(11));
  EXPECT_EQ(e.gaps[1].end, At(13));
  EXPECT_EQ(e.gaps[1].missing, 1);
  EXPECT_TRUE(e.irregular.empty());
  ASSERT_EQ(e.duplicates.count, 1);
  EXPECT_EQ(e.duplicates.first[0].from, At(10));
  EXPECT_EQ(e.duplicates.first[0].to, At(10));
  EXPECT_EQ(e.backward.count, 0);
  // The repeated time fills no slot of its own.
  EXPECT_EQ(e.expected, 14);
  EXPECT_EQ(e.received, 10);
  EXPECT_EQ(e.missing, 4);
  EXPECT_DOUBLE_EQ(e.completeness_pct, 100.0 * 10 / 14);
  EXPECT_TRUE(r.open_at_end);
  EXPECT_EQ(r.open_epoch, At(20));
}

TEST(ReportTest, SummarisesEachSystem) {
  const Report r = Accumulate(Findings().s.Bytes());
  const SystemStats& gps = r.systems[gnss::NaviSysGPS - 1];
  EXPECT_EQ(gps.sats, uint64_t{1} << 4);
  EXPECT_EQ(gps.sigs, 1u << 1);
  EXPECT_EQ(gps.epochs, 11);
  EXPECT_DOUBLE_EQ(gps.mean_sats, 1.0);
  EXPECT_EQ(gps.min_sats, 1);
  EXPECT_EQ(gps.max_sats, 1);
  const SystemStats& glo = r.systems[gnss::NaviSysGLO - 1];
  EXPECT_EQ(glo.sats, uint64_t{1} << 2);
  EXPECT_EQ(glo.epochs, 4);
  EXPECT_DOUBLE_EQ(glo.mean_sats, 4.0 / 11);
  EXPECT_EQ(glo.min_sats, 0);
  EXPECT_EQ(glo.max_sats, 1);
  ASSERT_EQ(glo.satellites.size(), 1u);
  EXPECT_EQ(glo.satellites[0].sat, 3);
  EXPECT_EQ(glo.satellites[0].epochs, 4);
  EXPECT_EQ(glo.satellites[0].first, At(0));
  EXPECT_EQ(glo.satellites[0].last, At(3));
  EXPECT_EQ(r.systems[gnss::NaviSysGAL - 1].epochs, 0);
}

TEST(ReportTest, ListsStationAndDescriptorChangesWithWhereTheyBegin) {
  const Report r = Accumulate(Findings().s.Bytes());
  ASSERT_EQ(r.stations.size(), 3u);
  EXPECT_EQ(r.stations[0].sta_id, 100);
  EXPECT_EQ(r.stations[0].msg_id, 1005);
  EXPECT_EQ(r.stations[0].messages, 2);  // the 1006 with the same id and position
  EXPECT_EQ(r.stations[0].first.frame, 1);
  EXPECT_TRUE(r.stations[0].first.after_epoch.IsZero());
  EXPECT_EQ(r.stations[0].x, -2267818.53);
  EXPECT_EQ(r.stations[0].y, 5009311.3806);
  EXPECT_EQ(r.stations[0].z, 3221000.8043);
  EXPECT_NEAR(r.stations[0].blh.lat, 30.528614, 1e-6);
  EXPECT_NEAR(r.stations[0].blh.lon, 114.357243, 1e-6);
  EXPECT_NEAR(r.stations[0].blh.h, 26.413, 1e-3);
  EXPECT_EQ(r.stations[1].sta_id, 101);
  EXPECT_EQ(r.stations[1].first.frame, 12);
  EXPECT_EQ(r.stations[1].first.after_epoch, At(3));
  EXPECT_EQ(r.stations[2].sta_id, 101);
  EXPECT_EQ(r.stations[2].x, -2267818.5299);
  EXPECT_EQ(r.stations[2].first.frame, 16);
  EXPECT_EQ(r.stations[2].first.after_epoch, At(8));
  EXPECT_EQ(r.station_undecodable, 0);

  EXPECT_EQ(r.descriptor_messages, 3);
  EXPECT_EQ(r.descriptor_undecodable, 0);
  ASSERT_EQ(r.descriptors.size(), 2u);
  EXPECT_EQ(r.descriptors[0].messages, 2);
  EXPECT_EQ(r.descriptors[0].first.frame, 2);
  EXPECT_EQ(r.descriptors[0].d.AntennaDescriptor, "TRM59800.00     SCIS");
  EXPECT_EQ(r.descriptors[0].d.AntennaSetupID, 2);
  EXPECT_EQ(r.descriptors[0].d.AntennaSerial, "5000118421");
  EXPECT_EQ(r.descriptors[0].d.ReceiverType, "TRIMBLE NETR9");
  EXPECT_EQ(r.descriptors[0].d.ReceiverSerial, "5214K81234");
  EXPECT_EQ(r.descriptors[0].d.FirmwareVersion, "4.85");
  EXPECT_EQ(r.descriptors[1].d.FirmwareVersion, "4.90");
  EXPECT_EQ(r.descriptors[1].first.frame, 23);
  EXPECT_EQ(r.descriptors[1].first.after_epoch, At(11));
}

// Each station message against the one before it only: a station that moves and moves
// back changes twice; the id alone, or the position alone, is a change.
TEST(ReportTest, StationChangesCompareWithTheMessageBefore) {
  struct Station {
    int id;
    int64_t dx;  // 0.1 mm
  };
  const struct {
    const char* name;
    std::vector<Station> sent;
    std::vector<int64_t> messages;  // per station entry
  } cases[] = {
      {"the same", {{100, 0}, {100, 0}, {100, 0}}, {3}},
      {"moved and back", {{100, 0}, {100, 1}, {100, 0}}, {1, 1, 1}},
      {"new id, same place, old id", {{100, 0}, {101, 0}, {100, 0}}, {1, 1, 1}},
      {"moved twice the same way", {{100, 0}, {100, 1}, {100, 1}, {100, 2}}, {1, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s;
    for (const Station& st : c.sent) s.Station(1005, st.id, kX + st.dx, kY, kZ);
    const Report r = Accumulate(s.Bytes());
    ASSERT_EQ(r.stations.size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i) EXPECT_EQ(r.stations[i].messages, c.messages[i]);
    EXPECT_EQ(r.station_changes, static_cast<int64_t>(c.messages.size()) - 1);
  }
}

TEST(ReportTest, ShortStationAndDescriptorMessagesAreCountedNotRead) {
  Stream s;
  s.Frame(support::EncodeRaw(1005, support::BitWriter().U(7, 12)));
  s.Frame(support::EncodeRaw(1033, support::BitWriter().U(7, 12).U(30, 8)));
  const Report r = Accumulate(s.Bytes());
  EXPECT_EQ(r.station_undecodable, 1);
  EXPECT_TRUE(r.stations.empty());
  EXPECT_EQ(r.descriptor_messages, 1);
  EXPECT_EQ(r.descriptor_undecodable, 1);
  EXPECT_TRUE(r.descriptors.empty());
}

TEST(ReportJsonTest, ParsesAndCarriesTheReportsFigures) {
  const Report r = Accumulate(Findings().s.Bytes());
  const auto doc = nlohmann::json::parse(ReportJson(r, "x.rtcm3"));
  EXPECT_EQ(doc["file"], "x.rtcm3");
  EXPECT_EQ(doc["reference_time"], "2024-03-13 00:00:00");
  EXPECT_EQ(doc["reference_source"], "-rtcm-start");
  EXPECT_EQ(doc["bytes"]["outside_frames"], 3);
  EXPECT_EQ(doc["frames"]["good"], 24);
  EXPECT_EQ(doc["frames"]["bad_crc"], 1);
  ASSERT_EQ(doc["messages"].size(), 5u);
  EXPECT_EQ(doc["messages"][3]["message"], 1074);
  EXPECT_EQ(doc["messages"][3]["count"], 13);
  EXPECT_EQ(doc["messages"][3]["name"], "GPS MSM4");
  EXPECT_EQ(doc["systems"][0]["system"], "GPS");
  EXPECT_EQ(doc["systems"][0]["satellites"], nlohmann::json({"G05"}));
  EXPECT_EQ(doc["systems"][0]["signals"], nlohmann::json({"1C"}));
  EXPECT_EQ(doc["systems"][1]["system"], "GLONASS");
  EXPECT_DOUBLE_EQ(doc["systems"][1]["mean_satellites_per_epoch"].get<double>(), 4.0 / 11);
  EXPECT_EQ(doc["systems"][1]["min_satellites_per_epoch"], 0);
  EXPECT_EQ(doc["systems"][0]["by_signal"][0]["signal"], "1C");
  EXPECT_EQ(doc["systems"][0]["by_signal"][0]["cells"], 11);
  EXPECT_EQ(doc["systems"][0]["by_signal"][0]["cnr_mean"], 45.0);
  EXPECT_EQ(doc["systems"][0]["by_satellite"][0]["satellite"], "G05");
  EXPECT_EQ(doc["systems"][0]["by_satellite"][0]["signals"][0]["valid_phase"], 11);
  const auto& e = doc["epochs"];
  EXPECT_EQ(e["count"], 11);
  EXPECT_EQ(e["first"], "2024-03-13 08:00:00");
  EXPECT_EQ(e["last"], "2024-03-13 08:00:13");
  EXPECT_EQ(e["interval_s"], 1.0);
  EXPECT_EQ(e["expected"], 14);
  EXPECT_EQ(e["received"], 10);
  EXPECT_EQ(e["missing"], 4);
  EXPECT_EQ(e["duplicates"]["count"], 1);
  EXPECT_EQ(e["duplicates"]["first"][0]["to"], "2024-03-13 08:00:10");
  EXPECT_EQ(e["backward_steps"]["count"], 0);
  ASSERT_EQ(e["gaps"].size(), 2u);
  EXPECT_EQ(e["gaps"][0]["start"], "2024-03-13 08:00:03");
  EXPECT_EQ(e["gaps"][0]["end"], "2024-03-13 08:00:07");
  EXPECT_EQ(e["gaps"][0]["missing"], 3);
  EXPECT_TRUE(e["irregular_steps"].empty());
  EXPECT_EQ(e["open_at_end"], "2024-03-13 08:00:20");
  ASSERT_EQ(doc["stations"].size(), 3u);
  EXPECT_EQ(doc["station_changes"], 2);
  EXPECT_EQ(doc["stations"][2]["x"], -2267818.5299);
  EXPECT_EQ(doc["stations"][1]["first_seen"]["frame"], 12);
  EXPECT_EQ(doc["stations"][1]["first_seen"]["after_epoch"], "2024-03-13 08:00:03");
  EXPECT_TRUE(doc["stations"][0]["first_seen"]["after_epoch"].is_null());
  const auto& d = doc["receiver_descriptors"];
  EXPECT_EQ(d["messages"], 3);
  EXPECT_EQ(d["descriptors"][1]["firmware"], "4.90");
  EXPECT_EQ(d["descriptors"][0]["receiver"], "TRIMBLE NETR9");
  EXPECT_EQ(d["descriptors"][0]["antenna_setup_id"], 2);
  EXPECT_EQ(doc["errors"]["crc_failures"], 1);
  EXPECT_EQ(doc["errors"]["undecodable_msm"], 1);
  EXPECT_EQ(doc["errors"]["undecodable_msm_by_message"][0]["message"], 1074);
}

TEST(ReportJsonTest, TextsFromTheFileStayValidJson) {
  support::DescriptorFields f;
  f.antenna = "A\"B\\C";
  f.receiver = std::string("RX\x01\xff", 4);
  Stream s;
  s.Descriptor(f);
  const Report r = Accumulate(s.Bytes());
  const auto doc = nlohmann::json::parse(ReportJson(r, "a \"quoted\" name"));
  EXPECT_EQ(doc["file"], "a \"quoted\" name");
  const auto& d = doc["receiver_descriptors"]["descriptors"][0];
  EXPECT_EQ(d["antenna"], "A\"B\\C");
  EXPECT_EQ(d["receiver"], "RX\x01\xEF\xBF\xBD");  // the invalid byte as U+FFFD
  // Nothing decoded: the epoch figures are null, not made up.
  EXPECT_TRUE(doc["epochs"]["first"].is_null());
  EXPECT_TRUE(doc["epochs"]["interval_s"].is_null());
  EXPECT_TRUE(doc["epochs"]["completeness_pct"].is_null());
}

TEST(ReportTextTest, ShowsTheFindings) {
  const Report r = Accumulate(Findings().s.Bytes());
  std::ostringstream out;
  WriteReportText(r, "x.rtcm3", out);
  const std::string text = out.str();
  EXPECT_THAT(text, HasSubstr("  1074       13  GPS MSM4\n"));
  EXPECT_THAT(text, HasSubstr("reference time: 2024-03-13 00:00:00 (-rtcm-start)\n"));
  EXPECT_THAT(text, HasSubstr("  GLONASS  1 satellites, per epoch 0 to 1, 0.36 on average, "
                              "in 4 of 11 epochs\n"));
  EXPECT_THAT(text, HasSubstr("expected 14, received 10, missing 4, completeness 71.43 %\n"));
  EXPECT_THAT(text, HasSubstr("    2024-03-13 08:00:03 -> 2024-03-13 08:00:07: 3 missing\n"));
  EXPECT_THAT(text, HasSubstr("  duplicated epochs: 1\n"
                              "    2024-03-13 08:00:10 -> 2024-03-13 08:00:10\n"
                              "  steps back in time: 0\n"));
  EXPECT_THAT(text, HasSubstr("still open at the end of the input (not counted): "
                              "2024-03-13 08:00:20\n"));
  EXPECT_THAT(text, HasSubstr("stations: 3, changes: 2\n"));
  EXPECT_THAT(text, HasSubstr("  101 (1005): X -2267818.5299 Y 5009311.3806 Z 3221000.8043"));
  EXPECT_THAT(text,
              HasSubstr("      1 message, from frame 16, after the epoch 2024-03-13 08:00:08\n"));
  EXPECT_THAT(text, HasSubstr("firmware \"4.90\""));
  EXPECT_THAT(text, HasSubstr("  CRC failures: 1 frame, "));
  EXPECT_THAT(text, HasSubstr("    1074: 1, first: 解码MSM4数据出现异常"));
}

TEST(ReportTextTest, SecondsText) {
  const std::pair<base::Duration, const char*> cases[] = {
      {0, "0"},
      {base::kSecond, "1"},
      {1001 * base::kMillisecond, "1.001"},
      {-13 * base::kSecond, "-13"},
      {1, "0.000000001"},
      {base::kSecond / 2, "0.5"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(SecondsText(d), want) << d;
}

}  // namespace
}  // namespace qc
