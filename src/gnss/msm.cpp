#include "gnss/msm.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/sprintf.h"
#include "gnss/bits.h"
#include "gnss/signal_tables.h"

namespace gnss {
namespace {

constexpr double kLightMs = 299792.458;  // metres per millisecond
constexpr double kP2_10 = 1.0 / 1024;
constexpr double kP2_24 = 1.0 / (1 << 24);
constexpr double kP2_29 = 1.0 / (1 << 29);
constexpr double kP2_31 = 1.0 / (1u << 31);

constexpr uint8_t kInvalidRoughRng1 = 255;
constexpr int16_t kInvalidPsRngDF400 = -16384;
constexpr int32_t kInvalidPhRngDF401 = -2097152;
constexpr int16_t kInvalidRoughRateDF399 = -8192;
constexpr int32_t kInvalidPsRngDF405 = -524288;
constexpr int32_t kInvalidPhRngDF406 = -8388608;
constexpr int16_t kInvalidRateDF404 = -16384;

// Sequential reader over the message body. Fields never exceed 32 bits, so while eight
// bytes remain one unaligned load serves a field; near the end the checked reader takes
// over and fails exactly where a bit-by-bit read would.
class BodyReader {
 public:
  BodyReader(std::span<const uint8_t> buf, int64_t pos) : buf_(buf), pos_(pos) {}

  uint32_t U(int len) {
    const auto byte = static_cast<size_t>(pos_ >> 3);
    uint32_t v;
    if (byte + 8 <= buf_.size()) {
      uint64_t w;
      std::memcpy(&w, buf_.data() + byte, 8);
      if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
      v = static_cast<uint32_t>((w << (pos_ & 7)) >> (64 - len));
    } else {
      v = GetBitU(buf_, pos_, len);
    }
    pos_ += len;
    return v;
  }

  int32_t I(int len) {
    const uint32_t u = U(len);
    if ((u >> (len - 1)) & 1u) return static_cast<int32_t>(u | (~uint32_t{0} << len));
    return static_cast<int32_t>(u);
  }

 private:
  std::span<const uint8_t> buf_;
  int64_t pos_;
};

base::Error BodyError(const char* what) {
  return base::Error::New(base::Sprintf("解码MSM4数据出现异常:%v", what));
}

// Reads the message header and hands a reader positioned at the body to `body`.
template <class Body>
base::Error DecodeFrame(RtcmRawMsmHeader& header, std::span<const uint8_t> frame, Body body) {
  try {
    // A frame too short for its own header fails like any other short read.
    if (frame.size() < 3) (void)GetBitU64(frame, 0, 24);
    const auto payload = frame.subspan(3);
    auto [pos, err] = header.Decode(payload);
    if (err) return err;
    BodyReader r(payload, pos);
    body(r, header.SatN, header.CellN);
  } catch (const base::OutOfRangeError& e) {
    return BodyError(e.what());
  }
  return base::Error();
}

double RoughRange(uint8_t whole_ms, uint16_t frac) {
  const double whole = whole_ms == kInvalidRoughRng1 ? 0 : whole_ms * kLightMs;
  return whole + frac * kP2_10 * kLightMs;
}

// Walks the cell mask of a decoded message; `sat` and `cell` fill the per-satellite and
// per-cell parts of the record from entry k or m.
template <class SatFn, class CellFn>
void WalkCells(const RtcmRawMsmHeader& h, SatSigObsFunc fn, SatFn sat, CellFn cell) {
  const MsmIdList sats = h.ExtractSats();
  const MsmIdList sigs = h.ExtractSigs();
  const size_t sig_n = sigs.size();
  const size_t n = sats.size() * sig_n;
  if (n == 0 || n > 64) return;
  RtcmRawSatSigObs obs;
  obs.NaviSys = h.NaviSys;
  // Cell c = k * sig_n + l; its mask bit is n - 1 - c, the first transmitted cell highest.
  size_t m = 0;
  uint64_t bit = uint64_t{1} << (n - 1);
  for (size_t k = 0; k < sats.size(); ++k) {
    obs.SatId = sats[k];
    sat(obs, k);
    for (size_t l = 0; l < sig_n; ++l, bit >>= 1) {
      if ((h.CellMask & bit) == 0) continue;
      obs.SigId = sigs[l];
      cell(obs, m);
      fn(obs);
      ++m;
    }
  }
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
