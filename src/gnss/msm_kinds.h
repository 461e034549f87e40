// Bodies of the MSM kinds beside MSM4 and MSM7: MSM1 (pseudorange), MSM2 (phase), MSM3
// (both), MSM5 (MSM4 with phase-range rates) and MSM6 (MSM7 without them). Cells come out
// in the same units and with the same invalid-value rules as MSM4 (MSM1, 2, 3, 5) and
// MSM7 (MSM6); what a kind does not carry is 0 in its cells. MSM1 to 3 carry no whole
// milliseconds of rough range, so their ranges are known modulo one millisecond only.
//
//   gnss::RtcmRawMsm5 msg;
//   if (!msg.DecodeMsm(frame)) msg.RangeObs([](const gnss::RtcmRawSatSigObs& c) { ... });
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/error.h"
#include "gnss/msm.h"
#include "gnss/msm_header.h"

namespace gnss {

template <int K>
class RtcmRawMsmKind final : public RtcmRawMsm {
  static_assert(K == 1 || K == 2 || K == 3 || K == 5 || K == 6);

 public:
  // The rows a kind sends.
  static constexpr bool kRoughMs = K >= 5;         // DF397
  static constexpr bool kExInfo = K == 5;          // DF419
  static constexpr bool kRoughRate = K == 5;       // DF399
  static constexpr bool kPs = K != 2;              // DF400 or DF405
  static constexpr bool kPh = K >= 2;              // DF401 or DF406
  static constexpr bool kLock = K >= 2;            // DF402 or DF407, and DF420
  static constexpr bool kCnr = K >= 5;             // DF403 or DF408
  static constexpr bool kRate = K == 5;            // DF404
  static constexpr bool kHighResolution = K == 6;  // DF405-DF408 instead of DF400-DF403

  RtcmRawMsmHeader Header;
  std::array<uint8_t, 64> RoughRng1{};   // DF397, ms
  std::array<uint8_t, 64> ExInfo{};      // DF419
  std::array<uint16_t, 64> RoughRng2{};  // DF398, 2^-10 ms
  std::array<int16_t, 64> RoughPhRR{};   // DF399, m/s
  std::array<int32_t, 64> PsRng{};       // DF400 (2^-24 ms) or DF405 (2^-29 ms)
  std::array<int32_t, 64> PhRng{};       // DF401 (2^-29 ms) or DF406 (2^-31 ms)
  std::array<uint16_t, 64> LkT{};        // DF402 or DF407
  std::array<uint8_t, 64> HalfAmb{};     // DF420
  std::array<uint16_t, 64> CNR{};        // DF403 (1 dB-Hz) or DF408 (2^-4 dB-Hz)
  std::array<int16_t, 64> PhaRR{};       // DF404, 0.0001 m/s

  base::Error DecodeMsm(std::span<const uint8_t> frame) override;
  RtcmRawMsmHeader& GetHeader() override { return Header; }
  const RtcmRawMsmHeader& GetHeader() const override { return Header; }
  void RangeObs(SatSigObsFunc fn) const override;
  // Back to the state of a fresh message, touching only what the last decode wrote.
  void ResetDecoded();

  double GetRoughR(size_t sat) const;   // m
  double GetPsRngV(size_t cell) const;  // m
  double GetPhRngV(size_t cell) const;  // m
  float GetCnrV(size_t cell) const;     // dB-Hz
};

using RtcmRawMsm1 = RtcmRawMsmKind<1>;
using RtcmRawMsm2 = RtcmRawMsmKind<2>;
using RtcmRawMsm3 = RtcmRawMsmKind<3>;
using RtcmRawMsm5 = RtcmRawMsmKind<5>;
using RtcmRawMsm6 = RtcmRawMsmKind<6>;

extern template class RtcmRawMsmKind<1>;
extern template class RtcmRawMsmKind<2>;
extern template class RtcmRawMsmKind<3>;
extern template class RtcmRawMsmKind<5>;
extern template class RtcmRawMsmKind<6>;

}  // namespace gnss
