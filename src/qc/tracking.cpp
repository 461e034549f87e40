#include "qc/tracking.h"

#include <algorithm>
#include <bit>

#include "gnss/msm.h"

namespace qc {
namespace {

constexpr size_t kSats = gnss::GnssYObsEpoch::kSats;
constexpr size_t kSigs = 32;
constexpr size_t kSystems = gnss::GnssYObsEpoch::kSystems;

int64_t Millis(base::Time t) {
  return t.UnixSeconds() * 1000 + t.Nanosecond() / 1000000;
}

}  // namespace

struct Tracking::Cell {
  int64_t cells = 0;
  int64_t pseudorange = 0;
  int64_t phase = 0;
  int64_t doppler = 0;
  int64_t cnr_cells = 0;
  double cnr_sum = 0;
  float cnr_min = 0;
  float cnr_max = 0;
  int64_t slips = 0;
  int64_t half_cycle_slips = 0;
  // The latest cell with a valid phase and lock time.
  int64_t lock_at_ms = 0;
  int32_t lock_min_ms = 0;
  uint8_t half = 0;
  bool locked = false;
};

struct Tracking::Sat {
  int64_t epochs = 0;
  int64_t last_index = 0;
  base::Time first, last;
  int64_t gaps = 0;
  base::Duration longest_gap = 0;
};

Tracking::Tracking()
    : cells_(new Cell[kSystems * kSats * kSigs]), sats_(new Sat[kSystems * kSats]) {}

Tracking::~Tracking() = default;

void Tracking::AddEpoch(const gnss::GnssYObsEpoch& epoch, base::Time t) {
  ++epoch_index_;
  last_slips_.fill(0);
  const int64_t t_ms = Millis(t);
  for (size_t row = 0; row < kSystems; ++row) {
    int64_t n = 0;
    // Only records revived this epoch, in satellite order.
    for (uint64_t slots = epoch.RevivedSlots(row); slots != 0; slots &= slots - 1) {
      const auto s = static_cast<size_t>(std::countr_zero(slots));
      const gnss::GnssYObs* obs = epoch.obsMap[row][s].get();
      if (obs->Satid == 0) continue;
      ++n;
      Sat& sat = sats_[row * kSats + s];
      if (sat.epochs == 0) {
        sat.first = t;
      } else if (epoch_index_ - sat.last_index > 1) {
        ++sat.gaps;
        sat.longest_gap = std::max(sat.longest_gap, t.Sub(sat.last));
      }
      ++sat.epochs;
      sat.last_index = epoch_index_;
      sat.last = t;

      Cell* cells = &cells_[(row * kSats + s) * kSigs];
      for (uint32_t m = obs->StoredSigs(); m != 0; m &= m - 1) {
        const auto i = static_cast<size_t>(std::countr_zero(m));
        Cell& c = cells[i];
        const uint8_t valid = obs->Valid[i];
        ++c.cells;
        c.pseudorange += (valid & gnss::kValidPsRng) != 0;
        c.phase += (valid & gnss::kValidPhase) != 0;
        c.doppler += (valid & gnss::kValidDoppler) != 0;
        const float cnr = obs->Cnr[i];
        if (cnr > 0) {
          if (c.cnr_cells == 0 || cnr < c.cnr_min) c.cnr_min = cnr;
          if (c.cnr_cells == 0 || cnr > c.cnr_max) c.cnr_max = cnr;
          ++c.cnr_cells;
          c.cnr_sum += cnr;
        }
        constexpr uint8_t kLockedPhase = gnss::kValidPhase | gnss::kValidLock;
        if ((valid & kLockedPhase) != kLockedPhase) continue;
        const gnss::LockBounds lock = obs->Lock[i];
        const uint8_t half = obs->HalfAmb[i];
        const int64_t elapsed_ms = t_ms - c.lock_at_ms;
        // Only forward in time can a lock time be compared with the one before.
        if (c.locked && elapsed_ms > 0) {
          const bool half_changed = half != c.half;
          if (lock.min_ms < c.lock_min_ms || lock.max_ms <= elapsed_ms || half_changed) {
            ++c.slips;
            c.half_cycle_slips += half_changed;
            last_slips_[row] |= uint64_t{1} << s;
          }
        }
        c.locked = true;
        c.lock_at_ms = t_ms;
        c.lock_min_ms = lock.min_ms;
        c.half = half;
      }
    }
    System& sys = systems_[row];
    if (n > 0) {
      ++sys.epochs;
      sys.sat_epochs += n;
    }
    sys.min_sats = std::min(sys.min_sats, n);
    sys.max_sats = std::max(sys.max_sats, n);
  }
}

void Tracking::StartAgain() {
  for (size_t i = 0; i < kSystems * kSats * kSigs; ++i) {
    const Cell& c = cells_[i];
    Cell fresh;
    fresh.lock_at_ms = c.lock_at_ms;
    fresh.lock_min_ms = c.lock_min_ms;
    fresh.half = c.half;
    fresh.locked = c.locked;
    cells_[i] = fresh;
  }
  for (size_t i = 0; i < kSystems * kSats; ++i) sats_[i] = Sat();
  systems_ = {};
}

namespace {

// Adds `b` into `a`, CNR sums through the means.
void Merge(SignalStats& a, const SignalStats& b) {
  if (b.cnr_cells > 0) {
    if (a.cnr_cells == 0 || b.cnr_min < a.cnr_min) a.cnr_min = b.cnr_min;
    if (a.cnr_cells == 0 || b.cnr_max > a.cnr_max) a.cnr_max = b.cnr_max;
    a.cnr_mean = (a.cnr_mean * static_cast<double>(a.cnr_cells) +
                  b.cnr_mean * static_cast<double>(b.cnr_cells)) /
                 static_cast<double>(a.cnr_cells + b.cnr_cells);
  }
  a.cells += b.cells;
  a.pseudorange += b.pseudorange;
  a.phase += b.phase;
  a.doppler += b.doppler;
  a.cnr_cells += b.cnr_cells;
  a.slips += b.slips;
  a.half_cycle_slips += b.half_cycle_slips;
  a.tracked_s += b.tracked_s;
}

void SetSlipRate(SignalStats& s) {
  s.slips_per_hour = s.tracked_s > 0 ? static_cast<double>(s.slips) * 3600.0 / s.tracked_s : 0;
}

}  // namespace

std::array<SystemStats, kSystems> Tracking::Finish(int64_t epochs, base::Duration interval) const {
  const double interval_s = static_cast<double>(interval) / 1e9;
  std::array<SystemStats, kSystems> out{};
  for (size_t row = 0; row < kSystems; ++row) {
    SystemStats& sys = out[row];
    const System& acc = systems_[row];
    sys.navi_sys = static_cast<uint8_t>(row + 1);
    sys.epochs = acc.epochs;
    sys.sat_epochs = acc.sat_epochs;
    if (epochs > 0) {
      sys.min_sats = acc.min_sats == INT64_MAX ? 0 : acc.min_sats;
      sys.max_sats = acc.max_sats;
      sys.mean_sats = static_cast<double>(acc.sat_epochs) / static_cast<double>(epochs);
    }
    std::array<SystemSignalStats, kSigs> by_sig{};
    for (size_t s = 0; s < kSats; ++s) {
      const Sat& sat = sats_[row * kSats + s];
      if (sat.epochs == 0) continue;
      sys.sats |= uint64_t{1} << s;
      SatelliteStats ss;
      ss.sat = static_cast<uint8_t>(s + 1);
      ss.epochs = sat.epochs;
      ss.first = sat.first;
      ss.last = sat.last;
      ss.gaps = sat.gaps;
      ss.longest_gap = sat.longest_gap;
      for (size_t i = 0; i < kSigs; ++i) {
        const Cell& c = cells_[(row * kSats + s) * kSigs + i];
        if (c.cells == 0) continue;
        sys.sigs |= uint32_t{1} << i;
        SignalStats st;
        st.cells = c.cells;
        st.pseudorange = c.pseudorange;
        st.phase = c.phase;
        st.doppler = c.doppler;
        st.cnr_cells = c.cnr_cells;
        st.cnr_min = c.cnr_min;
        st.cnr_max = c.cnr_max;
        st.cnr_mean = c.cnr_cells > 0 ? c.cnr_sum / static_cast<double>(c.cnr_cells) : 0;
        st.slips = c.slips;
        st.half_cycle_slips = c.half_cycle_slips;
        st.tracked_s = static_cast<double>(c.cells) * interval_s;
        SetSlipRate(st);
        ss.signals.push_back({static_cast<uint8_t>(i + 1), st});
        SystemSignalStats& agg = by_sig[i];
        agg.sig_id = static_cast<uint8_t>(i + 1);
        ++agg.satellites;
        Merge(agg.stats, st);
      }
      sys.satellites.push_back(std::move(ss));
    }
    for (SystemSignalStats& agg : by_sig) {
      if (agg.satellites == 0) continue;
      SetSlipRate(agg.stats);
      sys.signals.push_back(agg);
    }
  }
  return out;
}

}  // namespace qc
