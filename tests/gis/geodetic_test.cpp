#include "gis/geodetic.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gis {
namespace {

// Geodetic to ECEF in closed form, to check the iterative inverse against.
void Pos2Ecef(double lat, double lon, double h, double* x, double* y, double* z) {
  const double n = kWgs84A / std::sqrt(1 - kWgs84E2 * std::sin(lat) * std::sin(lat));
  *x = (n + h) * std::cos(lat) * std::cos(lon);
  *y = (n + h) * std::cos(lat) * std::sin(lon);
  *z = (n * (1 - kWgs84E2) + h) * std::sin(lat);
}

TEST(GeodeticTest, Wgs84Constants) {
  EXPECT_EQ(kWgs84E2, 0.006694379990141317);
  EXPECT_NEAR(kWgs84E2, kWgs84F * (2 - kWgs84F), 1e-18);
  EXPECT_EQ(R2D(kPi), 180.0);
  EXPECT_EQ(R2D(-kPi / 2), -90.0);
}

TEST(GeodeticTest, Ecef2PosInvertsTheClosedForm) {
  struct Case {
    const char* name;
    double lat_deg, lon_deg, h;
  };
  const Case cases[] = {
      {"northern, east", 44.98, 7.66, 310.5},      {"southern, west", -33.45, -70.66, 570},
      {"equator, date line", 0.0, 179.99, 12},     {"high arctic", 89.9, -45, 2},
      {"below the ellipsoid", 31.2, 121.5, -35.2}, {"orbit height", -12.5, 100.25, 20.2e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double lat = c.lat_deg * kPi / 180, lon = c.lon_deg * kPi / 180;
    double x, y, z;
    Pos2Ecef(lat, lon, c.h, &x, &y, &z);
    const GeodeticPos p = Ecef2Pos(x, y, z);
    EXPECT_NEAR(p.lat, lat, 1e-10);
    EXPECT_NEAR(p.lon, lon, 1e-12);
    EXPECT_NEAR(p.h, c.h, 2e-4);

    const GeodeticPos d = EcefXyz2PosiLatLngH(x, y, z);
    EXPECT_EQ(d.lat, R2D(p.lat));
    EXPECT_EQ(d.lon, R2D(p.lon));
    EXPECT_EQ(d.h, Round64(5, p.h));
  }
}

TEST(GeodeticTest, SpecialPoints) {
  struct Case {
    const char* name;
    double x, y, z;
    GeodeticPos want;
  };
  const double a = kWgs84A;
  const double b = a * std::sqrt(1 - kWgs84E2);  // polar radius
  const Case cases[] = {
      {"equator, no iteration", a, 0, 0, {0, 0, 0}},
      {"equator, 90 east", 0, a, 0, {0, kPi / 2, 0}},
      {"north pole axis", 0, 0, b + 10, {kPi / 2, 0, 10}},
      {"south pole axis", 0, 0, -b - 10, {-kPi / 2, 0, 10}},
      {"centre of the earth", 0, 0, 0, {-kPi / 2, 0, -a}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GeodeticPos p = Ecef2Pos(c.x, c.y, c.z);
    EXPECT_DOUBLE_EQ(p.lat, c.want.lat);
    EXPECT_DOUBLE_EQ(p.lon, c.want.lon);
    EXPECT_NEAR(p.h, c.want.h, 1e-8);
  }
}

TEST(GeodeticTest, EcefXyz2PosiLatLngH) {
  // On the polar axis the answer is all zeros, not the pole.
  const GeodeticPos pole = EcefXyz2PosiLatLngH(0, 0, 6356752.3);
  EXPECT_EQ(pole.lat, 0);
  EXPECT_EQ(pole.lon, 0);
  EXPECT_EQ(pole.h, 0);

  // A station of the southern and western hemispheres.
  const GeodeticPos uscl = EcefXyz2PosiLatLngH(1762489.6191, -5027633.8438, -3496008.8438);
  EXPECT_LT(uscl.lat, 0);
  EXPECT_LT(uscl.lon, 0);
  EXPECT_NEAR(uscl.lat, -33.45, 0.1);
  EXPECT_NEAR(uscl.lon, -70.68, 0.1);
  EXPECT_EQ(uscl.h, Round64(5, uscl.h)) << "height has five decimals";

  const GeodeticPos equator = EcefXyz2PosiLatLngH(kWgs84A, 0, 0);
  EXPECT_EQ(equator.lat, 0);
  EXPECT_EQ(equator.lon, 0);
  EXPECT_EQ(equator.h, 0);
}

TEST(GeodeticTest, Round64) {
  struct Case {
    int64_t n;
    double v, want;
  };
  const Case cases[] = {
      {0, 2.5, 3},
      {0, -2.5, -3},
      {1, 0.25, 0.3},
      {2, 1.005, 1},  // 100.49999999999999 before rounding
      {2, 2.345, 2.35},
      {5, 0.123456, 0.12346},
      {5, -1234.567895, -1234.56789},  // -123456789.49999999 before rounding
      {-2, 1250, 1300},
      {-2, -1249, -1200},
      {0, 0.49999999999999994, 0},
      {5, 4414363.413100001, 4414363.4131},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.v);
    EXPECT_EQ(Round64(c.n, c.v), c.want);
  }
  // Scales beyond a double: infinity or zero, so the quotient is not a number.
  EXPECT_TRUE(std::isnan(Round64(400, 1.5)));
  EXPECT_TRUE(std::isnan(Round64(-400, 1.5)));
}

}  // namespace
}  // namespace gis
