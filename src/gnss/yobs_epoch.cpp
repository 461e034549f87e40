#include "gnss/yobs_epoch.h"

#include <bit>

namespace gnss {

void YObsSignal::Reset() {
  SigCode.clear();
  SatId = 0;
  SigId = 0;
  PsV = 0;
  PhV = 0;
  Doppler = 0;
  Cnr = 0;
  LLI = 0;
  Valid = 0;
}

void GnssYObs::ResetStored() {
  NaviSys = 0;
  Satid = 0;
  RoughR = 0;
  for (uint32_t m = stored_sigs_; m != 0; m &= m - 1) {
    const auto i = static_cast<size_t>(std::countr_zero(m));
    PsRngV[i] = 0;
    PhRngV[i] = 0;
    Doppler[i] = 0;
    LkT[i] = 0;
    HalfAmb[i] = 0;
    Cnr[i] = 0;
    LLI[i] = 0;
    Valid[i] = 0;
    Lock[i] = {};
  }
  stored_sigs_ = 0;
}

void GnssYObsEpoch::Reset() {
  Week = 0;
  TOW = 0;
  // Records are reused every epoch; clearing only what was stored, and visiting only
  // slots that hold a record, keeps this cheap.
  for (size_t r = 0; r < kSystems; ++r) {
    for (uint64_t m = made_[r]; m != 0; m &= m - 1) {
      GnssYObs& obs = *obsMap[r][static_cast<size_t>(std::countr_zero(m))];
      if (obs.Satid != 0) obs.ResetStored();
    }
  }
}

GnssYObs* GnssYObsEpoch::GetRawObs(uint8_t navi_sys, uint8_t sat_id) {
  if (navi_sys < 1 || navi_sys > kSystems || sat_id < 1 || sat_id > kSats) return nullptr;
  return obsMap[navi_sys - 1u][sat_id - 1u].get();
}

void GnssYObsEpoch::SetRoughR(uint8_t navi_sys, uint8_t sat_id, double rough_r_m) {
  GnssYObs* obs = CheckGetRawObs(navi_sys, sat_id);
  if (obs != nullptr) obs->RoughR = rough_r_m;
}

void YObsSignalFromRtcmRawSatSigObs(const RtcmRawSatSigObs& cell, YObsSignal& sig) {
  sig.NaviSys = cell.NaviSys;
  sig.SigId = cell.SigId;
  sig.SatId = cell.SatId;
  const double w = cell.WaveLength();  // one lookup serves phase and Doppler
  sig.PsV = cell.GetPsRng();
  sig.PhV = cell.PhRngFor(w);
  sig.Doppler = cell.DopplerFor(w);
  sig.LkT = cell.GetLockTime();
  sig.HalfAmb = cell.HalfAmb;
  sig.Cnr = cell.Cnr;
  // Without the carrier's wavelength there is no phase or Doppler in cycles.
  sig.Valid =
      w == 0 ? static_cast<uint8_t>(cell.Valid & ~(kValidPhase | kValidDoppler)) : cell.Valid;
  sig.Lock = cell.Lock;
}

void YObsEpochFromRtcmMsm(GnssYObsEpoch& epoch, const RtcmRawMsm& msg, bool copy_rough_r) {
  YObsSignal sig;
  msg.RangeObs([&](const RtcmRawSatSigObs& cell) {
    sig.Reset();
    YObsSignalFromRtcmRawSatSigObs(cell, sig);
    epoch.SetObsSignal(sig);
    if (copy_rough_r) epoch.SetRoughR(cell.NaviSys, cell.SatId, cell.RoughRR);
  });
}

}  // namespace gnss
