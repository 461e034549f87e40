// A counter that closing code waits on: each running thread holds one count, and `Wait`
// returns once all are given back.
//
//   syncx::WaitGroup wg;
//   wg.Add(1);  // before the thread starts, so a waiter cannot miss it
//   ... in the thread: wg.Done(); ... elsewhere: wg.Wait();
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace syncx {

// Safe for use from any thread.
class WaitGroup {
 public:
  WaitGroup() = default;
  WaitGroup(const WaitGroup&) = delete;
  WaitGroup& operator=(const WaitGroup&) = delete;

  // Throws base::FatalError when the count would drop below zero.
  void Add(int64_t delta);
  void Done() { Add(-1); }

  // Blocks until the count is zero.
  void Wait();
  // As Wait, giving up after `timeout`; true when the count reached zero.
  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    return zero_.wait_for(lock, timeout, [this] { return count_ == 0; });
  }

  int64_t Count() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable zero_;
  int64_t count_ = 0;  // guarded by mu_
};

}  // namespace syncx
