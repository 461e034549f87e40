#include "report/epoch_listing.h"

#include <bit>
#include <ostream>

#include "base/sprintf.h"
#include "base/time_text.h"
#include "gnss/msm.h"
#include "report/systems.h"

namespace report {

std::string EpochHeaderText(const gnss::GnssYObsEpoch& epoch, base::Time t) {
  int total = 0;
  std::string per_system;
  for (const uint8_t sys : kSystemOrder) {
    int n = 0;
    for (const auto& obs : epoch.obsMap[sys - 1u]) n += obs && obs->Satid != 0;
    if (n == 0) continue;
    total += n;
    per_system += base::Sprintf(", %s %d", SystemName(sys), n);
  }
  return base::Sprintf("> %s station %d: %d satellites%s", base::DateTimeString3(t), epoch.StaID,
                       total, per_system);
}

void AppendEpochCells(const gnss::GnssYObsEpoch& epoch, std::string& out) {
  for (const uint8_t sys : kSystemOrder) {
    for (const auto& obs : epoch.obsMap[sys - 1u]) {
      if (!obs || obs->Satid == 0) continue;
      for (uint32_t m = obs->StoredSigs(); m != 0; m &= m - 1) {
        const auto i = static_cast<size_t>(std::countr_zero(m));
        // Doppler as RINEX signs it, positive while the satellite approaches: the
        // phase-range rate has the opposite sign.
        out += gnss::SatSigObsString(sys, obs->Satid, static_cast<uint8_t>(i + 1), obs->PsRngV[i],
                                     obs->PhRngV[i], -obs->Doppler[i], obs->Cnr[i]);
        const base::Value lock[] = {obs->LkT[i], obs->HalfAmb[i]};
        base::AppendSprintfValues(out, "lock %d ms half-cycle %d\n", lock);
      }
    }
  }
}

EpochLister::EpochLister(base::Time start_t, std::ostream& out) : startT_(start_t), out_(out) {
  decoder_.ObsKinds = gnss::kObsAll;
  decoder_.SetReferenceTime(start_t);
  decoder_.OutputMessageFunc = [](std::string_view, std::span<const base::Value>) {};
  decoder_.OnRtcmCrcFail = [](std::span<const uint8_t>, const gnss::CrcError&) {};
  decoder_.OnRtcmDecodeErr = [](uint16_t, const base::Error&) {};
  decoder_.OnEpochFunc = [this](gnss::GnssYObsEpoch& epoch, int64_t flag) {
    ++epochs_;
    write(epoch, flag == 1 ? " (no end mark: a message of another time closed it)" : "");
  };
}

void EpochLister::write(const gnss::GnssYObsEpoch& epoch, std::string_view note) {
  buf_ = EpochHeaderText(epoch, epoch.GetGpsTime(startT_));
  buf_ += note;
  buf_ += '\n';
  AppendEpochCells(epoch, buf_);
  out_ << buf_;
}

int64_t EpochLister::Finish() {
  if (decoder_.EpochOpen()) {
    write(decoder_.Epoch(), " (still open at the end of the input: not counted as an epoch)");
  }
  out_ << "epochs: " << epochs_ << '\n';
  return epochs_;
}

}  // namespace report
