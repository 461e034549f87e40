/*
 * Tests an executor that runs posted callbacks by group: one group's tasks run in order and one at
 * a time, while different groups may run together. Most tests build an executor, often once for
 * each entry of kAllWorkTypes, post lambdas that record what happened, wait on a Gate or
 * WaitUntil, and then read counters. MultiGroupTaskTestPeer reaches internal steps such as
 * clean-up, retirement and release, so that a test can run them at a chosen moment. Tasks capture
 * the test's locals by reference, so the executor has to be stopped, or the tasks known to be
 * done, before those locals go.
 */
#include "tasks/multi_group_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/value.h"
#include "support/output_capture.h"
#include "tasks/patrol_task.h"
#include "tasks/test_support.h"
#include "tasks/thread_faults.h"

namespace tasks {

// Forwards to the executor's internals and adds no locking or checks of its own, so a test that
// calls in while workers are running gets the same concurrency that the executor's own threads
// would meet.
class MultiGroupTaskTestPeer {
 public:
  using Channel = multi_group_task_channel;
  // Gives nullptr when the map has no channel for the group. Tests that dereference the result at
  // once rely on having posted to that group before, with no clean-up in between.
  static Channel* Find(MultiGroupTask& ex, const base::Value& group) {
    auto ref = ex.channelMap_.Load(group);
    return ref ? ref->ch : nullptr;
  }
  // Takes the group's channel out of the map, as the clean-up does before doFatalCb.
  static Channel* Unmap(MultiGroupTask& ex, const base::Value& group) {
    auto ref = ex.channelMap_.Load(group);
    // A missing group and a refused removal both end in nullptr. On success new posts no longer
    // find this channel, yet its queued tasks are still in it, so the caller has to empty it with
    // DoFatalCb where needed and then hand it back with Release.
    if (!ref || !ex.removeChannel(group, *ref)) return nullptr;
    return ref->ch;
  }
  static void Release(MultiGroupTask& ex, Channel& ch) { ex.releaseChannel(ch); }
  static void Cleanup(MultiGroupTask& ex, double timeout) { ex.cleanup(timeout); }
  static void DoIdle(MultiGroupTask& ex) { ex.doIdle(); }
  static void DoFatalCb(MultiGroupTask& ex, Channel& ch, const base::Error& err) {
    ex.doFatalCb(ch, err);
  }
  static bool CheckGrowWork(MultiGroupTask& ex) { return ex.checkGrowWork(); }
  static bool TryRetire(MultiGroupTask& ex) { return ex.tryRetireWorker(); }
  static void SetWorkerNum(MultiGroupTask& ex, int32_t n) { ex.worker_num_.store(n); }
  static void RecheckAfterRelease(MultiGroupTask& ex, Channel& ch) { ex.recheckAfterRelease(ch); }
  static size_t FreeChannels(const MultiGroupTask& ex) { return ex.channelPool_.FreeCount(); }
  static int32_t Sleepers(const MultiGroupTask& ex) { return ex.sleepers_.load(); }
};

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using Peer = MultiGroupTaskTestPeer;
using test::Gate;
using test::WaitUntil;

struct WorkTypeCase {
  const char* name;
  uint8_t type;
};
// Tests that must hold in each mode loop over this table and put the name into SCOPED_TRACE, so a
// failure says which mode it came from.
constexpr WorkTypeCase kAllWorkTypes[] = {
    {"worker mode", kWorkTypeWorker},
    {"scan mode", kWorkTypeScan},
    {"pool mode", kWorkTypePool},
};

// Returns the executor configured but not started, so a test can still change thresholds, timeouts
// or the thread starter before Start. The two limits are passed on unchecked: one test gives a
// minimum above the maximum on purpose.
std::shared_ptr<MultiGroupTask> NewExecutor(uint8_t type, int32_t min_work, int32_t max_work) {
  auto ex = NewMultiGroupTask();
  ex->workType.store(type);
  ex->ConfigMinWork(min_work);
  ex->ConfigMaxWork(max_work);
  return ex;
}

// Stops the executor however the test ends, so no thread outlives the test's locals.
class StopOnExit {
 public:
  explicit StopOnExit(std::shared_ptr<MultiGroupTask> ex) : ex_(std::move(ex)) {}
  // Some tests stop the executor themselves to read its final counters, so this call also has to
  // work on one that is already stopped. The guard's own shared_ptr keeps the executor alive until
  // then.
  ~StopOnExit() { ex_->Stop(); }
  StopOnExit(const StopOnExit&) = delete;
  StopOnExit& operator=(const StopOnExit&) = delete;

 private:
  std::shared_ptr<MultiGroupTask> ex_;
};

// Runs a function when the scope ends, however it ends.
class OnScopeExit {
 public:
  explicit OnScopeExit(std::function<void()> f) : f_(std::move(f)) {}
  // The function must not throw: destructors are noexcept by default, so an exception leaving f_
  // would end the process.
  ~OnScopeExit() { f_(); }
  OnScopeExit(const OnScopeExit&) = delete;
  OnScopeExit& operator=(const OnScopeExit&) = delete;

 private:
  std::function<void()> f_;
};

// Stop on a thread of its own: false when it has not returned within the safety timeout
// (the thread is left behind, so a hang fails the test instead of the run).
bool StopReturns(const std::shared_ptr<MultiGroupTask>& ex) {
  // The gate is shared, and the thread copies both pointers, because on a timeout this function
  // returns while the thread may still be inside Stop. A gate on this stack would then be gone
  // when Open is called.
  auto done = std::make_shared<Gate>();
  std::thread([ex, done] {
    ex->Stop();
    done->Open();
  }).detach();
  return done->Wait();
}

// Every command posted to the process-wide patrol thread so far has been executed.
void WaitForPatrol() {
  // Acts as a marker in the patrol thread's queue: once its callback has run, what was posted
  // earlier has run too. The ASSERT leaves only this helper, so after a failed wait the calling
  // test still goes on to its next line.
  Gate passed;
  DefaultPatrolTask().AddTaskOnceA1([&passed](const base::Value&) { passed.Open(); },
                                    base::Value());
  ASSERT_TRUE(passed.Wait());
}

// What the tasks of one group did: who ran them in which order, and whether two overlapped.
struct GroupTrail {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::mutex mu;
  std::vector<std::pair<int, int>> seen;  // (poster, sequence); guarded by mu

