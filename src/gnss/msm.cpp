#include "gnss/msm.h"

#include <algorithm>

#include "base/sprintf.h"
#include "gnss/internal/msm_body.h"
#include "gnss/signal_tables.h"

namespace gnss {
using internal::BodyReader;
using internal::DecodeFrame;
using internal::kInvalidPhRngDF401;
using internal::kInvalidPhRngDF406;
using internal::kInvalidPsRngDF400;
using internal::kInvalidPsRngDF405;
using internal::kInvalidRateDF404;
using internal::kInvalidRoughRateDF399;
using internal::kInvalidRoughRng1;
using internal::kLightMs;
using internal::kP2_24;
using internal::kP2_29;
using internal::kP2_31;
using internal::RoughRange;
using internal::WalkCells;

namespace {

// The header-only decode of `msg`: the body is not read, only measured against the frame.
template <class Msm>
base::Error DecodeHeaderChecked(Msm& msg, std::span<const uint8_t> frame) {
  if (frame.size() >= 3) {
    const auto payload = frame.subspan(3);
    auto [pos, err] = msg.Header.Decode(payload);
    if (err) return err;
    const int64_t body = Msm::kSatBits * msg.Header.SatN + Msm::kCellBits * msg.Header.CellN;
    if (pos + body <= static_cast<int64_t>(payload.size()) * 8) return base::Error();
  }
  // Too short: a full decode on a scratch record gives the error, naming the byte where
  // the reading of the body stops.
  Msm scratch;
  return scratch.DecodeMsm(frame);
}

}  // namespace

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

base::Error RtcmRawMsm4::DecodeMsmHeader(std::span<const uint8_t> frame) {
  return DecodeHeaderChecked(*this, frame);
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
  bool rough_ok = false;
  WalkCells(
      Header, fn,
      [&](RtcmRawSatSigObs& o, size_t k) {
        o.RoughRR = GetRoughR(k);
        rough_ok = RoughRng1[k] != kInvalidRoughRng1;
      },
      [&](RtcmRawSatSigObs& o, size_t m) {
        o.PsRng0 = GetPsRngV(m);
        o.PhRng0 = GetPhRngV(m);
        o.LktV = LkT[m];
        o.HalfAmb = HalfAmb[m];
        o.Cnr = GetCnrV(m);
        uint8_t v = LockBoundsDF402(LkT[m], o.Lock) ? kValidLock : 0;
        if (rough_ok && PsRng[m] != kInvalidPsRngDF400) v |= kValidPsRng;
        if (rough_ok && PhRng[m] != kInvalidPhRngDF401) v |= kValidPhase;
        o.Valid = v;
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

base::Error RtcmRawMsm7::DecodeMsmHeader(std::span<const uint8_t> frame) {
  return DecodeHeaderChecked(*this, frame);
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
  bool rough_ok = false;
  bool rate_ok = false;
  WalkCells(
      Header, fn,
      [&](RtcmRawSatSigObs& o, size_t k) {
        o.RoughRR = GetRoughR(k);
        o.RoughPRR = RoughPhRR[k];
        rough_ok = RoughRng1[k] != kInvalidRoughRng1;
        rate_ok = RoughPhRR[k] != kInvalidRoughRateDF399;
      },
      [&](RtcmRawSatSigObs& o, size_t m) {
        o.PsRng0 = GetPsRngV(m);
        o.PhRng0 = GetPhRngV(m);
        o.LktV = LkT[m];
        o.HalfAmb = HalfAmb[m];
        o.Cnr = GetCnrV(m);
        o.PhaRR = PhaRR[m] * 0.0001;
        uint8_t v = LockBoundsDF407(LkT[m], o.Lock) ? kValidLock : 0;
        if (rough_ok && PsRng[m] != kInvalidPsRngDF405) v |= kValidPsRng;
        if (rough_ok && PhRng[m] != kInvalidPhRngDF406) v |= kValidPhase;
        if (rate_ok && PhaRR[m] != kInvalidRateDF404) v |= kValidDoppler;
        o.Valid = v;
      });
}

}  // namespace gnss
