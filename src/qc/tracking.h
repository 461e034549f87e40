// Per-system, per-satellite and per-signal statistics of the observation epochs: what was
// tracked and how well, and the cycle slips the lock-time indicators and half-cycle flags
// show. Tables are fixed (6 systems x 64 satellites x 32 signals), so memory does not grow
// with the recording.
//
//   qc::Tracking tracking;
//   tracking.AddEpoch(epoch, t);  // every epoch
//   std::vector<qc::SystemStats> systems = tracking.Finish(epochs, interval);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/time.h"
#include "gnss/yobs_epoch.h"

namespace qc {

// The figures of one signal: of one satellite, or summed over a system's satellites.
// Values the message marked invalid are not counted; a CNR of 0 means none was measured.
struct SignalStats {
  int64_t cells = 0;        // epochs with the signal
  int64_t pseudorange = 0;  // cells with a valid pseudorange
  int64_t phase = 0;        // ... phase
  int64_t doppler = 0;      // ... Doppler
  int64_t cnr_cells = 0;    // cells with a CNR
  float cnr_min = 0;        // dB-Hz, over the cells with a CNR
  float cnr_max = 0;
  double cnr_mean = 0;
  // Losses of lock between two cells with a valid phase: the lock time dropped, or was
  // shorter than the time since the cell before, or the half-cycle flag changed.
  int64_t slips = 0;
  int64_t half_cycle_slips = 0;  // of those, with a change of the half-cycle flag
  double tracked_s = 0;          // cells times the interval
  double slips_per_hour = 0;     // slips per hour tracked; 0 when nothing was tracked
};

struct SatSignalStats {
  uint8_t sig_id = 0;
  SignalStats stats;
};

struct SatelliteStats {
  uint8_t sat = 0;
  int64_t epochs = 0;
  base::Time first, last;
  // Times the satellite was absent from one epoch or more between two of its epochs, and
  // the longest time between those two.
  int64_t gaps = 0;
  base::Duration longest_gap = 0;
  std::vector<SatSignalStats> signals;  // by signal id
};

struct SystemSignalStats {
  uint8_t sig_id = 0;
  int64_t satellites = 0;  // satellites with the signal
  SignalStats stats;       // summed over them
};

struct SystemStats {
  uint8_t navi_sys = 0;
  int64_t epochs = 0;      // epochs that hold the system
  int64_t sat_epochs = 0;  // satellites, summed over the epochs
  // Satellites per epoch, over every epoch of the recording (0 where it is absent).
  int64_t min_sats = 0;
  int64_t max_sats = 0;
  double mean_sats = 0;
  uint64_t sats = 0;                       // bit n - 1: satellite n seen
  uint32_t sigs = 0;                       // bit i: signal id i + 1 seen
  std::vector<SystemSignalStats> signals;  // by signal id
  std::vector<SatelliteStats> satellites;  // by satellite number
};

// Not thread-safe.
class Tracking {
 public:
  Tracking();
  Tracking(const Tracking&) = delete;
  Tracking& operator=(const Tracking&) = delete;
  ~Tracking();

  // One epoch at time `t`.
  void AddEpoch(const gnss::GnssYObsEpoch& epoch, base::Time t);
  // Indexed by navigation-system code - 1. `epochs`: all epochs of the recording;
  // `interval`: the epoch interval, which turns cells into time tracked.
  std::array<SystemStats, gnss::GnssYObsEpoch::kSystems> Finish(int64_t epochs,
                                                                base::Duration interval) const;
  // The satellites that slipped on any signal in the last epoch added, per system row.
  const std::array<uint64_t, gnss::GnssYObsEpoch::kSystems>& LastSlips() const {
    return last_slips_;
  }
  // Counts start again from zero; each signal's latest lock is kept, so a slip across the
  // restart is still found.
  void StartAgain();

 private:
  struct Cell;
  struct Sat;
  struct System {
    int64_t epochs = 0;
    int64_t sat_epochs = 0;
    int64_t min_sats = INT64_MAX;
    int64_t max_sats = 0;
  };

  std::unique_ptr<Cell[]> cells_;  // [system][satellite][signal]
  std::unique_ptr<Sat[]> sats_;    // [system][satellite]
  std::array<System, gnss::GnssYObsEpoch::kSystems> systems_{};
  int64_t epoch_index_ = 0;
  std::array<uint64_t, gnss::GnssYObsEpoch::kSystems> last_slips_{};
};

}  // namespace qc