  void Enter() {
    // fetch_add returns the value from before the addition. The first task in gets 0; a second one
    // entering before the first has left gets 1 and is counted as an overlap.
    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
  }
  void Leave(int poster, int seq) {
    {
      std::lock_guard<std::mutex> lock(mu);
      seen.emplace_back(poster, seq);
    }
    // Comes after the record is appended, so the time spent waiting for the lock and appending
    // still counts as being inside, and a task of the same group starting in that time is noticed.
    inside.fetch_sub(1);
  }
  // True when each poster's tasks ran exactly once each, in posting order.
  bool InPostingOrder(int posters, int per_poster) {
    std::lock_guard<std::mutex> lock(mu);
    // next[p] is the sequence number expected from poster p. With two posters and two tasks each,
    // (0,0) (1,0) (0,1) (1,1) leaves next at {2,2} and passes, since posters may interleave. A
    // repeated (0,0) fails because next[0] is already 1, and a skipped task fails at its
    // successor.
    std::vector<int> next(static_cast<size_t>(posters), 0);
    for (const auto& [p, i] : seen) {
      if (i != next[static_cast<size_t>(p)]) return false;
      ++next[static_cast<size_t>(p)];
    }
    // Catches tasks missing from the end of a poster's sequence, which the first loop cannot see
    // because no later number follows them.
    for (int n : next) {
      if (n != per_poster) return false;
    }
    return true;
  }
};

TEST(MultiGroupTaskTest, ADefaultExecutorStartsTenWorkersAndStopsThemAll) {
  auto ex = NewMultiGroupTask();
  EXPECT_EQ(ex->worker_num(), 0) << "nothing runs before Start";
  ex->Start();
  StopOnExit stop(ex);
  EXPECT_EQ(ex->worker_num(), 10) << "worker mode, ten at least";
  Gate ran;
  ASSERT_TRUE(ex->PostTaskArgs("A", [&](MultiGroupTaskRec&) { ran.Open(); }).Ok());
  EXPECT_TRUE(ran.Wait());
  ex->Stop();
  EXPECT_EQ(ex->worker_num(), 0);
  EXPECT_EQ(ex->running_threads(), 0);
}

TEST(MultiGroupTaskTest, EachGroupRunsInPostingOrderWithoutOverlapFromManyPosters) {
  constexpr int kGroups = 6;
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 300;
  for (const WorkTypeCase& c : kAllWorkTypes) {
    SCOPED_TRACE(c.name);
    auto ex = NewExecutor(c.type, 2, 8);
    ex->Start();
    StopOnExit stop(ex);
    // GroupTrail holds a mutex and atomics, so it can be neither copied nor moved. A deque of
    // fixed size builds its elements in place and never has to relocate them.
    std::deque<GroupTrail> trails(kGroups);
    std::atomic<int> done{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&, p] {
        // A poster sends number i to each group before it goes on to i + 1, so inside one group
        // its numbers rise from 0 to 299 while the four posters mix freely. That makes 6 * 4 * 300
        // = 7200 tasks for each mode.
        for (int i = 0; i < kPerPoster; ++i) {
          for (int g = 0; g < kGroups; ++g) {
            const base::Error err =
                ex->PostTaskArgs(std::string("g").append(std::to_string(g)),
                                 [&](MultiGroupTaskRec& rec) {
                                   GroupTrail& t = trails[static_cast<size_t>(rec.Args[0].AsInt())];
                                   t.Enter();
                                   t.Leave(static_cast<int>(rec.Args[1].AsInt()),
                                           static_cast<int>(rec.Args[2].AsInt()));
                                   done.fetch_add(1);
                                 },
                                 {g, p, i});
            // On a poster thread a failed ASSERT only leaves the lambda. The tasks it did not post
            // then keep done below its target, and the wait after the joins fails as well.
            ASSERT_TRUE(err.Ok()) << err.Message();
          }
        }
      });
    }
    for (auto& t : posters) t.join();
    // Each task raises done as its last step, after Leave, so once the total is reached the trails
    // are complete and can be checked.
    ASSERT_TRUE(WaitUntil([&] { return done.load() == kGroups * kPosters * kPerPoster; }));
    for (int g = 0; g < kGroups; ++g) {
      SCOPED_TRACE(g);
      EXPECT_EQ(trails[static_cast<size_t>(g)].overlaps.load(), 0);
      EXPECT_TRUE(trails[static_cast<size_t>(g)].InPostingOrder(kPosters, kPerPoster));
    }
    EXPECT_EQ(ex->taskcnt(), 0);
    EXPECT_EQ(ex->popcnt(), kGroups * kPosters * kPerPoster);
    EXPECT_EQ(ex->channel_size(), kGroups);
  }
}

TEST(MultiGroupTaskTest, DifferentGroupsRunAtTheSameTime) {
  for (const WorkTypeCase& c : kAllWorkTypes) {
    SCOPED_TRACE(c.name);
    auto ex = NewExecutor(c.type, 2, 8);
    ex->Start();
    StopOnExit stop(ex);
    Gate a_in, b_in;
    std::atomic<bool> a_saw_b{false}, b_saw_a{false};
    std::atomic<int> done{0};
    // Each task opens its own gate and then waits for the other's. If the groups ran one after the
    // other, the first task would wait in vain, its Wait would return false, and one of the two
    // flags would stay false.
    ASSERT_TRUE(ex->PostTaskArgs("A", [&](MultiGroupTaskRec&) {
                    a_in.Open();
                    a_saw_b = b_in.Wait();
                    done.fetch_add(1);
                  }).Ok());
    ASSERT_TRUE(ex->PostTaskArgs("B", [&](MultiGroupTaskRec&) {
                    b_in.Open();
                    b_saw_a = a_in.Wait();
                    done.fetch_add(1);
                  }).Ok());
    ASSERT_TRUE(WaitUntil([&] { return done.load() == 2; }));
    EXPECT_TRUE(a_saw_b.load());
    EXPECT_TRUE(b_saw_a.load());
  }
}

TEST(MultiGroupTaskTest, StartAgainAfterStopRunsNewTasks) {
  for (const WorkTypeCase& c : kAllWorkTypes) {
    SCOPED_TRACE(c.name);
    auto ex = NewExecutor(c.type, 1, 4);
    // The second round shows that Stop leaves nothing behind that makes the next Start refuse
    // posts or run nothing. Stop comes before the end of each round, so no worker can still be
    // using that round's gate.
    for (int round = 0; round < 2; ++round) {
      ex->Start();
      Gate ran;
      ASSERT_TRUE(ex->PostTaskArgs("A", [&](MultiGroupTaskRec&) { ran.Open(); }).Ok());
      EXPECT_TRUE(ran.Wait());
      ex->Stop();
      EXPECT_EQ(ex->running_threads(), 0);
      EXPECT_EQ(ex->started(), 0);
    }
  }
}

TEST(MultiGroupTaskTest, PostsAreRefusedAfterStopAndInPoolModeBeforeStart) {
  auto pool_mode = NewExecutor(kWorkTypePool, 1, 2);
  int calls = 0;
  auto count = [&](MultiGroupTaskRec&) { ++calls; };
  // Pool mode refuses a post before the first Start. Worker mode accepts one, which other tests
  // use to fill queues while no thread takes anything out.
  EXPECT_EQ(pool_mode->PostTaskArgs("A", count).Message(), kErrStoppedPush);
  EXPECT_EQ(pool_mode->taskcnt(), 0);
  for (const WorkTypeCase& c : kAllWorkTypes) {
    SCOPED_TRACE(c.name);
    auto ex = NewExecutor(c.type, 1, 2);
    ex->Start();
    ex->Stop();
    EXPECT_EQ(ex->PostTaskArgs("A", count).Message(), kErrStoppedPush);
    EXPECT_EQ(ex->pushfailcnt(), 0) << "refused before any channel was asked";
  }
  EXPECT_EQ(calls, 0);
}

