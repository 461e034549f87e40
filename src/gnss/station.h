// The reference-station messages 1005 and 1006: station id and antenna reference point
// in ECEF metres, and 1006's antenna height.
//
//   gnss::RtcmRawStation sta;
//   if (gnss::DecodeRtcm1005V1(sta, frame.first(frame.size() - 3), 24) < 0) { ... }
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace gnss {

struct RtcmRawStation {
  uint16_t MsgID = 0;
  uint16_t StaID = 0;
  int64_t ItrfYear = 0;
  uint8_t Indicators = 0;  // GPS, GLONASS, Galileo, reference-station bits, GPS highest
  uint8_t OscIndicator = 0;
  uint8_t Reserved = 0;
  uint8_t QuarterCycle = 0;
  double X = 0;  // m
  double Y = 0;  // m
  double Z = 0;  // m
};

// Decodes the 152 bits at `start` into `sta`, field by field, each checked before it is
// read. Returns start + 152, or -1 (with an ERROR record on the global logger) when `buf`
// ends first; fields read before that keep their new values.
int64_t DecodeRtcm1005V1(RtcmRawStation& sta, std::span<const uint8_t> buf, int64_t start);

// 1006's antenna height above the marker, m (16 bits after the 152 at `start`, 0.1 mm
// units); nullopt when `buf` ends first.
std::optional<double> DecodeRtcm1006Height(std::span<const uint8_t> buf, int64_t start);

}  // namespace gnss
