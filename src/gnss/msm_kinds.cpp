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
base::Error RtcmRawMsmKind<K>::DecodeMsmHeader(std::span<const uint8_t> frame) {
  if (frame.size() >= 3) {
    const auto payload = frame.subspan(3);
    auto [pos, err] = Header.Decode(payload);
    if (err) return err;
    const int64_t body = kSatBits * Header.SatN + kCellBits * Header.CellN;
    if (pos + body <= static_cast<int64_t>(payload.size()) * 8) return base::Error();
  }
  // Too short: a full decode on a scratch record gives the error, naming the byte where
  // the reading of the body stops.
  RtcmRawMsmKind scratch;
  return scratch.DecodeMsm(frame);
}

template <int K>
void RtcmRawMsmKind<K>::ResetDecoded() {
  // Rows the kind does not send were never written.
  const size_t s = Header.SatN, c = Header.CellN;
  if constexpr (kRoughMs) internal::ZeroFirst(s, RoughRng1);
  if constexpr (kExInfo) internal::ZeroFirst(s, ExInfo);
  internal::ZeroFirst(s, RoughRng2);
  if constexpr (kRoughRate) internal::ZeroFirst(s, RoughPhRR);
  if constexpr (kPs) internal::ZeroFirst(c, PsRng);
  if constexpr (kPh) internal::ZeroFirst(c, PhRng);
  if constexpr (kLock) internal::ZeroFirst(c, LkT, HalfAmb);
  if constexpr (kCnr) internal::ZeroFirst(c, CNR);
  if constexpr (kRate) internal::ZeroFirst(c, PhaRR);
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
        // A fresh record has both; a kind without one says so.
        if constexpr (!kPs) o.HasPs = false;
        if constexpr (!kPh) o.HasPh = false;
        if constexpr (kRoughMs) rough_ok = RoughRng1[k] != kInvalidRoughRng1;
        if constexpr (kRoughRate) {
          o.RoughPRR = RoughPhRR[k];
          rate_ok = RoughPhRR[k] != kInvalidRoughRateDF399;
        }
      },
      [&](RtcmRawSatSigObs& o, size_t m) {
        o.PsRng0 = GetPsRngV(m);
        o.PhRng0 = GetPhRngV(m);
        o.LktV = LkT[m];
        o.HalfAmb = HalfAmb[m];
        o.Cnr = GetCnrV(m);
        // Without rates the record keeps its 0.
        if constexpr (kRate) o.PhaRR = PhaRR[m] * 0.0001;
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

static_assert(RtcmRawMsm4::kSatBits == 18 && RtcmRawMsm4::kCellBits == 48);
static_assert(RtcmRawMsm5::kSatBits == 36 && RtcmRawMsm5::kCellBits == 63);
static_assert(RtcmRawMsm6::kSatBits == 18 && RtcmRawMsm6::kCellBits == 65);
static_assert(RtcmRawMsm7::kSatBits == 36 && RtcmRawMsm7::kCellBits == 80);

template class RtcmRawMsmKind<1>;
template class RtcmRawMsmKind<2>;
template class RtcmRawMsmKind<3>;
template class RtcmRawMsmKind<4>;
template class RtcmRawMsmKind<5>;
template class RtcmRawMsmKind<6>;
template class RtcmRawMsmKind<7>;

}  // namespace gnss
