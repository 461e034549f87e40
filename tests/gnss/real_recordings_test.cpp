// Decodes the real recordings of the shared data folder as the analyzer does (MSM4/MSM7,
// GLONASS with the leap seconds of the reference time) and checks them against the facts
// its README states. Where our epoch rules differ from a plain count of distinct epoch
// times (a pre-standard BeiDou time tag), the expected figures follow from the order of
// the messages and say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/sprintf.h"
#include "base/time.h"
#include "gnss/station.h"
#include "gnss/yobs_rtcm_decoder.h"

namespace gnss {
namespace {

using base::Time;

Time Utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return Time::Date(y, mo, d, h, mi, s, int64_t{ms} * 1000000, base::Zone::kUTC);
}

struct Summary {
  int epochs = 0;
  int closed = 0;  // epochs closed by their end-of-epoch mark (flag 0)
  Time first_any;
  Time first_closed, last_closed;
  int closed_steps_not_1s = 0;
  int crc_failures = 0;
  int decode_errors = 0;
  std::vector<std::string> stations;  // "id x y z" of each 1005/1006
};

Summary DecodeFile(const std::filesystem::path& path, Time ref) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  Summary s;
  YObsEpochRtcmDecoder dec;
  dec.SetReferenceTime(ref);
  dec.OnEpochFunc = [&](GnssYObsEpoch& e, int64_t flag) {
    const Time t = e.GetGpsTime(ref);
    if (s.epochs++ == 0) s.first_any = t;
    if (flag != 0) return;
    if (s.closed++ == 0) {
      s.first_closed = t;
    } else if (t.Sub(s.last_closed) != base::kSecond) {
      ++s.closed_steps_not_1s;
    }
    s.last_closed = t;
  };
  dec.OnRtcmBuf = [&](uint16_t id, std::span<const uint8_t> frame) {
    if (id == 1005 || id == 1006) {
      RtcmRawStation sta;
      if (DecodeRtcm1005V1(sta, frame.first(frame.size() - 3), 24) > 0) {
        s.stations.push_back(base::Sprintf("%d %.4f %.4f %.4f", sta.StaID, sta.X, sta.Y, sta.Z));
      }
    }
    return true;
  };
  dec.OnRtcmCrcFail = [&](std::span<const uint8_t>, const CrcError&) { ++s.crc_failures; };
  dec.OnRtcmDecodeErr = [&](uint16_t, const base::Error&) { ++s.decode_errors; };
  dec.InputBuf(data);
  return s;
}

struct Recording {
  const char* file;
  Time ref;  // the README's reference time
  int epochs;
  int closed;
  Time first_any, first_closed, last_closed;
  int closed_steps_not_1s;
  int crc_failures;
  std::vector<std::string> stations;  // distinct positions, in order of appearance
};

