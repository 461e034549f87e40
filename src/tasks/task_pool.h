// A pool of worker threads fed from one bounded first-in first-out queue.
//
// Keeps WorkMin workers, adds one when 20 or more items wait, retires at most one idle
// worker per check interval (a second by default) while more than WorkMin run, and stops
// them all on Close. Items leave the queue in posting order but run in parallel.
//
//   auto pool = tasks::NewTaskPool(1024);
//   pool->RunMinWorkers();
//   pool->PostTask([](tasks::TaskWorker& w, const std::vector<base::Value>& args) {...}, {1});
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/value.h"
#include "sync/bounded_queue.h"
#include "sync/wait_group.h"
#include "tasks/thread_starter.h"

namespace tasks {

class TaskPool;

// The worker running a task; handed to the task so it can read its thread id.
struct TaskWorker {
  uint64_t ThreadId = 0;  // filled only when DebugMode is 1
  TaskPool* Owner = nullptr;
};

using RunableProc = std::function<void(TaskWorker&, const std::vector<base::Value>&)>;

// Shared between threads: posters, workers and the closer. Made by NewTaskPool only.
class TaskPool final : public std::enable_shared_from_this<TaskPool> {
 public:
  static constexpr int kGrowWhenWaiting = 20;

  // Workers kept while idle / most workers. Set before RunMinWorkers.
  std::atomic<int32_t> WorkMin{8};
  std::atomic<int32_t> WorkMax{1024};

  // How often an idle surplus worker may be retired; short values are for tests.
  void ConfigCheckInterval(std::chrono::nanoseconds d);

  // How worker threads are started; for tests. Set before RunMinWorkers.
  void ConfigThreadStart(ThreadStartFn fn) { threads_.Set(std::move(fn)); }
  // Worker starts the system refused; the pool goes on with the workers it has.
  int64_t thread_start_failures() const { return threads_.failures(); }

  // Starts workers from the current count up to and including WorkMin.
  void RunMinWorkers();
  // False after Close, with nothing queued. Waits while the queue is full.
  bool PostTask(RunableProc fn, std::vector<base::Value> args = {});
  // Stops every worker and waits for them; queued tasks are dropped, those no worker took
  // as well.
  void Close();

  int32_t workN() const { return workN_.load(); }
  int32_t BusyCnt() const { return busy_cnt_.load(); }
  bool Terminated() const { return terminated_.load() != 0; }
  int64_t TaskPush() const { return task_push_.load(); }
  int64_t TaskPop() const { return task_pop_.load(); }
  size_t maxCache() const { return taskChan_.Capacity(); }
  size_t Waiting() const { return taskChan_.Size(); }

  explicit TaskPool(size_t max_cache);  // use NewTaskPool
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

 private:
  friend class TaskPoolTestPeer;

  // An empty fn is a stop marker.
  struct Item {
    RunableProc fn;
    std::vector<base::Value> args;
  };

  void checkRunWorker();
  bool tryAddWorker();
  void decWorker();
  void releaseWorker();
  // Counts the worker, then starts its thread; false when WorkMax is reached or the thread
  // could not be started (the count is undone).
  bool startWorker();
  void workerLoop(TaskWorker& worker);
  void onTick(int64_t due_ns);
  void innerCall(TaskWorker& worker, const Item& item);
  void takeStopMarker();

  std::atomic<int32_t> workN_{0};
  std::atomic<int32_t> busy_cnt_{0};
  std::atomic<int32_t> terminated_{0};
  std::atomic<int64_t> task_push_{0};
  std::atomic<int64_t> task_pop_{0};
  // Retirement markers on the queue not yet taken, so two ticks never retire the same
  // surplus worker twice.
  std::atomic<int32_t> shrink_pending_{0};
  std::atomic<int64_t> check_interval_ns_;
  std::atomic<int64_t> next_tick_ns_;  // steady clock; the one pending tick
  syncx::WaitGroup closeW_;
  syncx::BoundedQueue<Item> taskChan_;
  ThreadStarter threads_{"TaskPool"};
};

// A `max_cache` of 0 or less means 1024. No worker is started.
std::shared_ptr<TaskPool> NewTaskPool(int64_t max_cache);

}  // namespace tasks
