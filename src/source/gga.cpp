#include "source/gga.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/sprintf.h"

namespace source {
namespace {

base::Result<double> ParseNumber(std::string_view text, std::string_view what) {
  const std::string s(text);
  char* end = nullptr;
  const double v = s.empty() ? 0 : std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v)) {
    return {0, base::Error::New(base::Sprintf("bad %s %q: a decimal number", what, s))};
  }
  return {v, base::Error()};
}

// "ddmm.mmmmmm" (or "dddmm.mmmmmm"), rounded once on the whole value so that the minutes
// never print as 60.
std::string DegreesMinutes(double deg, int degree_digits) {
  constexpr int64_t kMinuteScale = 1000000;
  const auto total =
      static_cast<int64_t>(std::llround(std::fabs(deg) * 60.0 * static_cast<double>(kMinuteScale)));
  const int64_t whole_deg = total / (60 * kMinuteScale);
  const int64_t rest = total % (60 * kMinuteScale);
  return base::Sprintf("%0*d%02d.%06d", static_cast<int64_t>(degree_digits), whole_deg,
                       rest / kMinuteScale, rest % kMinuteScale);
}

}  // namespace

base::Result<GgaPosition> ParseGgaPosition(std::string_view text) {
  GgaPosition pos;
  const size_t c1 = text.find(',');
  const size_t c2 = c1 == std::string_view::npos ? c1 : text.find(',', c1 + 1);
  if (c2 == std::string_view::npos || text.find(',', c2 + 1) != std::string_view::npos) {
    return {pos, base::Error::New(base::Sprintf(
                     "bad position %q: LAT,LON,HEIGHT in degrees and metres", std::string(text)))};
  }
  const base::Result<double> lat = ParseNumber(text.substr(0, c1), "latitude");
  if (lat.err) return {pos, lat.err};
  const base::Result<double> lon = ParseNumber(text.substr(c1 + 1, c2 - c1 - 1), "longitude");
  if (lon.err) return {pos, lon.err};
  const base::Result<double> h = ParseNumber(text.substr(c2 + 1), "height");
  if (h.err) return {pos, h.err};
  if (std::fabs(lat.value) > 90) {
    return {pos, base::Error::New("latitude out of range: -90 to 90 degrees")};
  }
  if (std::fabs(lon.value) > 180) {
    return {pos, base::Error::New("longitude out of range: -180 to 180 degrees")};
  }
  pos.lat_deg = lat.value;
  pos.lon_deg = lon.value;
  pos.height_m = h.value;
  return {pos, base::Error()};
}

std::string NmeaChecksum(std::string_view body) {
  uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  return base::Sprintf("%02X", static_cast<uint64_t>(sum));
}

std::string MakeGga(const GgaPosition& pos, base::Time now) {
  const base::CivilTime c = now.UTC().Civil();
  const std::string body =
      base::Sprintf("GPGGA,%02d%02d%02d.%02d,%s,%s,%s,%s,1,12,1.0,%.3f,M,0.000,M,,",
                    static_cast<int64_t>(c.hour), static_cast<int64_t>(c.minute),
                    static_cast<int64_t>(c.second), static_cast<int64_t>(c.nanosecond / 10000000),
                    DegreesMinutes(pos.lat_deg, 2), pos.lat_deg < 0 ? "S" : "N",
                    DegreesMinutes(pos.lon_deg, 3), pos.lon_deg < 0 ? "W" : "E", pos.height_m);
  return "$" + body + "*" + NmeaChecksum(body) + "\r\n";
}

}  // namespace source
