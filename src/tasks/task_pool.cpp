#include "tasks/task_pool.h"

#include <utility>

#include "base/crash.h"
#include "base/process.h"

namespace tasks {
namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kDefaultCheckIntervalNs = 1'000'000'000;

}  // namespace

TaskPool::TaskPool(size_t max_cache)
    : check_interval_ns_(kDefaultCheckIntervalNs),
      next_tick_ns_(NowNs() + kDefaultCheckIntervalNs),
      taskChan_(max_cache) {}

std::shared_ptr<TaskPool> NewTaskPool(int64_t max_cache) {
  if (max_cache <= 0) max_cache = 1024;
  return std::make_shared<TaskPool>(static_cast<size_t>(max_cache));
}

void TaskPool::ConfigCheckInterval(std::chrono::nanoseconds d) {
  check_interval_ns_.store(d.count());
  next_tick_ns_.store(NowNs() + d.count());
}

bool TaskPool::tryAddWorker() {
  if (workN_.fetch_add(1) + 1 > WorkMax.load()) {
    workN_.fetch_sub(1);
    return false;
  }
  closeW_.Add(1);
  return true;
}

void TaskPool::decWorker() {
  workN_.fetch_sub(1);
  closeW_.Done();
}

bool TaskPool::startWorker() {
  // Counted before the thread exists, so Close and the growth check see it at once.
  if (!tryAddWorker()) return false;
  const bool started = threads_.Start([self = shared_from_this()] {
    struct Leave {
      TaskPool* pool;
      ~Leave() { pool->decWorker(); }
    } leave{self.get()};
    TaskWorker worker;
    worker.Owner = self.get();
    if (base::DebugMode() == 1) worker.ThreadId = base::TaskThreadId().value;
    self->workerLoop(worker);
  });
  if (!started) decWorker();
  return started;
}

void TaskPool::RunMinWorkers() {
  if (Terminated()) return;
  const int32_t from = workN_.load();
  for (int32_t i = from; i <= WorkMin.load(); ++i) {
    if (Terminated() || !startWorker()) return;
  }
}

void TaskPool::checkRunWorker() {
  if (workN_.load() < WorkMax.load() && taskChan_.Size() >= kGrowWhenWaiting && !Terminated()) {
    startWorker();
  }
}

bool TaskPool::PostTask(RunableProc fn, std::vector<base::Value> args) {
  if (Terminated()) return false;
  checkRunWorker();
  // Counted first, so TaskPop never runs ahead of TaskPush.
  task_push_.fetch_add(1);
  taskChan_.Push(Item{std::move(fn), std::move(args)});
  return true;
}

void TaskPool::Close() {
  terminated_.store(1);
  const int32_t n = workN_.load();
  for (int32_t i = 0; i < n; ++i) {
    task_push_.fetch_add(1);
    taskChan_.Push(Item{});
  }
  closeW_.Wait();
  // Left when fewer workers ran than were counted (a start failed): dropped all the same,
  // so whatever a task holds is given back now rather than when the pool dies.
  while (taskChan_.TryPop()) task_pop_.fetch_add(1);
}

void TaskPool::releaseWorker() {
  // Runs on a worker: waiting for room could wait on itself. A full queue means the pool is
  // busy, and the next tick tries again.
  task_push_.fetch_add(1);
  if (!taskChan_.TryPush(Item{})) {
    task_push_.fetch_sub(1);
    shrink_pending_.fetch_sub(1);
  }
}

void TaskPool::onTick(int64_t due_ns) {
  // Only the worker that moves the deadline on acts on this tick.
  if (!next_tick_ns_.compare_exchange_strong(due_ns, NowNs() + check_interval_ns_.load())) {
    return;
  }
  if (Terminated()) return;
  if (workN_.load() - shrink_pending_.load() > WorkMin.load()) {
    shrink_pending_.fetch_add(1);
    releaseWorker();
  }
}

void TaskPool::takeStopMarker() {
  int32_t pending = shrink_pending_.load();
  while (pending > 0 && !shrink_pending_.compare_exchange_weak(pending, pending - 1)) {
  }
}

void TaskPool::innerCall(TaskWorker& worker, const Item& item) {
  busy_cnt_.fetch_add(1);
  struct Leave {
    std::atomic<int32_t>* busy;
    ~Leave() { busy->fetch_sub(1); }
  } leave{&busy_cnt_};
  item.fn(worker, item.args);
}

void TaskPool::workerLoop(TaskWorker& worker) {
  for (;;) {
    const int64_t due = next_tick_ns_.load();
    std::optional<Item> item = taskChan_.PopUntil(Clock::time_point(std::chrono::nanoseconds(due)));
    if (!item) {
      onTick(due);
      continue;
    }
    task_pop_.fetch_add(1);
    if (!item->fn) {
      takeStopMarker();
      return;
    }
    if (!Terminated()) innerCall(worker, *item);
    // A busy worker sees the tick too.
    const int64_t next = next_tick_ns_.load();
    if (NowNs() >= next) onTick(next);
  }
}

}  // namespace tasks
