#include "gnss/yobs_epoch.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "gnss/internal/msm_cells.h"
#include "gnss/msm_kinds.h"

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
    HalfAmb[i] = 0;
    Cnr[i] = 0;
    Valid[i] = 0;
    Lock[i] = {};
  }
  // Filled without values, a record never had them: leaving those arrays alone saves
  // touching five more cache lines per signal.
  if (values_stored_) {
    for (uint32_t m = stored_sigs_; m != 0; m &= m - 1) {
      const auto i = static_cast<size_t>(std::countr_zero(m));
      PsRngV[i] = 0;
      PhRngV[i] = 0;
      Doppler[i] = 0;
      LkT[i] = 0;
      LLI[i] = 0;
    }
  }
  stored_sigs_ = 0;
  values_stored_ = false;
}

void GnssYObsEpoch::Reset() {
  Week = 0;
  TOW = 0;
  // Records are reused every epoch; clearing only what was stored, and visiting only
  // records revived since the last reset, keeps this cheap.
  for (size_t r = 0; r < kSystems; ++r) {
    for (uint64_t m = revived_[r]; m != 0; m &= m - 1) {
      GnssYObs& obs = *obsMap[r][static_cast<size_t>(std::countr_zero(m))];
      if (obs.Satid != 0) obs.ResetStored();
    }
  }
  revived_ = {};
}

GnssYObs* GnssYObsEpoch::GetRawObs(uint8_t navi_sys, uint8_t sat_id) {
  if (navi_sys < 1 || navi_sys > kSystems || sat_id < 1 || sat_id > kSats) return nullptr;
  return obsMap[navi_sys - 1u][sat_id - 1u].get();
}

void GnssYObsEpoch::SetRoughR(uint8_t navi_sys, uint8_t sat_id, double rough_r_m) {
  GnssYObs* obs = CheckGetRawObs(navi_sys, sat_id);
  if (obs != nullptr) obs->RoughR = rough_r_m;
}

namespace {

// What judges a signal: all but the measurement values and the lock time in ms, which
// are left as they are. `wave_len` is the carrier's, already looked up (0: unknown).
void YObsSignalQualityFromRtcmRawSatSigObs(const RtcmRawSatSigObs& cell, double wave_len,
                                           YObsSignal& sig) {
  sig.NaviSys = cell.NaviSys;
  sig.SigId = cell.SigId;
  sig.SatId = cell.SatId;
  sig.HalfAmb = cell.HalfAmb;
  sig.Cnr = cell.Cnr;
  // Without the carrier's wavelength there is no phase or Doppler in cycles.
  sig.Valid = wave_len == 0 ? static_cast<uint8_t>(cell.Valid & ~(kValidPhase | kValidDoppler))
                            : cell.Valid;
  sig.Lock = cell.Lock;
}

}  // namespace

void YObsSignalFromRtcmRawSatSigObs(const RtcmRawSatSigObs& cell, YObsSignal& sig) {
  const double w = cell.WaveLength();  // one lookup serves phase and Doppler
  YObsSignalQualityFromRtcmRawSatSigObs(cell, w, sig);
  sig.LkT = cell.GetLockTime();
  sig.PsV = cell.GetPsRng();
  sig.PhV = cell.PhRngFor(w);
  sig.Doppler = cell.DopplerFor(w);
}

namespace {

// The cell walk inlined, and each satellite's record looked up once: this runs for every
// cell of a recording.
template <bool kValues, int K>
void FillFromMsm(GnssYObsEpoch& epoch, const RtcmRawMsmKind<K>& msg, bool copy_rough_r) {
  YObsSignal sig;
  GnssYObs* obs = nullptr;
  uint8_t sat = 0;  // satellites of a message are numbered from 1
  // Outside GLONASS a carrier depends on the signal alone: one lookup per message and
  // signal instead of one per cell. NaN: not looked up yet.
  std::array<double, 33> wave_len;
  wave_len.fill(std::numeric_limits<double>::quiet_NaN());
  const bool by_signal = msg.Header.NaviSys != NaviSysGLO;
  internal::ForEachCell<kValues>(msg, [&](const RtcmRawSatSigObs& cell) {
    if (cell.SatId != sat) {
      sat = cell.SatId;
      obs = epoch.CheckGetRawObs(cell.NaviSys, cell.SatId);
      if (obs != nullptr && kValues && copy_rough_r) obs->RoughR = cell.RoughRR;
    }
    if (obs == nullptr || cell.SigId == 0 || cell.SigId > 32) return;
    if constexpr (kValues) {
      YObsSignalFromRtcmRawSatSigObs(cell, sig);
    } else {
      double& w = wave_len[cell.SigId];
      if (!by_signal || std::isnan(w)) w = cell.WaveLength();
      YObsSignalQualityFromRtcmRawSatSigObs(cell, w, sig);
    }
    obs->SetSignal(sig, kValues);
  });
}

template <int K>
void FillFromMsm(GnssYObsEpoch& epoch, const RtcmRawMsmKind<K>& msg, bool copy_rough_r,
                 bool values) {
  if (values) return FillFromMsm<true>(epoch, msg, copy_rough_r);
  FillFromMsm<false>(epoch, msg, copy_rough_r);
}

}  // namespace

void YObsEpochFromRtcmMsm(GnssYObsEpoch& epoch, const RtcmRawMsm& msg, bool copy_rough_r,
                          bool values) {
  // RtcmRawMsmKind<K> is the only implementation, and final.
  switch (msg.MsmKind()) {
    case 1:
      return FillFromMsm(epoch, static_cast<const RtcmRawMsm1&>(msg), copy_rough_r, values);
    case 2:
      return FillFromMsm(epoch, static_cast<const RtcmRawMsm2&>(msg), copy_rough_r, values);
    case 3:
      return FillFromMsm(epoch, static_cast<const RtcmRawMsm3&>(msg), copy_rough_r, values);
    case 4:
      return FillFromMsm(epoch, static_cast<const RtcmRawMsm4&>(msg), copy_rough_r, values);
    case 5:
      return FillFromMsm(epoch, static_cast<const RtcmRawMsm5&>(msg), copy_rough_r, values);
    case 6:
      return FillFromMsm(epoch, static_cast<const RtcmRawMsm6&>(msg), copy_rough_r, values);
    case 7:
      return FillFromMsm(epoch, static_cast<const RtcmRawMsm7&>(msg), copy_rough_r, values);
    default:
      return;
  }
}

}  // namespace gnss