TEST(MultiGroupTaskTest, AGroupHoldsAtMostItsQueueBound) {
  auto ex = NewMultiGroupTask();  // not started: nothing is taken
  // Zero turns off the growth requests that posts send when tasks pile up, so the long queue built
  // here does not bring a worker that would start to drain it.
  ex->config_grow_work_if_task_num.store(0);
  for (int i = 0; i < 4096; ++i) ASSERT_TRUE(ex->PostTaskArgs("A", [](MultiGroupTaskRec&) {}).Ok());
  // The 4097th post is the first one over the bound. It is counted in pushfailcnt and by the push
  // monitor, 4096 + 1 = 4097, but taskcnt stays at the 4096 tasks that were really queued.
  const base::Error err = ex->PostTaskArgs("A", [](MultiGroupTaskRec&) {});
  EXPECT_EQ(err.Message(), "队列[A]超过堆积数量[4096]！");
  EXPECT_EQ(ex->pushfailcnt(), 1);
  EXPECT_EQ(ex->taskcnt(), 4096);
  EXPECT_EQ(ex->Monitor_push->CurrN.load(), 4097) << "every attempt that reached the channel";
  EXPECT_TRUE(ex->PostTaskArgs("B", [](MultiGroupTaskRec&) {}).Ok()) << "other groups unaffected";

  // Taking one task straight from the channel frees one place, and the next post fits. The bound
  // applies to what is queued now, not to the number of posts ever made.
  ASSERT_NE(Peer::Find(*ex, "A")->Pop(), nullptr);
  EXPECT_TRUE(ex->PostTaskArgs("A", [](MultiGroupTaskRec&) {}).Ok());
}

TEST(MultiGroupTaskTest, ASecondPostToAGroupUsesItsChannel) {
  auto ex = NewMultiGroupTask();
  ex->config_grow_work_if_task_num.store(0);
  support::OutputCapture err(support::OutputCapture::kStderr);
  // Group ids are compared with their type. The two int64 posts share one channel with two queued
  // tasks, and the int32 post gets a second channel although the number is the same.
  ASSERT_TRUE(ex->PostTaskArgs(int64_t{7}, [](MultiGroupTaskRec&) {}).Ok());
  ASSERT_TRUE(ex->PostTaskArgs(int64_t{7}, [](MultiGroupTaskRec&) {}).Ok());
  ASSERT_TRUE(ex->PostTaskArgs(int32_t{7}, [](MultiGroupTaskRec&) {}).Ok());
  EXPECT_EQ(err.Take(), "");
  EXPECT_EQ(ex->channel_size(), 2) << "int64 7 and int32 7 are different groups";
  EXPECT_EQ(ex->channelPool_newN(), 2);
  EXPECT_EQ(Peer::Find(*ex, int64_t{7})->queue_size(), 2);
}

TEST(MultiGroupTaskTest, StopInWorkerModeRunsEveryQueuedTaskWithTheStopError) {
  auto ex = NewExecutor(kWorkTypeWorker, 1, 4);
  ex->config_grow_work_if_task_num.store(0);
  ex->Start();
  ASSERT_EQ(ex->worker_num(), 1);
  // The only worker is held inside group B, so the 100 tasks for A are certain to be still queued
  // when Stop begins.
  Gate blocker_in, release;
  ASSERT_TRUE(ex->PostTaskArgs("B", [&](MultiGroupTaskRec&) {
                  blocker_in.Open();
                  release.Wait();
                }).Ok());
  ASSERT_TRUE(blocker_in.Wait());
  std::mutex mu;
  std::vector<std::string> errs;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(ex->PostTaskArgs("A", [&](MultiGroupTaskRec& rec) {
                    std::lock_guard<std::mutex> lock(mu);
                    errs.push_back(rec.err.Message());
                  }).Ok());
  }
  std::thread stopper([&] { ex->Stop(); });
  // The worker may be released only after the stop flag is up. Released earlier, it could run some
  // of A's tasks as ordinary work, with an empty error instead of the stop error.
  ASSERT_TRUE(WaitUntil([&] { return ex->isTerminated() == 1; }));
  release.Open();
  stopper.join();
  // Read without the mutex: the stopper thread has been joined and Stop has waited for the
  // workers, so nothing can append any more.
  EXPECT_EQ(errs.size(), 100u) << "Stop returned only after every queued task ran";
  for (const std::string& e : errs) EXPECT_EQ(e, kErrWorkStopped);
  EXPECT_EQ(ex->worker_num(), 0);
  EXPECT_EQ(ex->running_threads(), 0);
}

TEST(MultiGroupTaskTest, StartInWorkerModeClampsTheMinimumToTheMaximum) {
  auto ex = NewExecutor(kWorkTypeWorker, 5, 2);
  ex->Start();  // must not spin forever trying to reach 5
  StopOnExit stop(ex);
  EXPECT_EQ(ex->worker_num(), 2);
  // The clamp is also written back to the configuration, so the stored minimum goes from 5 to 2
  // and not just the number of threads started.
  EXPECT_EQ(ex->config_min_work_num.load(), 2);
}

TEST(MultiGroupTaskTest, WorkerModeStartsTheMinimumAndThePatrolThread) {
  auto ex = NewExecutor(kWorkTypeWorker, 3, 8);
  ex->Start();
  StopOnExit stop(ex);
  EXPECT_EQ(ex->worker_num(), 3);
  EXPECT_TRUE(DefaultPatrolTask().Started());
}

TEST(MultiGroupTaskTest, AWaitingGroupGetsAnExtraWorkerThroughThePatrolThread) {
  auto ex = NewExecutor(kWorkTypeWorker, 1, 4);
  // The gates outlive the executor: task A may still be leaving release.Wait() when the
  // test ends.
  Gate a_in, release;
  ex->Start();
  StopOnExit stop(ex);
  ASSERT_TRUE(ex->PostTaskArgs("A", [&](MultiGroupTaskRec&) {
                  a_in.Open();
                  release.Wait();
                }).Ok());
  ASSERT_TRUE(a_in.Wait());
  std::atomic<int> b_done{0};
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(ex->PostTaskArgs("B", [&](MultiGroupTaskRec&) { b_done.fetch_add(1); }).Ok());
  }
  // The only worker is stuck in A: B runs only if the sixth post brought another.
  EXPECT_TRUE(WaitUntil([&] { return b_done.load() == 6; }));
  EXPECT_GE(ex->worker_num(), 2);
  // The checks above are EXPECT, so this line is reached even when they fail. Without it task A
  // would hold its worker until the gate's own timeout, and the stop at the end of the test would
  // have to wait for that.
  release.Open();
}

