// Small recordings for rtcm-inspect's tests, built frame by frame with the test-support
// encoder; the stream counts its frames so a test can name the frame a message is in.
//
//   Stream s;
//   s.Epoch(Tow(0)).Station(1005, 100, x, y, z).Epoch(Tow(1));
#pragma once

#include <cstdint>
#include <vector>

#include "base/time.h"
#include "gnss/msm_header.h"
#include "support/rtcm_encoder.h"

namespace inspect {

// A GPS time of week on Wednesday 2024-03-13, 08:00:00 plus `s` seconds.
inline uint32_t Tow(double s) {
  return static_cast<uint32_t>((3 * 86400 + 8 * 3600 + s) * 1000);
}

// The time those epochs resolve to against a reference in the same week: 2024-03-13
// 08:00:00 plus `s` seconds.
inline base::Time At(double s) {
  return base::Time::Date(2024, 3, 13, 8, 0, 0, 0, base::Zone::kUTC)
      .Add(static_cast<base::Duration>(s * 1e9));
}

class Stream {
 public:
  // One MSM4 per system: GPS satellite 5 always, GLONASS satellite 3 when asked for.
  // `more` leaves the epoch open after its last message.
  Stream& Epoch(uint32_t gps_tow_ms, bool with_glonass = false, bool more = false) {
    Msm(gnss::NaviSysGPS, 5, gps_tow_ms, with_glonass || more);
    if (with_glonass) Msm(gnss::NaviSysGLO, 3, gps_tow_ms, more);
    return *this;
  }
  Stream& Msm(uint8_t sys, uint8_t sat, uint32_t gps_tow_ms, bool more) {
    return Frame(MsmPayload(sys, sat, gps_tow_ms, more));
  }
  static support::ByteVec MsmPayload(uint8_t sys, uint8_t sat, uint32_t gps_tow_ms, bool more) {
    return support::OneCellMsm4(sys, sat, 100, gps_tow_ms, more);
  }
  // Coordinates in 0.1 mm.
  Stream& Station(uint16_t msg_id, uint16_t id, int64_t x, int64_t y, int64_t z) {
    support::StationFields s;
    s.msg_id = msg_id;
    s.station_id = id;
    s.x = x;
    s.y = y;
    s.z = z;
    return Frame(support::EncodeStation(s));
  }
  Stream& Descriptor(const support::DescriptorFields& d) { return Frame(support::Encode1033(d)); }
  // A frame of `payload` whose last payload byte is changed after the CRC was computed.
  Stream& BadCrc(const support::ByteVec& payload) {
    support::ByteVec f = support::Frame(payload);
    f[f.size() - 4] ^= 0x01;
    ++frames_;
    return Raw(f);
  }
  Stream& Frame(const support::ByteVec& payload) {
    ++frames_;
    return Raw(support::Frame(payload));
  }
  Stream& Raw(const support::ByteVec& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  int64_t Frames() const { return frames_; }
  const support::ByteVec& Bytes() const { return bytes_; }

 private:
  support::ByteVec bytes_;
  int64_t frames_ = 0;
};

}  // namespace inspect
