// ECEF coordinates to WGS-84 latitude, longitude and ellipsoidal height, and decimal
// rounding.
//
//   auto [lat_deg, lon_deg, h_m] = gis::EcefXyz2PosiLatLngH(x, y, z);
//   double r = gis::Round64(2, 2.345);  // 2.35
#pragma once

#include <cstdint>

namespace gis {

inline constexpr double kWgs84A = 6378137.0;  // semi-major axis, m
inline constexpr double kWgs84F = 1.0 / 298.257223563;
// First eccentricity squared, f(2 - f). Fixed as this literal: evaluating the product in
// double lands one unit in the last place lower, and positions must not move with it.
inline constexpr double kWgs84E2 = 0.006694379990141317;
inline constexpr double kPi = 3.14159265358979323846;

// Latitude and longitude in radians (Ecef2Pos) or degrees (EcefXyz2PosiLatLngH).
struct GeodeticPos {
  double lat = 0;
  double lon = 0;
  double h = 0;  // ellipsoidal height, m
};

inline double R2D(double rad) {
  return rad * 180 / kPi;
}

// `value` rounded to `n` decimals (n may be negative), halves away from zero.
double Round64(int64_t n, double value);

// Iterative conversion to radians and metres.
GeodeticPos Ecef2Pos(double x, double y, double z);

// Degrees, degrees and metres rounded to 5 decimals; (0, 0, 0) when x and y are both 0.
GeodeticPos EcefXyz2PosiLatLngH(double x, double y, double z);

}  // namespace gis
