#include "base/timer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace base {
namespace {

TEST(TimerTest, AFreshTimerIsEmptyAtGenerationZero) {
  const Timer t;
  EXPECT_EQ(t.object_dna, 0u);
  EXPECT_EQ(t.intervaltype, 0);
  EXPECT_EQ(t.intervalDNA.load(), 0);
  EXPECT_EQ(t.interval, 0);
  EXPECT_EQ(t.SkipFirstTime, 0);
  EXPECT_TRUE(t.Name.empty());
  EXPECT_TRUE(t.Tag.IsEmpty());
  EXPECT_FALSE(t.OnTimer);
  EXPECT_TRUE(t.TrigID.IsEmpty());
  EXPECT_TRUE(t.LastExecT.IsZero());
}

TEST(TimerTest, EveryCloseStartsANewGenerationAndTouchesNothingElse) {
  Timer t;
  t.interval = 5 * kSecond;
  t.Name = "flush";
  t.Close();
  EXPECT_EQ(t.intervalDNA.load(), 1);
  t.Close();
  EXPECT_EQ(t.intervalDNA.load(), 2);
  EXPECT_EQ(t.interval, 5 * kSecond);
  EXPECT_EQ(t.Name, "flush");
}

TEST(TimerTest, ClosesFromManyThreadsAreAllCounted) {
  Timer t;
  constexpr int kThreads = 4;
  constexpr int kEach = 10'000;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&t] {
      for (int k = 0; k < kEach; ++k) t.Close();
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(t.intervalDNA.load(), kThreads * kEach);
}

}  // namespace
}  // namespace base
