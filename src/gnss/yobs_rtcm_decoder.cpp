#include "gnss/yobs_rtcm_decoder.h"

#include "base/sprintf.h"
#include "gnss/bits.h"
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
  rtcmRaw_.OnErr = [this](int64_t code, const base::Error& err) {
    onFrameErr(code, err);
    return true;
  };
}

void YObsEpochRtcmDecoder::onFrameErr(int64_t code, const base::Error& err) {
  if (code != -2) return;
  if (OnRtcmCrcFail) {
    OnRtcmCrcFail(rtcmRaw_.GetRawBuf(), err);
  } else {
    outputMessage("%s", err.Message());
  }
}

void YObsEpochRtcmDecoder::InputRtcmBuf(std::span<const uint8_t> frame) {
  const auto msg_id = static_cast<uint16_t>(GetRtcmMsgId(frame, 24));
  if (OnRtcmBuf && !OnRtcmBuf(msg_id, frame)) return;
  if (RtcmIsMsm4(msg_id)) {
    decodeMsm(msm4_, msg_id, frame);
  } else if (RtcmIsMsm7(msg_id)) {
    decodeMsm(msm7_, msg_id, frame);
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
  } else if (OnRtcmDecodeErr) {
    OnRtcmDecodeErr(msg_id, err);
  } else {
    outputMessage("[%d]%s", msg_id, err.Message());
  }
}

void YObsEpochRtcmDecoder::onRtcmMsm(const RtcmRawMsm& msg) {
  const RtcmRawMsmHeader& h = msg.GetHeader();
  if (epochMsmN_ == 0) {
    initEpoch(h);
  } else if (h.GetTOW() != epoch_.TOW) {
    onEpoch(1);
    initEpoch(h);
  }
  if (!HeadersOnly) YObsEpochFromRtcmMsm(epoch_, msg, CopyRoughR);
  ++epochMsmN_;
  if (h.EpochEndFlag) onEpoch(0);
}

void YObsEpochRtcmDecoder::initEpoch(const RtcmRawMsmHeader& h) {
  epoch_.Reset();
  epoch_.TOW = h.GetTOW();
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

}  // namespace gnss
