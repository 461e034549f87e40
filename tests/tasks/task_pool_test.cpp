#include "tasks/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/value.h"
#include "support/output_capture.h"
#include "tasks/test_support.h"
#include "tasks/thread_faults.h"

namespace tasks {

class TaskPoolTestPeer {
 public:
  static int64_t CloseCount(const TaskPool& p) { return p.closeW_.Count(); }
};

namespace {

using test::Gate;
using test::WaitUntil;

// A task that says it started, then waits for the gate.
RunableProc Blocking(std::atomic<int>* started, Gate* release) {
  return [started, release](TaskWorker&, const std::vector<base::Value>&) {
    started->fetch_add(1);
    release->Wait();
  };
}

void Nop(TaskWorker&, const std::vector<base::Value>&) {}

TEST(TaskPoolTest, NewTaskPoolFallsBackToACapacityOf1024) {
  struct Case {
    int64_t asked;
    size_t want;
  };
  for (const Case& c : {Case{0, 1024}, Case{-5, 1024}, Case{7, 7}}) {
    SCOPED_TRACE(c.asked);
    auto pool = NewTaskPool(c.asked);
    EXPECT_EQ(pool->maxCache(), c.want);
    EXPECT_EQ(pool->WorkMin.load(), 8);
    EXPECT_EQ(pool->WorkMax.load(), 1024);
    EXPECT_EQ(pool->workN(), 0) << "no worker before RunMinWorkers";
  }
}

TEST(TaskPoolTest, RunsTasksWithTheirArgumentsAndWorker) {
  for (int debug : {0, 1}) {
    SCOPED_TRACE(debug);
    test::ScopedDebugMode mode(debug);
    auto pool = NewTaskPool(16);
    pool->WorkMin.store(0);
    pool->RunMinWorkers();
    Gate done;
    std::vector<base::Value> seen_args;
    TaskWorker seen;
    ASSERT_TRUE(pool->PostTask(
        [&](TaskWorker& w, const std::vector<base::Value>& args) {
          seen = w;
          seen_args = args;
          done.Open();
        },
        {1, "two"}));
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(seen_args, (std::vector<base::Value>{1, "two"}));
    EXPECT_EQ(seen.Owner, pool.get());
    if (debug == 1) {
      EXPECT_GT(seen.ThreadId, 0u);
    } else {
      EXPECT_EQ(seen.ThreadId, 0u);
    }
    pool->Close();
  }
}

TEST(TaskPoolTest, RunMinWorkersStartsOneSurplusWorkerThatIdlenessRetires) {
  auto pool = NewTaskPool(0);
  pool->RunMinWorkers();
  EXPECT_EQ(pool->workN(), 9) << "from 0 up to and including WorkMin 8";
  // A short interval from now on; the worker that runs this task waits with it.
  pool->ConfigCheckInterval(std::chrono::milliseconds(10));
  ASSERT_TRUE(pool->PostTask(Nop));
  ASSERT_TRUE(WaitUntil([&] { return pool->workN() == 8; }));
  // One marker for the one surplus worker: a second tick while it was still queued must
  // not have retired a second worker.
  EXPECT_EQ(pool->TaskPush(), 2);
  EXPECT_EQ(TaskPoolTestPeer::CloseCount(*pool), 8);
  pool->Close();
}

TEST(TaskPoolTest, GrowsByOneWorkerOnlyOnceTwentyItemsWait) {
  auto pool = NewTaskPool(64);
  pool->WorkMin.store(1);
  pool->RunMinWorkers();
  ASSERT_EQ(pool->workN(), 2);
  std::atomic<int> started{0};
  Gate release;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(pool->PostTask(Blocking(&started, &release)));
  ASSERT_TRUE(WaitUntil([&] { return started.load() == 2; }));

  for (int i = 0; i < 20; ++i) ASSERT_TRUE(pool->PostTask(Nop));
  EXPECT_EQ(pool->Waiting(), 20u);
  EXPECT_EQ(pool->workN(), 2) << "the 20th post found only 19 waiting";
  ASSERT_TRUE(pool->PostTask(Nop));
  EXPECT_EQ(pool->workN(), 3) << "the 21st post found 20 waiting";
  EXPECT_EQ(pool->BusyCnt(), 2);

  release.Open();
  ASSERT_TRUE(WaitUntil([&] { return pool->TaskPop() == 23; }));
  pool->Close();
}

TEST(TaskPoolTest, NoWorkerIsAddedPastWorkMax) {
  auto pool = NewTaskPool(64);
  pool->WorkMin.store(1);
  pool->WorkMax.store(2);
  pool->RunMinWorkers();
  pool->RunMinWorkers();
  ASSERT_EQ(pool->workN(), 2);
  std::atomic<int> started{0};
  Gate release;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(pool->PostTask(Blocking(&started, &release)));
  ASSERT_TRUE(WaitUntil([&] { return started.load() == 2; }));
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(pool->PostTask(Nop));
  EXPECT_EQ(pool->workN(), 2);
  EXPECT_EQ(TaskPoolTestPeer::CloseCount(*pool), 2) << "a refused worker leaves closeW alone";
  release.Open();
  pool->Close();
}

TEST(TaskPoolTest, CloseStopsEveryWorkerAndLaterPostsAreRefused) {
  auto pool = NewTaskPool(8);
  pool->WorkMin.store(2);
  pool->RunMinWorkers();
  ASSERT_EQ(pool->workN(), 3);
  pool->Close();
  EXPECT_EQ(pool->workN(), 0);
  EXPECT_EQ(TaskPoolTestPeer::CloseCount(*pool), 0);
  EXPECT_EQ(pool->TaskPush(), 3) << "one stop marker per worker";
  EXPECT_EQ(pool->TaskPop(), 3);
  EXPECT_TRUE(pool->Terminated());
  EXPECT_FALSE(pool->PostTask(Nop));
  EXPECT_EQ(pool->TaskPush(), 3);
  pool->RunMinWorkers();
  EXPECT_EQ(pool->workN(), 0) << "nothing starts after Close";
}

TEST(TaskPoolTest, ARefusedWorkerStartIsUndoneAndCloseReturns) {
  auto pool = NewTaskPool(64);
  pool->WorkMin.store(3);
  pool->ConfigThreadStart(test::RefusingStarter([](int n) { return n == 2; }));
  testing::internal::CaptureStderr();
  pool->RunMinWorkers();  // the first worker starts, the second is refused
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(pool->workN(), 1);
  EXPECT_EQ(TaskPoolTestPeer::CloseCount(*pool), 1);
  EXPECT_EQ(pool->thread_start_failures(), 1);
  EXPECT_NE(err.find("TaskPool: cannot start a thread"), std::string::npos) << err;
  std::atomic<int> ran{0};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(
        pool->PostTask([&ran](TaskWorker&, const std::vector<base::Value>&) { ran.fetch_add(1); }));
  }
  EXPECT_TRUE(WaitUntil([&] { return ran.load() == 5; }));
  pool->Close();
  EXPECT_EQ(pool->workN(), 0);
}

TEST(TaskPoolTest, CloseDropsTasksNoWorkerTookWhenNoneCouldStart) {
  auto pool = NewTaskPool(64);
  pool->ConfigThreadStart(test::RefusingStarter([](int) { return true; }));
  testing::internal::CaptureStderr();
  pool->RunMinWorkers();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(pool->workN(), 0);
  // What a task holds is given back when the task is dropped.
  auto held = std::make_shared<int>(0);
  ASSERT_TRUE(pool->PostTask([held](TaskWorker&, const std::vector<base::Value>&) {}));
  EXPECT_EQ(held.use_count(), 2);
  pool->Close();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(pool->Waiting(), 0u);
  EXPECT_EQ(pool->TaskPop(), pool->TaskPush());
}

TEST(TaskPoolTest, ATaskTakenOffAfterCloseIsDropped) {
  auto pool = NewTaskPool(8);
  pool->WorkMin.store(0);
  pool->RunMinWorkers();
  ASSERT_EQ(pool->workN(), 1);
  std::atomic<int> started{0};
  Gate release;
  ASSERT_TRUE(pool->PostTask(Blocking(&started, &release)));
  ASSERT_TRUE(WaitUntil([&] { return started.load() == 1; }));
  std::atomic<bool> late_ran{false};
  ASSERT_TRUE(
      pool->PostTask([&](TaskWorker&, const std::vector<base::Value>&) { late_ran = true; }));

  std::thread closer([&] { pool->Close(); });
  ASSERT_TRUE(WaitUntil([&] { return pool->Terminated(); }));
  release.Open();
  closer.join();
  EXPECT_FALSE(late_ran.load());
  EXPECT_EQ(pool->TaskPop(), 3) << "the blocking task, the dropped one and the marker";
}

class TaskPoolCrashTest : public test::InTempDir {};

TEST_F(TaskPoolCrashTest, AFatalErrorInATaskEndsOnlyItsWorker) {
  auto pool = NewTaskPool(8);
  pool->WorkMin.store(0);
  pool->RunMinWorkers();
  {
    const support::OutputCapture out(support::OutputCapture::kStdout);
    ASSERT_TRUE(pool->PostTask([](TaskWorker&, const std::vector<base::Value>&) {
      throw std::runtime_error("task failed");
    }));
    ASSERT_TRUE(WaitUntil([&] { return pool->workN() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return DumpText().find("task failed") != std::string::npos; }));
  }

  pool->RunMinWorkers();
  Gate ran;
  ASSERT_TRUE(pool->PostTask([&](TaskWorker&, const std::vector<base::Value>&) { ran.Open(); }));
  EXPECT_TRUE(ran.Wait()) << "the pool goes on with a new worker";
  pool->Close();
}

}  // namespace
}  // namespace tasks
