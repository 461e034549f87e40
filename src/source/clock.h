// Time as the sources see it: a monotonic "now" and a sleep that a cancel cuts short.
// The real clock is the steady clock; tests pass a manual clock so that back-off waits of
// a minute take no time at all.
//
//   source::Canceller stop;
//   source::RealClock().Sleep(base::kSecond, stop);  // returns early once stop.Cancel()
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/time.h"

namespace source {

// A stop flag with a wait that wakes when it is raised. Shared between threads.
class Canceller {
 public:
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }
  // Waits up to `d`; true when cancelled (before or during the wait).
  bool WaitFor(base::Duration d);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mu_;
  std::condition_variable cv_;  // signalled by Cancel, under mu_
};

// Used by the thread that reads a source; Sleep may be cut short by the canceller.
class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time; only differences mean anything.
  virtual base::Duration Now() = 0;
  virtual void Sleep(base::Duration d, Canceller& cancel) = 0;
};

// The steady clock; one process-wide instance, safe on any thread.
Clock& RealClock();

// A clock that moves only when told: Sleep advances it by the time asked and remembers
// the request. Used by one thread.
class ManualClock final : public Clock {
 public:
  base::Duration Now() override { return now_; }
  void Sleep(base::Duration d, Canceller& cancel) override;
  void Advance(base::Duration d) { now_ += d; }
  // Every sleep asked for, in order.
  const std::vector<base::Duration>& sleeps() const { return sleeps_; }

 private:
  base::Duration now_ = 0;
  std::vector<base::Duration> sleeps_;
};

}  // namespace source