TEST(MultiGroupTaskTest, GrowthOnDemandStopsAtTheMaximum) {
  constexpr int kGroups = 10;
  auto ex = NewExecutor(kWorkTypeWorker, 1, 3);
  ex->Start();
  StopOnExit stop(ex);
  // The posts find the only worker asleep: the one they wake gets stuck in its first task,
  // so the others still need their growth requests.
  ASSERT_TRUE(WaitUntil([&] { return Peer::Sleepers(*ex) == 1; }));
  Gate release;
  std::atomic<int> running{0}, done{0};
  for (int g = 0; g < kGroups; ++g) {
    ASSERT_TRUE(ex->PostTaskArgs(g, [&](MultiGroupTaskRec&) {
                    running.fetch_add(1);
                    release.Wait();
                    done.fetch_add(1);
                  }).Ok());
  }
  WaitForPatrol();  // every growth request has been handled
  // The worker from Start plus two grown ones reach the maximum of three, however many of the ten
  // posts asked for growth. The other seven tasks stay queued until the gate opens.
  EXPECT_EQ(ex->worker_num(), 3);
  EXPECT_TRUE(WaitUntil([&] { return running.load() == 3; }));
  release.Open();
  ASSERT_TRUE(WaitUntil([&] { return done.load() == kGroups; }));
  EXPECT_LE(ex->worker_num(), 3);
}

TEST(MultiGroupTaskTest, IdleWorkersRetireDownToExactlyTheMinimum) {
  auto ex = NewExecutor(kWorkTypeWorker, 10, 20);
  ex->ConfigIdleWait(std::chrono::milliseconds(1));
  ex->Start();
  StopOnExit stop(ex);
  // Each call adds one worker, so the count goes from 10 to 14. With an idle wait of one
  // millisecond, the four above the minimum soon come to their retirement check.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Peer::CheckGrowWork(*ex));  // 14, all idle at once
  // Both numbers are awaited because a retiring worker gives up its place in worker_num as part of
  // the check, while its thread still has to finish.
  EXPECT_TRUE(WaitUntil([&] { return ex->worker_num() == 10 && ex->running_threads() == 10; }));
}

TEST(MultiGroupTaskTest, RetirementChecksAtTheSameMomentNeverGoBelowTheMinimum) {
  auto ex = NewExecutor(kWorkTypeWorker, 10, 20);  // not started: the count alone
  Peer::SetWorkerNum(*ex, 14);
  Gate go;
  std::atomic<int> retired{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 14; ++i) {
    threads.emplace_back([&] {
      go.Wait();
      // Checking the count and lowering it must be one atomic step. If two callers could both see
      // 11 and both go, the count would end at 9. Here 14 callers start from a count of 14,
      // exactly four may succeed, and 10 remain.
      if (Peer::TryRetire(*ex)) retired.fetch_add(1);
    });
  }
  go.Open();
  for (auto& t : threads) t.join();
  EXPECT_EQ(retired.load(), 4);
  EXPECT_EQ(ex->worker_num(), 10);
}

TEST(MultiGroupTaskTest, AFixedWorkerSetNeitherRetiresNorGrows) {
  auto ex = NewExecutor(kWorkTypeWorker, 1, 8);
  ex->FixedWorker.store(1);
  ex->ConfigIdleWait(std::chrono::milliseconds(1));
  // The gate outlives the executor: a task may still be leaving release.Wait() when the
  // test ends.
  Gate release;
  ex->Start();
  StopOnExit stop(ex);
  // A direct call still adds a worker to a fixed set, making 1 + 1 = 2. What the flag holds back
  // is the request sent by posts and the retirement of idle workers.
  ASSERT_TRUE(Peer::CheckGrowWork(*ex));
  ASSERT_TRUE(ex->PostTaskArgs("A", [&](MultiGroupTaskRec&) { release.Wait(); }).Ok());
  ASSERT_TRUE(ex->PostTaskArgs("A2", [&](MultiGroupTaskRec&) { release.Wait(); }).Ok());
  // Both workers are stuck in A and A2, so these ten tasks pile up. Six waiting tasks bring
  // another worker elsewhere with the same default threshold, so without the flag these would too.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(ex->PostTaskArgs("B", [](MultiGroupTaskRec&) {}).Ok());
  WaitForPatrol();
  EXPECT_EQ(ex->worker_num(), 2) << "no growth request was sent";
  release.Open();
  // Both workers went idle long enough for several retirement checks.
  ASSERT_TRUE(WaitUntil([&] { return ex->taskcnt() == 0; }));
  Gate checks;
  ASSERT_TRUE(ex->PostTaskArgs("C", [&](MultiGroupTaskRec&) { checks.Open(); }).Ok());
  ASSERT_TRUE(checks.Wait());
  // The minimum is 1, so a count of 2 after the idle time shows that the worker above the minimum
  // was kept.
  EXPECT_EQ(ex->worker_num(), 2);
}

TEST(MultiGroupTaskTest, TheCleanUpRemovesOnlyIdleChannels) {
  // With a single worker allowed, the busy task keeps the task for the third group from running,
  // so that group's channel surely has something queued during the clean-up.
  auto ex = NewExecutor(kWorkTypeWorker, 1, 1);
  ex->config_grow_work_if_task_num.store(0);
  ex->free_channel_timeout_secs.store(0);  // only the explicit clean-ups below
  // The gates outlive the executor: the busy task may still be leaving release.Wait()
  // when the test ends.
  Gate idle_ran, busy_in, release;
  ex->Start();
  StopOnExit stop(ex);
  ASSERT_TRUE(ex->PostTaskArgs("idle", [&](MultiGroupTaskRec&) { idle_ran.Open(); }).Ok());
  ASSERT_TRUE(idle_ran.Wait());
  ASSERT_TRUE(ex->PostTaskArgs("busy", [&](MultiGroupTaskRec&) {
                  busy_in.Open();
                  release.Wait();
                }).Ok());
  ASSERT_TRUE(busy_in.Wait());
  ASSERT_TRUE(ex->PostTaskArgs("queued", [](MultiGroupTaskRec&) {}).Ok());
  // The gate opens inside the task, before the worker has let go of the channel. A channel with a
  // work count above zero is held and would be passed over, so the count must be back at 0 first.
  ASSERT_TRUE(WaitUntil([&] { return Peer::Find(*ex, "idle")->task_current_work_cnt() == 0; }));

  Peer::Cleanup(*ex, 3600);
  EXPECT_EQ(ex->channel_size(), 3) << "nothing idle for an hour";
  EXPECT_EQ(ex->latestcleanupmsg(), "");

  const size_t free_before = Peer::FreeChannels(*ex);
  // A timeout of a billionth of a second makes practically any unused channel old enough, so what
  // keeps the other two in the map is their running or waiting task and not their age.
  Peer::Cleanup(*ex, 1e-9);
  EXPECT_EQ(ex->channel_size(), 2);
  EXPECT_EQ(Peer::Find(*ex, "idle"), nullptr);
  EXPECT_NE(Peer::Find(*ex, "busy"), nullptr) << "held by a running task";
  EXPECT_NE(Peer::Find(*ex, "queued"), nullptr) << "a task is waiting";
  EXPECT_EQ(Peer::FreeChannels(*ex), free_before + 1);
  EXPECT_THAT(ex->latestcleanupmsg(),
              MatchesRegex(R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\]清理\[1\]没有使用的通道)"));
  EXPECT_EQ(ex->warnmsg(), "");
  release.Open();
}

