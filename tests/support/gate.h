// Waiting helpers for threaded tests: a one-shot gate and a bounded poll. Their time
// limits only keep a broken build from hanging the run; no test measures them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace support {

inline constexpr std::chrono::seconds kSafetyTimeout{20};

// Opened once; every waiter then passes.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // False if the gate stayed shut for the whole safety timeout.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kSafetyTimeout, [this] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> lock(mu_);
    return open_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Polls a condition that no one signals (an atomic count, say) until it holds.
template <class F>
bool WaitUntil(F cond) {
  const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace support
