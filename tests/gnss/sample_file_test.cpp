// The sample recording that tools/make_sample writes decodes to what it promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "base/sprintf.h"
#include "base/time.h"
#include "gnss/station.h"
#include "gnss/yobs_rtcm_decoder.h"

namespace gnss {
namespace {

TEST(SampleFileTest, DecodesToFiveMinutesOfCleanEpochs) {
#ifndef RTCM_EXAMPLES_DIR
  GTEST_SKIP() << "built without the examples folder";
#else
  const std::filesystem::path path = std::filesystem::path(RTCM_EXAMPLES_DIR) / "sample.rtcm3";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});

  const base::Time ref = base::Time::Date(2024, 3, 13, 0, 0, 0, 0, base::Zone::kUTC);
  std::vector<base::Time> times;
  std::map<uint16_t, int> messages;
  std::vector<std::string> stations;
  int bad = 0;
  YObsEpochRtcmDecoder dec;
  dec.OnRtcmBuf = [&](uint16_t id, std::span<const uint8_t> frame) {
    ++messages[id];
    if (id == 1005) {
      RtcmRawStation sta;
      EXPECT_EQ(DecodeRtcm1005V1(sta, frame.first(frame.size() - 3), 24), 24 + 152);
      stations.push_back(base::Sprintf("%d %.4f %.4f %.4f", sta.StaID, sta.X, sta.Y, sta.Z));
    }
    return true;
  };
  dec.OnRtcmCrcFail = [&](std::span<const uint8_t>, const CrcError&) { ++bad; };
  dec.OnRtcmDecodeErr = [&](uint16_t, const base::Error&) { ++bad; };
  dec.OnEpochFunc = [&](GnssYObsEpoch& e, int64_t flag) {
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(e.StaID, 2024);
    times.push_back(e.GetGpsTime(ref));
    int per_system[7] = {};
    e.Range([&](uint8_t sys, GnssYObs& obs) {
      ++per_system[sys];
      for (size_t i = 0; i < 32; ++i) {
        if (obs.PsRngV[i] == 0) continue;
        EXPECT_GT(obs.PsRngV[i], 19e6);
        EXPECT_LT(obs.PsRngV[i], 40e6);
        EXPECT_NE(obs.PhRngV[i], 0);
        const bool msm7 = sys == NaviSysGPS || sys == NaviSysGAL || sys == NaviSysQZS;
        EXPECT_EQ(obs.Doppler[i] != 0, msm7);
        EXPECT_GT(obs.Cnr[i], 30);
      }
      return true;
    });
    EXPECT_EQ(per_system[NaviSysBDS], 12);
    EXPECT_EQ(per_system[NaviSysGLO], 8);
    EXPECT_EQ(per_system[NaviSysGAL], 8);
    EXPECT_EQ(per_system[NaviSysQZS], 3);
    EXPECT_EQ(per_system[NaviSysGPS], 10);
    EXPECT_EQ(per_system[NaviSysSBS], 2);
  };
  dec.InputBuf(data);

  EXPECT_EQ(bad, 0);
  ASSERT_EQ(times.size(), 300u);
  EXPECT_EQ(times.front(), base::Time::Date(2024, 3, 13, 8, 0, 0, 0, base::Zone::kUTC));
  for (size_t i = 1; i < times.size(); ++i) {
    ASSERT_EQ(times[i].Sub(times[i - 1]), base::kSecond) << i;
  }
  EXPECT_EQ(messages[1005], 30);
  EXPECT_EQ(messages[1033], 10);
  for (uint16_t id : {1077, 1084, 1097, 1124, 1117, 1104}) EXPECT_EQ(messages[id], 300) << id;
  ASSERT_FALSE(stations.empty());
  EXPECT_EQ(stations.front(), "2024 -2267818.5300 5009311.3806 3221000.8043");
  for (const auto& s : stations) EXPECT_EQ(s, stations.front());
#endif
}

}  // namespace
}  // namespace gnss
