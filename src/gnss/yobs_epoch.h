// One observation epoch of one reference station: time, station flags, and per
// constellation and satellite every observed signal. The epoch is reused from epoch to
// epoch: `Reset` clears the satellite records in place instead of freeing them.
//
//   gnss::GnssYObsEpoch epoch;
//   gnss::YObsEpochFromRtcmMsm(epoch, msm, false);
//   epoch.Range([](uint8_t sys, gnss::GnssYObs& obs) { ...; return true; });
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/time.h"
#include "gnss/msm.h"

namespace gnss {

// One signal of one satellite as handed to the epoch.
struct YObsSignal {
  uint8_t NaviSys = 0;
  uint8_t SatId = 0;
  uint8_t SigId = 0;
  std::string SigCode;
  double PsV = 0;      // m
  double PhV = 0;      // cycles
  double Doppler = 0;  // Hz
  float Cnr = 0;       // dB-Hz
  int64_t LkT = 0;     // ms
  uint8_t LLI = 0;
  uint8_t HalfAmb = 0;
  uint8_t Valid = 0;  // kValid* bits of gnss/msm.h
  LockBounds Lock;    // when Valid has kValidLock

  // Clears SigCode, SatId, SigId, PsV, PhV, Doppler, Cnr, LLI and Valid; the rest is
  // overwritten by every fill.
  void Reset();
};

// One satellite's signals; arrays are indexed by signal id - 1.
struct GnssYObs {
  uint8_t NaviSys = 0;
  uint8_t Satid = 0;                 // 0: reset, counts as absent
  double RoughR = 0;                 // m
  std::array<double, 32> PsRngV{};   // m
  std::array<double, 32> PhRngV{};   // cycles
  std::array<double, 32> Doppler{};  // Hz
  std::array<int64_t, 32> LkT{};     // ms
  std::array<uint8_t, 32> HalfAmb{};
  std::array<float, 32> Cnr{};  // dB-Hz
  std::array<uint8_t, 32> LLI{};
  std::array<uint8_t, 32> Valid{};  // kValid* bits of gnss/msm.h
  std::array<LockBounds, 32> Lock{};

  // Clears every field.
  void Reset() { *this = GnssYObs{}; }
  // Stores one signal at index SigId - 1 (SigId must be 1..32). Without `values` only
  // what judging the signal takes is stored: Cnr, HalfAmb, Valid and Lock. The
  // measurements, the lock time in ms and LLI keep what they hold, 0 after a reset.
  void SetSignal(const YObsSignal& sig, bool values = true) {
    const size_t i = sig.SigId - 1u;
    stored_sigs_ |= uint32_t{1} << i;
    if (values) {
      values_stored_ = true;
      PsRngV[i] = sig.PsV;
      PhRngV[i] = sig.PhV;
      Doppler[i] = sig.Doppler;
      LkT[i] = sig.LkT;
      LLI[i] = sig.LLI;
    }
    Cnr[i] = sig.Cnr;
    HalfAmb[i] = sig.HalfAmb;
    Valid[i] = sig.Valid;
    Lock[i] = sig.Lock;
  }
  // Clears what SetSignal and the epoch stored since the last reset: the same result as
  // Reset for a record filled that way, without touching the other 1 kB of it.
  void ResetStored();
  // Bit i set: signal id i + 1 was stored since the last reset, whatever its values.
  uint32_t StoredSigs() const { return stored_sigs_; }

 private:
  uint32_t stored_sigs_ = 0;    // bit i: signal id i + 1 stored since the last reset
  bool values_stored_ = false;  // a signal was stored with its values since the last reset
};

// Not thread-safe: belongs to the thread that assembles it.
class GnssYObsEpoch {
 public:
  GnssYObsEpoch() = default;
  GnssYObsEpoch(const GnssYObsEpoch&) = delete;
  GnssYObsEpoch& operator=(const GnssYObsEpoch&) = delete;

