// How the task library starts its threads. A start the system refuses (std::thread throws
// when memory or thread slots run out) is turned into a false result, so the caller can
// undo what it counted for the thread, and is reported on standard error. Tests swap in a
// start function that fails.
//
//   if (!threads_.Start([self] { self->run(); })) running_.Done();  // undo the count
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tasks {

// Runs its argument on a new detached thread, or throws when it cannot.
using ThreadStartFn = std::function<void(std::function<void()>)>;

// The default: a detached thread guarded by crash capture (base::StartGuarded).
ThreadStartFn DefaultThreadStart();

// Shared between threads: any of its owner's threads may start another.
class ThreadStarter {
 public:
  // At most one report line per this period, with the count of failures since the last.
  static constexpr std::chrono::seconds kReportEvery{120};

  // `owner` names the owner in the report.
  explicit ThreadStarter(std::string owner);
  ThreadStarter(const ThreadStarter&) = delete;
  ThreadStarter& operator=(const ThreadStarter&) = delete;

  // Replaces how threads are started; for tests. Set before the owner starts threads.
  void Set(ThreadStartFn fn);
  ThreadStartFn Get() const;

  // Starts `body` on its own thread; false, reported, when the system refused.
  [[nodiscard]] bool Start(std::function<void()> body);

  // Starts refused so far.
  int64_t failures() const { return failures_.load(); }

 private:
  void report(const std::string& cause);

  const std::string owner_;
  std::atomic<int64_t> failures_{0};
  mutable std::mutex mu_;
  ThreadStartFn fn_;                                   // guarded by mu_
  int64_t unreported_ = 0;                             // guarded by mu_
  std::chrono::steady_clock::time_point last_report_;  // guarded by mu_
  bool reported_ = false;                              // guarded by mu_
};

}  // namespace tasks