TEST(RealRecordingsTest, MatchTheStatedFacts) {
#ifndef RTCM_SHARED_DATA_DIR
  GTEST_SKIP() << "built without the shared data folder";
#else
  const std::filesystem::path dir = RTCM_SHARED_DATA_DIR;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no shared data at " << dir;

  const Time none;
  const Recording recordings[] = {
      // Per second 1077, 1087, 1117, and 1127 tagged with GPS time, so read 14 s late;
      // only 1127 closes. Two epochs a second; the closing ones are the BeiDou epochs of
      // the reference results, across the week rollover.
      {"gmsd7_20121014.rtcm3",
       Utc(2012, 10, 14, 0, 0, 0),
       2 * 257,
       257,
       Utc(2012, 10, 13, 23, 59, 44),
       Utc(2012, 10, 13, 23, 59, 58),
       Utc(2012, 10, 14, 0, 4, 14),
       0,
       0,
       {}},
      // 1077, 1087, 1097 and 1107 of a second form one epoch (17 leap seconds); the file
      // starts inside the first one.
      {"stfu7_20160406.rtcm3",
       Utc(2016, 4, 6, 20, 0, 0),
       24,
       24,
       Utc(2016, 4, 6, 20, 38, 17),
       Utc(2016, 4, 6, 20, 38, 17),
       Utc(2016, 4, 6, 20, 38, 40),
       0,
       0,
       {}},
      {"zedf9t_20191017.rtcm3",
       Utc(2019, 10, 17, 8, 0, 0),
       26,
       26,
       Utc(2019, 10, 17, 8, 13, 47, 1),
       Utc(2019, 10, 17, 8, 13, 47, 1),
       Utc(2019, 10, 17, 8, 14, 12, 1),
       0,
       3,
       {"0 -2386072.7310 -3922192.5049 4414363.4131"}},
      {"zedf9p_20220524.rtcm3",
       Utc(2022, 5, 24, 23, 0, 0),
       2,
       2,
       Utc(2022, 5, 24, 23, 40, 59),
       Utc(2022, 5, 24, 23, 40, 59),
       Utc(2022, 5, 24, 23, 41, 0),
       0,
       0,
       {}},
      // MSM5 only: no observations.
      {"zedf9r_msm5_20250411.rtcm3",
       Utc(2025, 4, 11, 23, 0, 0),
       0,
       0,
       none,
       none,
       none,
       0,
       0,
       {"41 4472544.6659 601634.1000 4492545.0279"}},
      // The only end-of-epoch mark is on the NavIC 1137, so the epoch never closes.
      {"uscl_allmsm_20240313.rtcm3",
       Utc(2024, 3, 13, 16, 0, 0),
       0,
       0,
       none,
       none,
       none,
       0,
       0,
       {"0 1762489.6191 -5027633.8438 -3496008.8438"}},
      {"ntrip_msm5_20230216.rtcm3",
       Utc(2023, 2, 16, 11, 0, 0),
       0,
       0,
       none,
       none,
       none,
       0,
       0,
       {"2690 3807550.4168 -60352.5647 5099514.6288"}},
      {"mixed_20220215.rtcm3",
       Utc(2022, 2, 15, 8, 0, 0),
       1,
       1,
       Utc(2022, 2, 15, 8, 42, 17, 1),
       Utc(2022, 2, 15, 8, 42, 17, 1),
       Utc(2022, 2, 15, 8, 42, 17, 1),
       0,
       0,
       {"0 4444030.8028 3085671.2349 3366658.2560"}},
      {"mixed_badcrc_20220215.rtcm3",
       Utc(2022, 2, 15, 8, 0, 0),
       1,
       1,
       Utc(2022, 2, 15, 8, 42, 17, 1),
       Utc(2022, 2, 15, 8, 42, 17, 1),
       Utc(2022, 2, 15, 8, 42, 17, 1),
       0,
       1,
       {}},
      // The lone 1117 at the end announces more messages and is never reported.
      {"twosrc_20220215.rtcm3",
       Utc(2022, 2, 15, 8, 0, 0),
       1,
       1,
       Utc(2022, 2, 15, 8, 42, 17, 1),
       Utc(2022, 2, 15, 8, 42, 17, 1),
       Utc(2022, 2, 15, 8, 42, 17, 1),
       0,
       0,
       {"0 4444030.8028 3085671.2349 3366658.2560"}},
      {"f9p_msm7_20190412.rtcm3",
       Utc(2019, 4, 12, 1, 0, 0),
       654,
       654,
       Utc(2019, 4, 12, 1, 19, 21, 998),
       Utc(2019, 4, 12, 1, 19, 21, 998),
       Utc(2019, 4, 12, 1, 30, 14, 999),
       1,
       0,
       {}},
      {"f9p_msm4_20190412.rtcm3",
       Utc(2019, 4, 12, 1, 0, 0),
       654,
       654,
       Utc(2019, 4, 12, 1, 19, 21, 998),
       Utc(2019, 4, 12, 1, 19, 21, 998),
       Utc(2019, 4, 12, 1, 30, 14, 999),
       1,
       0,
       {}},
      // 1074, 1084, 1104, 1114: one epoch a second with 15 leap seconds.
      {"javad_msm4_20110115.rtcm3",
       Utc(2011, 1, 15, 2, 0, 0),
       129,
       129,
       Utc(2011, 1, 15, 2, 26, 43),
       Utc(2011, 1, 15, 2, 26, 43),
       Utc(2011, 1, 15, 2, 28, 51),
       0,
       0,
       {}},
      {"rt17_msm7_15s_20140706.rtcm3",
       Utc(2014, 7, 6, 8, 0, 0),
       132,
       132,
       Utc(2014, 7, 6, 8, 37, 45),
       Utc(2014, 7, 6, 8, 37, 45),
       Utc(2014, 7, 6, 9, 10, 30),
       131,
       0,
       {}},
  };
  for (const Recording& r : recordings) {
    SCOPED_TRACE(r.file);
    const auto path = dir / r.file;
    ASSERT_TRUE(std::filesystem::exists(path));
    const Summary s = DecodeFile(path, r.ref);
    EXPECT_EQ(s.epochs, r.epochs);
    EXPECT_EQ(s.closed, r.closed);
    EXPECT_EQ(s.first_any, r.first_any) << s.first_any.String();
    EXPECT_EQ(s.first_closed, r.first_closed) << s.first_closed.String();
    EXPECT_EQ(s.last_closed, r.last_closed) << s.last_closed.String();
    EXPECT_EQ(s.closed_steps_not_1s, r.closed_steps_not_1s);
    EXPECT_EQ(s.crc_failures, r.crc_failures);
    EXPECT_EQ(s.decode_errors, 0);
    std::vector<std::string> distinct;
    for (const auto& p : s.stations) {
      if (distinct.empty() || distinct.back() != p) distinct.push_back(p);
    }
    EXPECT_EQ(distinct, r.stations);
  }
#endif
}

}  // namespace
}  // namespace gnss
