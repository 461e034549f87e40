#include "gnss/msm.h"

#include "base/sprintf.h"
#include "gnss/signal_tables.h"

namespace gnss {

int64_t LockIndicator2Ms(uint8_t indicator) {
  if (indicator == 0) return 0;
  if (indicator <= 14) return (int64_t{1} << (indicator + 5)) - 1;
  return 524289;
}

bool LockBoundsDF402(uint16_t indicator, LockBounds& out) {
  if (indicator > 15) return false;
  out.min_ms = indicator == 0 ? 0 : int32_t{1} << (indicator + 4);
  out.max_ms = indicator == 15 ? kOpenLockMs : int32_t{1} << (indicator + 5);
  return true;
}

bool LockBoundsDF407(uint16_t indicator, LockBounds& out) {
  if (indicator > 704) return false;
  if (indicator < 64) {
    out.min_ms = indicator;
    out.max_ms = indicator + 1;
    return true;
  }
  const int k = indicator / 32 - 1;  // the step is 2^k ms
  out.min_ms = (indicator - 32 * k) << k;
  out.max_ms = indicator == 704 ? kOpenLockMs : out.min_ms + (int32_t{1} << k);
  return true;
}

double RtcmRawSatSigObs::WaveLength() const {
  return SigWaveLen(NaviSys, SigId, SatId);
}

std::string RtcmRawSatSigObs::GetPrnCode() const {
  return GetPrnStrCode(SatId, NaviSys);
}

std::string SatSigObsString(uint8_t navi_sys, uint8_t sat_id, uint8_t sig_id, double ps_m,
                            double ph_cycles, double doppler_hz, float cnr_dbhz) {
  return base::Sprintf("%s %s C %s L %s D %s S %s", GetPrnStrCode(sat_id, navi_sys),
                       GetSignCode(navi_sys, sig_id), RinexFormatFloat(ps_m),
                       RinexFormatFloat(ph_cycles), RinexFormatFloat(doppler_hz),
                       RinexFormatFloat(cnr_dbhz));
}

std::string RtcmRawSatSigObs::String() const {
  return SatSigObsString(NaviSys, SatId, SigId, GetPsRng(), GetPhRng(), GetDoppler(), Cnr);
}

void RtcmRawObsSat::Reset() {
  Satid = 0;
  PsRngV = {};
  PhRngV = {};
  LkTV = {};
  HalfAmb = {};
  Cnr = {};
}

void RtcmRawMsmObs::Reset() {
  Header.NaviSys = 0;
  for (auto& sat : SatObs) {
    if (sat) sat->Reset();
  }
}

}  // namespace gnss
