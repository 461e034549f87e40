// One frame with a good CRC and a fuzzed payload for each message kind the analyzer and
// the inspector decode (every MSM kind, the legacy observations, 1005/1006, 1033). The first byte
// picks the kind; the rest is the payload, whose leading 12 bits are overwritten with the kind's
// message number. The frame goes through the analyzer, the inspector's report and, directly, the
// matching decoder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <vector>

#include "app/analysis.h"
#include "fuzz_support.h"
#include "gnss/crc24q.h"
#include "gnss/legacy_obs.h"
#include "gnss/msm.h"
#include "gnss/msm_kinds.h"
#include "gnss/rawbuf_decoder.h"
#include "gnss/receiver_descriptor.h"
#include "gnss/station.h"
#include "report/epoch_listing.h"
#include "qc/report.h"
#include "report/json.h"

namespace {

std::vector<uint8_t> MakeFrame(uint16_t msg_id, std::span<const uint8_t> body) {
  std::vector<uint8_t> payload(body.begin(), body.end());
  if (payload.size() < 2) payload.resize(2);
  if (payload.size() > gnss::kMaxRtcmRawLen) payload.resize(gnss::kMaxRtcmRawLen);
  payload[0] = static_cast<uint8_t>(msg_id >> 4);
  payload[1] = static_cast<uint8_t>(((msg_id & 0xF) << 4) | (payload[1] & 0x0F));
  std::vector<uint8_t> frame = {0xD3, static_cast<uint8_t>(payload.size() >> 8),
                                static_cast<uint8_t>(payload.size() & 0xFF)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  const uint32_t crc = gnss::CRC24QBuf(frame);
  frame.push_back(static_cast<uint8_t>(crc >> 16));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc));
  return frame;
}

template <class Msm>
void DecodeMsm(std::span<const uint8_t> frame) {
  Msm msm;
  if (!msm.DecodeMsm(frame))
    msm.RangeObs([](const gnss::RtcmRawSatSigObs& c) { (void)c.String(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InstallDiscardLogger();
  if (size == 0) return 0;
  const uint16_t msg_id = fuzz::kFrameKinds[data[0] % fuzz::kFrameKinds.size()];
  const std::vector<uint8_t> frame = MakeFrame(msg_id, std::span(data + 1, size - 1));

  // Twice: the copy has the same epoch time, so it is merged into the same epoch (or
  // opens the next one after an end mark).
  app::Analysis analysis(fuzz::FixedStart());
  analysis.Input(frame);
  analysis.Input(frame);
  analysis.Finish();
  qc::ReportAccumulator acc(fuzz::FixedStart());
  acc.Input(frame);
  acc.Input(frame);
  (void)report::ReportJson(acc.Finish(), "fuzz.rtcm3");
  std::ostringstream listing;
  report::EpochLister lister(fuzz::FixedStart(), listing);
  lister.Input(frame);
  lister.Input(frame);
  lister.Finish();

  if (msg_id == 1033) {
    gnss::RtcmRawReceiverDescriptor d;
    (void)gnss::DecodeRtcm1033(d, std::span(frame).first(frame.size() - 3), 24);
  } else if (msg_id == 1005 || msg_id == 1006) {
    gnss::RtcmRawStation sta;
    gnss::DecodeRtcm1005V1(sta, std::span(frame).first(frame.size() - 3), 24);
  } else if (gnss::RtcmIsLegacyObs(msg_id)) {
    gnss::RtcmRawLegacyObs obs;
    if (!obs.Decode(frame)) {
      (void)obs.GetTOW(static_cast<uint32_t>(size * 7919), 15);
      obs.RangeSignals([](const gnss::YObsSignal&) {});
    }
  } else {
    switch (msg_id % 10) {
      case 1:
        DecodeMsm<gnss::RtcmRawMsm1>(frame);
        break;
      case 2:
        DecodeMsm<gnss::RtcmRawMsm2>(frame);
        break;
      case 3:
        DecodeMsm<gnss::RtcmRawMsm3>(frame);
        break;
      case 4:
        DecodeMsm<gnss::RtcmRawMsm4>(frame);
        break;
      case 5:
        DecodeMsm<gnss::RtcmRawMsm5>(frame);
        break;
      case 6:
        DecodeMsm<gnss::RtcmRawMsm6>(frame);
        break;
      default:
        DecodeMsm<gnss::RtcmRawMsm7>(frame);
        break;
    }
  }
  return 0;
}
