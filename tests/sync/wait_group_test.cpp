#include "sync/wait_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/error.h"

namespace syncx {
namespace {

TEST(WaitGroupTest, WaitReturnsOnceEveryThreadIsDone) {
  constexpr int kThreads = 4;
  WaitGroup wg;
  std::atomic<int> finished{0};
  wg.Add(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      finished.fetch_add(1);
      wg.Done();
    });
  }
  wg.Wait();
  EXPECT_EQ(finished.load(), kThreads);
  EXPECT_EQ(wg.Count(), 0);
  for (auto& t : threads) t.join();
}

TEST(WaitGroupTest, WaitForReportsWhetherTheCountReachedZero) {
  WaitGroup wg;
  EXPECT_TRUE(wg.WaitFor(std::chrono::milliseconds(0))) << "nothing to wait for";
  wg.Add(1);
  EXPECT_FALSE(wg.WaitFor(std::chrono::milliseconds(0)));
  wg.Done();
  EXPECT_TRUE(wg.WaitFor(std::chrono::milliseconds(0)));
}

TEST(WaitGroupTest, GoingBelowZeroIsAFatalError) {
  WaitGroup wg;
  EXPECT_THROW(wg.Done(), base::FatalError);
  EXPECT_EQ(wg.Count(), 0) << "the failed step changes nothing";
  wg.Add(2);
  EXPECT_THROW(wg.Add(-3), base::FatalError);
  EXPECT_EQ(wg.Count(), 2);
}

}  // namespace
}  // namespace syncx
