#include "gnss/msm_kinds.h"

#include "gnss/internal/msm_body.h"

namespace gnss {

using internal::BodyReader;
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

template <int K>
base::Error RtcmRawMsmKind<K>::DecodeMsm(std::span<const uint8_t> frame) {
  return internal::DecodeFrame(Header, frame, [this](BodyReader& r, size_t sat_n, size_t cell_n) {
    constexpr bool hr = kHighResolution;
    if constexpr (kRoughMs) {
      for (size_t i = 0; i < sat_n; ++i) RoughRng1[i] = static_cast<uint8_t>(r.U(8));
    }
    if constexpr (kExInfo) {
      for (size_t i = 0; i < sat_n; ++i) ExInfo[i] = static_cast<uint8_t>(r.U(4));
    }
    for (size_t i = 0; i < sat_n; ++i) RoughRng2[i] = static_cast<uint16_t>(r.U(10));
    if constexpr (kRoughRate) {
      for (size_t i = 0; i < sat_n; ++i) RoughPhRR[i] = static_cast<int16_t>(r.I(14));
    }
    if constexpr (kPs) {
      for (size_t i = 0; i < cell_n; ++i) PsRng[i] = r.I(hr ? 20 : 15);
    }
    if constexpr (kPh) {
      for (size_t i = 0; i < cell_n; ++i) PhRng[i] = r.I(hr ? 24 : 22);
    }
    if constexpr (kLock) {
      for (size_t i = 0; i < cell_n; ++i) LkT[i] = static_cast<uint16_t>(r.U(hr ? 10 : 4));
      for (size_t i = 0; i < cell_n; ++i) HalfAmb[i] = static_cast<uint8_t>(r.U(1));
    }
    if constexpr (kCnr) {
      for (size_t i = 0; i < cell_n; ++i) CNR[i] = static_cast<uint16_t>(r.U(hr ? 10 : 6));
    }
    if constexpr (kRate) {
      for (size_t i = 0; i < cell_n; ++i) PhaRR[i] = static_cast<int16_t>(r.I(15));
    }
  });
}

template <int K>
void RtcmRawMsmKind<K>::ResetDecoded() {
  internal::ZeroFirst(Header.SatN, RoughRng1, ExInfo, RoughRng2, RoughPhRR);
  internal::ZeroFirst(Header.CellN, PsRng, PhRng, LkT, HalfAmb, CNR, PhaRR);
  Header = RtcmRawMsmHeader{};
}

template <int K>
double RtcmRawMsmKind<K>::GetRoughR(size_t sat) const {
  // Without DF397 the whole milliseconds are unknown, as for its invalid value.
  return internal::RoughRange(kRoughMs ? RoughRng1[sat] : kInvalidRoughRng1, RoughRng2[sat]);
}

template <int K>
double RtcmRawMsmKind<K>::GetPsRngV(size_t cell) const {
  if constexpr (kHighResolution) {
    return PsRng[cell] * kLightMs * kP2_29;
  } else {
    if (PsRng[cell] == kInvalidPsRngDF400) return 0;
    return PsRng[cell] * kLightMs * kP2_24;
  }
}

template <int K>
double RtcmRawMsmKind<K>::GetPhRngV(size_t cell) const {
  if constexpr (kHighResolution) {
    return PhRng[cell] * kLightMs * kP2_31;
  } else {
    if (PhRng[cell] == kInvalidPhRngDF401) return 0;
    return PhRng[cell] * kLightMs * kP2_29;
  }
}

template <int K>
float RtcmRawMsmKind<K>::GetCnrV(size_t cell) const {
  if constexpr (kHighResolution) return static_cast<float>(CNR[cell] * 0.0625);
  return CNR[cell];
}

template <int K>
void RtcmRawMsmKind<K>::RangeObs(SatSigObsFunc fn) const {
  // Without DF397 the range is known modulo one light-millisecond: its fields still count.
  bool rough_ok = true;
  bool rate_ok = false;
  internal::WalkCells(
      Header, fn,
      [&](RtcmRawSatSigObs& o, size_t k) {
        o.RoughRR = GetRoughR(k);
        o.RoughPRR = RoughPhRR[k];
        o.HasPs = kPs;
        o.HasPh = kPh;
        if constexpr (kRoughMs) rough_ok = RoughRng1[k] != kInvalidRoughRng1;
        if constexpr (kRoughRate) rate_ok = RoughPhRR[k] != kInvalidRoughRateDF399;
      },
      [&](RtcmRawSatSigObs& o, size_t m) {
        o.PsRng0 = GetPsRngV(m);
        o.PhRng0 = GetPhRngV(m);
        o.LktV = LkT[m];
        o.HalfAmb = HalfAmb[m];
        o.Cnr = GetCnrV(m);
        o.PhaRR = PhaRR[m] * 0.0001;
        uint8_t v = 0;
        if constexpr (kLock) {
          const bool lock_ok =
              kHighResolution ? LockBoundsDF407(LkT[m], o.Lock) : LockBoundsDF402(LkT[m], o.Lock);
          if (lock_ok) v |= kValidLock;
        }
        if constexpr (kPs) {
          const int32_t bad = kHighResolution ? kInvalidPsRngDF405 : kInvalidPsRngDF400;
          if (rough_ok && PsRng[m] != bad) v |= kValidPsRng;
        }
        if constexpr (kPh) {
          const int32_t bad = kHighResolution ? kInvalidPhRngDF406 : kInvalidPhRngDF401;
          if (rough_ok && PhRng[m] != bad) v |= kValidPhase;
        }
        if constexpr (kRate) {
          if (rate_ok && PhaRR[m] != kInvalidRateDF404) v |= kValidDoppler;
        }
        o.Valid = v;
      });
}

template class RtcmRawMsmKind<1>;
template class RtcmRawMsmKind<2>;
template class RtcmRawMsmKind<3>;
template class RtcmRawMsmKind<5>;
template class RtcmRawMsmKind<6>;

}  // namespace gnss
