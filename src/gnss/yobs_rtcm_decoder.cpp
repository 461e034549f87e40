#include "gnss/yobs_rtcm_decoder.h"

#include "gnss/bits.h"
#include "gnss/gnss_time.h"
#include "logging/logger.h"

namespace gnss {

bool RtcmIsMsm4(uint16_t msg_id) {
  switch (msg_id) {
    case 1074:
    case 1084:
    case 1094:
    case 1104:
    case 1114:
    case 1124:
      return true;
    default:
      return false;
  }
}

bool RtcmIsMsm7(uint16_t msg_id) {
  switch (msg_id) {
    case 1077:
    case 1087:
    case 1097:
    case 1107:
    case 1117:
    case 1127:
      return true;
    default:
      return false;
  }
}

YObsEpochRtcmDecoder::YObsEpochRtcmDecoder() {
  init();
}

void YObsEpochRtcmDecoder::init() {
  rtcmRaw_.OnRtcmBuf = [this](std::span<const uint8_t> frame) { InputRtcmBuf(frame); };
  rtcmRaw_.OnErr = [this](int64_t code, const CrcError& err) {
    onFrameErr(code, err);
    return true;
  };
}

void YObsEpochRtcmDecoder::onFrameErr(int64_t code, const CrcError& err) {
  if (code != -2) return;
  if (OnRtcmCrcFail) {
    OnRtcmCrcFail(rtcmRaw_.GetRawBuf(), err);
  } else if (OutputMessageFunc || logging::GlobalLogger().Writes(logging::LevelDebug)) {
    outputMessage("%s", err.Message());
  }
}

void YObsEpochRtcmDecoder::InputRtcmBuf(std::span<const uint8_t> frame) {
  const auto msg_id = static_cast<uint16_t>(GetRtcmMsgId(frame, 24));
  if (OnRtcmBuf && !OnRtcmBuf(msg_id, frame)) return;
  if (const uint32_t kind = RtcmObsKind(msg_id) & ObsKinds; kind == kObsMsm4) {
    decodeMsm(msm4_, msg_id, frame);
  } else if (kind == kObsMsm7) {
    decodeMsm(msm7_, msg_id, frame);
  } else if (kind != 0) {
    decodeOtherKind(kind, msg_id, frame);
  }
}

template <class Msm>
void YObsEpochRtcmDecoder::decodeMsm(Msm& msg, uint16_t msg_id, std::span<const uint8_t> frame) {
  // The record is reused: undo the previous frame so unfilled entries read as in a
  // fresh message. Without cells the body is never written, so there is nothing to undo.
  if (!HeadersOnly) msg.ResetDecoded();
  const base::Error err = HeadersOnly ? msg.DecodeMsmHeader(frame) : msg.DecodeMsm(frame);
  if (!err) {
    onRtcmMsm(msg);
  } else {
    onDecodeErr(msg_id, err);
  }
}

void YObsEpochRtcmDecoder::onRtcmMsm(const RtcmRawMsm& msg) {
  const RtcmRawMsmHeader& h = msg.GetHeader();
  startMessage(h, h.GetTOW(leapSeconds_));
  if (!HeadersOnly) fillFromMsm(msg);
  endMessage(h.EpochEndFlag);
}

void YObsEpochRtcmDecoder::startMessage(const RtcmRawMsmHeader& h, uint32_t tow) {
  if (epochMsmN_ != 0 && tow != epoch_.TOW) onEpoch(1);
  if (epochMsmN_ == 0) initEpoch(h, tow);
}

void YObsEpochRtcmDecoder::initEpoch(const RtcmRawMsmHeader& h, uint32_t tow) {
  resetEpoch();
  haveTow_ = true;
  epoch_.TOW = tow;
  epoch_.SmoothingInterval = h.SmoothingInterval;
  epoch_.SmoothingType = h.SmoothingType;
  epoch_.IODS = h.IODS;
  epoch_.ClkSteering = h.ClkSteering;
  epoch_.ExternalClk = h.ExternalClk;
  epoch_.StaID = h.SatID;
}

void YObsEpochRtcmDecoder::onEpoch(int64_t flag) {
  if (OnEpochFunc) OnEpochFunc(epoch_, flag);
  epochMsmN_ = 0;
}

template <class... A>
void YObsEpochRtcmDecoder::outputMessage(std::string_view format, const A&... values) {
  if (OutputMessageFunc) {
    const base::Value args[] = {base::Value(values)...};
    OutputMessageFunc(format, args);
  } else {
    logging::GlobalLogger().Debugf(format, values...);
  }
}

// Everything below the message sink: its line shows in the analyzer's debug records.

uint32_t RtcmObsKind(uint16_t msg_id) {
  if (RtcmIsLegacyObs(msg_id)) return kObsLegacy;
  if (MsgID2NaviSys(msg_id) == NaviSysNone) return 0;
  const int kind = msg_id % 10;
  return kind >= 1 && kind <= 7 ? 1u << kind : 0;
}

YObsEpochRtcmDecoder::YObsEpochRtcmDecoder(base::Time ref) {
  init();
  SetReferenceTime(ref);
}

void YObsEpochRtcmDecoder::SetReferenceTime(base::Time ref) {
  ref_ = ref;
  leapSeconds_ = GpsUtcLeapSeconds(ref);
}

void YObsEpochRtcmDecoder::decodeOtherKind(uint32_t kind, uint16_t msg_id,
                                           std::span<const uint8_t> frame) {
  switch (kind) {
    case kObsMsm1:
      return decodeMsm(msm1_, msg_id, frame);
    case kObsMsm2:
      return decodeMsm(msm2_, msg_id, frame);
    case kObsMsm3:
      return decodeMsm(msm3_, msg_id, frame);
    case kObsMsm5:
      return decodeMsm(msm5_, msg_id, frame);
    case kObsMsm6:
      return decodeMsm(msm6_, msg_id, frame);
    case kObsLegacy:
      return decodeLegacy(msg_id, frame);
    default:
      return;
  }
}

void YObsEpochRtcmDecoder::onDecodeErr(uint16_t msg_id, const base::Error& err) {
  if (OnRtcmDecodeErr) {
    OnRtcmDecodeErr(msg_id, err);
  } else {
    outputMessage("[%d]%s", msg_id, err.Message());
  }
}

void YObsEpochRtcmDecoder::resetEpoch() {
  epoch_.Reset();
  if (anyPlainLegacy_) {
    plainLegacy_ = {};
    anyPlainLegacy_ = false;
  }
}

void YObsEpochRtcmDecoder::fillFromMsm(const RtcmRawMsm& msg) {
  YObsEpochFromRtcmMsm(epoch_, msg, CopyRoughR, MeasurementValues);
  if (anyPlainLegacy_) forgetPlainLegacy(msg.GetHeader());
}

void YObsEpochRtcmDecoder::forgetPlainLegacy(const RtcmRawMsmHeader& h) {
  if (h.NaviSys < 1 || h.NaviSys > GnssYObsEpoch::kSystems) return;
  auto& row = plainLegacy_[h.NaviSys - 1u];
  const MsmIdList sigs = h.ExtractSigs();
  size_t cell = size_t{h.SatN} * h.SigN;  // the first cell is the mask's highest bit
  for (const uint8_t sat : h.ExtractSats()) {
    for (const uint8_t sig : sigs) {
      --cell;
      if ((h.CellMask >> cell) & 1u) row[sat - 1u] &= ~(uint32_t{1} << (sig - 1u));
    }
  }
}

void YObsEpochRtcmDecoder::decodeLegacy(uint16_t msg_id, std::span<const uint8_t> frame) {
  const base::Error err = legacy_.Decode(frame);
  if (err) return onDecodeErr(msg_id, err);
  // GLONASS sends the time of day only: the day is the one nearest the last epoch, or
  // the reference time before any epoch.
  uint32_t near = epoch_.TOW;
  if (!haveTow_) {
    const base::Time ref = ref_.IsZero() ? base::Time::Now() : ref_;
    near = static_cast<uint32_t>(Time2GpsT(ref.UTC()) * 1000);
  }
  RtcmRawMsmHeader h;
  h.SatID = legacy_.StaID;
  h.SmoothingType = legacy_.SmoothingType;
  h.SmoothingInterval = legacy_.SmoothingInterval;
  startMessage(h, legacy_.GetTOW(near, leapSeconds_));
  // An MSM of the same signal in this epoch has the finer resolution: it stays. Of two
  // legacy messages, the one with the ambiguity and CNR (1002, 1004, 1010, 1012) wins:
  // without the ambiguity the pseudorange is known modulo a light-millisecond only.
  const bool full = msg_id % 2 == 0;
  legacy_.RangeSignals([this, full](const YObsSignal& sig) {
    const GnssYObs* obs = epoch_.GetRawObs(sig.NaviSys, sig.SatId);
    uint32_t& plain = plainLegacy_[sig.NaviSys - 1u][sig.SatId - 1u];
    const uint32_t bit = uint32_t{1} << (sig.SigId - 1u);
    const bool stored = obs != nullptr && obs->Satid != 0 && (obs->StoredSigs() & bit) != 0;
    if (stored && !(full && (plain & bit) != 0)) return;
    epoch_.SetObsSignal(sig, MeasurementValues);
    if (full) {
      plain &= ~bit;
    } else {
      plain |= bit;
      anyPlainLegacy_ = true;
    }
  });
  endMessage(legacy_.EpochEndFlag);
}

void YObsEpochRtcmDecoder::endMessage(bool epoch_end) {
  ++epochMsmN_;
  if (epoch_end) onEpoch(0);
}

}  // namespace gnss
