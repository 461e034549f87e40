#include "qc/epoch_series.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace qc {
namespace {

// Slots as disjoint ranges, so a run of thousands of epochs is one entry.
class SlotSet {
 public:
  // Adds the slots lo..hi; returns how many of them were already there.
  int64_t Add(int64_t lo, int64_t hi) {
    auto it = ranges_.upper_bound(lo);
    if (it != ranges_.begin() && std::prev(it)->second >= lo - 1) --it;
    int64_t covered = 0;
    int64_t new_lo = lo, new_hi = hi;
    while (it != ranges_.end() && it->first <= hi + 1) {
      covered += std::max<int64_t>(0, std::min(it->second, hi) - std::max(it->first, lo) + 1);
      new_lo = std::min(new_lo, it->first);
      new_hi = std::max(new_hi, it->second);
      it = ranges_.erase(it);
    }
    ranges_.emplace(new_lo, new_hi);
    size_ += hi - lo + 1 - covered;
    return covered;
  }
  // Up to `limit` of the slots lo..hi that are already there, in order.
  std::vector<int64_t> Covered(int64_t lo, int64_t hi, size_t limit) const {
    std::vector<int64_t> out;
    auto it = ranges_.upper_bound(lo);
    if (it != ranges_.begin()) --it;
    for (; it != ranges_.end() && it->first <= hi && out.size() < limit; ++it) {
      for (int64_t s = std::max(it->first, lo); s <= std::min(it->second, hi) && out.size() < limit;
           ++s) {
        out.push_back(s);
      }
    }
    return out;
  }
  int64_t Size() const { return size_; }
  int64_t Span() const {
    return ranges_.empty() ? 0 : ranges_.rbegin()->second - ranges_.begin()->first + 1;
  }

 private:
  std::map<int64_t, int64_t> ranges_;  // first slot -> last slot
  int64_t size_ = 0;
};

// d / iv to the nearest whole number, halves away from zero.
int64_t RoundDiv(base::Duration d, base::Duration iv) {
  return d >= 0 ? (d + iv / 2) / iv : -((-d + iv / 2) / iv);
}

// Lays the epochs out on the grid, step by step.
class GridWalk {
 public:
  explicit GridWalk(EpochSeries& s) : s_(s), iv_(s.interval), anchor_(s.first), prev_(s.first) {
    slots_.Add(0, 0);
  }

  void Step(base::Duration step) {
    const base::Time t = prev_.Add(step);
    classify(step, t);
    place(t);
    prev_ = t;
  }

  // `count` steps of exactly the interval from an epoch on the grid: one range of slots.
  bool StepRun(base::Duration step, int64_t count) {
    if (iv_ == 0 || step != iv_ || !prev_on_grid_) return false;
    const int64_t lo = prev_slot_ + 1, hi = prev_slot_ + count;
    std::vector<EpochStep>& first = s_.duplicates.first;
    if (first.size() < kFirstOccurrences) {
      for (const int64_t slot : slots_.Covered(lo, hi, kFirstOccurrences - first.size())) {
        const base::Time to = prev_.Add((slot - prev_slot_) * iv_);
        first.push_back({to.Add(-iv_), to});
      }
    }
    s_.duplicates.count += slots_.Add(lo, hi);
    prev_ = prev_.Add(count * iv_);
    anchor_ = prev_;
    prev_slot_ = anchor_slot_ = hi;
    return true;
  }

  void Finish() {
    s_.received = slots_.Size();
    // Without an interval each distinct time is its own slot.
    s_.expected = iv_ > 0 ? slots_.Span() : s_.received;
    s_.missing = s_.expected - s_.received;
    s_.completeness_pct = s_.received == s_.expected ? 100.0
                                                     : 100.0 * static_cast<double>(s_.received) /
                                                           static_cast<double>(s_.expected);
  }

 private:
  void classify(base::Duration step, base::Time t) {
    if (step < 0) {
      s_.backward.Add(prev_, t);
      return;
    }
    if (step == 0 || step == iv_) return;
    const int64_t n = RoundDiv(step, iv_);
    if (n >= 2) {
      s_.gaps.push_back({prev_, t, n - 1});
    } else {
      s_.irregular.push_back({prev_, t, step});
    }
  }

  void place(base::Time t) {
    int64_t slot = 0;
    if (iv_ == 0) {
      slot = t.Sub(s_.first);  // nanoseconds: every distinct time apart
    } else {
      const base::Duration d = t.Sub(anchor_);
      const int64_t n = RoundDiv(d, iv_);
      const base::Duration off = d - n * iv_;
      if ((off < 0 ? -off : off) * 10 > iv_) {
        ++s_.off_grid;
        prev_on_grid_ = false;
        return;
      }
      slot = anchor_slot_ + n;
      anchor_ = t;
      anchor_slot_ = slot;
    }
    if (slots_.Add(slot, slot) > 0) s_.duplicates.Add(prev_, t);
    prev_on_grid_ = true;
    prev_slot_ = slot;
  }

  EpochSeries& s_;
  const base::Duration iv_;
  SlotSet slots_;
  base::Time anchor_;  // the latest epoch on the grid, in slot anchor_slot_
  int64_t anchor_slot_ = 0;
  base::Time prev_;
  bool prev_on_grid_ = true;
  int64_t prev_slot_ = 0;
};

}  // namespace

void EpochTimeline::Add(base::Time t) {
  if (s_.count == 0) {
    s_.first = s_.earliest = s_.latest = t;
  } else {
    const base::Duration step = t.Sub(s_.last);
    if (!runs_.empty() && runs_.back().step == step) {
      ++runs_.back().count;
    } else {
      runs_.push_back({s_.last, step, 1});
    }
    if (t.Before(s_.earliest)) s_.earliest = t;
    if (t.After(s_.latest)) s_.latest = t;
  }
  ++s_.count;
  s_.last = t;
}

EpochSeries EpochTimeline::Finish() const {
  EpochSeries s = s_;
  if (s.count == 0) return s;

  std::map<base::Duration, int64_t> steps;
  for (const StepRun& run : runs_) {
    if (run.step > 0) steps[run.step] += run.count;
  }
  int64_t best = 0;
  for (const auto& [step, count] : steps) {
    if (count > best) {
      best = count;
      s.interval = step;
    }
  }

  GridWalk walk(s);
  for (const StepRun& run : runs_) {
    if (walk.StepRun(run.step, run.count)) continue;
    for (int64_t k = 0; k < run.count; ++k) walk.Step(run.step);
  }
  walk.Finish();
  return s;
}

}  // namespace qc
