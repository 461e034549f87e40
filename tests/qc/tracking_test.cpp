// Per-signal statistics from encoder fixtures whose lock times, half-cycle flags, CNR
// values and invalid fields are chosen epoch by epoch, so every figure is known.
#include "qc/tracking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "gnss/msm.h"
#include "inspect/fixture.h"
#include "qc/report.h"

namespace qc {
namespace {

using ::inspect::At;

using inspect::Tow;

// One cell as a fixture states it.
struct CellSpec {
  uint8_t sat = 0;
  uint8_t sig = 0;
  uint16_t lock = 0;  // indicator as sent
  uint8_t half = 0;
  double cnr = 0;  // dB-Hz; 0: not measured
  bool bad_ps = false;
  bool bad_ph = false;
  bool bad_rate = false;
};

// The DF407 indicator of a lock time: the largest whose minimum does not exceed it.
uint16_t Df407(int64_t ms) {
  for (uint16_t i = 704;; --i) {
    gnss::LockBounds b;
    if (gnss::LockBoundsDF407(i, b) && b.min_ms <= ms) return i;
  }
}

// A GPS MSM7 (or MSM4) closing its epoch, with the cells given.
support::ByteVec GpsEpoch(uint32_t tow_ms, const std::vector<CellSpec>& cells, int kind) {
  support::MsmHeaderFields h;
  h.msg_id = support::MsmMsgId(gnss::NaviSysGPS, kind);
  h.station_id = 7;
  h.epoch_time = support::EpochTimeField(gnss::NaviSysGPS, tow_ms);
  std::set<uint8_t> sats, sigs;
  std::map<std::pair<uint8_t, uint8_t>, CellSpec> by_pair;
  for (const CellSpec& c : cells) {
    sats.insert(c.sat);
    sigs.insert(c.sig);
    by_pair[{c.sat, c.sig}] = c;
  }
  h.sats.assign(sats.begin(), sats.end());
  h.sigs.assign(sigs.begin(), sigs.end());
  std::vector<CellSpec> present;
  for (const uint8_t sat : sats) {
    for (const uint8_t sig : sigs) {
      const auto it = by_pair.find({sat, sig});
      h.cells.push_back(it != by_pair.end());
      if (it != by_pair.end()) present.push_back(it->second);
    }
  }
  if (kind == 7) {
    support::Msm7 m;
    m.header = h;
    m.sats.assign(sats.size(), {70, 0, 0, 100});
    for (const CellSpec& c : present) {
      m.cells.push_back({c.bad_ps ? -524288 : 1000, c.bad_ph ? -8388608 : 2000, c.lock, c.half,
                         static_cast<uint16_t>(c.cnr * 16),
                         static_cast<int16_t>(c.bad_rate ? -16384 : 10)});
    }
    return support::EncodeMsm7(m);
  }
  support::Msm4 m;
  m.header = h;
  m.sats.assign(sats.size(), {70, 0});
  for (const CellSpec& c : present) {
    m.cells.push_back({static_cast<int16_t>(c.bad_ps ? -16384 : 100), c.bad_ph ? -2097152 : 200,
                       static_cast<uint8_t>(c.lock), c.half, static_cast<uint8_t>(c.cnr)});
  }
  return support::EncodeMsm4(m);
}

Report ReportOf(const inspect::Stream& s) {
  ReportAccumulator acc(base::Time::Date(2024, 3, 13, 0, 0, 0, 0, base::Zone::kUTC));
  acc.Input(s.Bytes());
  return acc.Finish();
}

const SatSignalStats* Find(const SystemStats& sys, uint8_t sat, uint8_t sig) {
  for (const SatelliteStats& s : sys.satellites) {
    if (s.sat != sat) continue;
    for (const SatSignalStats& g : s.signals) {
      if (g.sig_id == sig) return &g;
    }
  }
  return nullptr;
}

// Ten epochs at 1 Hz of MSM7:
// G03 signal 2: lock restarts at epoch 5 (slip), invalid phase at 8 (no judgement), lock
//   jumps up at 9 (no slip); CNR 40 + k.
// G03 signal 15: half-cycle flag set from epoch 7 (slip); no CNR; invalid pseudorange at 3.
// G07 signal 2: absent in epochs 3 to 5; invalid Doppler at 1.
inspect::Stream Msm7Fixture() {
  inspect::Stream s;
  for (int k = 0; k < 10; ++k) {
    const int64_t lock2 = k < 5 ? 1000 * (k + 1) : k == 9 ? 600000 : 1000 * (k - 5) + 500;
    std::vector<CellSpec> cells = {
        {3, 2, Df407(lock2), 0, 40.0 + k, false, k == 8, false},
        {3, 15, Df407(1000 * (k + 3)), static_cast<uint8_t>(k >= 7), 0, k == 3, false, false},
    };
    if (k < 3 || k > 5)
      cells.push_back({7, 2, Df407(60000 + 1000 * k), 0, 35, false, false, k == 1});
    s.Frame(GpsEpoch(Tow(k), cells, 7));
  }
  return s;
}

TEST(TrackingTest, Msm7FixtureFigures) {
  const Report r = ReportOf(Msm7Fixture());
  ASSERT_EQ(r.epochs.count, 10);
  const SystemStats& gps = r.systems[gnss::NaviSysGPS - 1];
  EXPECT_EQ(gps.min_sats, 1);
  EXPECT_EQ(gps.max_sats, 2);
  EXPECT_DOUBLE_EQ(gps.mean_sats, 1.7);

  const SatSignalStats* g3s2 = Find(gps, 3, 2);
  ASSERT_NE(g3s2, nullptr);
  EXPECT_EQ(g3s2->stats.cells, 10);
  EXPECT_EQ(g3s2->stats.pseudorange, 10);
  EXPECT_EQ(g3s2->stats.phase, 9);
  EXPECT_EQ(g3s2->stats.doppler, 10);
  EXPECT_EQ(g3s2->stats.cnr_cells, 10);
  EXPECT_FLOAT_EQ(g3s2->stats.cnr_min, 40);
  EXPECT_FLOAT_EQ(g3s2->stats.cnr_max, 49);
  EXPECT_DOUBLE_EQ(g3s2->stats.cnr_mean, 44.5);
  EXPECT_EQ(g3s2->stats.slips, 1);
  EXPECT_EQ(g3s2->stats.half_cycle_slips, 0);
  EXPECT_DOUBLE_EQ(g3s2->stats.tracked_s, 10);
  EXPECT_DOUBLE_EQ(g3s2->stats.slips_per_hour, 360);

  const SatSignalStats* g3s15 = Find(gps, 3, 15);
  ASSERT_NE(g3s15, nullptr);
  EXPECT_EQ(g3s15->stats.cells, 10);
  EXPECT_EQ(g3s15->stats.pseudorange, 9);
  EXPECT_EQ(g3s15->stats.cnr_cells, 0);  // tracked, without CNR
  EXPECT_EQ(g3s15->stats.slips, 1);
  EXPECT_EQ(g3s15->stats.half_cycle_slips, 1);

  const SatSignalStats* g7s2 = Find(gps, 7, 2);
  ASSERT_NE(g7s2, nullptr);
  EXPECT_EQ(g7s2->stats.cells, 7);
  EXPECT_EQ(g7s2->stats.doppler, 6);
  // Lock time kept growing across the absence: no slip.
  EXPECT_EQ(g7s2->stats.slips, 0);
  ASSERT_EQ(gps.satellites.size(), 2u);
  const SatelliteStats& g7 = gps.satellites[1];
  EXPECT_EQ(g7.sat, 7);
  EXPECT_EQ(g7.epochs, 7);
  EXPECT_EQ(g7.first, At(0));
  EXPECT_EQ(g7.last, At(9));
  EXPECT_EQ(g7.gaps, 1);
  EXPECT_EQ(g7.longest_gap, 4 * base::kSecond);

  // Per signal over the system's satellites.
  ASSERT_EQ(gps.signals.size(), 2u);
  EXPECT_EQ(gps.signals[0].sig_id, 2);
  EXPECT_EQ(gps.signals[0].satellites, 2);
  EXPECT_EQ(gps.signals[0].stats.cells, 17);
  EXPECT_EQ(gps.signals[0].stats.slips, 1);
  EXPECT_FLOAT_EQ(gps.signals[0].stats.cnr_min, 35);
  EXPECT_DOUBLE_EQ(gps.signals[0].stats.cnr_mean, (445.0 + 7 * 35) / 17);
  EXPECT_DOUBLE_EQ(gps.signals[0].stats.slips_per_hour, 3600.0 / 17);
  EXPECT_EQ(gps.signals[1].sig_id, 15);
  EXPECT_EQ(gps.signals[1].stats.slips, 1);
}

// The same rules on MSM4's coarse indicator: equal indicators a second apart are no slip
// while the indicator's span is longer than the step.
TEST(TrackingTest, SlipsFromTheCoarseIndicator) {
  struct Case {
    const char* name;
    std::vector<uint16_t> locks;  // DF402, one a second
    std::vector<uint8_t> halves;  // empty: all 0
    int64_t slips;
  };
  const Case cases[] = {
      {"steady", {10, 10, 10, 10, 11, 11}, {}, 0},
      {"a drop", {10, 10, 9, 9}, {}, 1},
      {"up without a slip", {5, 6, 7, 12}, {}, 0},
      {"under 32 ms twice", {10, 0, 0}, {}, 2},
      {"shorter than the step", {3, 3}, {}, 1},
      {"half-cycle flag changes", {10, 10, 10, 10}, {0, 1, 1, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inspect::Stream s;
    for (size_t k = 0; k < c.locks.size(); ++k) {
      const uint8_t half = c.halves.empty() ? 0 : c.halves[k];
      s.Frame(GpsEpoch(Tow(static_cast<double>(k)), {{5, 2, c.locks[k], half, 45}}, 4));
    }
    const Report r = ReportOf(s);
    const SatSignalStats* g = Find(r.systems[gnss::NaviSysGPS - 1], 5, 2);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->stats.slips, c.slips);
    EXPECT_EQ(g->stats.doppler, 0);  // MSM4 sends none
  }
}

}  // namespace
}  // namespace qc
