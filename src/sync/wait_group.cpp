#include "sync/wait_group.h"

#include "base/error.h"
#include "base/sprintf.h"

namespace syncx {

void WaitGroup::Add(int64_t delta) {
  std::lock_guard<std::mutex> lock(mu_);
  if (count_ + delta < 0) {
    throw base::FatalError(base::Sprintf("WaitGroup: negative counter (%d%+d)", count_, delta));
  }
  count_ += delta;
  // Notified under the lock: a waiter may destroy the group as soon as it wakes.
  if (count_ == 0) zero_.notify_all();
}

void WaitGroup::Wait() {
  std::unique_lock<std::mutex> lock(mu_);
  zero_.wait(lock, [this] { return count_ == 0; });
}

int64_t WaitGroup::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return count_;
}

}  // namespace syncx
