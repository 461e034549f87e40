#include "source/gga.h"

#include <gtest/gtest.h>

#include <string>

namespace source {
namespace {

TEST(GgaTest, ChecksumMatchesPublishedSentences) {
  EXPECT_EQ(NmeaChecksum("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), "47");
  EXPECT_EQ(NmeaChecksum("GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,"),
            "76");
}

TEST(GgaTest, BuildsTheSentenceFromAPositionAndTheUtcTime) {
  struct Case {
    GgaPosition pos;
    base::Time when;
    std::string want;
  };
  const Case cases[] = {
      {{48.1173, 11.5166666666667, 545.4},
       base::Time::Date(2024, 3, 5, 12, 35, 19, 0, base::Zone::kUTC),
       "$GPGGA,123519.00,4807.038000,N,01131.000000,E,1,12,1.0,545.400,M,0.000,M,,*51\r\n"},
      {{-33.8688, -151.2093, -12},
       base::Time::Date(2024, 3, 5, 0, 0, 0, 0, base::Zone::kUTC),
       "$GPGGA,000000.00,3352.128000,S,15112.558000,W,1,12,1.0,-12.000,M,0.000,M,,*4D\r\n"},
      // Minutes that round up to 60 carry into the degrees.
      {{59.99999999999, 0, 0},
       base::Time::Date(2024, 3, 5, 23, 59, 59, 999999999, base::Zone::kUTC),
       "$GPGGA,235959.99,6000.000000,N,00000.000000,E,1,12,1.0,0.000,M,0.000,M,,*59\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(MakeGga(c.pos, c.when), c.want);
  }
}

TEST(GgaTest, ParsesLatLonHeight) {
  const base::Result<GgaPosition> p = ParseGgaPosition("47.5,-8.25,520.5");
  ASSERT_FALSE(p.err) << p.err.Message();
  EXPECT_DOUBLE_EQ(p.value.lat_deg, 47.5);
  EXPECT_DOUBLE_EQ(p.value.lon_deg, -8.25);
  EXPECT_DOUBLE_EQ(p.value.height_m, 520.5);

  const std::string bad[] = {"47.5,8.25", "47.5,8.25,1,2", "x,8,1", "47,8,", "91,8,1", "47,181,1"};
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(ParseGgaPosition(text).err);
  }
}

}  // namespace
}  // namespace source