TEST(MultiGroupTaskTest, DoIdleCleansUpAtMostOncePerTimeoutAndNeverWhenDisabled) {
  auto ex = NewMultiGroupTask();
  ex->config_grow_work_if_task_num.store(0);
  ASSERT_TRUE(ex->PostTaskArgs("g", [](MultiGroupTaskRec&) {}).Ok());
  // Emptying the queue by hand leaves a mapped channel with nothing queued and nobody working on
  // it, without starting any thread.
  ASSERT_NE(Peer::Find(*ex, "g")->Pop(), nullptr);  // idle from here on

  ex->free_channel_timeout_secs.store(0);
  Peer::DoIdle(*ex);
  // A timeout of zero switches the clean-up off altogether: the time of the last clean-up is not
  // even set.
  EXPECT_TRUE(ex->last_free_channel_t().IsZero());
  EXPECT_EQ(ex->channel_size(), 1);

  ex->free_channel_timeout_secs.store(3600);
  Peer::DoIdle(*ex);
  // The time of the last clean-up starts out as zero, so the first call always counts as due. It
  // records its time even though it removes nothing, and that record is what makes the second
  // call, moments later, do nothing.
  const base::Time first = ex->last_free_channel_t();
  EXPECT_FALSE(first.IsZero()) << "the first idle call cleans up";
  EXPECT_EQ(ex->channel_size(), 1) << "not idle for an hour";
  Peer::DoIdle(*ex);
  EXPECT_EQ(ex->last_free_channel_t(), first) << "not again within the timeout";
  EXPECT_EQ(ex->free_channel_flag(), 0);
}

TEST(MultiGroupTaskTest, IdleChannelsAreCleanedUpAndTheirChannelsReused) {
  for (const WorkTypeCase& c : kAllWorkTypes) {
    SCOPED_TRACE(c.name);
    auto ex = NewExecutor(c.type, 1, 4);
    // The timeout is in seconds and may be a fraction. Ten milliseconds, with an idle wait of one,
    // lets the executor's own idle path do the clean-up here, with no call through the peer.
    ex->free_channel_timeout_secs.store(0.01);
    ex->ConfigIdleWait(std::chrono::milliseconds(1));
    ex->Start();
    StopOnExit stop(ex);
    Gate ran;
    ASSERT_TRUE(ex->PostTaskArgs("g", [&](MultiGroupTaskRec&) { ran.Open(); }).Ok());
    ASSERT_TRUE(ran.Wait());
    ASSERT_TRUE(WaitUntil([&] { return ex->channel_size() == 0; }));
    Gate again;
    ASSERT_TRUE(ex->PostTaskArgs("g", [&](MultiGroupTaskRec&) { again.Open(); }).Ok());
    EXPECT_TRUE(again.Wait());
    // channelPool_newN counts channels that were created, not handed out. The group was mapped
    // twice, so a value of 1 means the second post got the recycled channel.
    EXPECT_EQ(ex->channelPool_newN(), 1) << "the cleaned-up channel came back from the pool";
  }
}

TEST(MultiGroupTaskTest, CleanUpRacingWithPostsLosesNoTaskAndKeepsTheOrder) {
  constexpr int kGroups = 4;
  constexpr int kPosters = 3;
  constexpr int kPerPoster = 1500;
  auto ex = NewExecutor(kWorkTypeWorker, 2, 4);
  ex->free_channel_timeout_secs.store(0);  // the clean-up runs from the loop below only
  ex->ConfigChannelMaxQueueSize(1 << 20);  // posters may run far ahead of the workers
  ex->Start();
  StopOnExit stop(ex);
  support::OutputCapture captured(support::OutputCapture::kStderr);
  std::deque<GroupTrail> trails(kGroups);
  std::atomic<int> done{0}, refused{0};
  std::atomic<bool> posting{true};
  std::thread cleaner([&] {
    while (posting.load()) Peer::Cleanup(*ex, 1e-9);
  });
  // Joins the cleaner even if an ASSERT leaves the test early, since destroying a std::thread that
  // is still joinable ends the process. Because posting turns false only here, the clean-up also
  // keeps running while the last tasks drain, and it has ended before the executor is stopped.
  const OnScopeExit stop_cleaner([&] {
    posting.store(false);
    cleaner.join();
  });
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPerPoster; ++i) {
        for (int g = 0; g < kGroups; ++g) {
          // A refused post is repeated until it is accepted, before i moves on. Skipping it would
          // leave a gap in this poster's sequence, and going on to the next number first would
          // break the order that InPostingOrder checks.
          for (;;) {
            const base::Error err =
                ex->PostTaskArgs(g,
                                 [&](MultiGroupTaskRec& rec) {
                                   GroupTrail& t = trails[static_cast<size_t>(rec.Args[0].AsInt())];
                                   t.Enter();
                                   t.Leave(static_cast<int>(rec.Args[1].AsInt()),
                                           static_cast<int>(rec.Args[2].AsInt()));
                                   done.fetch_add(1);
                                 },
                                 {g, p, i});
            if (err.Ok()) break;
            ASSERT_THAT(err.Message(), HasSubstr("被标记为不可用")) << "the only refusal to retry";
            refused.fetch_add(1);
          }
        }
      }
    });
  }
  for (auto& t : posters) t.join();
  const bool all_ran = WaitUntil([&] { return done.load() == kGroups * kPosters * kPerPoster; });
  const std::string err = captured.Take();
  ASSERT_TRUE(all_ran);
  EXPECT_EQ(err.find("[BUG]"), std::string::npos) << err;
  EXPECT_EQ(ex->warnmsg(), "");
  for (int g = 0; g < kGroups; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(trails[static_cast<size_t>(g)].overlaps.load(), 0);
    EXPECT_TRUE(trails[static_cast<size_t>(g)].InPostingOrder(kPosters, kPerPoster));
  }
  EXPECT_EQ(ex->taskcnt(), 0);
  // Each refusal a poster saw must have been counted once by the executor, and no other failed
  // push may have been counted.
  EXPECT_EQ(ex->pushfailcnt(), refused.load());
}

