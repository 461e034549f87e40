#include "gnss/msm_kinds.h"

#include "gnss/internal/msm_cells.h"

namespace gnss {

using internal::BodyReader;

template <int K>
base::Error RtcmRawMsmKind<K>::DecodeMsm(std::span<const uint8_t> frame) {
  return internal::DecodeFrame(Header, frame, [this](BodyReader& r, size_t sat_n, size_t cell_n) {
    constexpr bool hr = kHighResolution;
    if constexpr (kRoughMs) r.Row<8, false>(sat_n, RoughRng1.data());
    if constexpr (kExInfo) r.Row<4, false>(sat_n, ExInfo.data());
    r.Row<10, false>(sat_n, RoughRng2.data());
    if constexpr (kRoughRate) r.Row<14, true>(sat_n, RoughPhRR.data());
    if constexpr (kPs) r.Row<hr ? 20 : 15, true>(cell_n, PsRng.data());
    if constexpr (kPh) r.Row<hr ? 24 : 22, true>(cell_n, PhRng.data());
    if constexpr (kLock) {
      r.Row<hr ? 10 : 4, false>(cell_n, LkT.data());
      r.Row<1, false>(cell_n, HalfAmb.data());
    }
    if constexpr (kCnr) r.Row<hr ? 10 : 6, false>(cell_n, CNR.data());
    if constexpr (kRate) r.Row<15, true>(cell_n, PhaRR.data());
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
  return internal::RoughRangeOf(*this, sat);
}

template <int K>
double RtcmRawMsmKind<K>::GetPsRngV(size_t cell) const {
  return internal::FinePsRangeOf(*this, cell);
}

template <int K>
double RtcmRawMsmKind<K>::GetPhRngV(size_t cell) const {
  return internal::FinePhRangeOf(*this, cell);
}

template <int K>
float RtcmRawMsmKind<K>::GetCnrV(size_t cell) const {
  return internal::CnrOf(*this, cell);
}

template <int K>
void RtcmRawMsmKind<K>::RangeObs(SatSigObsFunc fn) const {
  internal::ForEachCell(*this, fn);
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
