#include "source/backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace source {
namespace {

std::vector<int64_t> DelaysInSeconds(Backoff& b, int n) {
  std::vector<int64_t> out;
  for (int i = 0; i < n; ++i) out.push_back(b.NextDelay() / base::kSecond);
  return out;
}

TEST(BackoffTest, DoublesFromOneSecondUpToAMinute) {
  Backoff b;
  EXPECT_EQ(DelaysInSeconds(b, 9), (std::vector<int64_t>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
}

TEST(BackoffTest, StartsOverOnlyAfterAMinuteOfData) {
  Backoff b;
  (void)DelaysInSeconds(b, 4);  // next would be 16 s
  b.Connected(0);
  b.GoodData(59 * base::kSecond);
  EXPECT_EQ(b.NextDelay(), 16 * base::kSecond) << "59 s of data is not enough";

  b.Connected(100 * base::kSecond);
  b.GoodData(160 * base::kSecond);
  EXPECT_EQ(b.NextDelay(), base::kSecond);
  EXPECT_EQ(b.NextDelay(), 2 * base::kSecond);

  // Data without a connection that is up does not count.
  b.GoodData(1000 * base::kSecond);
  EXPECT_EQ(b.NextDelay(), 4 * base::kSecond);
}

}  // namespace
}  // namespace source