TEST(MultiGroupTaskTest, DoFatalCbHandsOverOrRepostsWhatACleanedChannelHeld) {
  struct Case {
    const char* name;
    bool with_callback;
    bool stopped;
  };
  const Case cases[] = {
      {"handed to OnFatalCallBack", true, false},
      {"posted again to the group without a callback", false, false},
      {"run with the refusal when posting again fails", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ex = NewMultiGroupTask();
    ex->config_grow_work_if_task_num.store(0);
    std::vector<std::pair<int64_t, std::string>> handed;
    if (c.with_callback) {
      // With a callback set, the records go to it with the error given to doFatalCb, and they are
      // neither run nor posted again.
      ex->OnFatalCallBack = [&](MultiGroupTask& owner, const TaskRecPtr& rec,
                                const base::Error& err) {
        EXPECT_EQ(&owner, ex.get());
        handed.emplace_back(rec->Args[0].AsInt(), err.Message());
      };
    }
    std::mutex mu;
    std::vector<std::pair<int64_t, std::string>> ran;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(ex->PostTaskArgs("A",
                                   [&](MultiGroupTaskRec& rec) {
                                     std::lock_guard<std::mutex> lock(mu);
                                     ran.emplace_back(rec.Args[0].AsInt(), rec.err.Message());
                                   },
                                   {i})
                      .Ok());
    }
    if (c.stopped) {
      // Scan mode: Stop leaves unclaimed channels' tasks queued.
      ex->workType.store(kWorkTypeScan);
      ex->Stop();
    }
    // The channel leaves the map before DoFatalCb, so tasks posted again cannot land in the
    // channel being emptied. Release comes last, when the queue is empty, because from then on the
    // channel may be given to another group.
    multi_group_task_channel* old = Peer::Unmap(*ex, "A");
    ASSERT_NE(old, nullptr);
    Peer::DoFatalCb(*ex, *old, base::Error::New("cleaned"));
    EXPECT_EQ(old->queue_size(), 0);
    EXPECT_EQ(ex->popcnt(), 3);
    Peer::Release(*ex, *old);

    if (c.with_callback) {
      EXPECT_EQ(handed, (std::vector<std::pair<int64_t, std::string>>{
                            {0, "cleaned"}, {1, "cleaned"}, {2, "cleaned"}}));
      EXPECT_EQ(ex->taskcnt(), 0);
      EXPECT_EQ(Peer::Find(*ex, "A"), nullptr);
      EXPECT_TRUE(ran.empty());
    } else if (!c.stopped) {
      multi_group_task_channel* fresh = Peer::Find(*ex, "A");
      ASSERT_NE(fresh, nullptr);
      // The three tasks were popped from the old channel, which popcnt shows, and then counted in
      // again by the new posts, so taskcnt is 3 and not 0 or 6.
      EXPECT_EQ(fresh->queue_size(), 3);
      EXPECT_EQ(ex->taskcnt(), 3);
      ex->ConfigMinWork(1);
      ex->Start();
      ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mu);
        return ran.size() == 3;
      }));
      ex->Stop();
      // The error is empty because the new posts are ordinary ones: the clean-up error does not
      // stick to the records, and their order survives the move.
      EXPECT_EQ(ran, (std::vector<std::pair<int64_t, std::string>>{{0, ""}, {1, ""}, {2, ""}}));
    } else {
      const std::string refused(kErrStoppedPush);
      // This executor has no threads, so the tasks ran inside the DoFatalCb call itself. They
      // carry the refusal of the second post instead of the clean-up error, so their callbacks
      // learn that they were not accepted.
      EXPECT_EQ(ran, (std::vector<std::pair<int64_t, std::string>>{
                         {0, refused}, {1, refused}, {2, refused}}));
      EXPECT_EQ(ex->taskcnt(), 0);
    }
  }
}

