#include "qc/epoch_series.h"

#include <gtest/gtest.h>

#include <vector>

#include "inspect/fixture.h"
#include "report/text.h"

namespace qc {
namespace {

using ::inspect::At;

std::vector<double> Copies(int n, int len) {
  std::vector<double> t;
  for (int c = 0; c < n; ++c) {
    for (int i = 0; i < len; ++i) t.push_back(i);
  }
  return t;
}

TEST(EpochTimelineTest, CountsEachSlotOfTheGridOnce) {
  struct Case {
    const char* name;
    std::vector<double> times_s;
    double interval_s;
    int64_t expected;
    int64_t received;
    int64_t duplicates;
    int64_t backward;
    size_t gaps;
    size_t irregular;
    int64_t off_grid;
  };
  const Case cases[] = {
      {"no epochs", {}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"one epoch", {0}, 0, 1, 1, 0, 0, 0, 0, 0},
      {"15 s", {0, 15, 30, 45}, 15, 4, 4, 0, 0, 0, 0, 0},
      {"a tie takes the shorter step", {0, 1, 2, 4, 6}, 1, 7, 5, 0, 0, 2, 0, 0},
      {"a creeping clock stays on the grid", {0, 1, 2.001, 3.001}, 1, 4, 4, 0, 0, 0, 1, 0},
      {"2 Hz", {0, 0.5, 1, 1.5, 3}, 0.5, 7, 5, 0, 0, 1, 0, 0},
      {"a repeated time", {0, 1, 1, 2}, 1, 3, 3, 1, 0, 0, 0, 0},
      {"a step back onto a seen time", {0, 1, 2, 1}, 1, 3, 3, 1, 1, 0, 0, 0},
      {"a step back into a gap fills it", {0, 1, 2, 5, 6, 3, 4}, 1, 7, 7, 0, 1, 1, 0, 0},
      {"a step back before the first epoch", {5, 6, 7, 3, 4}, 1, 5, 5, 0, 1, 0, 0, 0},
      {"half-way between slots", {0, 1, 2, 2.5, 3, 4, 5}, 1, 6, 6, 0, 0, 0, 2, 1},
      {"a file three times over", Copies(3, 10), 1, 10, 10, 20, 2, 0, 0, 0},
      {"only steps back", {5, 3, 1}, 0, 3, 3, 0, 2, 0, 0, 0},
      {"one time only", {0, 0, 0}, 0, 1, 1, 2, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpochTimeline tl;
    for (const double t : c.times_s) tl.Add(At(t));
    const EpochSeries s = tl.Finish();
    EXPECT_EQ(s.count, static_cast<int64_t>(c.times_s.size()));
    EXPECT_EQ(s.interval, static_cast<base::Duration>(c.interval_s * 1e9));
    EXPECT_EQ(s.expected, c.expected);
    EXPECT_EQ(s.received, c.received);
    EXPECT_EQ(s.missing, c.expected - c.received);
    EXPECT_EQ(s.duplicates.count, c.duplicates);
    EXPECT_EQ(s.backward.count, c.backward);
    EXPECT_EQ(s.gaps.size(), c.gaps);
    EXPECT_EQ(s.irregular.size(), c.irregular);
    EXPECT_EQ(s.off_grid, c.off_grid);
    // Every epoch is received, a duplicate or off the grid.
    EXPECT_EQ(s.received + s.duplicates.count + s.off_grid, s.count);
    if (c.expected > 0) {
      EXPECT_EQ(s.completeness_pct == 100, c.received == c.expected);
      EXPECT_DOUBLE_EQ(s.completeness_pct,
                       100.0 * static_cast<double>(c.received) / static_cast<double>(c.expected));
    }
  }
}

TEST(EpochTimelineTest, KeepsTheFirstOccurrencesAndCountsAll) {
  EpochTimeline tl;
  for (const double t : Copies(3, 20)) tl.Add(At(t));
  const EpochSeries s = tl.Finish();
  EXPECT_EQ(s.earliest, At(0));
  EXPECT_EQ(s.latest, At(19));
  EXPECT_EQ(s.first, At(0));
  EXPECT_EQ(s.last, At(19));
  ASSERT_EQ(s.backward.count, 2);
  ASSERT_EQ(s.backward.first.size(), 2u);
  EXPECT_EQ(s.backward.first[0].from, At(19));
  EXPECT_EQ(s.backward.first[0].to, At(0));
  EXPECT_EQ(s.duplicates.count, 40);
  ASSERT_EQ(s.duplicates.first.size(), kFirstOccurrences);
  EXPECT_EQ(s.duplicates.first[0].from, At(19));
  EXPECT_EQ(s.duplicates.first[0].to, At(0));
  EXPECT_EQ(s.duplicates.first[1].from, At(0));
  EXPECT_EQ(s.duplicates.first[1].to, At(1));
  EXPECT_EQ(s.duplicates.first[9].to, At(9));
}

TEST(EpochTimelineTest, GapsAreForwardStepsWithTheirMissingEpochs) {
  EpochTimeline tl;
  for (const double t : {0.0, 1.0, 2.0, 6.0, 7.0, 3.0, 8.0, 10.0}) tl.Add(At(t));
  const EpochSeries s = tl.Finish();
  ASSERT_EQ(s.gaps.size(), 3u);
  EXPECT_EQ(s.gaps[0].start, At(2));
  EXPECT_EQ(s.gaps[0].end, At(6));
  EXPECT_EQ(s.gaps[0].missing, 3);
  // 3 -> 8 is forward too: four epochs would have been between them.
  EXPECT_EQ(s.gaps[1].start, At(3));
  EXPECT_EQ(s.gaps[1].missing, 4);
  EXPECT_EQ(s.gaps[2].missing, 1);
  EXPECT_EQ(s.backward.count, 1);
  EXPECT_EQ(s.expected, 11);
  EXPECT_EQ(s.received, 8);
}

TEST(PercentTextTest, NeverShowsAShortFigureAsComplete) {
  EXPECT_EQ(report::PercentText(100), "100.00");
  EXPECT_EQ(report::PercentText(100.0 * 99999 / 100000), "99.99");
  EXPECT_EQ(report::PercentText(100.0 * 10 / 14), "71.43");
  EXPECT_EQ(report::PercentText(0), "0.00");
}

}  // namespace
}  // namespace qc
