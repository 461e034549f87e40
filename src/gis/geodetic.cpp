#include "gis/geodetic.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace gis {
namespace {

// 10^n for n in 0..308, each the double nearest to the exact power.
const std::array<double, 309>& Pow10Table() {
  static const std::array<double, 309> table = [] {
    std::array<double, 309> t{};
    for (int n = 0; n <= 308; ++n) {
      char text[8];
      std::snprintf(text, sizeof text, "1e%d", n);
      t[static_cast<size_t>(n)] = std::strtod(text, nullptr);  // correctly rounded
    }
    return t;
  }();
  return table;
}

double Pow10(int64_t n) {
  if (n > 308) return std::numeric_limits<double>::infinity();
  if (n >= 0) return Pow10Table()[static_cast<size_t>(n)];
  if (n < -308) return 0;  // the reciprocal of a power that overflows
  return 1 / Pow10Table()[static_cast<size_t>(-n)];
}

}  // namespace

double Round64(int64_t n, double value) {
  const double p = Pow10(n);
  return std::round(value * p) / p;
}

GeodeticPos Ecef2Pos(double x, double y, double z) {
  const double r2 = x * x + y * y;
  double v = kWgs84A;
  double zk = 0;
  double zz = z;
  while (std::fabs(zz - zk) > 1e-4) {
    zk = zz;
    const double sinp = zz / std::sqrt(r2 + zz * zz);
    v = kWgs84A / std::sqrt(1 - kWgs84E2 * sinp * sinp);
    zz = z + v * kWgs84E2 * sinp;
  }
  GeodeticPos p;
  if (r2 > 1e-12) {
    p.lat = std::atan(zz / std::sqrt(r2));
    p.lon = std::atan2(y, x);
  } else {
    p.lat = z > 0 ? kPi / 2 : -kPi / 2;
    p.lon = 0;
  }
  p.h = std::sqrt(r2 + zz * zz) - v;
  return p;
}

GeodeticPos EcefXyz2PosiLatLngH(double x, double y, double z) {
  if (x == 0 && y == 0) return {};
  const GeodeticPos p = Ecef2Pos(x, y, z);
  return {R2D(p.lat), R2D(p.lon), Round64(5, p.h)};
}

}  // namespace gis