TEST(MultiGroupTaskTest, ScanModeRunsAtMostOneChannelThreadFewerThanTheMaximum) {
  test::ScopedDebugMode debug(1);  // the channel traces show the dispatcher backing off
  constexpr int kGroups = 5;
  auto ex = NewExecutor(kWorkTypeScan, 1, 3);
  ex->Start();
  StopOnExit stop(ex);
  Gate release;
  std::atomic<int> running{0}, max_running{0}, started{0}, done{0};
  for (int g = 0; g < kGroups; ++g) {
    ASSERT_TRUE(ex->PostTaskArgs(g, [&](MultiGroupTaskRec&) {
                    const int now = running.fetch_add(1) + 1;
                    int seen = max_running.load();
                    // Raises the maximum without a lock. On failure compare_exchange_weak loads
                    // the current value into seen, and the condition is tested again: with now at
                    // 2 and seen at 1, another thread storing 2 first makes seen 2 and ends the
                    // loop.
                    while (now > seen && !max_running.compare_exchange_weak(seen, now)) {
                    }
                    started.fetch_add(1);
                    release.Wait();
                    running.fetch_sub(1);
                    done.fetch_add(1);
                  }).Ok());
  }
  ASSERT_TRUE(WaitUntil([&] { return started.load() == 2; }));
  // Some channel not yet running was claimed and given back: the limit was hit.
  ASSERT_TRUE(WaitUntil([&] {
    for (int g = 0; g < kGroups; ++g) {
      multi_group_task_channel* ch = Peer::Find(*ex, g);
      // A running channel has already had its only task popped, so its queue is empty. A queue of
      // 1 together with a finished claim in the trace therefore means the channel was claimed and
      // let go without its task being started.
      if (ch->queue_size() == 1 && ch->TraceText().find("endWork : 1 -> 0") != std::string::npos) {
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(started.load(), 2);
  EXPECT_EQ(ex->worker_num(), 2);
  release.Open();
  ASSERT_TRUE(WaitUntil([&] { return done.load() == kGroups; }));
  EXPECT_EQ(max_running.load(), 2);
}

TEST(MultiGroupTaskTest, PoolModeSetsUpItsPoolFromTheConfiguration) {
  auto ex = NewExecutor(kWorkTypePool, 3, 6);
  ex->Start();
  StopOnExit stop(ex);
  EXPECT_EQ(ex->started(), 1);
  std::shared_ptr<TaskPool> pool = ex->taskPool();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->WorkMin.load(), 3);
  EXPECT_EQ(pool->WorkMax.load(), 6);
  EXPECT_EQ(pool->maxCache(), 4096u);
  // The pool runs one worker more than the configured minimum, so 3 gives 4. The restart test
  // depends on the same rule when it counts on two pool workers for a minimum of 1.
  EXPECT_EQ(pool->workN(), 4);
}

TEST(MultiGroupTaskTest, AfterReleaseTheHolderRunsTasksThatArrivedSinceItsLastPop) {
  auto ex = NewExecutor(kWorkTypePool, 1, 2);
  ex->config_grow_work_if_task_num.store(0);
  // This channel is in neither the executor's map nor its channel pool, so nothing but the steps
  // below can claim it. They all run on the test thread, which is why a plain vector is enough for
  // the record.
  multi_group_task_channel ch(16, false);
  ch.prepare("A", 1);
  std::vector<int> ran;
  auto task = [&ran](int n) {
    auto rec = std::make_shared<MultiGroupTaskRec>();
    rec->Cb = [&ran, n](MultiGroupTaskRec&) { ran.push_back(n); };
    return rec;
  };
  ASSERT_TRUE(ch.Push(task(1)).Ok());
  ASSERT_TRUE(ch.tryBeginWork());
  ch.Pop()->CallBack();                // the holder's last task
  ASSERT_TRUE(ch.Push(task(2)).Ok());  // posted after that Pop: its announcement is dropped
  EXPECT_FALSE(ch.tryBeginWork()) << "the dispatcher's claim for it fails";
  ch.endWork();
  // Plays the holder's last step. Task 2 was queued while the claim was held, and the one attempt
  // to claim the channel for it failed, so nobody else would come back for it. The recheck claims
  // the channel again, runs the task on this thread and leaves the work count at 0.
  Peer::RecheckAfterRelease(*ex, ch);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(ch.queue_size(), 0);
  EXPECT_EQ(ch.task_current_work_cnt(), 0);
}

TEST(MultiGroupTaskTest, DebugModeRecordsWhereATaskWasPostedAndWhoRanIt) {
  test::ScopedDebugMode debug(1);
  auto ex = NewExecutor(kWorkTypeWorker, 1, 2);
  ex->Start();
  StopOnExit stop(ex);
  Gate ran;
  std::string stack;
  ASSERT_TRUE(ex->PostTaskArgs("A", [&](MultiGroupTaskRec& rec) {
                  stack = rec.CallStack.Text();
                  ran.Open();
                }).Ok());
  ASSERT_TRUE(ran.Wait());
  EXPECT_THAT(stack, MatchesRegex(R"(^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\](.|\n)*)"));
  // The text is part of the class name that TEST generates for this test, so it can be found only
  // if the recorded stack includes the frame that made the post.
  EXPECT_THAT(stack, HasSubstr("DebugModeRecordsWhereATaskWasPosted"));
  multi_group_task_channel* ch = Peer::Find(*ex, "A");
  // The gate opens while the task is still running. Waiting for the work count to fall to 0 lets
  // the worker finish with the channel before its records are read.
  ASSERT_TRUE(WaitUntil([&] { return ch->task_current_work_cnt() == 0; }));
  EXPECT_GT(ch->last_thread_id.load(), 0u);
  EXPECT_FALSE(ch->last_exec_start_T().IsZero());
  EXPECT_THAT(ch->TraceText(), HasSubstr("tryBeginWork :1 (1)"));
}

TEST(MultiGroupTaskTest, ACallBackClearsTheRecordAfterItRuns) {
  auto ex = NewExecutor(kWorkTypeWorker, 1, 2);
  ex->Start();
  StopOnExit stop(ex);
  auto rec = std::make_shared<MultiGroupTaskRec>();
  base::Value group_seen;
  rec->Args = {1, 2};
  // The group id is copied while the callback runs, because CallBack clears the record afterwards.
  // The test keeps its own shared_ptr to the record, so it can look at the cleared fields later.
  rec->Cb = [&](MultiGroupTaskRec& r) { group_seen = r.groupID; };
  ASSERT_TRUE(ex->PostTask("A", rec).Ok());
  // The group's next task starts only after the first one's CallBack has returned.
  Gate next;
  ASSERT_TRUE(ex->PostTaskArgs("A", [&](MultiGroupTaskRec&) { next.Open(); }).Ok());
  ASSERT_TRUE(next.Wait());
  EXPECT_EQ(group_seen, base::Value("A"));
  EXPECT_FALSE(rec->Cb);
  EXPECT_TRUE(rec->Args.empty());
  EXPECT_TRUE(rec->groupID.IsEmpty());
}

class MultiGroupTaskCrashTest : public test::InTempDir {};

TEST_F(MultiGroupTaskCrashTest, AFailingTaskIsRecordedAndTheGroupGoesOn) {
  for (const WorkTypeCase& c : kAllWorkTypes) {
    SCOPED_TRACE(c.name);
    auto ex = NewExecutor(c.type, 1, 2);
    ex->Start();
    StopOnExit stop(ex);
    const support::OutputCapture out(support::OutputCapture::kStdout);
    ASSERT_TRUE(ex->PostTaskArgs("A", [](MultiGroupTaskRec&) {
                    throw std::runtime_error("task failed");
                  }).Ok());
    Gate next;
    // Tasks of a group never overlap, so this one can start only after the failed one has given
    // the group up. That shows the exception neither ended the process nor left the group claimed.
    ASSERT_TRUE(ex->PostTaskArgs("A", [&](MultiGroupTaskRec&) { next.Open(); }).Ok());
    EXPECT_TRUE(next.Wait());
    EXPECT_TRUE(WaitUntil([&] { return DumpText().find("task failed") != std::string::npos; }));
  }
}

class StopRaceTest : public ::testing::TestWithParam<WorkTypeCase> {};

TEST_P(StopRaceTest, APostRacingStopIsRefusedOrRunsBeforeStopReturns) {
  auto ex = NewExecutor(GetParam().type, 1, 4);
  ex->config_grow_work_if_task_num.store(1);  // growth requests in flight at every Stop
  const test::StopRaceTally t =
      test::RaceStopWithPosts(*ex, 300, std::chrono::seconds(20), /*posters=*/4);
  // Without this check the test would also pass if each post had been refused and no race had
  // taken place.
  EXPECT_GT(t.accepted, 0);
  EXPECT_EQ(t.rounds_losing, 0) << t.lost << " tasks not run at Stop in " << t.rounds << " rounds";
  EXPECT_EQ(t.never_ran, 0);
  EXPECT_EQ(t.late_starts, 0);
  EXPECT_EQ(t.other_refusals, 0);
  EXPECT_EQ(ex->running_threads(), 0);
}

// Scan mode leaves unclaimed channels' tasks queued at Stop, by design.
INSTANTIATE_TEST_SUITE_P(RunEverythingAtStop, StopRaceTest,
                         ::testing::Values(WorkTypeCase{"worker", kWorkTypeWorker},
                                           WorkTypeCase{"pool", kWorkTypePool}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MultiGroupTaskTest, ARefusedThreadStartIsUndoneAndStopReturns) {
  struct Case {
    const char* name;
    uint8_t type;
    // Receives the number of the thread start, counted from 1 over the executor's life, and
    // returns true to refuse it. The number therefore selects a role by order of starting: in scan
    // mode the first is the dispatcher and the second its first channel thread.
    std::function<bool(int)> refuse;  // by start number, from 1
    int32_t workers_after_start;
  };
  const Case cases[] = {
      // Two workers start, the rest of the minimum and every growth request is refused.
      {"worker mode, past two workers", kWorkTypeWorker, [](int n) { return n > 2; }, 2},
      // The dispatcher starts; its first channel thread does not.
      {"scan mode, first channel thread", kWorkTypeScan, [](int n) { return n == 2; }, 0},
      // The pool's first worker does not start (so none does); the dispatcher does.
      {"pool mode, first pool worker", kWorkTypePool, [](int n) { return n == 1; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ex = NewExecutor(c.type, 4, 8);
    ex->config_grow_work_if_task_num.store(1);
    ex->ConfigThreadStart(test::RefusingStarter(c.refuse));
    testing::internal::CaptureStderr();
    ex->Start();
    EXPECT_EQ(ex->worker_num(), c.workers_after_start);
    std::atomic<int> ran{0};
    constexpr int kTasks = 40;
    for (int i = 0; i < kTasks; ++i) {
      // Taking i modulo 5 spreads the 40 tasks over five groups of eight. The posts must be
      // accepted although threads are missing, because a refused start is not an error for the
      // poster.
      EXPECT_TRUE(ex->PostTaskArgs(i % 5, [&ran](MultiGroupTaskRec&) { ran.fetch_add(1); }).Ok());
    }
    // Pool mode is left out because its pool has no worker here: its tasks stay waiting until Stop
    // runs them, and a wait at this point could only time out.
    if (c.type != kWorkTypePool) {
      // Runs on the threads it has (scan mode tries the channel thread again).
      EXPECT_TRUE(WaitUntil([&] { return ran.load() == kTasks; }));
    }
    const bool stopped = StopReturns(ex);
    const std::string err = testing::internal::GetCapturedStderr();  // closed before any ASSERT
    ASSERT_TRUE(stopped);
    EXPECT_EQ(ran.load(), kTasks) << "pool mode: those no worker took run at Stop";
    EXPECT_EQ(ex->running_threads(), 0);
    EXPECT_EQ(ex->worker_num(), 0);
    // A refused start is counted where it was asked for. In pool mode that is the pool and not the
    // executor, so the two counts are added, with 0 when there is no pool.
    const int64_t failures = ex->thread_start_failures() +
                             (ex->taskPool() ? ex->taskPool()->thread_start_failures() : 0);
    EXPECT_GE(failures, 1);
    EXPECT_THAT(err, HasSubstr("cannot start a thread"));
  }
}

TEST(MultiGroupTaskTest, PoolModeRestartServesAGroupThatHadWorkAtStop) {
  auto ex = NewExecutor(kWorkTypePool, 1, 2);  // two pool workers
  ex->Start();
  // Both pool workers held, so the task for "A" waits in the pool's queue at Stop.
  Gate release;
  std::atomic<int> holding{0};
  for (const char* group : {"B", "C"}) {
    ASSERT_TRUE(ex->PostTaskArgs(group, [&](MultiGroupTaskRec&) {
                    holding.fetch_add(1);
                    release.Wait();
                  }).Ok());
  }
  ASSERT_TRUE(WaitUntil([&] { return holding.load() == 2; }));
  std::mutex mu;
  std::vector<std::string> ran;  // guarded by mu
  auto note = [&](MultiGroupTaskRec& rec) {
    std::lock_guard<std::mutex> lock(mu);
    ran.push_back(rec.Args[0].AsString() + ":" + rec.err.Message());
  };
  ASSERT_TRUE(ex->PostTaskArgs("A", note, {"before"}).Ok());
  // A task waiting in the pool means the dispatcher has already claimed the channel for A,
  // although no worker has touched it. That claim is what Stop has to undo.
  ASSERT_TRUE(WaitUntil([&] { return ex->taskPool()->Waiting() == 1; }));
  std::thread stopper([&] { ex->Stop(); });
  ASSERT_TRUE(WaitUntil([&] { return ex->isTerminated() == 1; }));
  release.Open();
  stopper.join();
  {
    // The inner scope gives the mutex back before the restart, because the next task for A needs
    // it to add its entry.
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(ran, std::vector<std::string>{"before:" + std::string(kErrWorkStopped)});
  }
  multi_group_task_channel* a = Peer::Find(*ex, "A");
  ASSERT_NE(a, nullptr);
  // A claim left over here would make later attempts to claim the channel fail, and the task
  // posted after the restart would never run.
  EXPECT_EQ(a->task_current_work_cnt(), 0) << "the claim of the dropped pool task is given back";
  EXPECT_EQ(a->queue_size(), 0);

  ex->Start();
  ASSERT_TRUE(ex->PostTaskArgs("A", note, {"after"}).Ok());
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mu);
    return ran.size() == 2;
  }));
  // This test has no stop guard, so the executor is stopped here, before the locals used by its
  // tasks go away. The wait above is only an EXPECT, so a failure there does not skip this step.
  ASSERT_TRUE(StopReturns(ex));
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[1], "after:");
}

TEST(MultiGroupTaskTest, APostMeetingTheCleanUpGoesToAFreshChannel) {
  auto ex = NewExecutor(kWorkTypeWorker, 1, 2);
  ex->Start();
  StopOnExit stop(ex);
  Gate first;
  ASSERT_TRUE(ex->PostTaskArgs("A", [&](MultiGroupTaskRec&) { first.Open(); }).Ok());
  ASSERT_TRUE(first.Wait());
  multi_group_task_channel* old = Peer::Find(*ex, "A");
  ASSERT_NE(old, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return old->task_current_work_cnt() == 0; }));
  // The clean-up's first step: the channel is marked but still in the map.
  ASSERT_TRUE(old->tryMarkCleanup(1e-9));
  Gate second;
  // Starts as an error so that a post which never filled it in cannot be taken for a success.
  base::Error err = base::Error::New("not returned");
  std::thread poster(
      [&] { err = ex->PostTaskArgs("A", [&](MultiGroupTaskRec&) { second.Open(); }); });
  // Its second step: out of the map and back to the pool.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Until this removal the poster can find only the marked channel, so its post has to keep trying
  // and not fail. The sleep before it merely makes that meeting likely: a poster that comes later
  // finds no channel and gets a new one, and the checks below hold either way.
  ASSERT_NE(Peer::Unmap(*ex, "A"), nullptr);
  Peer::Release(*ex, *old);
  poster.join();
  EXPECT_TRUE(err.Ok()) << err.Message();
  EXPECT_TRUE(second.Wait());
  // Meeting the marked channel on the way does not count as a failed push once the post succeeds.
  EXPECT_EQ(ex->pushfailcnt(), 0);
}

