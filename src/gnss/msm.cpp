#include "gnss/msm.h"

#include <algorithm>

#include "base/sprintf.h"
#include "gnss/internal/msm_body.h"
#include "gnss/signal_tables.h"

namespace gnss {
using internal::BodyReader;
using internal::DecodeFrame;
using internal::kInvalidPhRngDF401;
using internal::kInvalidPsRngDF400;
using internal::kLightMs;
using internal::kP2_24;
using internal::kP2_29;
using internal::kP2_31;
using internal::RoughRange;
using internal::WalkCells;

int64_t LockIndicator2Ms(uint8_t indicator) {
  if (indicator == 0) return 0;
  if (indicator <= 14) return (int64_t{1} << (indicator + 5)) - 1;
  return 524289;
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

// ---- MSM4 ----

base::Error RtcmRawMsm4::DecodeMsm(std::span<const uint8_t> frame) {
  return DecodeFrame(Header, frame, [this](BodyReader& r, size_t sat_n, size_t cell_n) {
    for (size_t i = 0; i < sat_n; ++i) RoughRng1[i] = static_cast<uint8_t>(r.U(8));
    for (size_t i = 0; i < sat_n; ++i) RoughRng2[i] = static_cast<uint16_t>(r.U(10));
    for (size_t i = 0; i < cell_n; ++i) PsRng[i] = static_cast<int16_t>(r.I(15));
    for (size_t i = 0; i < cell_n; ++i) PhRng[i] = r.I(22);
    for (size_t i = 0; i < cell_n; ++i) LkT[i] = static_cast<uint8_t>(r.U(4));
    for (size_t i = 0; i < cell_n; ++i) HalfAmb[i] = static_cast<uint8_t>(r.U(1));
    for (size_t i = 0; i < cell_n; ++i) CNR[i] = static_cast<uint8_t>(r.U(6));
  });
}

void RtcmRawMsm4::ResetDecoded() {
  const size_t s = Header.SatN, c = Header.CellN;
  std::fill_n(RoughRng1.begin(), s, 0);
  std::fill_n(RoughRng2.begin(), s, 0);
  std::fill_n(PsRng.begin(), c, 0);
  std::fill_n(PhRng.begin(), c, 0);
  std::fill_n(LkT.begin(), c, 0);
  std::fill_n(HalfAmb.begin(), c, 0);
  std::fill_n(CNR.begin(), c, 0);
  Header = RtcmRawMsmHeader{};
}

double RtcmRawMsm4::GetRoughR(size_t sat) const {
  return RoughRange(RoughRng1[sat], RoughRng2[sat]);
}

double RtcmRawMsm4::GetPsRngV(size_t cell) const {
  if (PsRng[cell] == kInvalidPsRngDF400) return 0;
  return PsRng[cell] * kLightMs * kP2_24;
}

double RtcmRawMsm4::GetPhRngV(size_t cell) const {
  if (PhRng[cell] == kInvalidPhRngDF401) return 0;
  return PhRng[cell] * kLightMs * kP2_29;
}

void RtcmRawMsm4::RangeObs(SatSigObsFunc fn) const {
  WalkCells(
      Header, fn, [this](RtcmRawSatSigObs& o, size_t k) { o.RoughRR = GetRoughR(k); },
      [this](RtcmRawSatSigObs& o, size_t m) {
        o.PsRng0 = GetPsRngV(m);
        o.PhRng0 = GetPhRngV(m);
        o.LktV = LkT[m];
        o.HalfAmb = HalfAmb[m];
        o.Cnr = GetCnrV(m);
      });
}

// ---- MSM7 ----

base::Error RtcmRawMsm7::DecodeMsm(std::span<const uint8_t> frame) {
  return DecodeFrame(Header, frame, [this](BodyReader& r, size_t sat_n, size_t cell_n) {
    for (size_t i = 0; i < sat_n; ++i) RoughRng1[i] = static_cast<uint8_t>(r.U(8));
    for (size_t i = 0; i < sat_n; ++i) ExInfo[i] = static_cast<uint8_t>(r.U(4));
    for (size_t i = 0; i < sat_n; ++i) RoughRng2[i] = static_cast<uint16_t>(r.U(10));
    for (size_t i = 0; i < sat_n; ++i) RoughPhRR[i] = static_cast<int16_t>(r.I(14));
    for (size_t i = 0; i < cell_n; ++i) PsRng[i] = r.I(20);
    for (size_t i = 0; i < cell_n; ++i) PhRng[i] = r.I(24);
    for (size_t i = 0; i < cell_n; ++i) LkT[i] = static_cast<uint16_t>(r.U(10));
    for (size_t i = 0; i < cell_n; ++i) HalfAmb[i] = static_cast<uint8_t>(r.U(1));
    for (size_t i = 0; i < cell_n; ++i) CNR[i] = static_cast<uint16_t>(r.U(10));
    for (size_t i = 0; i < cell_n; ++i) PhaRR[i] = static_cast<int16_t>(r.I(15));
  });
}

void RtcmRawMsm7::ResetDecoded() {
  const size_t s = Header.SatN, c = Header.CellN;
  std::fill_n(RoughRng1.begin(), s, 0);
  std::fill_n(ExInfo.begin(), s, 0);
  std::fill_n(RoughRng2.begin(), s, 0);
  std::fill_n(RoughPhRR.begin(), s, 0);
  std::fill_n(PsRng.begin(), c, 0);
  std::fill_n(PhRng.begin(), c, 0);
  std::fill_n(LkT.begin(), c, 0);
  std::fill_n(HalfAmb.begin(), c, 0);
  std::fill_n(CNR.begin(), c, 0);
  std::fill_n(PhaRR.begin(), c, 0);
  Header = RtcmRawMsmHeader{};
}

double RtcmRawMsm7::GetRoughR(size_t sat) const {
  return RoughRange(RoughRng1[sat], RoughRng2[sat]);
}

double RtcmRawMsm7::GetPsRngV(size_t cell) const {
  return PsRng[cell] * kLightMs * kP2_29;
}

double RtcmRawMsm7::GetPhRngV(size_t cell) const {
  return PhRng[cell] * kLightMs * kP2_31;
}

void RtcmRawMsm7::RangeObs(SatSigObsFunc fn) const {
  WalkCells(
      Header, fn,
      [this](RtcmRawSatSigObs& o, size_t k) {
        o.RoughRR = GetRoughR(k);
        o.RoughPRR = RoughPhRR[k];
      },
      [this](RtcmRawSatSigObs& o, size_t m) {
        o.PsRng0 = GetPsRngV(m);
        o.PhRng0 = GetPhRngV(m);
        o.LktV = LkT[m];
        o.HalfAmb = HalfAmb[m];
        o.Cnr = GetCnrV(m);
        o.PhaRR = PhaRR[m] * 0.0001;
      });
}

}  // namespace gnss
