// The cells of a decoded MSM in physical units, as a walk the caller's code is inlined
// into: RangeObs wraps it, and filling an epoch runs it for every cell of a recording.
#pragma once

#include <cstddef>

#include "gnss/internal/msm_body.h"
#include "gnss/msm.h"

namespace gnss::internal {

// A message's values in physical units. Free functions, so that they are inlined into the
// walk whatever the compiler does with members of an explicitly instantiated class.
template <int K>
double RoughRangeOf(const RtcmRawMsmKind<K>& msg, size_t sat) {
  // Without DF397 the whole milliseconds are unknown, as for its invalid value.
  return RoughRange(RtcmRawMsmKind<K>::kRoughMs ? msg.RoughRng1[sat] : kInvalidRoughRng1,
                    msg.RoughRng2[sat]);
}

template <int K>
double FinePsRangeOf(const RtcmRawMsmKind<K>& msg, size_t cell) {
  if constexpr (RtcmRawMsmKind<K>::kHighResolution) {
    return msg.PsRng[cell] * kLightMs * kP2_29;
  } else {
    if (msg.PsRng[cell] == kInvalidPsRngDF400) return 0;
    return msg.PsRng[cell] * kLightMs * kP2_24;
  }
}

template <int K>
double FinePhRangeOf(const RtcmRawMsmKind<K>& msg, size_t cell) {
  if constexpr (RtcmRawMsmKind<K>::kHighResolution) {
    return msg.PhRng[cell] * kLightMs * kP2_31;
  } else {
    if (msg.PhRng[cell] == kInvalidPhRngDF401) return 0;
    return msg.PhRng[cell] * kLightMs * kP2_29;
  }
}

template <int K>
float CnrOf(const RtcmRawMsmKind<K>& msg, size_t cell) {
  if constexpr (RtcmRawMsmKind<K>::kHighResolution) {
    return static_cast<float>(msg.CNR[cell] * 0.0625);
  }
  return msg.CNR[cell];
}

// Calls `fn(const RtcmRawSatSigObs&)` once per present cell of `msg`, as RangeObs does.
// Without `kValues` the record's ranges and rates are not converted and stay 0; its ids,
// lock, half-cycle flag, CNR and validity are as with them.
template <bool kValues = true, int K, class Fn>
[[gnu::always_inline]] inline void ForEachCell(const RtcmRawMsmKind<K>& msg, Fn&& fn) {
  using M = RtcmRawMsmKind<K>;
  // Without DF397 the range is known modulo one light-millisecond: its fields still count.
  bool rough_ok = true;
  bool rate_ok = false;
  WalkCells(
      msg.Header, fn,
      [&](RtcmRawSatSigObs& o, size_t k) {
        if constexpr (kValues) o.RoughRR = RoughRangeOf(msg, k);
        // A fresh record has both; a kind without one says so.
        if constexpr (!M::kPs) o.HasPs = false;
        if constexpr (!M::kPh) o.HasPh = false;
        if constexpr (M::kRoughMs) rough_ok = msg.RoughRng1[k] != kInvalidRoughRng1;
        if constexpr (M::kRoughRate) {
          if constexpr (kValues) o.RoughPRR = msg.RoughPhRR[k];
          rate_ok = msg.RoughPhRR[k] != kInvalidRoughRateDF399;
        }
      },
      [&](RtcmRawSatSigObs& o, size_t m) {
        if constexpr (kValues) {
          o.PsRng0 = FinePsRangeOf(msg, m);
          o.PhRng0 = FinePhRangeOf(msg, m);
          // Without rates the record keeps its 0.
          if constexpr (M::kRate) o.PhaRR = msg.PhaRR[m] * 0.0001;
        }
        o.LktV = msg.LkT[m];
        o.HalfAmb = msg.HalfAmb[m];
        o.Cnr = CnrOf(msg, m);
        uint8_t v = 0;
        if constexpr (M::kLock) {
          const bool lock_ok = M::kHighResolution ? LockBoundsDF407(msg.LkT[m], o.Lock)
                                                  : LockBoundsDF402(msg.LkT[m], o.Lock);
          if (lock_ok) v |= kValidLock;
        }
        if constexpr (M::kPs) {
          const int32_t bad = M::kHighResolution ? kInvalidPsRngDF405 : kInvalidPsRngDF400;
          if (rough_ok && msg.PsRng[m] != bad) v |= kValidPsRng;
        }
        if constexpr (M::kPh) {
          const int32_t bad = M::kHighResolution ? kInvalidPhRngDF406 : kInvalidPhRngDF401;
          if (rough_ok && msg.PhRng[m] != bad) v |= kValidPhase;
        }
        if constexpr (M::kRate) {
          if (rate_ok && msg.PhaRR[m] != kInvalidRateDF404) v |= kValidDoppler;
        }
        o.Valid = v;
      });
}

}  // namespace gnss::internal
