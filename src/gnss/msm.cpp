#include "gnss/msm.h"

#include "base/sprintf.h"
#include "gnss/signal_tables.h"

namespace gnss {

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