  uint32_t Week = 0;  // 0 = no week number
  uint32_t TOW = 0;   // ms of the GPS week
  uint8_t IODS = 0;
  uint8_t ClkSteering = 0;
  uint8_t ExternalClk = 0;
  uint8_t SmoothingType = 0;
  uint8_t SmoothingInterval = 0;
  uint16_t StaID = 0;

  // Week and TOW to 0 and every present record reset in place; the other header fields
  // are left for the caller to overwrite. Records are filled through SetObsSignal and
  // SetRoughR, and Reset clears what those stored.
  void Reset();

  // Visits present records by row (BeiDou, GLONASS, Galileo, QZSS, GPS, SBAS), then by
  // satellite number. A false result skips the rest of that row only.
  template <class F>
  void Range(F&& fn) {
    for (size_t r = 0; r < kSystems; ++r) {
      for (auto& slot : obsMap[r]) {
        if (!slot || slot->Satid == 0) continue;
        if (!fn(static_cast<uint8_t>(r + 1), *slot)) break;
      }
    }
  }

  // Called for every observed cell, hence inline. `values` as for GnssYObs::SetSignal.
  void SetObsSignal(const YObsSignal& sig, bool values = true) {
    GnssYObs* obs = CheckGetRawObs(sig.NaviSys, sig.SatId);
    if (obs == nullptr) return;
    if (sig.SigId == 0 || sig.SigId > 32) return;
    obs->SetSignal(sig, values);
  }
  void SetRoughR(uint8_t navi_sys, uint8_t sat_id, double rough_r_m);

  // The record of (system, satellite), made on first use and revived in place after a
  // reset; null for codes outside 1..6 or satellites outside 1..64.
  GnssYObs* CheckGetRawObs(uint8_t navi_sys, uint8_t sat_id) {
    if (navi_sys < 1 || navi_sys > kSystems || sat_id < 1 || sat_id > kSats) return nullptr;
    auto& slot = obsMap[navi_sys - 1u][sat_id - 1u];
    if (!slot) slot = std::make_unique<GnssYObs>();
    revived_[navi_sys - 1u] |= uint64_t{1} << (sat_id - 1u);
    slot->NaviSys = navi_sys;
    slot->Satid = sat_id;
    return slot.get();
  }
  // Bit s - 1 set: CheckGetRawObs made or revived the record of satellite s in row `row`
  // (system code - 1) since the last Reset. The other bits' records were reset (Satid 0)
  // unless a caller revived one by hand; a set bit's record may have been reset by hand.
  uint64_t RevivedSlots(size_t row) const { return revived_[row]; }
  // The record in the slot, reset or not; null when there is none.
  GnssYObs* GetRawObs(uint8_t navi_sys, uint8_t sat_id);

  // Full time of the epoch: from Week if set, else resolved against `ref` (the current
  // time when `ref` is zero).
  base::Time GetGpsTime(base::Time ref) const;

  static constexpr size_t kSystems = 6;
  static constexpr size_t kSats = 64;
  std::array<std::array<std::unique_ptr<GnssYObs>, kSats>, kSystems> obsMap;

 private:
  // Bit s of row r: slot (r, s) was revived since the last Reset. Visiting only those
  // spares Reset and the epoch's readers a cache miss for every satellite seen before
  // but absent now.
  std::array<uint64_t, kSystems> revived_{};
};

inline std::unique_ptr<GnssYObsEpoch> NewGnssYObsEpoch() {
  return std::make_unique<GnssYObsEpoch>();
}

void YObsSignalFromRtcmRawSatSigObs(const RtcmRawSatSigObs& cell, YObsSignal& sig);

// Adds every cell of `msg` to `epoch`; with `copy_rough_r` also each satellite's rough
// range. Without `values`, cells are stored without their measurements and rough ranges
// are not copied, which spares converting them (GnssYObs::SetSignal).
void YObsEpochFromRtcmMsm(GnssYObsEpoch& epoch, const RtcmRawMsm& msg, bool copy_rough_r,
                          bool values = true);

}  // namespace gnss
