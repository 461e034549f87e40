#include "inspect/report.h"

#include <algorithm>

#include "base/sprintf.h"
#include "gnss/station.h"

namespace inspect {
namespace {

// Header and the 152 bits of a 1005/1006, without the CRC.
constexpr size_t kStationFrameBytes = 3 + 19;

}  // namespace

int64_t Report::MsmErrorCount() const {
  int64_t n = 0;
  for (const auto& [id, e] : msm_errors) n += e.count;
  return n;
}

ReportAccumulator::ReportAccumulator(base::Time start_t) {
  r_.start_t = start_t;
  decoder_.ObsKinds = gnss::kObsAll;
  decoder_.SetReferenceTime(start_t);
  decoder_.OutputMessageFunc = [](std::string_view, std::span<const base::Value>) {};
  decoder_.OnRtcmBuf = [this](uint16_t msg_id, std::span<const uint8_t> frame) {
    return onMessage(msg_id, frame);
  };
  decoder_.OnRtcmCrcFail = [this](std::span<const uint8_t> frame, const base::Error&) {
    ++r_.bad_frames;
    r_.bad_bytes += static_cast<int64_t>(frame.size());
  };
  decoder_.OnRtcmDecodeErr = [this](uint16_t msg_id, const base::Error& err) {
    DecodeErrors& e = r_.msm_errors[msg_id];
    if (e.count++ == 0) e.first_error = err.Message();
  };
  decoder_.OnEpochFunc = [this](gnss::GnssYObsEpoch& epoch, int64_t) { onEpoch(epoch); };
}

bool ReportAccumulator::onMessage(uint16_t msg_id, std::span<const uint8_t> frame) {
  ++r_.good_frames;
  r_.good_bytes += static_cast<int64_t>(frame.size());
  ++r_.msg_counts[msg_id & 0xFFF];
  if (msg_id == 1005 || msg_id == 1006) onStation(frame);
  if (msg_id == 1033) onDescriptor(frame);
  return true;
}

void ReportAccumulator::onStation(std::span<const uint8_t> frame) {
  if (frame.size() - 3 < kStationFrameBytes) {
    ++r_.station_undecodable;
    return;
  }
  gnss::RtcmRawStation sta;
  (void)gnss::DecodeRtcm1005V1(sta, frame.first(frame.size() - 3), 24);
  // The analyzer's notion of a change: the id, or the position printed to 0.1 mm.
  posi_buf_.clear();
  const base::Value xyz[] = {sta.X, sta.Y, sta.Z};
  base::AppendSprintfValues(posi_buf_, "%.4f %.4f %.4f", xyz);
  if (!r_.stations.empty() && r_.stations.back().sta_id == sta.StaID && posi_buf_ == last_posi_) {
    ++r_.stations.back().messages;
    return;
  }
  last_posi_ = posi_buf_;
  StationEntry e;
  e.msg_id = sta.MsgID;
  e.sta_id = sta.StaID;
  e.x = sta.X;
  e.y = sta.Y;
  e.z = sta.Z;
  e.blh = gis::EcefXyz2PosiLatLngH(sta.X, sta.Y, sta.Z);
  e.messages = 1;
  e.first = {r_.good_frames + r_.bad_frames, r_.last};
  r_.stations.push_back(e);
}

void ReportAccumulator::onDescriptor(std::span<const uint8_t> frame) {
  ++r_.descriptor_messages;
  gnss::RtcmRawReceiverDescriptor d;
  if (gnss::DecodeRtcm1033(d, frame.first(frame.size() - 3), 24).err) {
    ++r_.descriptor_undecodable;
    return;
  }
  if (!r_.descriptors.empty() && r_.descriptors.back().d == d) {
    ++r_.descriptors.back().messages;
    return;
  }
  r_.descriptors.push_back({std::move(d), 1, {r_.good_frames + r_.bad_frames, r_.last}});
}

void ReportAccumulator::onEpoch(const gnss::GnssYObsEpoch& epoch) {
  const base::Time t = epoch.GetGpsTime(r_.start_t);
  if (r_.epochs == 0) {
    r_.first = t;
  } else {
    const base::Duration step = t.Sub(r_.last);
    if (!runs_.empty() && runs_.back().step == step) {
      ++runs_.back().count;
    } else {
      runs_.push_back({r_.last, step, 1});
    }
  }
  ++r_.epochs;
  r_.last = t;
  for (size_t row = 0; row < gnss::GnssYObsEpoch::kSystems; ++row) {
    SystemStats& s = r_.systems[row];
    int64_t n = 0;
    for (const auto& obs : epoch.obsMap[row]) {
      if (!obs || obs->Satid == 0) continue;
      ++n;
      s.sats |= uint64_t{1} << (obs->Satid - 1u);
      s.sigs |= obs->StoredSigs();
    }
    if (n == 0) continue;
    ++s.epochs;
    s.sat_epochs += n;
  }
}

Report ReportAccumulator::Finish() {
  if (decoder_.EpochOpen()) {
    r_.open_at_end = true;
    r_.open_epoch = decoder_.Epoch().GetGpsTime(r_.start_t);
  }

  // The interval: the most common positive step, the shorter one on a tie.
  std::map<base::Duration, int64_t> steps;
  for (const StepRun& run : runs_) {
    if (run.step > 0) steps[run.step] += run.count;
  }
  int64_t best = 0;
  for (const auto& [step, count] : steps) {
    if (count > best) {
      best = count;
      r_.interval = step;
    }
  }

  const base::Duration iv = r_.interval;
  for (const StepRun& run : runs_) {
    if (run.step == iv) continue;
    base::Time from = run.from;
    for (int64_t k = 0; k < run.count; ++k) {
      const base::Time to = from.Add(run.step);
      // A step of n intervals, to the nearest interval, leaves n - 1 epochs out.
      const int64_t n = iv > 0 && run.step > iv ? (run.step + iv / 2) / iv : 0;
      if (n >= 2) {
        r_.gaps.push_back({from, to, n - 1});
        r_.missing += n - 1;
      } else {
        r_.irregular.push_back({from, to, run.step});
      }
      from = to;
    }
  }

  const base::Duration span = r_.last.Sub(r_.first);
  if (r_.epochs > 0) {
    r_.expected = iv > 0 && span >= 0 ? (span + iv / 2) / iv + 1 : r_.epochs;
    r_.completeness_pct = std::max(0.0, 100.0 * static_cast<double>(r_.expected - r_.missing) /
                                            static_cast<double>(r_.expected));
  }
  return r_;
}

}  // namespace inspect
