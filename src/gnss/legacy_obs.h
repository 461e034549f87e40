// The observation messages that came before MSM: GPS 1001-1004 and GLONASS 1009-1012
// (L1 only or L1 and L2, without or with modulus ambiguity and CNR). Their signals come
// out in the units of the epoch model; fields a message does not carry are 0.
//
//   gnss::RtcmRawLegacyObs msg;
//   if (!msg.Decode(frame)) msg.RangeSignals([](const gnss::YObsSignal& s) { ... });
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/error.h"
#include "gnss/msm.h"
#include "gnss/yobs_epoch.h"

namespace gnss {

// 1001..1004 and 1009..1012.
bool RtcmIsLegacyObs(uint16_t msg_id);

// Lock-time indicator of the legacy messages (DF013, DF019, DF043, DF049: 7 bits) to
// milliseconds: the least lock time the indicator stands for; 127 gives 937 s.
int64_t LegacyLockIndicator2Ms(uint8_t indicator);

// One satellite as received; L2 fields only in 1003/1004/1011/1012, ambiguity and CNR
// only in 1002/1004/1010/1012.
struct RtcmLegacyObsSat {
  uint8_t SatId = 0;        // DF009 or DF038
  uint8_t L1Code = 0;       // DF010 or DF039
  uint8_t FreqChannel = 0;  // DF040: GLONASS channel + 7
  uint32_t L1Psr = 0;       // DF011 or DF041, 0.02 m
  int32_t L1PhrPsr = 0;     // DF012 or DF042, 0.0005 m
  uint8_t L1Lock = 0;       // DF013 or DF043
  uint8_t L1Amb = 0;        // DF014 (299792.458 m) or DF044 (599584.916 m)
  uint8_t L1Cnr = 0;        // DF015 or DF045, 0.25 dB-Hz
  uint8_t L2Code = 0;       // DF016 or DF046
  int16_t L2PsrDiff = 0;    // DF017 or DF047, 0.02 m
  int32_t L2PhrPsr = 0;     // DF018 or DF048, 0.0005 m
  uint8_t L2Lock = 0;       // DF019 or DF049
  uint8_t L2Cnr = 0;        // DF020 or DF050, 0.25 dB-Hz
};

class RtcmRawLegacyObs {
 public:
  uint16_t MsgID = 0;
  uint16_t StaID = 0;
  uint32_t EpochT = 0;        // GPS: ms of the week (DF004); GLONASS: ms of the Moscow day (DF034)
  bool EpochEndFlag = false;  // the synchronous GNSS flag was 0: no more messages of this epoch
  uint8_t SatN = 0;
  uint8_t SmoothingType = 0;
  uint8_t SmoothingInterval = 0;
  std::array<RtcmLegacyObsSat, 32> Sats{};

  // Takes the whole frame (header, payload, CRC); reads stay inside the payload.
  base::Error Decode(std::span<const uint8_t> frame);
  uint8_t NaviSys() const;  // NaviSysGPS or NaviSysGLO
  // The epoch as milliseconds of the GPS week. GLONASS sends only the time of day, so its
  // day is the one that puts the epoch nearest to `near_tow_ms`.
  uint32_t GetTOW(uint32_t near_tow_ms, int leap_seconds) const;
  // Each satellite's L1 signal, then its L2 signal where the message has one. GPS
  // satellite ids 40 to 58 are SBAS; ids outside the systems' ranges are skipped.
  void RangeSignals(FunctionRef<void(const YObsSignal&)> fn) const;
};

}  // namespace gnss
