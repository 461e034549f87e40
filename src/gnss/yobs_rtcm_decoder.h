// Turns an RTCM 3 byte stream into observation epochs: frames with a good CRC go to
// `OnRtcmBuf`, observation messages of the kinds in `ObsKinds` (MSM4/MSM7 unless told
// otherwise) are merged into one epoch record, and each finished epoch goes to
// `OnEpochFunc`. An epoch still open when the input ends is not reported.
//
//   gnss::YObsEpochRtcmDecoder dec;
//   dec.OnEpochFunc = [](gnss::GnssYObsEpoch& e, int64_t flag) { ... };
//   dec.InputBuf(bytes);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.h"
#include "base/time.h"
#include "base/value.h"
#include "gnss/legacy_obs.h"
#include "gnss/msm.h"
#include "gnss/msm_kinds.h"
#include "gnss/rawbuf_decoder.h"
#include "gnss/yobs_epoch.h"

namespace gnss {

bool RtcmIsMsm4(uint16_t msg_id);  // 1074, 1084, ..., 1124
bool RtcmIsMsm7(uint16_t msg_id);  // 1077, 1087, ..., 1127

// Observation message kinds, as bits of a set: MSMn is bit n.
inline constexpr uint32_t kObsMsm1 = 1u << 1;
inline constexpr uint32_t kObsMsm2 = 1u << 2;
inline constexpr uint32_t kObsMsm3 = 1u << 3;
inline constexpr uint32_t kObsMsm4 = 1u << 4;
inline constexpr uint32_t kObsMsm5 = 1u << 5;
inline constexpr uint32_t kObsMsm6 = 1u << 6;
inline constexpr uint32_t kObsMsm7 = 1u << 7;
inline constexpr uint32_t kObsLegacy = 1u << 8;  // GPS 1001-1004, GLONASS 1009-1012
inline constexpr uint32_t kObsMsm4And7 = kObsMsm4 | kObsMsm7;
inline constexpr uint32_t kObsAll =
    kObsMsm1 | kObsMsm2 | kObsMsm3 | kObsMsm4 | kObsMsm5 | kObsMsm6 | kObsMsm7 | kObsLegacy;

// The kind bit of an observation message number of the six systems; 0 for any other.
uint32_t RtcmObsKind(uint16_t msg_id);

// Not thread-safe: one stream on one thread; every hook runs inside InputBuf. Not
// movable, since the frame decoder's hooks point back at it.
class YObsEpochRtcmDecoder {
 public:
  YObsEpochRtcmDecoder();
  // With SetReferenceTime(ref) done.
  explicit YObsEpochRtcmDecoder(base::Time ref);
  // With SetReferenceTime(ref) done; `headers_only` sets HeadersOnly.
  YObsEpochRtcmDecoder(base::Time ref, bool headers_only) : YObsEpochRtcmDecoder(ref) {
    HeadersOnly = headers_only;
  }
  YObsEpochRtcmDecoder(const YObsEpochRtcmDecoder&) = delete;
  YObsEpochRtcmDecoder& operator=(const YObsEpochRtcmDecoder&) = delete;

  void InputBuf(std::span<const uint8_t> buf) { rtcmRaw_.InputBuf(buf); }
  // One complete frame (header, payload, CRC) with a good CRC.
  void InputRtcmBuf(std::span<const uint8_t> frame);

