#include "qc/interval.h"

#include <gtest/gtest.h>

#include <vector>

#include "inspect/fixture.h"
#include "qc/thresholds.h"

namespace qc {
namespace {

using ::inspect::At;
using ::inspect::Stream;
using ::inspect::Tow;

base::Time RefTime() {
  return base::Time::Date(2024, 3, 13, 0, 0, 0, 0, base::Zone::kUTC);
}

constexpr int64_t kX = -22678185300, kY = 50093113806, kZ = 32210008043;

support::DescriptorFields Descriptor(const std::string& firmware) {
  support::DescriptorFields d;
  d.station_id = 100;
  d.antenna = "TRM59800.00     SCIS";
  d.receiver = "TRIMBLE NETR9";
  d.firmware = firmware;
  return d;
}

// Five epochs with a gap, a station and a descriptor, and a frame with a bad CRC.
Stream Recording() {
  Stream s;
  s.Station(1005, 100, kX, kY, kZ).Descriptor(Descriptor("4.85"));
  s.Epoch(Tow(0), true).Epoch(Tow(1), true).Epoch(Tow(2));
  s.BadCrc(support::Encode1033(Descriptor("4.85")));
  s.Epoch(Tow(5), true).Epoch(Tow(6));
  return s;
}

// Every byte offset as the cut between two intervals: a frame or an epoch that spans the
// cut counts once, in one of the two, so the two add up to the whole recording.
TEST(ReportAccumulatorInterval, TwoIntervalsAddUpToTheWholeAtEveryCut) {
  const support::ByteVec bytes = Recording().Bytes();
  ReportAccumulator whole_acc(RefTime());
  whole_acc.Input(bytes);
  const Report whole = whole_acc.Finish();
  ASSERT_EQ(whole.epochs.count, 5);
  ASSERT_EQ(whole.bad_frames, 1);

  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    ReportAccumulator acc(RefTime());
    acc.Input({bytes.data(), cut});
    const Report a = acc.TakeInterval();
    acc.Input({bytes.data() + cut, bytes.size() - cut});
    const Report b = acc.TakeInterval();
    EXPECT_EQ(a.epochs.count + b.epochs.count, whole.epochs.count);
    EXPECT_EQ(a.good_frames + b.good_frames, whole.good_frames);
    EXPECT_EQ(a.bad_frames + b.bad_frames, whole.bad_frames);
    EXPECT_EQ(a.total_bytes, static_cast<int64_t>(cut));
    EXPECT_EQ(a.total_bytes + b.total_bytes, whole.total_bytes);
    EXPECT_EQ(a.MessageCount(1077) + b.MessageCount(1077), whole.MessageCount(1077));
    EXPECT_EQ(a.stations.size() + b.stations.size(), 1u);
    EXPECT_EQ(a.station_changes + b.station_changes, 0);
    EXPECT_FALSE(a.open_at_end);
  }
}

TEST(ReportAccumulatorInterval, EachIntervalHasItsOwnEpochFigures) {
  ReportAccumulator acc(RefTime());
  Stream first;
  first.Epoch(Tow(0)).Epoch(Tow(1)).Epoch(Tow(4)).Epoch(Tow(5), false, true);
  acc.Input(first.Bytes());
  const Report a = acc.TakeInterval();
  Stream second;
  second.Epoch(Tow(6)).Epoch(Tow(7)).Epoch(Tow(7));
  acc.Input(second.Bytes());
  const Report b = acc.TakeInterval();

  ASSERT_EQ(a.epochs.gaps.size(), 1u);
  EXPECT_EQ(a.epochs.gaps[0].missing, 2);
  EXPECT_EQ(a.epochs.expected, 5);
  // The last epoch of the first interval, still open at the cut, completes only with the
  // first message of the next: it counts in the second.
  EXPECT_EQ(a.epochs.count, 3);
  EXPECT_EQ(b.epochs.count, 4);
  EXPECT_TRUE(b.epochs.gaps.empty());
  EXPECT_EQ(b.epochs.duplicates.count, 1);
  EXPECT_TRUE(b.epochs.first.Equal(At(5)));
}

// Changes of station and descriptor count against the latest one seen, whichever
// interval it came in.
TEST(ReportAccumulatorInterval, StationAndDescriptorChangesCountAcrossCuts) {
  struct Step {
    const char* what;
    Stream bytes;
    int64_t station_changes;
    int64_t descriptor_changes;
  };
  std::vector<Step> steps;
  steps.push_back({"first station and descriptor", {}, 0, 0});
  steps.back().bytes.Station(1005, 100, kX, kY, kZ).Descriptor(Descriptor("4.85"));
  steps.push_back({"the same again", {}, 0, 0});
  steps.back().bytes.Station(1005, 100, kX, kY, kZ).Descriptor(Descriptor("4.85"));
  steps.push_back({"nothing", {}, 0, 0});
  steps.push_back({"moved by 0.1 mm, new firmware", {}, 1, 1});
  steps.back().bytes.Station(1005, 100, kX + 1, kY, kZ).Descriptor(Descriptor("4.90"));
  steps.push_back({"new id, then back", {}, 2, 0});
  steps.back().bytes.Station(1005, 101, kX + 1, kY, kZ).Station(1005, 100, kX + 1, kY, kZ);

  ReportAccumulator acc(RefTime());
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    acc.Input(s.bytes.Bytes());
    const Report r = acc.TakeInterval();
    EXPECT_EQ(r.station_changes, s.station_changes);
    EXPECT_EQ(r.descriptor_changes, s.descriptor_changes);
  }
}

