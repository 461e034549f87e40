// The epoch times of a recording against the grid of its interval: completeness,
// duplicated epochs, steps back in time, gaps and irregular steps. Epoch times are kept
// as runs of equal steps, so a recording that runs evenly takes constant memory; the
// grid is laid out once, at the end, when the interval is known.
//
//   qc::EpochTimeline timeline;
//   timeline.Add(t);  // every epoch, in arrival order
//   qc::EpochSeries s = timeline.Finish();
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/time.h"

namespace qc {

// How many occurrences of a finding are kept with their times; all are counted.
inline constexpr size_t kFirstOccurrences = 10;

// Two consecutive epochs, in arrival order.
struct EpochStep {
  base::Time from;
  base::Time to;
};

struct Occurrences {
  int64_t count = 0;
  std::vector<EpochStep> first;  // the first kFirstOccurrences of them

  void Add(base::Time from, base::Time to) {
    ++count;
    if (first.size() < kFirstOccurrences) first.push_back({from, to});
  }
};

// A forward step of about missing + 1 intervals.
struct Gap {
  base::Time start;  // the epoch before the gap
  base::Time end;    // the epoch after it
  int64_t missing = 0;
};

// A forward step shorter than a gap that is not exactly the interval.
struct IrregularStep {
  base::Time from;
  base::Time to;
  base::Duration step = 0;
};

struct EpochSeries {
  int64_t count = 0;            // epochs, as they arrived
  base::Time first, last;       // in arrival order
  base::Time earliest, latest;  // in time
  base::Duration interval = 0;  // the most common forward step, the shorter on a tie; 0: none

  // The grid: one slot per interval from the earliest to the latest epoch on it. An epoch
  // is on the grid within a tenth of an interval of a whole number of intervals from the
  // epoch before it that was, so a receiver clock that creeps stays on it.
  int64_t expected = 0;         // slots
  int64_t received = 0;         // slots holding an epoch, never more than expected
  int64_t missing = 0;          // expected - received
  double completeness_pct = 0;  // 100 received / expected: 100 only with nothing missing
  int64_t off_grid = 0;         // epochs not on the grid (not received)
  Occurrences duplicates;       // epochs in a slot that already held one
  Occurrences backward;         // steps back in time
  std::vector<Gap> gaps;        // forward steps of two intervals or more
  std::vector<IrregularStep> irregular;
};

// Not thread-safe.
class EpochTimeline {
 public:
  void Add(base::Time t);
  EpochSeries Finish() const;

 private:
  // `count` steps of `step`, the first from the epoch at `from`.
  struct StepRun {
    base::Time from;
    base::Duration step = 0;
    int64_t count = 0;
  };

  EpochSeries s_;
  std::vector<StepRun> runs_;
};

}  // namespace qc
