// Small recordings for the analyzer's tests, built message by message with the
// test-support encoder so a test reads as the stream it describes.
//
//   ByteVec bytes = Recording().Epoch(kTow).Station(2024, x, y, z).Descriptor().Bytes();
#pragma once

#include <cstdint>
#include <vector>

#include "gnss/msm_header.h"
#include "support/rtcm_encoder.h"

namespace app {

class Recording {
 public:
  // One MSM4 with one GPS cell at `gps_tow_ms`; `more` sets the multiple-message bit
  // (the epoch stays open).
  Recording& Epoch(uint32_t gps_tow_ms, uint8_t navi_sys = gnss::NaviSysGPS, bool more = false) {
    return Add(support::Frame(support::OneCellMsm4(navi_sys, 5, 2024, gps_tow_ms, more)));
  }
  // A 1005 (or 1006) with coordinates in 0.1 mm.
  Recording& Station(uint16_t id, int64_t x, int64_t y, int64_t z, uint16_t msg_id = 1005) {
    support::StationFields s;
    s.msg_id = msg_id;
    s.station_id = id;
    s.x = x;
    s.y = y;
    s.z = z;
    return Add(support::Frame(support::EncodeStation(s)));
  }
  Recording& Descriptor() {
    support::DescriptorFields d;
    d.antenna = "TRM59800.00";
    d.receiver = "TEST RECEIVER";
    return Add(support::Frame(support::Encode1033(d)));
  }
  Recording& Add(const support::ByteVec& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const support::ByteVec& Bytes() const { return bytes_; }

 private:
  support::ByteVec bytes_;
};

}  // namespace app
