#include "source/clock.h"

#include <chrono>

namespace source {

void Canceller::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_.store(true);
  }
  cv_.notify_all();
}

bool Canceller::WaitFor(base::Duration d) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::nanoseconds(d), [this] { return cancelled_.load(); });
}

namespace {

class SteadyClock final : public Clock {
 public:
  base::Duration Now() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void Sleep(base::Duration d, Canceller& cancel) override {
    if (d > 0) cancel.WaitFor(d);
  }
};

}  // namespace

Clock& RealClock() {
  static SteadyClock* clock = new SteadyClock();  // never destroyed: used until exit
  return *clock;
}

void ManualClock::Sleep(base::Duration d, Canceller& cancel) {
  if (cancel.Cancelled()) return;
  sleeps_.push_back(d);
  if (d > 0) now_ += d;
}

}  // namespace source
