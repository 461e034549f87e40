// The grouped executor's speed: tasks per second through a worker-mode executor with 1, 8
// and 1000 groups (post and run, measured until the last task has run), and what one post
// costs the calling thread with DebugMode 0 and 1 (debug mode records the call stack).
//
//   bench_tasks --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/value.h"
#include "tasks/call_stack.h"
#include "tasks/multi_group_task.h"

namespace {

// Counts finished tasks; the poster waits for a whole batch.
class Countdown {
 public:
  void Arm(int64_t n) { left_.store(n); }
  void Done() {
    if (left_.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> lock(mu_);
      cv_.notify_all();
    }
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return left_.load() == 0; });
  }

 private:
  std::atomic<int64_t> left_{0};
  std::mutex mu_;
  std::condition_variable cv_;
};

std::vector<base::Value> GroupIds(int64_t n) {
  std::vector<base::Value> ids;
  for (int64_t i = 0; i < n; ++i) ids.emplace_back("group-" + std::to_string(i));
  return ids;
}

void BM_WorkerModeThroughput(benchmark::State& state) {
  constexpr int64_t kBatch = 20000;
  const std::vector<base::Value> groups = GroupIds(state.range(0));
  auto ex = tasks::NewMultiGroupTask();
  ex->ConfigChannelMaxQueueSize(static_cast<int32_t>(kBatch));
  ex->Start();
  Countdown done;
  const auto task = [&done](tasks::MultiGroupTaskRec& rec) {
    benchmark::DoNotOptimize(rec.Args.data());
    done.Done();
  };
  for (auto _ : state) {
    done.Arm(kBatch);
    for (int64_t i = 0; i < kBatch; ++i) {
      if (ex->PostTaskArgs(groups[static_cast<size_t>(i) % groups.size()], task, {i})) {
        state.SkipWithError("post refused");
        return;
      }
    }
    done.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["workers"] = ex->worker_num();
  ex->Stop();
}
BENCHMARK(BM_WorkerModeThroughput)
    ->Arg(1)
    ->Arg(8)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One post, as the caller sees it. Every 1024 posts the clock stops while the workers catch
// up, so the queues stay short and no post takes the cheaper refusal path.
void BM_PostCallerCost(benchmark::State& state) {
  constexpr int64_t kDrainEvery = 1024;
  base::SetDebugMode(static_cast<int>(state.range(0)));
  const std::vector<base::Value> groups = GroupIds(64);
  auto ex = tasks::NewMultiGroupTask();
  ex->Start();
  Countdown done;
  const auto task = [&done](tasks::MultiGroupTaskRec&) { done.Done(); };
  int64_t n = 0;
  done.Arm(kDrainEvery);
  for (auto _ : state) {
    if (ex->PostTaskArgs(groups[static_cast<size_t>(n) % groups.size()], task, {n})) {
      state.SkipWithError("post refused");
      break;
    }
    if (++n % kDrainEvery == 0) {
      state.PauseTiming();
      done.Wait();
      done.Arm(kDrainEvery);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  ex->Stop();  // runs whatever is left; outside the timed loop
  base::SetDebugMode(0);
}
BENCHMARK(BM_PostCallerCost)->ArgName("DebugMode")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// What DebugMode 1 adds to every post: the raw call stack, unresolved.
void BM_CaptureCallStack(benchmark::State& state) {
  for (auto _ : state) {
    tasks::CapturedStack cs = tasks::CapturedStack::Capture(true);
    benchmark::DoNotOptimize(cs);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CaptureCallStack)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
