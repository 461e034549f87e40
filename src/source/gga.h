// The NMEA GGA sentence a VRS caster needs from its client: the rover's position, from
// which it computes the stream. Built from a fixed latitude, longitude and height.
//
//   base::Result<source::GgaPosition> p = source::ParseGgaPosition("47.1,8.5,520");
//   std::string line = source::MakeGga(p.value, base::Time::Now());
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace source {

struct GgaPosition {
  double lat_deg = 0;   // north positive
  double lon_deg = 0;   // east positive
  double height_m = 0;  // sent as the antenna height, with a geoid separation of 0
};

// "LAT,LON,HEIGHT" in decimal degrees and metres.
base::Result<GgaPosition> ParseGgaPosition(std::string_view text);

// "$GPGGA,...*CS\r\n" with the UTC time of `now`, fix quality 1, 12 satellites, HDOP 1.0.
std::string MakeGga(const GgaPosition& pos, base::Time now);

// The two upper-case hex digits of the XOR of the bytes between '$' and '*'.
std::string NmeaChecksum(std::string_view body);

}  // namespace source
