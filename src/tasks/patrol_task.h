// One thread for periodic work: every tick (100 ms) it runs each entry whose minimum
// interval has passed since its last run ended, and between ticks it executes commands
// from its queue (add/change or remove an entry, run a function once). Everything runs on
// that one thread, so entries and commands never overlap.
//
//   tasks::PatrolTask& p = tasks::DefaultPatrolTask();
//   p.CheckStart();
//   p.AddTask("flush", base::kSecond, [](const base::Value& id, const auto& args) {...});
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time.h"
#include "base/value.h"
#include "sync/bounded_queue.h"
#include "sync/wait_group.h"
#include "tasks/thread_starter.h"

namespace tasks {

inline constexpr std::string_view kDefaultPatrolTaskError = "DefaultPatrolTask创建失败!!!";

// Command kinds: the first element of a command.
inline constexpr int kPatrolCmdSet = 0;      // (0, id, minInterval, cb, args)
inline constexpr int kPatrolCmdRemove = 1;   // (1, id)
inline constexpr int kPatrolCmdOnce = 10;    // (10, id, cb, args)
inline constexpr int kPatrolCmdOnceA1 = 11;  // (11, fn, arg)

// Shared between threads: any thread posts commands; entries live on the patrol thread.
// Made by NewPatrolTask only.
class PatrolTask final : public std::enable_shared_from_this<PatrolTask> {
 public:
  using patrolcb = std::function<void(const base::Value& id, const std::vector<base::Value>& args)>;
  using OnceFunc = std::function<void(const base::Value& arg)>;

  static constexpr size_t kCmdCapacity = 1024;

  // Starts the patrol thread unless it runs. A start the system refuses is reported and
  // undone, so the next CheckStart tries again.
  void CheckStart();

  // How the patrol thread is started; for tests. Set before CheckStart.
  void ConfigThreadStart(ThreadStartFn fn) { threads_.Set(std::move(fn)); }
  int64_t thread_start_failures() const { return threads_.failures(); }

  // Kind 11: runs fn(arg) once on the patrol thread. Waits while the queue is full.
  void AddTaskOnceA1(OnceFunc fn, base::Value arg);
  // The same without waiting; false when the queue is full.
  bool TryAddTaskOnceA1(OnceFunc fn, base::Value arg);
  // Kind 0: adds the entry, or changes the one with an equal id (keeping its place and
  // last run).
  void AddTask(base::Value id, base::Duration minInterval, patrolcb cb,
               std::vector<base::Value> args = {});
  // Kind 1: removes the first entry with an equal id.
  void RemoveTask(base::Value id);
  // Kind 10: runs cb(id, args) once on the patrol thread.
  void AddTaskOnce(base::Value id, patrolcb cb, std::vector<base::Value> args = {});
  // Any command as its array of values; waits while the queue is full. Functions travel as
  // Value::Object of a patrolcb / OnceFunc, argument lists as Value::Object of a
  // std::vector<base::Value>. An empty command is skipped, an unknown kind ignored, and a
  // command that does not match its kind's layout ends the thread (CheckStart restarts it).
  void PostCmd(std::vector<base::Value> cmd);

  // The tick; set before CheckStart. Short values are for tests.
  void ConfigTick(std::chrono::nanoseconds tick) { tick_ns_.store(tick.count()); }

  // Ends the thread and waits for it. For instances of our own: the process-wide one runs
  // until the process ends.
  void Stop();

  bool Started() const { return startFlag_.load() != 0; }
  size_t PendingCmds() const { return cmdChan_.Size(); }

  PatrolTask();  // use NewPatrolTask
  PatrolTask(const PatrolTask&) = delete;
  PatrolTask& operator=(const PatrolTask&) = delete;

 private:
  struct patrolItem {
    base::Value id;
    base::Duration minInterval = 0;
    patrolcb cb;
    std::vector<base::Value> args;
    base::Time lastExec;  // zero until the first run ends
  };

  void run();
  void periodicPass();
  bool checkDo(patrolItem& item);
  void execCmd(const std::vector<base::Value>& cmd);

  std::atomic<int32_t> startFlag_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> tick_ns_{100'000'000};
  syncx::WaitGroup running_;  // one count while the thread runs
  syncx::BoundedQueue<std::vector<base::Value>> cmdChan_;
  ThreadStarter threads_{"PatrolTask"};
  // Touched by the patrol thread only.
  std::vector<std::unique_ptr<patrolItem>> lst_;
  int8_t innerDo_flag_ = 0;
  base::Time lastDo_t_;
};

std::shared_ptr<PatrolTask> NewPatrolTask();

// The process-wide instance, created on first use and never destroyed (not started by
// creating it). Throws base::FatalError with kDefaultPatrolTaskError when it cannot be had.
PatrolTask& DefaultPatrolTask();
// True when the process-wide instance exists; the first caller creates it, a caller that
// loses the race waits for it 100 ms at most.
bool checkDefaultPatrol();

}  // namespace tasks