  bool CopyRoughR = false;
  // The observation kinds assembled into epochs; the others pass through OnRtcmBuf only.
  uint32_t ObsKinds = kObsMsm4And7;
  // The time near the data (zero: the clock). It chooses the leap seconds for GLONASS
  // times, and the day of GLONASS legacy messages before any other epoch time is known.
  void SetReferenceTime(base::Time ref);
  // True: epochs carry their time and station fields but no cells, and message bodies
  // are not read. Every message is still checked against the length its masks give, so
  // the same frames fail with the same errors and epochs open and close as with cells.
  // For owners that read no cell value.
  bool HeadersOnly = false;
  // False: cells carry their validity, CNR, lock-time bounds and half-cycle flag only;
  // pseudorange, phase, Doppler, lock time in ms, LLI and the rough range (CopyRoughR)
  // stay 0 and are never converted. For owners that judge the signals and read no
  // measurement.
  bool MeasurementValues = true;
  // The assembler's own messages; unset: Debugf on the global logger.
  std::function<void(std::string_view format, std::span<const base::Value> values)>
      OutputMessageFunc;
  std::function<void(uint16_t msg_id, const base::Error& err)> OnRtcmDecodeErr;
  std::function<void(std::span<const uint8_t> frame, const CrcError& err)> OnRtcmCrcFail;
  // Never called: the frame decoder reports nothing but CRC mismatches.
  std::function<void(std::span<const uint8_t> frame, const base::Error& err)> OnRtcmDecodeBug;
  // Offered every good frame before decoding; false: skip the frame.
  std::function<bool(uint16_t msg_id, std::span<const uint8_t> frame)> OnRtcmBuf;
  // Each finished epoch, valid during the call only. flag 0: closed by its end mark;
  // 1: closed because a message of another time arrived.
  std::function<void(GnssYObsEpoch& epoch, int64_t flag)> OnEpochFunc;

  const GnssYObsEpoch& Epoch() const { return epoch_; }
  // True while an epoch has messages but no end mark yet; at the end of the input such an
  // epoch is never reported.
  bool EpochOpen() const { return epochMsmN_ > 0; }

 private:
  void init();
  void onFrameErr(int64_t code, const CrcError& err);
  template <class Msm>
  void decodeMsm(Msm& msg, uint16_t msg_id, std::span<const uint8_t> frame);
  // MSM1-3, MSM5, MSM6 and the legacy messages.
  void decodeOtherKind(uint32_t kind, uint16_t msg_id, std::span<const uint8_t> frame);
  void decodeLegacy(uint16_t msg_id, std::span<const uint8_t> frame);
  void onDecodeErr(uint16_t msg_id, const base::Error& err);
  void onRtcmMsm(const RtcmRawMsm& msg);
  // Closes the open epoch if `tow` is another time and opens one if none is open.
  void startMessage(const RtcmRawMsmHeader& h, uint32_t tow);
  void endMessage(bool epoch_end);
  void initEpoch(const RtcmRawMsmHeader& h, uint32_t tow);
  // The epoch record and what the open epoch kept about its legacy signals.
  void resetEpoch();
  void fillFromMsm(const RtcmRawMsm& msg);
  // The MSM's cells are no longer a plain legacy message's to give up.
  void forgetPlainLegacy(const RtcmRawMsmHeader& h);
  void onEpoch(int64_t flag);
  template <class... A>
  void outputMessage(std::string_view format, const A&... values);

  Rtcm3RawBufDecoder rtcmRaw_;
  GnssYObsEpoch epoch_;
  int64_t epochMsmN_ = 0;
  // Reused for every frame (reset before each decode) so decoding allocates nothing.
  RtcmRawMsm4 msm4_;
  RtcmRawMsm7 msm7_;
  RtcmRawMsm1 msm1_;
  RtcmRawMsm2 msm2_;
  RtcmRawMsm3 msm3_;
  RtcmRawMsm5 msm5_;
  RtcmRawMsm6 msm6_;
  RtcmRawLegacyObs legacy_;
  int leapSeconds_ = kLeapSecondsNow;
  base::Time ref_;
  bool haveTow_ = false;  // an epoch time was seen: epoch_.TOW anchors GLONASS legacy days
  // Per system row and satellite, the signals of the open epoch stored from a legacy
  // message without ambiguity and CNR (1001, 1003, 1009, 1011): one with them replaces
  // those, whatever the order.
  std::array<std::array<uint32_t, GnssYObsEpoch::kSats>, GnssYObsEpoch::kSystems> plainLegacy_{};
  bool anyPlainLegacy_ = false;
};

inline std::unique_ptr<YObsEpochRtcmDecoder> NewYObsEpochRtcmDecoder() {
  return std::make_unique<YObsEpochRtcmDecoder>();
}

}  // namespace gnss