// Tracking figures are the interval's own; the conditions' figures count station changes
// across the cut.
TEST(IntervalAccumulator, TrackingAndConditionFiguresAreTheIntervals) {
  IntervalAccumulator acc(RefTime(), ReferenceSource::kGiven, At(0));
  Stream a;
  a.Station(1005, 100, kX, kY, kZ).Epoch(Tow(0), true).Epoch(Tow(1), true);
  acc.Input(a.Bytes(), At(2));
  const IntervalReport first = acc.Take(At(10));
  Stream b;
  b.Station(1005, 100, kX + 1, kY, kZ).Epoch(Tow(2)).Epoch(Tow(3)).Epoch(Tow(5));
  acc.Input(b.Bytes(), At(6));
  const IntervalReport second = acc.Take(At(20));

  const auto sats = [](const IntervalReport& r, uint8_t sys) {
    return r.figures.systems[sys - 1u].epochs;
  };
  EXPECT_EQ(sats(first, gnss::NaviSysGPS), 2);
  EXPECT_EQ(sats(first, gnss::NaviSysGLO), 2);
  EXPECT_EQ(sats(second, gnss::NaviSysGPS), 3);
  EXPECT_EQ(sats(second, gnss::NaviSysGLO), 0);

  const Figures f1 = FiguresOf(first.figures);
  const Figures f2 = FiguresOf(second.figures);
  EXPECT_EQ(f1.Get(Figure::kSatellites), 2);
  EXPECT_EQ(f2.Get(Figure::kSatellites), 1);
  EXPECT_EQ(f1.Get(Figure::kStationChanges), 0);
  // One entry in the interval, but a change from the interval before.
  EXPECT_EQ(f2.Get(Figure::kStationChanges), 1);
  EXPECT_EQ(f2.Get(Figure::kGaps), 1);
  const auto conds = ParseConditions("gaps>0,station-changes>0,epochs<3");
  ASSERT_FALSE(conds.err) << conds.err.Message();
  EXPECT_EQ(MetConditions(conds.value, f1).size(), 1u);  // epochs<3
  EXPECT_EQ(MetConditions(conds.value, f2).size(), 2u);
}

TEST(Latency, ArrivalMinusTheEpochInUtc) {
  struct Case {
    base::Time epoch;  // GPS time on the UTC calendar
    base::Duration after_utc;
    int leap_s;
  };
  const Case cases[] = {
      {At(10), 700 * base::kMillisecond, 18},
      {base::Time::Date(2016, 6, 1, 0, 0, 0, 0, base::Zone::kUTC), base::kSecond, 17},
      {base::Time::Date(2011, 6, 1, 0, 0, 0, 0, base::Zone::kUTC), -base::kSecond, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leap_s);
    const base::Time arrival = c.epoch.Add(-c.leap_s * base::kSecond + c.after_utc);
    EXPECT_EQ(EpochLatency(c.epoch, arrival), c.after_utc);
  }
}