TEST(MultiGroupTaskTest, ANaNGroupIdIsRefusedWithoutMakingAChannel) {
  auto ex = NewExecutor(kWorkTypeWorker, 1, 2);
  ex->Start();
  StopOnExit stop(ex);
  int calls = 0;
  // A NaN is not equal to itself, so as a map key it would never be found again and each post
  // could add one more channel. Double, float and negative NaN are tried three times each, and
  // channel_size must stay 0.
  const base::Value ids[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<float>::quiet_NaN(), -std::nan("")};
  for (const base::Value& id : ids) {
    SCOPED_TRACE(id.TypeName());
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ex->PostTaskArgs(id, [&](MultiGroupTaskRec&) { ++calls; }).Message(), kErrNaNGroup);
    }
  }
  EXPECT_EQ(ex->channel_size(), 0);
  EXPECT_EQ(ex->taskcnt(), 0);
  EXPECT_EQ(calls, 0);
  // An ordinary float is a group like any other.
  Gate ran;
  ASSERT_TRUE(ex->PostTaskArgs(1.5, [&](MultiGroupTaskRec&) { ran.Open(); }).Ok());
  EXPECT_TRUE(ran.Wait());
  EXPECT_EQ(ex->channel_size(), 1);
}

TEST(DefaultWorkersTest, CallersRacingForItGetOneStartedScanModeExecutor) {
  constexpr int kThreads = 8;
  Gate go;
  std::vector<MultiGroupTask*> got(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      go.Wait();
      // Each thread writes only its own element, so no lock is needed, and the joins make the
      // values visible to the loop that compares them.
      got[static_cast<size_t>(i)] = &DefaultWorkers();
    });
  }
  go.Open();
  for (auto& t : threads) t.join();
  for (MultiGroupTask* ex : got) EXPECT_EQ(ex, got[0]);
  MultiGroupTask& ex = DefaultWorkers();
  EXPECT_EQ(&ex, got[0]);
  EXPECT_TRUE(checkDefaultWorkers());
  EXPECT_EQ(ex.workType.load(), kWorkTypeScan);
  EXPECT_EQ(ex.config_max_work_num.load(), 128);
  EXPECT_EQ(ex.config_min_work_num.load(), 20);
  EXPECT_EQ(ex.channel_max_queue_size.load(), 8192);
  // No caller has called Start, so whichever call created the shared executor must also have
  // configured and started it before returning the reference.
  EXPECT_EQ(ex.started(), 1);
  Gate ran;
  ASSERT_TRUE(ex.PostTaskArgs("topic", [&](MultiGroupTaskRec&) { ran.Open(); }).Ok());
  EXPECT_TRUE(ran.Wait());
}

}  // namespace
}  // namespace tasks