TEST(IntervalAccumulator, LatencyOfTheEpochsOfEachInterval) {
  const base::Time t0 = At(0).Add(-18 * base::kSecond);  // epoch 0 in UTC
  IntervalAccumulator acc(RefTime(), ReferenceSource::kGiven, t0);
  const base::Duration arrivals[] = {300, 500, 1600};  // ms after each epoch
  for (int i = 0; i < 3; ++i) {
    Stream s;
    s.Epoch(Tow(i));
    acc.Input(s.Bytes(), t0.Add(i * base::kSecond + arrivals[i] * base::kMillisecond));
  }
  const IntervalReport r = acc.Take(t0.Add(5 * base::kSecond));
  EXPECT_EQ(r.index, 1);
  EXPECT_TRUE(r.begin.Equal(t0));
  EXPECT_EQ(r.figures.epochs.count, 3);
  EXPECT_EQ(r.latency.count, 3);
  EXPECT_EQ(r.latency.min, 300 * base::kMillisecond);
  EXPECT_EQ(r.latency.max, 1600 * base::kMillisecond);
  EXPECT_EQ(r.latency.Mean(), 800 * base::kMillisecond);
  EXPECT_TRUE(acc.HasLatency());
  EXPECT_EQ(acc.LastLatency(), 1600 * base::kMillisecond);
  EXPECT_TRUE(acc.LastEpoch().Equal(At(2)));

  const IntervalReport next = acc.Take(t0.Add(10 * base::kSecond), true);
  EXPECT_EQ(next.index, 2);
  EXPECT_TRUE(next.last);
  EXPECT_TRUE(next.begin.Equal(r.end));
  EXPECT_EQ(next.latency.count, 0);
  EXPECT_EQ(next.latency.Mean(), 0);
}

// Recordings years old give latencies whose sum would not fit a Duration.
TEST(IntervalAccumulator, MeanLatencyOfAnOldRecordingDoesNotOverflow) {
  Latency l;
  const base::Duration ten_years = 10 * 365 * 24 * base::kHour;
  for (int i = 0; i < 1000; ++i) l.Add(ten_years);
  EXPECT_EQ(l.Mean(), ten_years);
}

TEST(IntervalAccumulator, SourceEventsAndStationCarryOverOnlyWhereTheyShould) {
  IntervalAccumulator acc(RefTime(), ReferenceSource::kGiven, At(0));
  acc.Reconnected();
  acc.Reconnected();
  acc.OutageStarted();
  Stream s;
  s.Station(1005, 2024, kX, kY, kZ);
  acc.Input(s.Bytes(), At(1));
  const IntervalReport a = acc.Take(At(60));
  EXPECT_EQ(a.reconnects, 2);
  EXPECT_EQ(a.outages, 1);
  EXPECT_TRUE(a.has_station);
  EXPECT_EQ(a.station_id, 2024);

  const IntervalReport b = acc.Take(At(120));
  EXPECT_EQ(b.reconnects, 0);
  EXPECT_EQ(b.outages, 0);
  EXPECT_TRUE(b.figures.stations.empty());
  // The station is still the one last seen.
  EXPECT_TRUE(b.has_station);
  EXPECT_EQ(b.station_id, 2024);
}

TEST(WatchTotals, SumsTheIntervalsAndKeepsTheLatestValues) {
  IntervalAccumulator acc(RefTime(), ReferenceSource::kGiven, At(0));
  WatchTotals t;
  Stream a;
  a.Epoch(Tow(0)).Epoch(Tow(1)).Epoch(Tow(3)).Epoch(Tow(4));
  a.BadCrc(support::Encode1033(Descriptor("4.85")));
  acc.Input(a.Bytes(), At(30));
  acc.Reconnected();
  t.Add(acc.Take(At(60)));
  Stream b;
  b.Epoch(Tow(5)).Epoch(Tow(6));
  acc.Input(b.Bytes(), At(70));
  acc.OutageStarted();
  t.Add(acc.Take(At(120)));
  const IntervalReport empty = acc.Take(At(180));
  t.Add(empty);

  EXPECT_EQ(t.intervals, 3);
  EXPECT_EQ(t.epochs, 6);
  EXPECT_EQ(t.gaps, 1);
  EXPECT_EQ(t.missing_epochs, 1);
  EXPECT_EQ(t.bytes, static_cast<int64_t>(a.Bytes().size() + b.Bytes().size()));
  EXPECT_EQ(t.messages, 6);
  EXPECT_EQ(t.crc_failures, 1);
  EXPECT_EQ(t.reconnects, 1);
  EXPECT_EQ(t.outages, 1);
  // The interval without epochs leaves the latest epoch and completeness as they were.
  EXPECT_TRUE(t.last_epoch.Equal(At(6)));
  EXPECT_TRUE(t.last_epoch_utc.Equal(At(6).Add(-18 * base::kSecond)));
  EXPECT_TRUE(t.has_completeness);
  EXPECT_DOUBLE_EQ(t.last_completeness_pct, 100);
}

}  // namespace
}  // namespace qc
